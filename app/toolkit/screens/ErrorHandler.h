#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ServerErrorCode.h"

namespace ui {
class ViewController;
}

// The reaction every screen shows to a server error code it does not handle itself.
class ErrorHandler {
  public:
    static constexpr const char* kNoPendingAssignmentText = "Du har ingen ventende oppdrag";

    // Hides the network activity indicator, then by code: IdInactive shows the service
    // screen "QXAnotherDeviceActivatedVC"; FingerprintTokenRejected deletes the stored
    // Touch ID token and shows nothing; NoPendingAssignment and AssignmentExpired show
    // "Du har ingen ventende oppdrag"; any other code shows `errorMsg` as it came (no text:
    // an empty alert). Alerts have no title, tag or delegate, and speak for `screen`, whose
    // request the error answers: they go with it, and one that has left the window by then
    // says nothing.
    static void handleVazaMid2Error(const std::optional<std::string>& errorMsg,
                                    std::int32_t errorCode,
                                    const std::shared_ptr<ui::ViewController>& screen);
};
