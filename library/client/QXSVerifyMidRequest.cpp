#include "QXSVerifyMidRequest.h"

#include "EndedSessions.h"
#include "LocalStorage.h"
#include "QXSDefaultCommHandler.h"
#include "RequestInstance.h"
#include "ServerErrorCode.h"
#include "SessionCache.h"
#include "SignedMsg.h"
#include "UserManager.h"
#include "VAZLogger.h"
#include "VazaMid2ErrorRespMsg.h"
#include "VazaMsgCreator.h"
#include "catalogue/SessionMessages.h"

namespace {

constexpr std::uint8_t kChallengeCreated = 1;
// The context the check starts over with.
constexpr std::int32_t kNoCc2Context = 0;
// Local and transport failures carry this code.
constexpr auto kLocalErrorCode = static_cast<std::int32_t>(ServerErrorCode::LocalFailure);

}  // namespace

QXSVerifyMidRequest::QXSVerifyMidRequest(Params params) : Mid2Request(std::move(params)) {
    setIncludePaymentCardInfo(true);
    setIncludeAccountInfo(true);
}

void QXSVerifyMidRequest::sendCallback(const std::shared_ptr<VazaMsg>& reply) {
    if (const auto delegate = liveDelegate()) delegate->verifyMidRequestCallback(reply);
}

void QXSVerifyMidRequest::startWithContext(std::int32_t context) {
    sendEstablishSession(context);
}

void QXSVerifyMidRequest::CommunicationCallback(const std::optional<Bytes>& data,
                                                std::int32_t requestType, bool responseOk) {
    if (!isRunning()) return;
    VAZLogger::verbose("QXSVerifyMidRequest CommunicationCallback. DataLen = %zu, responseOk? = %i",
                       data ? data->size() : 0, responseOk ? 1 : 0);
    transportError_ = commHandler() ? commHandler()->errorMessage() : std::string();
    dropCommHandler();
    const auto delegate = liveDelegate();
    if (!responseOk || !data) {
        if (delegate && delegate->implementsRequestFailed()) {
            delegate->requestFailed();
            finishRequest();
            return;
        }
        handleError("Communication Error", "Feil ved kontakte med serveren", kLocalErrorCode);
        return;
    }

    const std::shared_ptr<VazaMsg> reply = VazaMsgCreator::parseMsg(*data, replyKey());
    if (const auto* error = dynamic_cast<const VazaMid2ErrorRespMsg*>(reply.get())) {
        // Asked for an assignment there is none of: the check goes on without one, once.
        const bool noAssignment = error->errorCode == ServerErrorCode::NoPendingAssignment ||
                                  error->errorCode == ServerErrorCode::AssignmentExpired;
        if (noAssignment && !restarted_) {
            restarted_ = true;
            setCc2Context(kNoCc2Context);
            startWithContext(kNoCc2Context);
            return;
        }
        handleError(error->errorMessage.value_or(""), error->errorMessageUserFriendly.value_or(""),
                    error->errorCode);
        return;
    }

    const auto* session =
        dynamic_cast<const VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg*>(reply.get());
    const bool usable = reply && (requestType == kExchangeMessage ||
                                  (requestType == kExchangeEstablishSession && session));
    if (!usable) {
        handleError("NIL_ERROR_MSG", "Kunne ikke overføre responsen", kLocalErrorCode);
        return;
    }
    if (requestType == kExchangeMessage) {
        sendCallback(reply);
        finishRequest();
        return;
    }

    if (session->sessionStatus == kChallengeCreated) {
        cacheUserInfo(*session);
        const auto signedMsg = createSignMessage();
        if (!signedMsg) {
            failLocally("SigningFailed", "The check could not be signed; it is not sent.");
            return;
        }
        updateSignedMsgToReqMsg(*signedMsg);
        sendOperationMessage();
        return;
    }
    // The server wants a new SMS session first: what the SMS session road needs to go on
    // is kept, and the check ends so that the queue moves on.
    if (replyKey() && !LocalStorage::storeMid2Key(*replyKey())) {
        VAZLogger::error("The session key of the check could not be kept.");
    }
    if (session->sessionDataEncrypted &&
        !LocalStorage::storeSessionData(*session->sessionDataEncrypted)) {
        VAZLogger::error("The session data of the check could not be kept.");
    }
    if (delegate) delegate->requestEstablishNewSMSSession();
    handleError("NewSmsSessionRequired", kRequestFailedText, 0);
}

void QXSVerifyMidRequest::handleError(const std::string& error, const std::string& message,
                                      std::int32_t code) {
    const std::string text = transportError_.empty() ? message : transportError_;
    if (const auto delegate = liveDelegate()) delegate->responseError(error, text, code);
    finishRequest();
}

void QXSVerifyMidRequest::cacheUserInfo(
    const VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg& reply) {
    VAZLogger::verbose("VerfyMid: isLoggedIn = %d", reply.loggedIn ? 1 : 0);
    RequestInstance& facts = RequestInstance::sharedInstance();
    // A session the person ended here while the service could not be told stays ended: only
    // the PIN opens it anew, whatever the service still holds open. So does one that opened
    // while the disk could keep no mark for its logout: nothing tells whether it was ended.
    const auto users = UserManager::sharedManager();
    const auto serialNumber = users ? users->getMidSerialNumber() : std::nullopt;
    const bool endedHere = reply.loggedIn && serialNumber && EndedSessions::contains(*serialNumber);
    const bool unkept = reply.loggedIn && serialNumber && !endedHere &&
                        !EndedSessions::seenOpen(*serialNumber);
    if (endedHere)
        VAZLogger::info(
            "The session the service holds open was ended on this device; the PIN "
            "opens it anew.");
    if (unkept)
        VAZLogger::info(
            "The session the service holds open opened while no mark of its logout could be "
            "kept on this device; the PIN opens it anew.");
    // A spare the disk refused as the session opened in this run is tried again.
    if (reply.loggedIn && serialNumber && !endedHere && !unkept)
        EndedSessions::keepSpare(*serialNumber);
    facts.setIsLoggedIn(reply.loggedIn && !endedHere && !unkept);
    facts.setIsPinBlocked(reply.pinBlocked);
    facts.setHasQxAccount(reply.hasQxAccount);
    facts.setHasDivoAccount(reply.hasDivoAccount);
    facts.setQxAccount(reply.qxAccount);
    facts.setDivoAccount(reply.divoAccount);
    facts.setAssignmentJson(reply.assignmentJson);
    facts.setRequestId(reply.requestId2cc);

    SessionCache& cache = SessionCache::sharedCache();
    cache.setChallengeId(reply.challengeId);
    cache.setChallengeData(reply.challenge);
}
