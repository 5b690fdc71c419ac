#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "Bytes.h"
#include "VazaMsg.h"

class QXSDazodozCoreManager;
class UserManager;

// The establish-session message with which a conversation with the binary service opens
// when it needs a fresh challenge: what the queued requests and the identification
// service's approval send first. Spending the counters and sealing the message are one
// step, so that no caller can send a message whose counters were not saved first.
class EstablishSessionMessage {
  public:
    EstablishSessionMessage() = delete;

    // What the message says besides the user's counters.
    struct Fields {
        std::optional<Bytes> existingSmsSessionId{};
        bool returnPaymentCardInfo = false;
        bool returnAccountInfo = false;
        std::int32_t clientContext = 0;
        std::optional<Bytes> cc2SessionId{};
    };

    // Why no message was made: the error key a request reports, and a reason to log
    // (no secret in either).
    struct Failure {
        const char* error;
        const char* reason;
    };

    // The user's sequence and request counters are increased and saved, in one commit,
    // before anything else (the server refuses a value it has seen, so a message that never leaves
    // still uses them up); the client elements are hashed over them, `requestKey` and `hwId`; the
    // message names `policyId` and is sealed with `coreManager`'s keys. The sealed message with the
    // key its reply will come under, or why there is none: "CounterNotSaved", "SigningFailed" (no
    // client elements) or "MessageNotCreated" (not enciphered). Borrows everything for the call
    // only.
    static std::variant<VazaEncryptedMsg, Failure> seal(
        UserManager& users, const QXSDazodozCoreManager& coreManager, const Bytes& requestKey,
        const std::string& hwId, const std::optional<std::string>& policyId, const Fields& fields);
};
