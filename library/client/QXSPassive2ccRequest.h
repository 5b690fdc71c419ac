#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "AssignmentCommit.h"
#include "Bytes.h"
#include "QXSRequest.h"
#include "SignedMsg.h"

class QXSDazodozSecureManager;
class QXSignRequest;
class VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg;

// The assignment the server holds for the user, fetched on the device's own initiative
// (after the enrolment check reported one, or when the user asks): the establish-session
// exchange in the passive 2cc context, on the queue, brings it back with a fresh
// challenge and the delegate hears passive2ccRequest. The request then leaves the queue;
// the screen holds it and calls one of the continue operations, which commit the approval
// (or the cancellation) outside the queue, and the delegate hears finished2ccSignRequest.
// Every assignment but an SSID signing is answered as an identification.
//
// A request made for an assignment already in hand (initWithSignRequest) fetches nothing:
// its commit signs over the challenge the session cache held when it was made, the one
// that came with that assignment. One that is started all the same leaves the queue at
// once. Main thread only.
class QXSPassive2ccRequest : public QXSRequest {
  public:
    static constexpr const char* kCancelPin = AssignmentCommit::kCancelPin;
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

    // The establish-session exchange in the passive context; nothing is sent when a sign
    // request or an assignment is already bound.
    void doStart() override;
    void startWithContext(std::int64_t context);
    void CommunicationCallback(const std::optional<Bytes>& data, std::int32_t requestType,
                               bool responseOk) override;
    std::optional<QXSOutgoingMessage> createRequest() override { return std::nullopt; }
    void sendCallback(const std::shared_ptr<VazaMsg>&) override {}
    std::string description() const override;

    // ---- The user's decision ----

    // An invalid PIN sends nothing: the delegate hears "INPUT_ERROR", "Ugyldig PIN-kode",
    // 0 and the request waits for another decision.
    void continueWithPin(const char* pin);
    void continueWithFingerPrintToken(const Bytes& token);
    void continueAsCancel2ccRequest();

    // ---- Properties ----

    const std::string& challengeText() const { return challengeText_; }
    // An assignment already in hand: starting then sends nothing.
    std::optional<std::string> assignmentJson;
    const std::optional<std::string>& requestId2cc() const { return requestId2cc_; }
    const std::shared_ptr<QXSignRequest>& signRequest() const { return signRequest_; }
    const std::optional<Bytes>& recievedChallengeId() const { return recievedChallengeId_; }
    const std::optional<Bytes>& recievedChallenge() const { return recievedChallenge_; }
    bool requestCancelled() const { return requestCancelled_; }

    // Only initWithSignRequest makes the pass for this constructor.
    class Pass {
        friend class QXSPassive2ccRequest;
        Pass() = default;
    };
    QXSPassive2ccRequest(Pass, std::shared_ptr<QXSDazodozSecureManager> secureManager,
                         std::weak_ptr<QXSRequestDelegate> delegate);

  private:
    enum class Phase { Establishing, Established, Committing, Done };

    void handleSessionReply(const VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg& reply);
    void commit(const std::optional<std::string>& pin, const std::optional<Bytes>& token);
    // The identification signed with the PIN or the token over the session cache's
    // challenge, after the sequence counter is increased; none when it cannot be signed.
    std::optional<SignedMsg> createSignedMsg(const std::optional<std::string>& pin,
                                             const std::optional<Bytes>& fingerPrintToken);
    void endWithError(const std::string& error, const std::string& message);
    void endCommit();

    std::shared_ptr<QXSDazodozSecureManager> secureManager_;
    std::string challengeText_;
    Phase phase_ = Phase::Establishing;
    std::optional<std::string> requestId2cc_;
    std::shared_ptr<QXSignRequest> signRequest_;
    std::optional<Bytes> recievedChallengeId_;
    std::optional<Bytes> recievedChallenge_;
    bool requestCancelled_ = false;
};
