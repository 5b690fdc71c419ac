#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ServerErrorCode.h"

// The reaction every screen shows to a server error code it does not handle itself.
class ErrorHandler {
  public:
    static constexpr const char* kNoPendingAssignmentText = "Du har ingen ventende oppdrag";

    // Hides the network activity indicator, then by code: IdInactive shows the service
    // screen "QXAnotherDeviceActivatedVC"; FingerprintTokenRejected deletes the stored
    // Touch ID token and shows nothing; NoPendingAssignment and AssignmentExpired show
    // "Du har ingen ventende oppdrag"; any other code shows `errorMsg` as it came (no text:
    // an empty alert). Alerts have no title, tag or delegate.
    static void handleVazaMid2Error(const std::optional<std::string>& errorMsg,
                                    std::int32_t errorCode);
};
