#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The reaction every screen shows to a server error code it does not handle itself.
class ErrorHandler {
  public:
    // Codes with a reaction of their own.
    static constexpr std::int32_t kIdentityInactive = 62;
    static constexpr std::int32_t kFingerprintTokenRejected = 137;
    static constexpr std::int32_t kNoPendingAssignment = 138;
    static constexpr std::int32_t kAssignmentExpired = 139;
    // A request the service cannot act on, among them a withdrawal whose remembered card
    // code it cannot open; shown as any other code.
    static constexpr std::int32_t kBadRequest = 99;
    static constexpr const char* kNoPendingAssignmentText = "Du har ingen ventende oppdrag";

    // Hides the network activity indicator, then by code: 62 shows the service screen
    // "QXAnotherDeviceActivatedVC"; 137 deletes the stored Touch ID token and shows
    // nothing; 138 and 139 show "Du har ingen ventende oppdrag"; any other code shows
    // `errorMsg` as it came (no text: an empty alert). Alerts have no title, tag or
    // delegate. `error` is not used.
    static void handleVazaMid2Error(const std::optional<std::string>& error,
                                    const std::optional<std::string>& errorMsg,
                                    std::int32_t errorCode);
};
