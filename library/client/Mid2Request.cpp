/*
 * Carries one operation from doStart to its final reply. With a challenge, the establish-session
 * exchange goes first and its reply puts the challenge into the shared SessionCache, from which
 * the signature is made; the signed part is then stored in the message, which is enciphered and
 * sent as the second exchange. Without a challenge the message goes out at once. Replies to both
 * exchanges come in through CommunicationCallback, which tells them apart by requestType, so a
 * handler must not assume which of the two it serves. The Touch ID token and the manager's login
 * flag are dropped together.
 */
#include "Mid2Request.h"

#include <openssl/crypto.h>

#include "ChallengeSigner.h"
#include "EndedSessions.h"
#include "QXSDazodozSecureManager.h"
#include "SessionCache.h"
#include "SignedMsg.h"
#include "SourceMsg.h"
#include "TextEncoding.h"
#include "UserManager.h"
#include "VAZLogger.h"
#include "VazaMid2ErrorRespMsg.h"
#include "VazaMsgCreator.h"
#include "catalogue/AccountMessages.h"
#include "catalogue/CredentialMessages.h"
#include "catalogue/IdentificationMessages.h"
#include "catalogue/NotificationMessages.h"
#include "catalogue/PaymentMessages.h"
#include "catalogue/SessionMessages.h"
#include "catalogue/TransactionMessages.h"

namespace {

// Session status values of the establish-session reply.
constexpr std::uint8_t kChallengeCreated = 1;
constexpr std::uint8_t kSmsSessionUseAttached = 3;

// The texts of a reply that cannot be read.
constexpr const char* kDecodeFailedError = "MessgeDecodeFailed";
// The error name is the same as the payment request's, but the user text differs, so a caller can
// tell the two apart only by the text.
constexpr const char* kDecodeFailedText = "Kunne ikke overføre responsen";

// OPENSSL_cleanse is used because a plain memset just before the memory is freed may be optimised
// away. Reset leaves no value, so a second call does nothing.
void wipe(std::optional<Bytes>& bytes) {
    if (bytes && !bytes->empty()) OPENSSL_cleanse(bytes->data(), bytes->size());
    bytes.reset();
}

// Puts `signedMsg` into the signed part of `message` when it is one of `Messages`
// (or derives from one).
template <class... Messages>
bool storeSignedPart(VazaMsg& message, const Bytes& signedMsg) {
    // The fold over || runs one lambda for each type and stops at the first that matches. For a
    // logout message the login cast gives null and false, the logout cast stores the bytes and
    // gives true, and no later type is tried.
    return ([&] {
        auto* typed = dynamic_cast<Messages*>(&message);
        if (typed) typed->clientSignedMsg = signedMsg;
        return typed != nullptr;
    }() || ...);
}

}  // namespace

// The base class is initialised before the members, so the manager is still in params when its
// product id is read; it is moved out only afterwards. A null manager gives product id 0 here and
// is turned away in doStart.
Mid2Request::Mid2Request(Params params)
    : QXSRequest(
          params.secureManager, std::move(params.delegate),
          params.secureManager ? static_cast<std::int32_t>(params.secureManager->productId()) : 0),
      message_(std::move(params.message)),
      secureManager_(std::move(params.secureManager)),
      userManager_(UserManager::sharedManager()),
      pinCode_(std::move(params.pinCode)),
      fingerprintToken_(std::move(params.fingerprintToken)),
      challengeText_(std::move(params.challenge)) {
    setRequestType(params.requestType);
    setSignatureType(params.signatureType);
    setUrl(std::move(params.url));
    setCc2Context(params.cc2Context);
}

// The token can still be held at this point: a server error reply, for one, ends the request
// without dropFingerprintLogin.
Mid2Request::~Mid2Request() {
    wipe(fingerprintToken_);
}

// The message is generated anew on each call, so it reflects fields changed since it was built. No
// session key goes with it, as the buffer is not enciphered.
std::optional<QXSOutgoingMessage> Mid2Request::createRequest() {
    if (!message_ || !message_->generateMessage()) return std::nullopt;
    return QXSOutgoingMessage{message_->messageBuffer(), std::nullopt};
}

void Mid2Request::sendCallback(const std::shared_ptr<VazaMsg>& reply) {
    if (const auto delegate = liveDelegate()) delegate->requestCallBack(reply);
}

void Mid2Request::doStart() {
    if (VAZLogger::logs(VAZLogger::kDebug)) {
        VAZLogger::debug("Request started processing: %s", description().c_str());
    }
    // The later steps dereference these three without asking again, so this check has to stay
    // ahead of both ways of sending.
    if (!secureManager_ || !userManager_ || !message_) {
        failLocally("RequestIncomplete", "No secure manager, user manager or message.");
        return;
    }
    if (!useChallenge()) {
        const auto outgoing = createRequest();
        if (!outgoing) {
            failLocally("MessageNotCreated", "The message could not be generated; nothing sent.");
            return;
        }
        // Sent as kExchangeMessage, so the reply goes straight down the operation path of
        // CommunicationCallback and no session reply is expected.
        sendExchange(outgoing->messageBuffer, kExchangeMessage, url(), std::nullopt);
        return;
    }

    sendEstablishSession(cc2Context());
}

void Mid2Request::sendEstablishSession(std::int32_t clientContext) {
    // What cannot go into a hash whole stops the request before it spends anything: an
    // empty stand-in would bind or sign something else than it should.
    const auto& hwId = secureManager_->uniqueHwId();
    if (!hwId || !latin1FromText(*hwId)) {
        failLocally("SigningFailed",
                    "No hardware id that can be written in ISO 8859-1; nothing sent.");
        return;
    }
    // Signature type 0 makes no signature, so its challenge text is never hashed and need not be
    // convertible.
    if (signatureType() != 0 && !latin1FromText(challengeText_)) {
        failLocally("SigningFailed",
                    "The challenge text cannot be written in ISO 8859-1; nothing sent.");
        return;
    }
    const auto requestKey = userManager_->getChallengeRequestKey();
    // Taken before sending, because the user in use may have changed when the login or logout
    // reply is matched to a person.
    sentFor_ = userManager_->getMidSerialNumber();
    if (!requestKey) {
        failLocally(kUserKeysMissingError, "No user with a challenge request key; nothing sent.");
        return;
    }

    sendEstablishSessionExchange(*userManager_, *secureManager_, *requestKey, *hwId,
                                 {userManager_->getSmsSessionId(), includePaymentCardInfo_,
                                  includeAccountInfo_, clientContext, std::nullopt});
}

void Mid2Request::CommunicationCallback(const std::optional<Bytes>& data, std::int32_t requestType,
                                        bool responseOk) {
    // A reply that arrives after the request has ended is ignored; otherwise the delegate could be
    // told twice.
    if (!isRunning()) return;
    dropCommHandler();
    const auto delegate = liveDelegate();
    // A reply marked as good but without data counts as a failed transport too.
    if (!responseOk || !data) {
        if (delegate && delegate->implementsRequestFailed()) {
            delegate->requestFailed();
            dropFingerprintLogin();
        }
        finishRequest();
        return;
    }

    const std::shared_ptr<VazaMsg> reply = VazaMsgCreator::parseMsg(*data, replyKey());
    if (VAZLogger::logs(VAZLogger::kDebug)) {
        VAZLogger::debug("CommunicationCallback: responseMsg = %s",
                         reply ? reply->className().c_str() : "(null)");
    }

    // Asked before anything else, since the service may answer either exchange with an error.
    // After an error to the first exchange the operation message is never sent.
    if (const auto* error = VazaMsgCreator::replyAs<VazaMid2ErrorRespMsg>(reply.get())) {
        if (delegate) {
            delegate->responseError(error->errorMessage, error->errorMessageUserFriendly,
                                    error->errorCode);
        }
        finishRequest();
        return;
    }

    const auto* session =
        VazaMsgCreator::replyAs<VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg>(reply.get());
    // The second exchange accepts any class that could be read, the first only the session reply.
    // That is what makes the dereference of session below valid.
    const bool usable = reply && (requestType == kExchangeMessage ||
                                  (requestType == kExchangeEstablishSession && session));
    if (!usable) {
        VAZLogger::error("Server response with nil message.");
        failWithReply(kDecodeFailedError, kDecodeFailedText);
        return;
    }

    if (requestType == kExchangeEstablishSession) {
        handleSessionReply(*session);
        return;
    }
    if (VazaMsgCreator::replyAs<VazaMid2ActivateFingerprintRespMsg>(reply.get())) {
        VAZLogger::verbose("Communication callback - activate fingerprint response");
    }
    if (VazaMsgCreator::replyAs<VazaMid2AppLoginRespMsg>(reply.get())) {
        VAZLogger::verbose("CommunicationCallback: response with loginRespMsg");
        dropFingerprintLogin();
    }
    // The service has said whether the person's session is open: a session ended here
    // before, untold, is what the service now records.
    if (VazaMsgCreator::replyAs<VazaMid2AppLoginRespMsg>(reply.get()) ||
        VazaMsgCreator::replyAs<VazaMid2AppLogoutRespMsg>(reply.get())) {
        // sentFor_ is set only on the way through sendEstablishSession. A request sent without a
        // challenge has none and falls back to the person in use now.
        if (const auto serialNumber = sentFor_ ? sentFor_ : userManager_->getMidSerialNumber()) {
            EndedSessions::remove(*serialNumber);
            if (VazaMsgCreator::replyAs<VazaMid2AppLoginRespMsg>(reply.get()))
                EndedSessions::keepSpare(*serialNumber);
        }
    }
    sendCallback(reply);
    finishRequest();
}

// Status 1 goes on to the second exchange; any other ends the request. Status 3 gives the delegate
// "NewSmsSessionRequired", while 2, for example, gives "SessionError".
void Mid2Request::handleSessionReply(
    const VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg& reply) {
    if (reply.sessionStatus == kChallengeCreated) {
        SessionCache& cache = SessionCache::sharedCache();
        // Both values must be in the cache before createSignMessage runs, because the signature is
        // made over the cached challenge.
        cache.setChallengeId(reply.challengeId);
        cache.setChallengeData(reply.challenge);
        if (signatureType() != 0) {
            const auto signedMsg = createSignMessage();
            if (!signedMsg) {
                failLocally("SigningFailed",
                            "The operation could not be signed; its message is not sent.");
                return;
            }
            // A class without a signed part is not an error: the message still goes out, with a
            // warning in the log.
            if (!updateSignedMsgToReqMsg(*signedMsg)) {
                VAZLogger::warn("%s carries no signed part; sent without one.",
                                message_->className().c_str());
            }
        }
        sendOperationMessage();
        return;
    }
    // The server would not open a session for this request: the request ends here, and
    // its caller hears so, so that the queue moves on.
    if (reply.sessionStatus == kSmsSessionUseAttached) {
        VAZLogger::verbose("establishMsg.sessionStatus == SMS_SESSION_USE_ATTACHED!");
        // The session data is handed over before the delegate is asked for a new SMS session. The
        // delegate then also gets responseError, so it must expect both calls.
        secureManager_->parseSmsSessoinData(reply.sessionDataEncrypted.value_or(Bytes()));
        if (const auto delegate = liveDelegate()) delegate->requestEstablishNewSMSSession();
        failWithReply("NewSmsSessionRequired", kRequestFailedText);
        return;
    }
    VAZLogger::error("Session error. status:%i", static_cast<int>(reply.sessionStatus));
    failWithReply("SessionError", kRequestFailedText);
}

void Mid2Request::sendOperationMessage() {
    auto encrypted = message_->generateEncrypted(secureManager_->pkiCryptoVaza(),
                                                 secureManager_->platformInfo());
    if (!encrypted) {
        failLocally("MessageNotCreated",
                    "The operation's message could not be enciphered; nothing sent.");
        return;
    }
    // The address comes from the environment, not from url(), which serves the first exchange. The
    // session key goes along so that the reply can be read.
    sendExchange(encrypted->messageBuffer, kExchangeMessage,
                 secureManager_->environment().vazaUrl(), std::move(encrypted->sessionKey));
}

// The input holds a view of the PIN and a pointer to the token, both owned by this request, so it
// must not outlive the call. The PIN is filled in even when the token is present.
std::optional<SignedMsg> Mid2Request::createSignMessage() {
    ChallengeSigner::Input input;
    input.signatureType = signatureType();
    input.challengeText = challengeText_;
    input.pinCode = pinCode_.view();
    // The token signs only while the login it was given for is a Touch ID login.
    if (fingerprintToken_ && secureManager_->isFingerprintLogin()) {
        input.fingerprintToken = &*fingerprintToken_;
    }
    return ChallengeSigner::sign(*userManager_, secureManager_->uniqueHwId(), input);
}

// The type list decides who gets a signature: a message class with a signed part that is missing
// from it returns false and is sent as it stands. The signature replaces whatever clientSignedMsg
// held before.
bool Mid2Request::updateSignedMsgToReqMsg(const SignedMsg& signedMsg) {
    if (!message_) return false;
    return storeSignedPart<
        VazaMid2AppLoginReqMsg, VazaMid2AppLogoutReqMsg, VazaMid2ChangePinReqMsg,
        VazaMid2Commit2ccReqMsg, VazaMid2DepositReqMsg, VazaMid2GetAccountInfoReqMsg,
        VazaMid2GenerateUbcReqMsg, VazaMid2GetCreditCardInfoReqMsg,
        VazaMid2GetRecurringPaymentsListReqMsg, VazaMid2GetSecurityQuestionsReqMsg,
        VazaMid2GetTransactionsListReqMsg, VazaMid2IdentifyDevicePresentReqMsg,
        VazaMid2IdentifyIdentifierPresentReqMsg, VazaMid2IdentifyUserPresentReqMsg,
        VazaMid2InsertNotifyGameDataReqMsg, VazaMid2SetCreditCardInfoReqMsg,
        VazaMid2SetDeviceTokenReqMsg, VazaMid2SetSecurityAnswersReqMsg,
        VazaMid2StopRecurringPaymentReqMsg, VazaMid2UnblockPinBySecurityQuestionsReqMsg,
        VazaMid2UnblockPinByUbcReqMsg, VazaMid2UpdateCouponNotifyPrefsReqMsg,
        VazaMid2UpdatePrizeNotifyPrefsReqMsg, VazaMid2WithdrawReqMsg, VazaMid2VerifyMidReqMsg,
        VazaMid2GetDazodozIdReqMsg, VazaMid2ActivateFingerprintReqMsg, VazaMid2GetIdInfoReqMsg>(
        *message_, signedMsg.messageBuffer());
}

// Calling this twice does no harm: the flag is simply cleared again and the token is already gone.
void Mid2Request::dropFingerprintLogin() {
    if (secureManager_) secureManager_->setIsFingerprintLogin(false);
    wipe(fingerprintToken_);
}

// The delegate is told first, while the Touch ID flag is still set, and the request is finished
// last. The error code is 0 because the failure has no code from the service.
void Mid2Request::failWithReply(const std::string& error, const std::string& userText) {
    if (const auto delegate = liveDelegate()) delegate->responseError(error, userText, 0);
    dropFingerprintLogin();
    finishRequest();
}
