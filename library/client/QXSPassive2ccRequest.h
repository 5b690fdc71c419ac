#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Assignment2ccRequest.h"
#include "Bytes.h"
#include "SignedMsg.h"

class QXSDazodozSecureManager;
class QXSignRequest;
class VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg;

// The assignment the server holds for the user, fetched on the device's own initiative
// (after the enrolment check reported one, or when the user asks): the establish-session
// exchange in the passive 2cc context, on the queue, brings it back with a fresh
// challenge and the delegate hears passive2ccRequest. The request then leaves the queue;
// the screen holds it and calls one of the continue operations, which commit the approval
// (or the cancellation) on the queue again, next in turn, and the delegate hears
// finished2ccSignRequest.
// Every assignment but an SSID signing is answered as an identification.
//
// A request made for an assignment already in hand (initWithSignRequest) fetches nothing:
// its commit signs over the challenge the session cache held when it was made, the one
// that came with that assignment. One that is started all the same leaves the queue at
// once. Main thread only.
class QXSPassive2ccRequest : public Assignment2ccRequest {
  public:
    // The text the second initialiser's signatures hash.
    static constexpr const char* kKnownAssignmentChallenge = "Passive2CC";

    // `challenge`: the text every signed challenge hashes.
    QXSPassive2ccRequest(std::shared_ptr<QXSDazodozSecureManager> secureManager,
                         std::weak_ptr<QXSRequestDelegate> delegate, std::string challenge);
    ~QXSPassive2ccRequest() override;

    // A request for committing `signRequest`, an assignment the caller already holds: its
    // id is the one the shared session facts name. It has no core manager and is never
    // queued unless started.
    static std::shared_ptr<QXSPassive2ccRequest> initWithSignRequest(
        std::shared_ptr<QXSignRequest> signRequest,
        std::shared_ptr<QXSDazodozSecureManager> secureManager,
        std::weak_ptr<QXSRequestDelegate> delegate);

    // A request for answering the assignment `requestId2cc`, held from an earlier fetch
    // (`assignmentJson` as it came, with its code policy and control code), over the
    // challenge that fetch brought: the one way to answer that very assignment once the
    // holder's pending one is another. None when the assignment cannot be read. It has no
    // core manager and is never queued unless started.
    static std::shared_ptr<QXSPassive2ccRequest> initWithOwnChallenge(
        const std::string& requestId2cc, const std::string& assignmentJson, std::int32_t policy3d,
        const std::optional<std::string>& controlCode3d, const Bytes& challengeId,
        const Bytes& challenge, std::shared_ptr<QXSDazodozSecureManager> secureManager,
        std::weak_ptr<QXSRequestDelegate> delegate);

    // The establish-session exchange in the passive context; nothing is sent when a sign
    // request or an assignment is already bound.
    void doStart() override;
    void startWithContext(std::int64_t context);

    // ---- The user's decision ----

    // An invalid PIN sends nothing: the delegate hears "INPUT_ERROR", "Ugyldig PIN-kode",
    // 0 and the request waits for another decision.
    void continueWithPin(const char* pin);
    // The same, borrowed for the call.
    void continueWithPin(const SecretText& pin);
    void continueWithFingerPrintToken(const Bytes& token);
    // continueAsCancel2ccRequest() commits a cancellation.

    // ---- Properties ----

    // An assignment already in hand: starting then sends nothing.
    std::optional<std::string> assignmentJson;
    bool requestCancelled() const { return cancelled(); }

    // Only initWithSignRequest makes the pass for this constructor.
    class Pass {
        friend class QXSPassive2ccRequest;
        Pass() = default;
    };
    QXSPassive2ccRequest(Pass, std::shared_ptr<QXSDazodozSecureManager> secureManager,
                         std::weak_ptr<QXSRequestDelegate> delegate);

  private:
    // The user's stored SMS session id; no 2cc session id.
    std::optional<SessionIds> sessionIds(UserManager& userManager, const Bytes&) override;
    // The new session's data is enciphered under a 2cc request key, and this request opens
    // no payload to have one: it is not deciphered with a key left by another.
    bool opensNewSmsSession() const override { return false; }
    void announceAssignment() override;
    // Every assignment but an SSID signing is answered as an identification.
    std::optional<SignedMsg> signAnswer(const SecretText* pin, const Bytes* token) override {
        return signIdentification(pin, token);
    }
    const char* transportFailureLog() const override {
        return "QXS2ccRequest communicationCallback error.";
    }
};
