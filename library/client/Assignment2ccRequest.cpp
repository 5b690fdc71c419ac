#include "Assignment2ccRequest.h"

#include <utility>

#include "CommonUtil.h"
#include "Mid2RequestCreator.h"
#include "QXMessageFactory.h"
#include "QXPinCode.h"
#include "QXSDazodozSecureManager.h"
#include "QXSignRequest.h"
#include "RequestNews.h"
#include "SecretWipe.h"
#include "SessionCache.h"
#include "TextEncoding.h"
#include "UserManager.h"
#include "VAZLogger.h"
#include "VazaMid2ErrorRespMsg.h"
#include "VazaMsgCreator.h"
#include "catalogue/CommitMessages.h"
#include "catalogue/IdentificationMessages.h"
#include "catalogue/SessionMessages.h"

namespace {

constexpr std::uint8_t kChallengeCreated = 1;
constexpr std::uint8_t kNewSmsSession = 3;
constexpr std::int64_t kTypePayment = typeNumber(SignRequestKind::LoadAndPay);
constexpr const char* kNilResponseText = "Kunne ikke overføre responsen";

}  // namespace

Assignment2ccRequest::Assignment2ccRequest(std::shared_ptr<QXSDazodozSecureManager> secureManager,
                                           std::weak_ptr<QXSRequestDelegate> delegate,
                                           std::string challenge, std::int32_t cc2Context)
    : QXSRequest(secureManager, std::move(delegate), false, 0),
      secureManager_(std::move(secureManager)),
      challengeText_(std::move(challenge)) {
    setCc2Context(cc2Context);
}

Assignment2ccRequest::Assignment2ccRequest(WithoutCoreManager,
                                           std::shared_ptr<QXSDazodozSecureManager> secureManager,
                                           std::weak_ptr<QXSRequestDelegate> delegate,
                                           std::string challenge)
    : QXSRequest(nullptr, std::move(delegate), false, 0, std::string()),
      secureManager_(std::move(secureManager)),
      challengeText_(std::move(challenge)) {}

Assignment2ccRequest::~Assignment2ccRequest() = default;

std::string Assignment2ccRequest::description() const {
    return QXSRequest::description() + ", id: " + requestId2cc_.value_or("(null)");
}

void Assignment2ccRequest::sendEstablishSession(std::int32_t clientContext,
                                                bool returnPaymentCardInfo,
                                                bool returnAccountInfo) {
    const auto userManager = UserManager::sharedManager();
    if (!secureManager_ || !userManager) {
        failLocally("RequestIncomplete", "No secure manager or user manager; nothing sent.");
        return;
    }
    const auto& hwId = secureManager_->uniqueHwId();
    if (!hwId || !latin1FromText(*hwId)) {
        failLocally("SigningFailed", "No hardware id that can be written in ISO 8859-1.");
        return;
    }
    auto requestKey = userManager->getChallengeRequestKey();
    const WipeOnExit wipeKey(requestKey);
    if (!requestKey) {
        failLocally(kUserKeysMissingError, "No user with a challenge request key; nothing sent.");
        return;
    }
    // Read before any counter is spent: ids that cannot be had end the request here.
    const auto ids = sessionIds(*userManager, *requestKey);
    if (!ids) return;

    sendEstablishSessionExchange(*userManager, *secureManager_, *requestKey, *hwId,
                                 {ids->existingSmsSessionId, returnPaymentCardInfo,
                                  returnAccountInfo, clientContext, ids->cc2SessionId});
}

void Assignment2ccRequest::CommunicationCallback(const std::optional<Bytes>& data,
                                                 std::int32_t requestType, bool responseOk) {
    // A reply that belongs to no exchange in flight is a leftover: nothing waits for it.
    const bool establishing =
        requestType == kExchangeEstablishSession && phase_ == Phase::Establishing && isRunning();
    const bool committing = requestType == kExchangeMessage && phase_ == Phase::Committing;
    if (!establishing && !committing) return;
    const auto self = shared_from_this();
    commitWentOut_ = committing && (data || (commHandler() && commHandler()->requestWentOut()));
    dropCommHandler();
    const auto delegate = liveDelegate();
    if (!responseOk || !data) {
        VAZLogger::error("%s", transportFailureLog());
        commitLost_ = committing;
        if (delegate && delegate->implementsRequestFailed()) delegate->requestFailed();
        committing ? endCommit() : finishRequest();
        return;
    }
    const std::shared_ptr<VazaMsg> reply = VazaMsgCreator::parseMsg(*data, replyKey());
    if (const auto* error = dynamic_cast<const VazaMid2ErrorRespMsg*>(reply.get())) {
        // Every refusal ends the request, a wrong PIN too: whether the service keeps the
        // challenge for another try is its own affair, so the next decision goes on the
        // assignment fetched again, with a fresh challenge.
        if (committing && requestId2cc_) RequestNews::heard(*requestId2cc_);
        if (delegate) {
            delegate->responseError(error->errorMessage, error->errorMessageUserFriendly,
                                    error->errorCode);
        }
        committing ? endCommit() : finishRequest();
        return;
    }
    const auto* session =
        dynamic_cast<const VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg*>(reply.get());
    if (!reply || (establishing && !session)) {
        commitLost_ = committing;
        endWithError(kUnreadableReplyError, kNilResponseText);
        return;
    }
    if (establishing) {
        handleSessionReply(*session);
        return;
    }
    if (requestId2cc_) RequestNews::heard(*requestId2cc_);
    if (delegate && delegate->implementsFinished2ccSignRequest()) {
        delegate->finished2ccSignRequest(self);
    } else {
        VAZLogger::info("Passive 2cc succeeded, delegate must implement finished2ccSignRequest.");
    }
    endCommit();
}

void Assignment2ccRequest::handleSessionReply(
    const VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg& reply) {
    SessionCache& cache = SessionCache::sharedCache();
    cache.setChallengeId(reply.challengeId);
    cache.setChallengeData(reply.challenge);
    if (reply.sessionStatus == kNewSmsSession && !opensNewSmsSession()) {
        // The new session's data is enciphered under a 2cc request key, and this request
        // opened no payload to have one: it is not deciphered with a key left by another.
        VAZLogger::error("A new SMS session was asked for; the passive request has no key for it.");
        endWithError("NewSmsSessionRequired", kRequestFailedText);
        return;
    }
    if (reply.sessionStatus != kChallengeCreated && reply.sessionStatus != kNewSmsSession) {
        // Nothing waits for the user: the request ends so that the queue moves on.
        VAZLogger::error("Session error. status:%i", static_cast<int>(reply.sessionStatus));
        endWithError("SessionError", kRequestFailedText);
        return;
    }
    recievedChallengeId_ = reply.challengeId;
    recievedChallenge_ = reply.challenge;
    requestId2cc_ = reply.requestId2cc;
    assignmentJson_ = reply.assignmentJson;
    policy3d_ = reply.policy3d;
    controlCode3d_ = reply.controlCode3d;
    if (requestId2cc_) RequestNews::heard(*requestId2cc_);
    keepSessionReply(reply);
    signRequest_ = QXSignRequest::initWithAssignmentJson(reply.assignmentJson, reply.policy3d,
                                                         reply.controlCode3d);
    phase_ = Phase::Established;
    announceAssignment();
    // A decision made as the assignment came (a cancel, say) keeps the queue until its
    // answer, as below.
    if (phase_ != Phase::Committing) finishRequest();
}

bool Assignment2ccRequest::acceptsPin(const char* pin) {
    if (QXPinCode::initWithChar(pin).isValid()) return true;
    if (const auto delegate = liveDelegate()) {
        delegate->responseError(std::string("INPUT_ERROR"), std::string("Ugyldig PIN-kode"), 0);
    }
    return false;
}

void Assignment2ccRequest::continueAsCancel2ccRequest() {
    if (phase_ != Phase::Established) return;
    cancelled_ = true;
    const SecretText cancelPin{std::string_view(kCancelPin)};
    commit(&cancelPin, nullptr, nullptr);
}

bool Assignment2ccRequest::cancelAfterLostCommit() {
    if (phase_ != Phase::Done || !commitLost_ || !signRequest_ || !requestId2cc_ ||
        !recievedChallengeId_ || !recievedChallenge_ || !secureManager_)
        return false;
    commitLost_ = false;
    phase_ = Phase::Established;
    continueAsCancel2ccRequest();
    return true;
}

void Assignment2ccRequest::commit(const SecretText* pin, const Bytes* token,
                                  const CardCode* cardCode) {
    if (phase_ != Phase::Established || !signRequest_ || !secureManager_) {
        VAZLogger::error("%s: no assignment waits for a decision.", description().c_str());
        return;
    }
    commitLost_ = false;
    commitWentOut_ = false;
    phase_ = Phase::Committing;
    // The commit spends a counter as it is signed, and the service takes counters only
    // rising: signed while another request talks to the server (between its establish and
    // its signed message, say), one of the two would be refused for its sequence. So it is
    // signed and sent in its turn, next after that request, and holds the queue until its
    // answer, so that nothing started meanwhile (the home's check after a cancel) overtakes
    // it. Until then the decision waits in copies of its own, wiped as they go.
    struct Held {
        std::optional<SecretText> pin;
        std::optional<Bytes> token;
        bool withCard = false;
        SecretText plain;
        std::optional<SecretText> encrypted;
        std::optional<SecretText> encryptionKey;
        ~Held() { wipeSecret(token); }
    };
    auto held = std::make_shared<Held>();
    if (pin) held->pin = pin->copy();
    if (token) held->token = *token;
    if (cardCode) {
        held->withCard = true;
        held->plain = SecretText(cardCode->plain);
        if (cardCode->encrypted) held->encrypted = SecretText(*cardCode->encrypted);
        if (cardCode->encryptionKey) held->encryptionKey = SecretText(*cardCode->encryptionKey);
    }
    runInTurn([this, held] {
        const CardCode code{
            .plain = held->plain.view(),
            .encrypted = held->encrypted ? std::optional<std::string_view>(held->encrypted->view())
                                         : std::nullopt,
            .encryptionKey = held->encryptionKey
                                 ? std::optional<std::string_view>(held->encryptionKey->view())
                                 : std::nullopt};
        sendDecision(held->pin ? &*held->pin : nullptr, held->token ? &*held->token : nullptr,
                     held->withCard ? &code : nullptr);
    });
}

void Assignment2ccRequest::sendDecision(const SecretText* pin, const Bytes* token,
                                        const CardCode* cardCode) {
    const auto userManager = UserManager::sharedManager();
    const auto serialNumber = userManager ? userManager->getMidSerialNumber() : std::nullopt;
    if (!serialNumber) {
        endWithError(kUserKeysMissingError, localFailureText());
        return;
    }
    // The commit answers the assignment's own challenge, whatever ran since it came.
    SessionCache& cache = SessionCache::sharedCache();
    cache.setChallengeId(recievedChallengeId_);
    cache.setChallengeData(recievedChallenge_);

    std::unique_ptr<VazaMsg> message;
    if (signRequest_->type == kTypeSsid) {
        std::string error;
        message = AssignmentCommit::ssidCommit(*signRequest_, *secureManager_, challengeText_, pin,
                                               token, requestId2cc_, cancelled_, error);
        if (!message) {
            endWithError(error, localFailureText());
            return;
        }
    } else {
        const auto signedMsg = signAnswer(pin, token);
        if (!signedMsg) {
            // Nothing with an empty signature leaves the device.
            endWithError("SigningFailed", localFailureText());
            return;
        }
        const CardCode* card =
            signRequest_->type == kTypePayment && !token && !cancelled_ ? cardCode : nullptr;
        // The card code and its key go straight into the message, which wipes them.
        std::optional<SecretBytes> key;
        if (card && card->encryptionKey) {
            if (auto bytes = latin1FromText(*card->encryptionKey)) key.emplace(std::move(*bytes));
        }
        message = std::make_unique<VazaMid2Commit2ccReqMsg>(Mid2RequestCreator::commit2cc({
            .clientSignedMsg = signedMsg->messageBuffer(),
            .requestId2cc = requestId2cc_,
            .midId = CommonUtil::hexifiedString(*serialNumber),
            .cvc = card ? std::optional<std::string_view>(card->plain) : std::nullopt,
            .cancelTransaction = cancelled_,
            .encryptedCvc =
                card && card->encrypted ? latin1FromText(*card->encrypted) : std::nullopt,
            .cvcEncryptionKey = std::move(key),
        }));
    }
    auto encrypted =
        message->generateEncrypted(secureManager_->pkiCryptoVaza(), secureManager_->platformInfo());
    if (!encrypted) {
        endWithError("MessageNotCreated", kRequestFailedText);
        return;
    }
    sendExchange(encrypted->messageBuffer, kExchangeMessage,
                 secureManager_->environment().vazaUrl(), std::move(encrypted->sessionKey));
}

std::optional<SignedMsg> Assignment2ccRequest::signIdentification(const SecretText* pin,
                                                                  const Bytes* token) {
    const auto userManager = UserManager::sharedManager();
    if (!userManager->increaseSequenceCounter()) return std::nullopt;
    const auto& hwId = secureManager_->uniqueHwId();
    return QXMessageFactory::createSignedIdentificationMsgWithRequest(
        *signRequest_, *userManager,
        {.pinCode = pin ? pin->view() : std::string_view(),
         .hwData = hwId ? std::string_view(*hwId) : std::string_view(),
         .challengeText = challengeText_,
         .isFingerPrint = secureManager_->isFingerprintLogin(),
         .fingerPrintToken = token});
}

void Assignment2ccRequest::endWithError(const std::string& error, const std::string& message) {
    if (const auto delegate = liveDelegate()) delegate->responseError(error, message, 0);
    if (phase_ == Phase::Committing || phase_ == Phase::Established) {
        endCommit();
    } else {
        finishRequest();
    }
}

void Assignment2ccRequest::endCommit() {
    phase_ = Phase::Done;
    // A commit holds the queue until its answer, and lets it go only now: a signed request
    // queued behind it, sent while the commit is on its way, could reach the service
    // first with a later counter, and one of the two would be refused for its sequence.
    if (isRunning()) {
        finishRequest();
        return;
    }
    // A commit that never went (it could not be made): the queue is not touched again.
    dropCommHandler();
    if (const auto delegate = liveDelegate()) delegate->requestFinished();
}
