#include "QXS2ccRequest.h"

#include <utility>

#include "AssignmentCommit.h"
#include "CommonUtil.h"
#include "Mid2RequestCreator.h"
#include "QXCryptoUtil.h"
#include "QXMessageFactory.h"
#include "QXPinCode.h"
#include "QXSDazodozSecureManager.h"
#include "QXSignRequest.h"
#include "SecretWipe.h"
#include "SessionCache.h"
#include "SourceMsg.h"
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
constexpr std::int32_t kClientContext2cc = 1;
constexpr std::uint8_t kSignedWithPin = 50;
constexpr std::uint8_t kIdTypeSerialNumber = 1;
constexpr std::size_t kRequestKeyOffset = 8;
constexpr std::size_t kRequestKeyLength = 24;
constexpr std::size_t kSessionIdOffset = 32;
constexpr std::size_t kSessionIdLength = 8;
constexpr const char* kNilResponseError = "NIL_RESPONSE_MSG";
constexpr const char* kNilResponseText = "Kunne ikke overføre responsen";

}  // namespace

QXS2ccRequest::QXS2ccRequest(std::shared_ptr<QXSDazodozSecureManager> secureManager,
                             std::weak_ptr<QXSRequestDelegate> delegate, std::string data,
                             std::string challenge)
    : QXSRequest(secureManager, std::move(delegate), false, 0),
      secureManager_(std::move(secureManager)),
      cc2Data_(std::move(data)),
      challengeText_(std::move(challenge)) {
    setCc2Context(kClientContext2cc);
}

QXS2ccRequest::~QXS2ccRequest() {
    wipeSecret(cc2Data_);
}

std::string QXS2ccRequest::description() const {
    return QXSRequest::description() + ", id: " + requestId2cc_.value_or("(null)");
}

void QXS2ccRequest::doStart() {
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
        failLocally("UserKeysMissing", "No user with a challenge request key; nothing sent.");
        return;
    }
    // The payload is opened before any counter is spent: one that cannot be read ends here.
    auto plain = QXCryptoUtil::desDecrypt(CommonUtil::dataFromHexString(cc2Data_), *requestKey);
    const WipeOnExit wipePlain(plain);
    if (!plain || plain->size() < kPayloadLength) {
        failLocally("PayloadUnreadable",
                    "The 2cc payload does not open to a request key and session id.");
        return;
    }
    const auto keyStart = plain->begin() + kRequestKeyOffset;
    const auto idStart = plain->begin() + kSessionIdOffset;
    SessionCache::sharedCache().setRequestKey2cc(Bytes(keyStart, keyStart + kRequestKeyLength));
    const Bytes sessionId(idStart, idStart + kSessionIdLength);

    if (!userManager->increaseSequenceCounter() || !userManager->increaseRequestCounter()) {
        failLocally("CounterNotSaved",
                    "The user's counters could not be increased and saved; nothing sent.");
        return;
    }
    const std::int64_t requestCounter = userManager->getRequestCounter();
    const std::int64_t sequenceNumber = userManager->getClientSequenceNo();
    const auto clientElements = CommonUtil::createHashSourceFromRequestCounter(
        requestCounter, sequenceNumber, *requestKey, *hwId);
    if (!clientElements) {
        failLocally("SigningFailed", "The client elements could not be built; nothing sent.");
        return;
    }
    auto establish = Mid2RequestCreator::establishSession(
        userManager->getMidSerialNumber(), QXCryptoUtil::sha1FromData(*clientElements), sessionId,
        requestCounter, sequenceNumber, policyId(), secureManager_->is2ccSupported(),
        includePaymentCardInfo, includeAccountInfo, kClientContext2cc, sessionId);
    auto encrypted = establish.generateEncrypted(secureManager_->pkiCryptoVaza(),
                                                 secureManager_->platformInfo());
    if (!encrypted) {
        failLocally("MessageNotCreated",
                    "The establish-session message could not be enciphered; nothing sent.");
        return;
    }
    sendExchange(encrypted->messageBuffer, kExchangeEstablishSession, url(),
                 std::move(encrypted->sessionKey));
}

void QXS2ccRequest::CommunicationCallback(const std::optional<Bytes>& data,
                                          std::int32_t requestType, bool responseOk) {
    // A reply that belongs to no exchange in flight is a leftover: nothing waits for it.
    const bool establishing =
        requestType == kExchangeEstablishSession && phase_ == Phase::Establishing && isRunning();
    const bool committing = requestType == kExchangeMessage && phase_ == Phase::Committing;
    if (!establishing && !committing) return;
    const auto self = shared_from_this();
    dropCommHandler();
    const auto delegate = liveDelegate();
    if (!responseOk || !data) {
        VAZLogger::error("QXS2ccRequest communicationCallback error");
        if (delegate && delegate->implementsRequestFailed()) delegate->requestFailed();
        committing ? endCommit() : finishRequest();
        return;
    }
    const std::shared_ptr<VazaMsg> reply = VazaMsgCreator::parseMsg(*data, replyKey());
    if (const auto* error = dynamic_cast<const VazaMid2ErrorRespMsg*>(reply.get())) {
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
        endWithError(kNilResponseError, kNilResponseText);
        return;
    }
    if (establishing) {
        handleSessionReply(*session);
        return;
    }
    if (delegate && delegate->implementsFinished2ccSignRequest()) {
        delegate->finished2ccSignRequest(self);
    } else {
        VAZLogger::info("Passive 2cc succeeded, delegate must implement finished2ccSignRequest.");
    }
    endCommit();
}

void QXS2ccRequest::handleSessionReply(
    const VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg& reply) {
    SessionCache& cache = SessionCache::sharedCache();
    cache.setChallengeId(reply.challengeId);
    cache.setChallengeData(reply.challenge);
    if (reply.sessionStatus != kChallengeCreated && reply.sessionStatus != kNewSmsSession) {
        // Nothing waits for the user: the request ends so that the queue moves on.
        VAZLogger::error("Session error. status:%i", static_cast<int>(reply.sessionStatus));
        endWithError("SessionError", kRequestFailedText);
        return;
    }
    qxAccountInfo_ = reply.qxAccount;
    divoAccountInfo_ = reply.divoAccount;
    paymentCards_ = reply.paymentCards;
    recievedChallengeId_ = reply.challengeId;
    recievedChallenge_ = reply.challenge;
    requestId2cc_ = reply.requestId2cc;
    if (reply.sessionStatus == kNewSmsSession) {
        secureManager_->parseSmsSessoinData(reply.sessionDataEncrypted.value_or(Bytes()));
    }
    signRequest_ = QXSignRequest::initWithAssignmentJson(reply.assignmentJson, reply.policy3d,
                                                         reply.controlCode3d);
    phase_ = Phase::Established;
    const auto self = std::static_pointer_cast<QXSRequest>(shared_from_this());
    if (const auto delegate = liveDelegate()) delegate->established2CCRequest(self, signRequest_);
    finishRequest();
}

void QXS2ccRequest::continueWithPin(const char* pin) {
    QXPinCode code = QXPinCode::initWithChar(pin);
    if (!code.isValid()) {
        if (const auto delegate = liveDelegate()) {
            delegate->responseError(std::string("INPUT_ERROR"), std::string("Ugyldig PIN-kode"), 0);
        }
        return;
    }
    continueWithPin(std::string(pin), "", std::nullopt, std::nullopt);
}

void QXS2ccRequest::continueWithPin(const std::string& pin, const std::string& plainCVC,
                                    const std::optional<std::string>& encryptedCVC,
                                    const std::optional<std::string>& encryptionKey) {
    if (secureManager_) secureManager_->setIsFingerprintLogin(false);
    commit(pin, std::nullopt, plainCVC, encryptedCVC, encryptionKey);
}

void QXS2ccRequest::continueWithFingerprintToken(const Bytes& token) {
    if (secureManager_) secureManager_->setIsFingerprintLogin(true);
    commit(std::nullopt, token, "", std::nullopt, std::nullopt);
}

void QXS2ccRequest::continueAsCancel2ccRequest() {
    if (phase_ != Phase::Established) return;
    isCancelRequest_ = true;
    commit(std::string(kCancelPin), std::nullopt, "", std::nullopt, std::nullopt);
}

void QXS2ccRequest::commit(const std::optional<std::string>& pin, const std::optional<Bytes>& token,
                           const std::string& plainCVC,
                           const std::optional<std::string>& encryptedCVC,
                           const std::optional<std::string>& encryptionKey) {
    if (phase_ != Phase::Established || !signRequest_) {
        VAZLogger::error("%s: no assignment waits for a decision.", description().c_str());
        return;
    }
    const auto userManager = UserManager::sharedManager();
    const auto serialNumber = userManager->getMidSerialNumber();
    if (!serialNumber) {
        endWithError("UserKeysMissing", kRequestFailedText);
        return;
    }
    // The commit answers this assignment's own challenge, whatever ran since its establish.
    SessionCache& cache = SessionCache::sharedCache();
    cache.setChallengeId(recievedChallengeId_);
    cache.setChallengeData(recievedChallenge_);

    std::unique_ptr<VazaMsg> message;
    if (signRequest_->type == kTypeSsid) {
        std::string error;
        message = AssignmentCommit::ssidCommit(*signRequest_, *secureManager_, challengeText_, pin,
                                               token, requestId2cc_, isCancelRequest_, error);
        if (!message) {
            endWithError(error, kRequestFailedText);
            return;
        }
    } else {
        const auto signedMsg = createSignMessage(pin, token);
        if (!signedMsg) {
            // Nothing with an empty signature leaves the device.
            endWithError("SigningFailed", kRequestFailedText);
            return;
        }
        const bool cardCode = signRequest_->type == kTypePayment && !token && !isCancelRequest_;
        auto commit2cc = std::make_unique<VazaMid2Commit2ccReqMsg>(Mid2RequestCreator::commit2cc(
            signedMsg->messageBuffer(), requestId2cc_, CommonUtil::hexifiedString(*serialNumber),
            std::nullopt, cardCode ? std::optional<std::string>(plainCVC) : std::nullopt,
            isCancelRequest_,
            cardCode && encryptedCVC ? latin1FromText(*encryptedCVC) : std::nullopt,
            cardCode && encryptionKey ? latin1FromText(*encryptionKey) : std::nullopt));
        message = std::move(commit2cc);
    }
    auto encrypted =
        message->generateEncrypted(secureManager_->pkiCryptoVaza(), secureManager_->platformInfo());
    if (!encrypted) {
        endWithError("MessageNotCreated", kRequestFailedText);
        return;
    }
    phase_ = Phase::Committing;
    sendExchange(encrypted->messageBuffer, kExchangeMessage,
                 secureManager_->environment().vazaUrl(), std::move(encrypted->sessionKey));
}

std::optional<SignedMsg> QXS2ccRequest::createSignMessage(const std::optional<std::string>& pin,
                                                          const std::optional<Bytes>& token) {
    const auto userManager = UserManager::sharedManager();
    if (signRequest_->type == kTypeIdentification) {
        if (!userManager->increaseSequenceCounter()) return std::nullopt;
        return QXMessageFactory::createSignedIdentificationMsgWithRequest(
            *signRequest_, *userManager, pin.value_or(""),
            secureManager_->uniqueHwId().value_or(""), challengeText_,
            secureManager_->isFingerprintLogin(), token);
    }
    if (signRequest_->type == kTypePayment) return createSignedPaymentMsg(pin, token);
    VAZLogger::error(
        "Error in createRequestedSignMessage: unknown DARU request type ! signRequest = %lld",
        static_cast<long long>(signRequest_->type));
    return std::nullopt;
}

std::optional<SignedMsg> QXS2ccRequest::createSignedPaymentMsg(
    const std::optional<std::string>& pin, const std::optional<Bytes>& token) {
    const auto userManager = UserManager::sharedManager();
    const auto serialNumber = userManager->getMidSerialNumber();
    const auto keySetId = userManager->getMidKeySetId();
    auto basisKey = userManager->getMidBasisKey();
    auto bindingKey = userManager->getChallengeBindingKey();
    const WipeOnExit wipeKeys(basisKey, bindingKey);
    const auto& hwId = secureManager_->uniqueHwId();
    std::optional<Bytes> merchantChallenge;
    if (signRequest_->challenge) merchantChallenge = latin1FromText(*signRequest_->challenge);
    const auto hashedText = QXCryptoUtil::sha1FromString(challengeText_);
    if (!serialNumber || !keySetId || !basisKey || !bindingKey || !hwId || !hashedText ||
        (signRequest_->challenge && !merchantChallenge)) {
        VAZLogger::error("Not signed: a key is missing or a text cannot be written in ISO 8859-1.");
        return std::nullopt;
    }
    if (!userManager->increaseSequenceCounter()) return std::nullopt;
    const std::int64_t n = userManager->getClientSequenceNo();
    const SessionCache& cache = SessionCache::sharedCache();
    const Bytes challengeId = cache.challengeId().value_or(Bytes());
    const auto hashSource = CommonUtil::createHashSourceFromSequenceNumber(
        n, *bindingKey, challengeId, cache.challengeData().value_or(Bytes()), *hwId);
    if (!hashSource) return std::nullopt;
    const auto reference = signRequest_->sourceMsg ? signRequest_->sourceMsg->getReference()
                                                   : std::optional<std::string>();
    const Bytes idValue = CommonUtil::hexify(*serialNumber);
    const auto sourceOver = [&](const ChallengeMsg& challenge) -> std::optional<Bytes> {
        PaymentSourceMsg source = PaymentSourceMsg::initWithAllValues(
            0, kSignedWithPin, idValue, kIdTypeSerialNumber, reference, challenge.messageBuffer(),
            signRequest_->currency, signRequest_->amount);
        if (!source.generateMessage()) return std::nullopt;
        return source.messageBuffer();
    };
    const auto covered = sourceOver(
        ChallengeMsg::createChallengeMsg(QXCryptoUtil::sha1FromData(*hashSource), hashedText,
                                         merchantChallenge, userManager->getSmsSessionData()));
    if (!covered) return std::nullopt;
    const auto counter = static_cast<std::uint64_t>(n);
    std::optional<Bytes> signature;
    // A payment approved with Touch ID is signed with the token, as every other Touch ID
    // approval is; it carries no card code.
    if (token) {
        const auto mac =
            QXCryptoUtil::generateOMACForFingerprint(*basisKey, *covered, counter, *token);
        if (mac) {
            signature = CommonUtil::encodeSignatureForFingerprintWithCounter(counter, *keySetId,
                                                                             *serialNumber, *mac);
        }
    } else {
        const auto mac = QXCryptoUtil::generateOMAC(*basisKey, *covered, counter, pin.value_or(""));
        if (mac) {
            signature =
                CommonUtil::encodeSignatureWithCounter(counter, *keySetId, *serialNumber, *mac);
        }
    }
    if (!signature) return std::nullopt;
    const auto sent = sourceOver(ChallengeMsg::createChallengeMsg(
        challengeId, hashedText, merchantChallenge, userManager->getSmsSessionId()));
    if (!sent) return std::nullopt;
    return SignedMsg::createSignedMsg(*sent, std::move(signature));
}

void QXS2ccRequest::endWithError(const std::string& error, const std::string& message) {
    if (const auto delegate = liveDelegate()) delegate->responseError(error, message, 0);
    if (phase_ == Phase::Committing || phase_ == Phase::Established) {
        endCommit();
    } else {
        finishRequest();
    }
}

void QXS2ccRequest::endCommit() {
    // Off the queue since its establish: the queue is not touched again.
    phase_ = Phase::Done;
    dropCommHandler();
    if (const auto delegate = liveDelegate()) delegate->requestFinished();
}
