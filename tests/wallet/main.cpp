#include "UiTestMain.h"

int main(int argc, char** argv) {
    return runUiTests(argc, argv);
}
