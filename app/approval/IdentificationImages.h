#pragma once

#include <string>

#include "Image.h"

// An image of the identification screens by its bundle name. The cancelled mark "cross" is
// drawn here when the bundle holds no image of that name.
ui::Image identificationImage(const std::string& name);
