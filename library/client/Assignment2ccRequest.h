#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "AssignmentCommit.h"
#include "Bytes.h"
#include "QXSRequest.h"
#include "SecretWipe.h"
#include "SignRequestKind.h"
#include "SignedMsg.h"

class QXSDazodozSecureManager;
class QXSignRequest;
class UserManager;
class VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg;

// What the 2cc request and the passive 2cc request share: an establish-session exchange, on
// the queue, brings back the assignment the server holds with a fresh challenge; the request
// then leaves the queue while the person decides, and the screen holding it commits the
// decision, which is signed and sent in its turn on the queue again (runInTurn), right
// behind the exchange on its way. A request that still holds the queue when its decision goes
// (started with its assignment bound, or decided on as the assignment came) keeps it. Either way
// the commit holds the queue until its answer, so that no signed request behind it overtakes the
// commit's counter. The subclasses say
// how the session is named, what else they keep from the reply, which delegate operation hears of
// the assignment and how a non-SSID answer is signed.
//
// The commit signs over the challenge that came with its own assignment and reads its reply
// under its own session key, whatever ran in between. Main thread only.
class Assignment2ccRequest : public QXSRequest {
  public:
    // The sign-request type answered with an SSID commit.
    static constexpr std::int64_t kTypeSsid = typeNumber(SignRequestKind::SsidIdentification);
    // The PIN a cancellation is signed with; the server checks it as such.
    static constexpr const char* kCancelPin = AssignmentCommit::kCancelPin;
    // The error the delegate hears, with code 0, when a reply cannot be read: after a
    // commit, the service may have acted on it or never seen it.
    static constexpr const char* kUnreadableReplyError = "NIL_RESPONSE_MSG";

    ~Assignment2ccRequest() override;

    void CommunicationCallback(const std::optional<Bytes>& data, std::int32_t requestType,
                               bool responseOk) override;
    std::optional<QXSOutgoingMessage> createRequest() override { return std::nullopt; }
    void sendCallback(const std::shared_ptr<VazaMsg>&) override {}
    std::string description() const override;

    // Commits a cancellation of the assignment in hand; nothing happens without one.
    void continueAsCancel2ccRequest();
    // After a commit whose answer never came (the connection failed, or the reply could not
    // be read): the service keeps the assignment's challenge, and takes a cancellation over
    // it even when the lost commit used it, so the same assignment is cancelled without a
    // fetch, which after a newer assignment would bring that one instead. False, and
    // nothing sent, when the request's last commit was not lost.
    bool cancelAfterLostCommit();

    const std::string& challengeText() const { return challengeText_; }
    const std::optional<std::string>& requestId2cc() const { return requestId2cc_; }
    const std::shared_ptr<QXSignRequest>& signRequest() const { return signRequest_; }
    // The assignment is established and not yet answered: a commit may go. A refused
    // commit, a wrong PIN too, ends the request.
    bool awaitsDecision() const { return phase_ == Phase::Established; }
    // A commit (an approval or a cancellation) has gone and its reply has not come back.
    bool isCommitting() const { return phase_ == Phase::Committing; }
    // The last commit's answer was lost after some of it had gone out: the service may have
    // taken it. False when it surely never left (a connection refused).
    bool lostCommitMayHaveGone() const { return commitLost_ && commitWentOut_; }
    // The assignment has not come yet: its fetch waits in the queue or is on its way (a
    // fetch that failed has ended, and brings nothing).
    bool isEstablishing() const {
        return phase_ == Phase::Establishing && (isWaiting() || isRunning());
    }
    const std::optional<Bytes>& recievedChallengeId() const { return recievedChallengeId_; }
    const std::optional<Bytes>& recievedChallenge() const { return recievedChallenge_; }
    // The assignment as its fetch brought it, with its card-check policy and control code:
    // with the challenge above, what answers this very assignment once its form has gone.
    const std::optional<std::string>& assignmentJson() const { return assignmentJson_; }
    std::int32_t policy3d() const { return policy3d_; }
    const std::optional<std::string>& controlCode3d() const { return controlCode3d_; }

  protected:
    enum class Phase { Establishing, Established, Committing, Done };

    // The session ids the establish-session message names.
    struct SessionIds {
        std::optional<Bytes> existingSmsSessionId;
        std::optional<Bytes> cc2SessionId;
    };
    // A payment's card code, borrowed for the commit: plain, or enciphered with its key.
    struct CardCode {
        std::string_view plain;
        std::optional<std::string_view> encrypted;
        std::optional<std::string_view> encryptionKey;
    };
    // Marks the constructor of a request made with no core manager, URL or 2cc context.
    struct WithoutCoreManager {};

    // Queued through the secure manager as core manager, in 2cc context `cc2Context`.
    Assignment2ccRequest(std::shared_ptr<QXSDazodozSecureManager> secureManager,
                         std::weak_ptr<QXSRequestDelegate> delegate, std::string challenge,
                         std::int32_t cc2Context);
    Assignment2ccRequest(WithoutCoreManager, std::shared_ptr<QXSDazodozSecureManager> secureManager,
                         std::weak_ptr<QXSRequestDelegate> delegate, std::string challenge);

    // ---- What the subclasses decide ----

    // The ids that name the session, read with the user's challenge request key. None when
    // they cannot be had; the request has then ended with failLocally and nothing is sent.
    virtual std::optional<SessionIds> sessionIds(UserManager& userManager,
                                                 const Bytes& requestKey) = 0;
    // Whether a reply asking for a new SMS session can be taken: its data opens only under
    // a 2cc request key that this request itself stored.
    virtual bool opensNewSmsSession() const = 0;
    // What the request keeps of an accepted session reply beyond the assignment and its
    // challenge; called before the sign request is built.
    virtual void keepSessionReply(const VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg&) {}
    // Tells the delegate that the assignment waits for the user's decision.
    virtual void announceAssignment() = 0;
    // The signed answer to an assignment that is not an SSID signing, with the PIN or the
    // token (either may be null; both are borrowed for the call); none when it cannot be
    // signed.
    virtual std::optional<SignedMsg> signAnswer(const SecretText* pin, const Bytes* token) = 0;
    // The log line of a failed transport.
    virtual const char* transportFailureLog() const = 0;

    // ---- Shared steps ----

    // The establish-session exchange in `clientContext`, with the two return-info flags.
    void sendEstablishSession(std::int32_t clientContext, bool returnPaymentCardInfo,
                              bool returnAccountInfo);
    // An invalid PIN is reported to the delegate as "INPUT_ERROR", "Ugyldig PIN-kode", 0.
    bool acceptsPin(const char* pin);
    // Commits the decision signed with `pin` or `token`; `cardCode` goes with a PIN-approved
    // payment, never with a cancellation. Each may be null, and each is borrowed for the
    // call only: a decision that waits for its turn on the queue keeps copies of its own,
    // wiped once it is signed, or dropped.
    void commit(const SecretText* pin, const Bytes* token, const CardCode* cardCode);
    // The decision signed and sent, in the request's turn on the queue.
    void sendDecision(const SecretText* pin, const Bytes* token, const CardCode* cardCode);
    // The identification signed with the PIN or the token over the session cache's
    // challenge, after the sequence counter is increased.
    std::optional<SignedMsg> signIdentification(const SecretText* pin, const Bytes* token);
    bool cancelled() const { return cancelled_; }

    std::shared_ptr<QXSDazodozSecureManager> secureManager_;
    std::string challengeText_;
    Phase phase_ = Phase::Establishing;
    std::optional<std::string> requestId2cc_;
    std::shared_ptr<QXSignRequest> signRequest_;
    std::optional<Bytes> recievedChallengeId_;
    std::optional<Bytes> recievedChallenge_;
    std::optional<std::string> assignmentJson_;
    std::int32_t policy3d_ = 0;
    std::optional<std::string> controlCode3d_;

  private:
    void handleSessionReply(const VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg& reply);
    void endWithError(const std::string& error, const std::string& message);
    void endCommit();

    bool cancelled_ = false;
    // The last commit went and its answer never came.
    bool commitLost_ = false;
    // Some of the last commit's request reached the network.
    bool commitWentOut_ = false;
};
