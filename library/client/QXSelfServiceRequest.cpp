#include "QXSelfServiceRequest.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "AsciiText.h"
#include "ChallengeSigner.h"
#include "CommonUtil.h"
#include "JsonOwner.h"
#include "QXSDazodozSecureManager.h"
#include "SessionCache.h"
#include "TextEncoding.h"
#include "URLEncoding.h"
#include "UserManager.h"
#include "VAZLogger.h"
#include "VazaMid2ErrorRespMsg.h"
#include "VazaMsgCreator.h"
#include "catalogue/SessionMessages.h"

namespace {

// The signature type of the signed entry: the placeholder PIN.
constexpr std::uint8_t kSignedWithPlaceholder = 51;
constexpr const char* kChangePinFunction = "change-mobile-id-pin";
constexpr const char* kChangeMobileNumberFunction = "change-or-insert-customer-mobile-number";

// The "functions" value of a signed entry; none for a function type without a page.
const char* functionName(std::int64_t functionType) {
    switch (functionType) {
        case QXSelfServiceRequest::kFunctionChangePin:
            return kChangePinFunction;
        case QXSelfServiceRequest::kFunctionChangeMobileNumber:
            return kChangeMobileNumberFunction;
        default:
            return nullptr;
    }
}

std::optional<std::string> urlComponent(std::string_view text) {
    return urlEncodeUsingEncoding(text, StringEncoding::UTF8);
}

std::optional<std::string> textMember(const cJSON* object, const char* key) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    if (!cJSON_IsString(item)) return std::nullopt;
    return std::string(item->valuestring);
}

// The integer value of a member as a number or as text that begins with one; 0 otherwise.
std::int32_t integerMember(const cJSON* object, const char* key) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    if (cJSON_IsNumber(item)) {
        const double value = item->valuedouble;
        if (!std::isfinite(value)) return 0;
        if (value >= std::numeric_limits<std::int32_t>::max())
            return std::numeric_limits<std::int32_t>::max();
        if (value <= std::numeric_limits<std::int32_t>::min())
            return std::numeric_limits<std::int32_t>::min();
        return static_cast<std::int32_t>(value);
    }
    if (cJSON_IsString(item)) {
        return AsciiText::leadingInteger<std::int32_t>(item->valuestring);
    }
    return 0;
}

}  // namespace

QXSelfServiceRequest::QXSelfServiceRequest(std::shared_ptr<QXSDazodozSecureManager> secureManager,
                                           std::string vazaUrl, std::string host,
                                           std::string completeUrl, std::int64_t functionType,
                                           std::weak_ptr<QXSelfServiceRequestDelegate> delegate)
    : QXSRequest(secureManager, {},
                 secureManager ? static_cast<std::int32_t>(secureManager->productId()) : 0),
      secureManager_(std::move(secureManager)),
      ssDelegate_(std::move(delegate)),
      functionType_(functionType),
      useSignature_(true),
      completeUrl_(std::move(completeUrl)),
      selfServiceHost_(std::move(host)),
      pinCode_(QXSDazodozSecureManager::kPlaceholderPin),
      challengeText_(kChallengeText) {
    setUrl(std::move(vazaUrl));
    setSignatureType(kSignedWithPlaceholder);
}

QXSelfServiceRequest::QXSelfServiceRequest(std::optional<std::string> ssn,
                                           std::optional<std::string> mobileNumber,
                                           std::string vazaUrl, std::string host,
                                           std::string completeUrl,
                                           std::weak_ptr<QXSelfServiceRequestDelegate> delegate)
    : QXSRequest(nullptr, {}, false, 0, std::move(vazaUrl)),
      ssDelegate_(std::move(delegate)),
      completeUrl_(std::move(completeUrl)),
      selfServiceHost_(std::move(host)),
      ssn_(std::move(ssn)),
      mobileNumber_(std::move(mobileNumber)) {
    if (mobileNumber_) clientString_ = kMobilePhoneClient;
}

QXSelfServiceRequest::~QXSelfServiceRequest() {
    if (tokenTask_ != 0) HttpClient::shared().cancel(tokenTask_);
}

void QXSelfServiceRequest::doStart() {
    VAZLogger::debug("Request started processing: %s", description().c_str());
    if (useSignature_) {
        sendSignedRequest();
    } else {
        getAccessToken();
    }
}

void QXSelfServiceRequest::cancel() {
    if (tokenTask_ != 0) HttpClient::shared().cancel(tokenTask_);
    tokenTask_ = 0;
    QXSRequest::cancel();
}

// ---- Signed entry ----

void QXSelfServiceRequest::sendSignedRequest() {
    // What would make the address unusable or the signature dishonest stops the entry
    // before it spends any counter.
    const auto users = UserManager::sharedManager();
    const auto requestKey = users ? users->getChallengeRequestKey() : std::nullopt;
    const auto& hwId = secureManager_ ? secureManager_->uniqueHwId() : std::nullopt;
    if (!functionName(functionType_)) {
        VAZLogger::error("No self-service page for function type %lli; nothing sent.",
                         static_cast<long long>(functionType_));
        postLocalError("InvalidFunctionType", "Feil i forespørselet");
        return;
    }
    if (!secureManager_ || !requestKey || !hwId || !latin1FromText(*hwId)) {
        VAZLogger::error("No enrolled user or hardware id to sign the entry with; nothing sent.");
        postLocalError(kUserKeysMissingError, localFailureText());
        return;
    }
    sendEstablishSessionExchange(
        *users, *secureManager_, *requestKey, *hwId,
        {users->getSmsSessionId(), false, false, cc2Context(), std::nullopt});
}

void QXSelfServiceRequest::CommunicationCallback(const std::optional<Bytes>& data,
                                                 std::int32_t requestType, bool responseOk) {
    if (!isRunning()) return;
    dropCommHandler();
    if (!responseOk || !data) {
        VAZLogger::error("Request failed, responseOk=NO");
        sendError("RequestFailed", 0, kRequestFailedText);
        return;
    }
    const std::shared_ptr<VazaMsg> reply = VazaMsgCreator::parseMsg(*data, replyKey());
    if (const auto* error = dynamic_cast<const VazaMid2ErrorRespMsg*>(reply.get())) {
        sendError(error->errorMessage, error->errorCode, error->errorMessageUserFriendly);
        return;
    }
    if (!reply) {
        VAZLogger::error("Server response message is nil.");
        sendError("InvalidResponseMessage", 0, "Kunne ikke overføre responsen");
        return;
    }
    if (requestType != kExchangeEstablishSession) {
        VAZLogger::error("Invalid request type.");
        sendError("InvalidRequestType", 0, "Feil i forespørselet");
        return;
    }
    const auto* session =
        dynamic_cast<const VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg*>(reply.get());
    if (!session) {
        VAZLogger::error("Server response message is nil.");
        sendError("InvalidResponseMessage", 0, "Kunne ikke overføre responsen");
        return;
    }

    // The session status is not looked at: the entry signs over whatever challenge came.
    SessionCache& cache = SessionCache::sharedCache();
    cache.setChallengeId(session->challengeId);
    cache.setChallengeData(session->challenge);
    signedMsg_ = createSignMessage();
    if (!signedMsg_) {
        sendError("SigningFailed", 0, localFailureText());
        return;
    }
    const auto complete = urlComponent(completeUrl_);
    if (!complete) {
        sendError("InvalidCompleteUrl", 0, "Feil i forespørselet");
        return;
    }
    sendEndPoint(selfServiceHost_ + "/initialization/mobileid?client=" + clientString_ +
                 "&mobileIdSignature=" + CommonUtil::hexifiedString(signedMsg_->messageBuffer()) +
                 "&functions=" + functionName(functionType_) + "&completeUrl=" + *complete +
                 "&authenticationMethods=BANKID");
}

std::optional<SignedMsg> QXSelfServiceRequest::createSignMessage() {
    const auto users = UserManager::sharedManager();
    // The entry signs with a sequence number of its own, after the session's.
    if (!users->increaseSequenceCounter()) {
        VAZLogger::error("Not signed: the sequence counter could not be increased and saved.");
        return std::nullopt;
    }
    ChallengeSigner::Input input;
    input.signatureType = signatureType();
    input.challengeText = challengeText_;
    input.pinCode = pinCode_;
    return ChallengeSigner::sign(*users, secureManager_->uniqueHwId(), input);
}

// ---- Access-token entry ----

void QXSelfServiceRequest::getAccessToken() {
    if (!ssn_ || ssn_->empty()) {
        postLocalError("SSN_NOT_PRESENT", "Mangler fødselsnummer.");
        return;
    }
    Json body(cJSON_CreateObject());
    cJSON_AddStringToObject(body.get(), "socialSecurityNumber", ssn_->c_str());
    std::unique_ptr<char, decltype(&cJSON_free)> json(cJSON_PrintUnformatted(body.get()),
                                                      cJSON_free);
    HttpRequest request;
    request.method = "POST";
    request.url = selfServiceHost_ + "/ssnauthentication";
    if (json) request.body.assign(json.get(), json.get() + std::strlen(json.get()));
    request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    std::weak_ptr<QXSRequest> weakSelf = shared_from_this();
    tokenTask_ = HttpClient::shared().start(std::move(request), [weakSelf](HttpResponse response) {
        const auto self = std::static_pointer_cast<QXSelfServiceRequest>(weakSelf.lock());
        if (!self || !self->isRunning()) return;
        self->tokenTask_ = 0;
        if (response.error) {
            self->sendError("NETWORK_ERROR", response.error->code,
                            response.error->localizedDescription);
            return;
        }
        // The status is not looked at: the body says what happened.
        self->handleJsonResponse(response.body);
    });
}

void QXSelfServiceRequest::handleJsonResponse(const Bytes& body) {
    const std::string text(body.begin(), body.end());
    const Json json = parseJson(text);
    if (!json) {
        // Only its size: the body may hold the token.
        VAZLogger::error("Self-service reply of %zu bytes is no JSON.", text.size());
        sendError("JSON_ERROR", 0, "Could not process JSON response from server.");
        return;
    }
    if (const auto token = textMember(json.get(), "accessToken")) {
        const auto encodedToken = urlComponent(*token);
        const auto complete = urlComponent(completeUrl_);
        const auto encodedNumber =
            mobileNumber_ ? urlComponent(*mobileNumber_) : std::optional<std::string>("");
        if (!encodedToken || !complete || !encodedNumber) {
            sendError("InvalidCompleteUrl", 0, "Feil i forespørselet");
            return;
        }
        std::string url = selfServiceHost_ + "/initialization/mobileid?client=" + clientString_ +
                          "&accessToken=" + *encodedToken +
                          "&functions=" + kChangeMobileNumberFunction +
                          "&completeUrl=" + *complete + "&authenticationMethods=BANKID";
        if (mobileNumber_) url += "&mobilePhone=" + *encodedNumber;
        sendEndPoint(url);
        return;
    }
    sendError(textMember(json.get(), "message"), integerMember(json.get(), "code"),
              textMember(json.get(), "details"));
}

// ---- Endings ----

void QXSelfServiceRequest::sendEndPoint(const std::string& url) {
    // The address carries the signature or the token: it is never logged.
    if (const auto delegate = ssDelegate_.lock()) delegate->selfServiceRequest(*this, url);
    finishRequest();
}

void QXSelfServiceRequest::tellLocalError(const std::string& error, const std::string& userText) {
    tellError(error, 0, userText);
}

void QXSelfServiceRequest::sendError(const std::optional<std::string>& error, std::int32_t code,
                                     const std::optional<std::string>& message) {
    tellError(error, code, message);
    finishRequest();
}

void QXSelfServiceRequest::tellError(const std::optional<std::string>& error, std::int32_t code,
                                     const std::optional<std::string>& message) {
    signedMsg_.reset();
    if (const auto delegate = ssDelegate_.lock()) {
        delegate->selfServiceRequest(*this, error, code, message);
    }
}
