#include "ApprovalScreens.h"

namespace {

// Set on the main thread before the first screen, read on it afterwards.
std::shared_ptr<ApprovalScreens>& installedScreens() {
    static std::shared_ptr<ApprovalScreens> screens;
    return screens;
}

}  // namespace

void ApprovalScreens::install(std::shared_ptr<ApprovalScreens> screens) {
    installedScreens() = std::move(screens);
}

const std::shared_ptr<ApprovalScreens>& ApprovalScreens::installed() {
    return installedScreens();
}
