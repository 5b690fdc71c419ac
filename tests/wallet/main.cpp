#include "ApprovalScreensInstall.h"
#include "UiTestMain.h"

int main(int argc, char** argv) {
    // The screens below the approval screens open them through this, as the application
    // delegate installs it in the program.
    installApprovalScreens();
    return runUiTests(argc, argv);
}
