#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Bytes.h"
#include "SecretWipe.h"

class QXSDazodozSecureManager;
class QXSignRequest;
class VazaMsg;

// What the 2cc request and the passive 2cc request share when they answer an assignment.
class AssignmentCommit {
  public:
    AssignmentCommit() = delete;

    // The PIN a cancellation is signed with; the server checks it as such.
    static constexpr const char* kCancelPin = "7429";

    // The SSID commit of `signRequest` for the assignment `requestId2cc`: the user's
    // sequence counter is increased, then the SSID-signed message is made with `token`
    // when given, else with `pin` (an empty one when null), over the session cache's
    // challenge; both are borrowed for the call. No message, with the error key in `error`,
    // when the counter cannot be saved or the message cannot be signed whole.
    static std::unique_ptr<VazaMsg> ssidCommit(const QXSignRequest& signRequest,
                                               const QXSDazodozSecureManager& secureManager,
                                               std::string_view challengeText,
                                               const SecretText* pin, const Bytes* token,
                                               const std::optional<std::string>& requestId2cc,
                                               bool cancel, std::string& error);
};
