#include "QXButton.h"
