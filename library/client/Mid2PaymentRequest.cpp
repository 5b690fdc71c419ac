#include "Mid2PaymentRequest.h"

#include "ChallengeSigner.h"
#include "PlatformLog.h"
#include "QXSDefaultCommHandler.h"
#include "QXSDazodozSecureManager.h"
#include "SessionCache.h"
#include "SignedMsg.h"
#include "UserManager.h"
#include "VAZLogger.h"
#include "VazaMid2ErrorRespMsg.h"
#include "VazaMsgCreator.h"
#include "catalogue/SessionMessages.h"

namespace {

// Session status values of the establish-session reply.
constexpr std::uint8_t kChallengeCreated = 1;
constexpr std::uint8_t kSmsSessionUseAttached = 3;

}  // namespace

Mid2PaymentRequest::Mid2PaymentRequest(Params params, std::int64_t amount)
    : Mid2Request(std::move(params)), amount_(amount) {}

std::optional<SignedMsg> Mid2PaymentRequest::createSignMessage() {
    // The payment signs with a sequence number of its own, after the session's; one that
    // could not be saved must never be signed with.
    if (!userManager()->increaseSequenceCounter()) {
        VAZLogger::error("Not signed: the sequence counter could not be increased and saved.");
        return std::nullopt;
    }
    ChallengeSigner::Input input;
    input.signatureType = signatureType();
    input.challengeText = challengeText();
    input.pinCode = pinCode().view();
    input.paymentAmount = amount_;
    return ChallengeSigner::sign(*userManager(), secureManager()->uniqueHwId(), input);
}

void Mid2PaymentRequest::CommunicationCallback(const std::optional<Bytes>& data,
                                               std::int32_t requestType, bool responseOk) {
    if (!isRunning()) return;
    // Read before the transport goes: whether any of the payment itself left the device.
    const bool paymentWentOut =
        requestType == kExchangeMessage && commHandler() && commHandler()->requestWentOut();
    dropCommHandler();
    const auto delegate = liveDelegate();
    if (!responseOk || !data) {
        if (paymentWentOut) {
            // No answer, but the service may have moved the money: told as a reply that
            // could not be read, never as a payment that did not go.
            PlatformLog::write("The payment's connection failed after it went out.");
            if (delegate) delegate->responseError(kDecodeFailedError, kDecodeFailedText, 0);
        } else if (delegate && delegate->implementsRequestFailed()) {
            delegate->requestFailed();
        }
        finishRequest();
        return;
    }

    const std::shared_ptr<VazaMsg> reply = VazaMsgCreator::parseMsg(*data, replyKey());
    VAZLogger::debug("CommunicationCallback: responseMsg = %s",
                     reply ? reply->className().c_str() : "(null)");
    if (const auto* error = dynamic_cast<const VazaMid2ErrorRespMsg*>(reply.get())) {
        if (delegate) {
            delegate->responseError(error->errorMessage, error->errorMessageUserFriendly,
                                    error->errorCode);
        }
        finishRequest();
        return;
    }

    const auto* session =
        dynamic_cast<const VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg*>(reply.get());
    const bool usable = reply && (requestType == kExchangeMessage ||
                                  (requestType == kExchangeEstablishSession && session));
    if (!usable) {
        PlatformLog::write("Server response message is nil.");
        if (delegate) delegate->responseError(kDecodeFailedError, kDecodeFailedText, 0);
        finishRequest();
        return;
    }
    if (requestType == kExchangeMessage) {
        sendCallback(reply);
        finishRequest();
        return;
    }

    if (session->sessionStatus == kChallengeCreated) {
        SessionCache& cache = SessionCache::sharedCache();
        cache.setChallengeId(session->challengeId);
        cache.setChallengeData(session->challenge);
        // A payment is always signed, whatever its signature type says.
        const auto signedMsg = createSignMessage();
        if (!signedMsg) {
            failLocally("SigningFailed", "The payment could not be signed; it is not sent.");
            return;
        }
        updateSignedMsgToReqMsg(*signedMsg);
        sendOperationMessage();
        return;
    }
    // The server would not open a session for the payment: it ends here, and its caller
    // hears so, so that the queue moves on.
    std::string error = "SessionError";
    if (session->sessionStatus == kSmsSessionUseAttached) {
        VAZLogger::verbose("establishMsg.sessionStatus == SMS_SESSION_USE_ATTACHED!");
        secureManager()->parseSmsSessoinData(session->sessionDataEncrypted.value_or(Bytes()));
        if (delegate) delegate->requestEstablishNewSMSSession();
        error = "NewSmsSessionRequired";
    } else {
        PlatformLog::write("Session error. status:" + std::to_string(session->sessionStatus));
    }
    if (delegate) delegate->responseError(error, std::string(kRequestFailedText), 0);
    finishRequest();
}
