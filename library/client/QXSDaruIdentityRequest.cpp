#include "QXSDaruIdentityRequest.h"

#include <cjson/cJSON.h>

#include <cstring>

#include "ChallengeSigner.h"
#include "CommonUtil.h"
#include "EstablishSessionMessage.h"
#include "Hexify.h"
#include "JsonOwner.h"
#include "LocalStorage.h"
#include "MainLoop.h"
#include "PkiCrypto.h"
#include "QXCryptoUtil.h"
#include "QXSDazodozSecureManager.h"
#include "QXSDefaultCommHandler.h"
#include "QXSRequest.h"
#include "SecretWipe.h"
#include "ServerErrorCode.h"
#include "SessionCache.h"
#include "SignedMsg.h"
#include "TextEncoding.h"
#include "URLAddQuery.h"
#include "URLOpener.h"
#include "UserManager.h"
#include "VAZLogger.h"
#include "VazaMid2ErrorRespMsg.h"
#include "VazaMsgCreator.h"
#include "catalogue/SessionMessages.h"

namespace {

// The redirect page is read with its keys exactly as written; the answer and error pages
// of the app-to-app road without regard to case.
// The approval never reached the service, so the service refused nothing of it, the card
// code included: told as a failure without an answer.
constexpr auto kNothingSent = static_cast<std::int32_t>(ServerErrorCode::LocalFailure);
// The service answered with a page of its own, or one that cannot be read: no code says
// which check it refused.
constexpr std::int32_t kPageWithoutCode = 0;

const cJSON* member(const cJSON* object, const char* key, bool exact) {
    return exact ? cJSON_GetObjectItemCaseSensitive(object, key) : cJSON_GetObjectItem(object, key);
}

// The array, or nothing to walk.
const cJSON* arrayOrNull(const cJSON* item) {
    return cJSON_IsArray(item) ? item : nullptr;
}

std::optional<std::string> textOf(const cJSON* item) {
    if (!cJSON_IsString(item) || !item->valuestring) return std::nullopt;
    return std::string(item->valuestring);
}

// The session status of an establish-session reply that brings a challenge.
constexpr std::uint8_t kChallengeCreated = 1;
// The signature type of every payment: the user's PIN.
constexpr std::uint8_t kSignedWithPin = 50;
// The signer's id type: the enrolment serial number.
constexpr std::uint8_t kIdTypeSerialNumber = 1;
constexpr std::size_t kKeySetIdLength = 2;
constexpr std::size_t kRandomPrefixLength = 8;
constexpr const char* kPaymentCurrency = "NOK";
constexpr const char* kNull = "(null)";

void wipe(std::string& text) {
    wipeSecret(text);
}

// The reply without white space and line breaks (those of ISO 8859-1 included).
std::string withoutWhiteSpace(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) continue;
        // U+0085 (next line) and U+00A0 (no-break space), as UTF-8.
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next == 0x85 || next == 0xA0) {
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// `text` as a JSON string, quotes and escapes included.
std::string jsonQuoted(const std::string& text) {
    const Json string(cJSON_CreateString(text.c_str()));
    const std::unique_ptr<char, decltype(&cJSON_free)> printed(
        string ? cJSON_PrintUnformatted(string.get()) : nullptr, &cJSON_free);
    return printed ? std::string(printed.get()) : std::string("\"\"");
}

// The heading and the message of an error page's panel modules.
struct PanelTexts {
    std::optional<std::string> heading;
    std::optional<std::string> message;
};

PanelTexts panelTexts(const cJSON* modules, bool exact) {
    PanelTexts texts;
    const cJSON* module = nullptr;
    cJSON_ArrayForEach(module, arrayOrNull(modules)) {
        const auto type = textOf(member(module, "type", exact));
        const auto id = textOf(member(module, "id", exact));
        if (type == "panelmodule" && id && id->starts_with("err")) {
            if (id->ends_with("head")) {
                texts.heading = textOf(member(module, "text", exact));
            } else if (id->ends_with("msg")) {
                texts.message = textOf(member(module, "text", exact));
            }
        }
        if (texts.heading && texts.message) break;
    }
    return texts;
}

// The first "completerequesturl" of the page's modules.
std::optional<std::string> completionAddress(const cJSON* modules, bool exact) {
    const cJSON* module = nullptr;
    cJSON_ArrayForEach(module, arrayOrNull(modules)) {
        if (auto address = textOf(member(module, "completerequesturl", exact))) return address;
    }
    return std::nullopt;
}

// The first PE of the response modules, with the address they name.
struct PeAnswer {
    std::string pe;
    std::optional<std::string> address;
};
std::optional<PeAnswer> peAnswer(const cJSON* modules, bool exact) {
    // The address of the last response module that names one, up to the PE's.
    std::optional<std::string> address;
    const cJSON* module = nullptr;
    cJSON_ArrayForEach(module, arrayOrNull(modules)) {
        if (textOf(member(module, "type", exact)) != "responsemodule") continue;
        if (auto named = textOf(member(module, "address", exact))) address = std::move(named);
        const cJSON* parameter = nullptr;
        cJSON_ArrayForEach(parameter, arrayOrNull(member(module, "parameters", exact))) {
            if (textOf(member(parameter, "key", exact)) != "PE") continue;
            if (auto pe = textOf(member(parameter, "value", exact)))
                return PeAnswer{std::move(*pe), address};
        }
    }
    return std::nullopt;
}

// The calling app's answer as a success hands it on.
std::string peSuccessText(const PeAnswer& answer) {
    return "{\"PE\": " + jsonQuoted(answer.pe) +
           ",\"address\": " + jsonQuoted(answer.address.value_or(kNull)) + "}";
}

// The service's word, on its refusal of a request answered before, on how it was answered:
// true approved, false cancelled; none on a page that says neither.
std::optional<bool> answeredApproved(const cJSON* modules, bool exact) {
    const cJSON* module = nullptr;
    cJSON_ArrayForEach(module, arrayOrNull(modules)) {
        if (textOf(member(module, "type", exact)) != "answermodule") continue;
        const auto answer = textOf(member(module, "answer", exact));
        if (answer == "approved") return true;
        if (answer == "cancelled") return false;
    }
    return std::nullopt;
}

std::optional<std::string> translateEntity(std::string_view name) {
    if (name.size() > 1 && name.front() == '#') {
        std::uint32_t code = 0;
        for (const char c : name.substr(1)) {
            if (c < '0' || c > '9') return std::nullopt;
            code = code * 10 + static_cast<std::uint32_t>(c - '0');
            if (code > 0x10FFFF) return std::nullopt;
        }
        if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
        std::string out;
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
        return out;
    }
    if (name == "quot") return "\"";
    if (name == "amp") return "&";
    if (name == "apos") return "'";
    if (name == "lt") return "<";
    if (name == "gt") return ">";
    if (name == "nbsp") return " ";
    return std::nullopt;
}

}  // namespace

// Keeps the request until its turn comes, then starts it; the request ends the turn once its
// outcome has been told.
class QXSDaruIdentityRequest::Turn : public QXSRequest {
  public:
    explicit Turn(std::shared_ptr<QXSDaruIdentityRequest> request)
        : QXSRequest(nullptr, {}, false, 0, std::string()), waiting_(std::move(request)) {}

    void doStart() override {
        // From here the transport keeps the request while its exchanges are on their way.
        const auto request = std::move(waiting_);
        waiting_.reset();
        if (request) request->startInTurn();
    }
    std::optional<QXSOutgoingMessage> createRequest() override { return std::nullopt; }
    void sendCallback(const std::shared_ptr<VazaMsg>&) override {}
    std::string description() const override { return "QXSDaruIdentityRequest"; }

  private:
    std::shared_ptr<QXSDaruIdentityRequest> waiting_;
};

std::string QXSDaruIdentityRequest::genericFailureText(std::uint64_t type) {
    return std::string(type == kTypePayment ? "En feil oppstod ved betalingen."
                                            : "En feil oppstod ved identifisering.") +
           " Prøv igjen eller kontakt kundeservice på telefon " + kCustomerServicePhone +
           " eller epost " + kCustomerServiceEmail + ".";
}

QXSDaruIdentityRequest::QXSDaruIdentityRequest(
    Pass, std::optional<std::string> policyId, const std::optional<std::string>& url,
    std::shared_ptr<QXSDazodozSecureManager> secureManager)
    : policyId_(std::move(policyId)),
      secureManager_(std::move(secureManager)),
      userManager_(UserManager::sharedManager()) {
    if (url && isValidURLString(*url)) {
        url_ = *url;
    } else {
        VAZLogger::error("URL not found.");
    }
}

QXSDaruIdentityRequest::~QXSDaruIdentityRequest() {
    if (commHandler_) commHandler_->cancel();
    // Gone without an outcome (nobody kept it): the next request may talk to the server.
    if (const auto turn = turn_.lock()) turn->cancel();
    // The PIN and the card code and its key wipe themselves.
    wipeSecret(fingerprintToken_);
    wipeSecret(replyKey_);
    if (smsKey_) wipe(*smsKey_);
}

std::shared_ptr<QXSDaruIdentityRequest> QXSDaruIdentityRequest::initWithPolicyID(
    std::optional<std::string> policyId, const std::optional<std::string>& url,
    std::shared_ptr<QXSDazodozSecureManager> secureManager) {
    return std::make_shared<QXSDaruIdentityRequest>(Pass{}, std::move(policyId), url,
                                                    std::move(secureManager));
}

std::shared_ptr<QXSDaruIdentityRequest> QXSDaruIdentityRequest::initCancelRequestWithPolicyID(
    std::optional<std::string> policyId, const std::optional<std::string>& url,
    std::shared_ptr<QXSDazodozSecureManager> secureManager) {
    auto request = initWithPolicyID(std::move(policyId), url, std::move(secureManager));
    request->cancelRequest_ = true;
    return request;
}

std::shared_ptr<QXSDaruIdentityRequest> QXSDaruIdentityRequest::initWithType(
    std::uint64_t type, Approval approval, std::optional<std::string> smsKey,
    std::shared_ptr<QXSDazodozSecureManager> secureManager) {
    auto request =
        initWithPolicyID(std::move(approval.policyId), approval.url, std::move(secureManager));
    request->type_ = type;
    request->pinCode_ = std::move(approval.pinCode);
    request->sourceMessage_ = std::move(approval.sourceMessage);
    request->challenge_ = std::move(approval.challenge);
    request->merchantChallenge_ = std::move(approval.merchantChallenge);
    request->smsKey_ = std::move(smsKey);
    request->oneMoreStepBeforeFinalize_ = approval.oneMoreStepBeforeFinalize;
    return request;
}

std::shared_ptr<QXSDaruIdentityRequest> QXSDaruIdentityRequest::initForIdentificationWithChallenge(
    Approval approval, std::optional<std::string> smsKey,
    std::shared_ptr<QXSDazodozSecureManager> secureManager) {
    return initWithType(kTypeIdentification, std::move(approval), std::move(smsKey),
                        std::move(secureManager));
}

std::shared_ptr<QXSDaruIdentityRequest>
QXSDaruIdentityRequest::initForIdentificationWithFingerprintToken(
    Bytes fingerprintToken, Approval approval, std::optional<std::string> smsKey,
    std::shared_ptr<QXSDazodozSecureManager> secureManager) {
    auto request = initForIdentificationWithChallenge(std::move(approval), std::move(smsKey),
                                                      std::move(secureManager));
    request->fingerprintToken_ = std::move(fingerprintToken);
    return request;
}

std::shared_ptr<QXSDaruIdentityRequest> QXSDaruIdentityRequest::initForPaymentWithOffer(
    Payment payment, Approval approval, std::optional<std::string> smsKey,
    std::shared_ptr<QXSDazodozSecureManager> secureManager) {
    // A payment signs no challenge text.
    approval.challenge.clear();
    auto request = initWithType(kTypePayment, std::move(approval), std::move(smsKey),
                                std::move(secureManager));
    request->amount_ = payment.amount;
    request->cvc2Code_ = std::move(payment.cvc2);
    request->encryptedCVC_ = std::move(payment.encryptedCVC);
    request->encryptionKey_ = std::move(payment.key);
    return request;
}

void QXSDaruIdentityRequest::start() {
    if (started_) return;
    started_ = true;
    const auto turn = std::make_shared<Turn>(shared_from_this());
    turn_ = turn;
    turn->start();
}

void QXSDaruIdentityRequest::endTurn() {
    if (const auto turn = turn_.lock()) turn->finishRequest();
    turn_.reset();
}

void QXSDaruIdentityRequest::startInTurn() {
    if (!secureManager_ || !userManager_) {
        failLocally("No secure manager or user manager; nothing sent.");
        return;
    }
    if (smsKey_) {
        startWithSmsKey();
    } else {
        startWithoutSmsKey();
    }
}

void QXSDaruIdentityRequest::startWithoutSmsKey() {
    // What cannot go into a hash whole stops the request before it spends anything.
    const auto& hwId = secureManager_->uniqueHwId();
    if (!hwId || !latin1FromText(*hwId)) {
        failLocally("No hardware id that can be written in ISO 8859-1; nothing sent.");
        return;
    }
    const auto requestKey = userManager_->getChallengeRequestKey();
    if (!requestKey) {
        failLocally("No user with a challenge request key; nothing sent.");
        return;
    }
    auto sealed = EstablishSessionMessage::seal(
        *userManager_, *secureManager_, *requestKey, *hwId, policyId_,
        {userManager_->getSmsSessionId(), true, true, 0, std::nullopt});
    if (const auto* failure = std::get_if<EstablishSessionMessage::Failure>(&sealed)) {
        failLocally(failure->reason);
        return;
    }
    auto& encrypted = std::get<VazaEncryptedMsg>(sealed);
    send("POST", secureManager_->environment().vazaUrl(), encrypted.messageBuffer,
         kExchangeEstablishSession, std::move(encrypted.sessionKey));
}

void QXSDaruIdentityRequest::startWithSmsKey() {
    if (!takeUpNewSmsSession()) {
        failLocally("The new SMS session could not be taken up; nothing sent.");
        return;
    }
    sendIdentification();
}

bool QXSDaruIdentityRequest::takeUpNewSmsSession() {
    // The files the interrupted exchange left are good for one continuation only, whatever
    // its outcome.
    auto storedKey = LocalStorage::loadTempSecret(LocalStorage::kMid2KeyFileName, true);
    auto sessionData = LocalStorage::loadTempSecret(LocalStorage::kSessionDataFileName, true);
    const std::string& keyText = *smsKey_;
    auto linkKey = CommonUtil::unHexify(
        ByteView(reinterpret_cast<const std::uint8_t*>(keyText.data()), keyText.size()));
    Bytes key;
    std::optional<Bytes> plain;
    const WipeOnExit wipeKeys(storedKey, linkKey, key, plain);
    if (!storedKey || !sessionData || !linkKey) {
        VAZLogger::error("No SMS session to continue with: a key or the session data is missing.");
        return false;
    }
    key = CommonUtil::xorData(*linkKey, *storedKey);
    plain = QXCryptoUtil::desDecrypt(*sessionData, key);
    if (!plain || plain->size() < kRandomPrefixLength) {
        VAZLogger::error("The SMS session data does not decipher with the link's key.");
        return false;
    }
    VazaMid2SessionDataMsg message;
    if (!message.initializeVizMsg(ByteView(*plain).subspan(kRandomPrefixLength)) ||
        !message.smsSessionData || !message.smsSessionId) {
        VAZLogger::error("The SMS session data is not a session-data message.");
        return false;
    }
    if (!userManager_->updateSmsSessionData(message.smsSessionData, message.smsSessionId)) {
        VAZLogger::error("The new SMS session could not be kept.");
        return false;
    }
    return true;
}

void QXSDaruIdentityRequest::sendIdentification() {
    const auto signedMsg = createSignMessage();
    auto envelope = signedMsg ? createDaruMsg(*signedMsg) : std::nullopt;
    if (!envelope) {
        VAZLogger::error("The approval could not be signed and wrapped; nothing sent.");
        failWith(genericFailureText(type_), std::nullopt, kNothingSent);
        return;
    }
    std::string parameters =
        "format=json&signresponse=" + stringByHexifyingData(envelope->messageBuffer);
    // A payment's card code travels with it, also when it continues after an SMS.
    if (!smsKey_ || type_ == kTypePayment) {
        auto code = cvc2Code_ ? CommonUtil::encodeUrl(cvc2Code_->view(), StringEncoding::UTF8)
                              : std::nullopt;
        // Room for every parameter at once: a text that grows moves, and would leave the
        // card code and its key behind in the buffer it gives up.
        parameters.reserve(parameters.size() + 64 + (code ? code->size() : 0) +
                           (encryptedCVC_ ? encryptedCVC_->size() : 0) +
                           (encryptionKey_ ? encryptionKey_->size() : 0));
        parameters += "&cvc2=";
        parameters += code ? std::string_view(*code) : std::string_view(kNull);
        if (code) wipe(*code);
        // A remembered or freshly enciphered card code travels as hexadecimal text: the
        // ciphertext, and the key only when the code is remembered with this payment.
        const auto hexParameter = [&parameters](const char* name, std::string_view value) {
            if (value.empty()) return;
            const bool hex = value.find_first_not_of("0123456789ABCDEFabcdef") == value.npos;
            if (!hex) return;
            parameters += '&';
            parameters += name;
            parameters += '=';
            parameters += value;
        };
        if (type_ == kTypePayment) {
            if (encryptedCVC_) hexParameter("encryptedcvc", *encryptedCVC_);
            if (encryptionKey_) hexParameter("cvckey", encryptionKey_->view());
        }
    }
    auto address = addressWithParameters(url_, parameters);
    wipe(parameters);
    send("GET", address, {}, kExchangeIdentification, std::move(envelope->sessionKey));
    if (address) wipe(*address);
}

void QXSDaruIdentityRequest::send(const char* method, const std::optional<std::string>& url,
                                  const Bytes& body, std::int32_t exchangeType,
                                  std::optional<Bytes> replyKey) {
    wipeSecret(replyKey_);
    replyKey_ = std::move(replyKey);
    commHandler_ = std::make_shared<QXSDefaultCommHandler>();
    if (std::strcmp(method, "POST") == 0) {
        commHandler_->sendRequest(body, shared_from_this(), exchangeType, url);
    } else {
        commHandler_->sendGetRequest(url, shared_from_this(), exchangeType);
    }
}

void QXSDaruIdentityRequest::CommunicationCallback(const std::optional<Bytes>& data,
                                                   std::int32_t requestType, bool responseOk) {
    const auto self = shared_from_this();
    const bool wentOut = commHandler_ && commHandler_->requestWentOut();
    commHandler_.reset();
    std::optional<Bytes> key = std::move(replyKey_);
    replyKey_.reset();
    const WipeOnExit wipeKey(key);
    if (!responseOk || !data) {
        // Only the approval itself acts: a lost establish-session answer left it unsent. An
        // approval that may have gone out may have been taken, and the person must not be
        // told that it failed, nor pay again another way believing so.
        // A cancel that went out may have been taken just the same.
        const bool mayHaveGone = requestType == kExchangeIdentification && wentOut;
        failWith(!mayHaveGone     ? kNetworkFailureText
                 : cancelRequest_ ? kCancelAnswerLostText
                                  : kAnswerLostText,
                 std::nullopt, static_cast<std::int32_t>(ServerErrorCode::LocalFailure));
        return;
    }
    // Only a frame can be the binary service's error reply; the JSON pages are no frames.
    const bool frame = !data->empty() && data->front() == VizMessage::kMarker;
    const auto reply = frame ? VazaMsgCreator::parseMsg(*data, key) : nullptr;
    if (const auto* error = dynamic_cast<const VazaMid2ErrorRespMsg*>(reply.get())) {
        // The error's own message is the service's name for it (the error key the other
        // requests report), not a heading a person could read: only the friendly text goes,
        // with the code, by which a blocked PIN leads to self-service as on every road.
        refuseWith(error->errorCode, error->errorMessageUserFriendly);
        return;
    }
    if (requestType == kExchangeIdentification) {
        processResponse(textFromLatin1(*data));
        return;
    }
    const auto* session =
        dynamic_cast<const VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg*>(reply.get());
    if (!session || !key) {
        VAZLogger::error("The establish-session reply cannot be read (%zu bytes).", data->size());
        failWith(genericFailureText(type_), std::nullopt, kNothingSent);
        return;
    }
    if (session->sessionStatus != kChallengeCreated) {
        // The service sends the key to the new SMS session by text message; what it
        // enciphered the session data under is that key and this exchange's key together.
        if (!LocalStorage::storeMid2Key(*key) ||
            !LocalStorage::storeSessionData(session->sessionDataEncrypted.value_or(Bytes()))) {
            failWith(genericFailureText(type_), std::nullopt, kNothingSent);
            return;
        }
        const auto target = std::move(target_);
        target_.reset();
        if (target) target->daruIdentityRequestEstablishNewSMSSession();
        endTurn();
        return;
    }
    handleEstablishReply(*session);
}

void QXSDaruIdentityRequest::handleEstablishReply(
    const VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg& reply) {
    if (cancelRequest_) {
        send("GET", addressWithParameters(url_, "format=json&signresponse=cancel"), {},
             kExchangeIdentification, std::nullopt);
        return;
    }
    SessionCache& cache = SessionCache::sharedCache();
    cache.setChallengeId(reply.challengeId);
    cache.setChallengeData(reply.challenge);
    sendIdentification();
}

std::optional<SignedMsg> QXSDaruIdentityRequest::createSignMessage() {
    if (type_ == kTypeIdentification) return createSignedMessage(false);
    if (type_ == kTypePayment) return createSignedMessage(true);
    return std::nullopt;
}

std::optional<SignedMsg> QXSDaruIdentityRequest::createSignedMessage(bool payment) {
    if (!sourceMessage_) {
        VAZLogger::error("Not signed: the request has no source message.");
        return std::nullopt;
    }
    const auto& hwId = secureManager_->uniqueHwId();
    // Every text goes into its hash whole: an empty stand-in would sign something else.
    const auto hashedText = payment ? std::optional<Bytes>(QXCryptoUtil::sha1FromData({}))
                                    : QXCryptoUtil::sha1FromString(challenge_);
    std::optional<Bytes> merchantChallenge;
    if (merchantChallenge_) merchantChallenge = latin1FromText(*merchantChallenge_);
    if (!hwId || !hashedText || (merchantChallenge_ && !merchantChallenge)) {
        VAZLogger::error("Not signed: a text cannot be written in ISO 8859-1.");
        return std::nullopt;
    }
    const auto keySetId = userManager_->getMidKeySetId();
    const auto serialNumber = userManager_->getMidSerialNumber();
    auto basisKey = userManager_->getMidBasisKey();
    auto bindingKey = userManager_->getChallengeBindingKey();
    const WipeOnExit wipeKeys(basisKey, bindingKey);
    if (!keySetId || keySetId->size() != kKeySetIdLength || !serialNumber || !basisKey ||
        !bindingKey) {
        VAZLogger::error("Not signed: the user's serial number or keys are missing.");
        return std::nullopt;
    }
    if (!userManager_->increaseSequenceCounter()) {
        VAZLogger::error("Not signed: the sequence counter could not be increased and saved.");
        return std::nullopt;
    }
    const std::int64_t sequenceNumber = userManager_->getClientSequenceNo();
    const auto challenges = ChallengeSigner::challenges(*userManager_, sequenceNumber, *bindingKey,
                                                        *hwId, *hashedText, merchantChallenge);
    if (!challenges) return std::nullopt;
    const Bytes idValue = CommonUtil::hexify(*serialNumber);
    const auto reference = sourceMessage_->getReference();
    const std::uint8_t signatureType =
        payment ? kSignedWithPin : sourceMessage_->getSignatureType();

    // The source over a challenge frame: an identity source, or a payment source that
    // names the amount the user approves.
    const auto sourceOver = [&](const Bytes& challenge) -> std::optional<Bytes> {
        if (payment) {
            PaymentSourceMsg source =
                PaymentSourceMsg::initWithAllValues({.signatureType = signatureType,
                                                     .idValue = idValue,
                                                     .idType = kIdTypeSerialNumber,
                                                     .reference = reference,
                                                     .challenge = challenge,
                                                     .currency = std::string(kPaymentCurrency),
                                                     .amount = amount_});
            if (!source.generateMessage()) return std::nullopt;
            return source.messageBuffer();
        }
        const auto source = IdentitySourceMsg::createIdentitySourceMsg(
            signatureType, kIdTypeSerialNumber, idValue, reference, challenge);
        if (!source) return std::nullopt;
        return source->messageBuffer();
    };

    const auto signedSource = sourceOver(challenges->signedOver);
    if (!signedSource) {
        VAZLogger::error("Not signed: the source message cannot be generated.");
        return std::nullopt;
    }
    // Touch ID signs an identification only while the manager says the user logs in so.
    const Bytes* token = !payment && fingerprintToken_ && secureManager_->isFingerprintLogin()
                             ? &*fingerprintToken_
                             : nullptr;
    auto signature =
        ChallengeSigner::signatureBlock({.basisKey = *basisKey,
                                         .signedSource = *signedSource,
                                         .counter = static_cast<std::uint64_t>(sequenceNumber),
                                         .keySetId = *keySetId,
                                         .serialNumber = *serialNumber,
                                         .pinCode = pinCode_.view(),
                                         .fingerprintToken = token});
    if (!signature) return std::nullopt;

    const auto sentSource = sourceOver(challenges->sent);
    if (!sentSource) return std::nullopt;
    SignedMsg signedMsg(payment ? 0 : 2);
    signedMsg.setSource(sentSource);
    signedMsg.setSignature(std::move(signature));
    if (!signedMsg.generateMessage()) return std::nullopt;
    return signedMsg;
}

std::optional<VazaEncryptedMsg> QXSDaruIdentityRequest::createDaruMsg(const SignedMsg& signedMsg) {
    const PkiCrypto ips = PkiCrypto::initForIps(secureManager_->environment());
    auto sessionKey = QXCryptoUtil::createDESKey();
    auto prefix = QXCryptoUtil::getRandomBytes(kRandomPrefixLength);
    const WipeOnExit wipeKey(sessionKey);
    if (!sessionKey || !prefix) return std::nullopt;
    const auto wrappedKey = ips.encryptIps(*sessionKey);
    if (!wrappedKey) {
        VAZLogger::error("No identification-service key for %s: the approval is not sent.",
                         secureManager_->environment().env().c_str());
        return std::nullopt;
    }
    Bytes data = std::move(*prefix);
    const Bytes& frame = signedMsg.messageBuffer();
    data.insert(data.end(), frame.begin(), frame.end());
    const auto enciphered = QXCryptoUtil::desEncrypt(data, *sessionKey);
    if (!enciphered) return std::nullopt;

    VizMessage envelope(0, 0);
    envelope.setIntFieldNumber(0, static_cast<std::int32_t>(ips.pkiKeyIdIps()));
    envelope.setFieldNumber(1, enciphered);
    envelope.setFieldNumber(2, wrappedKey);
    // Only a web request asks for the page that finishes it in the browser.
    if (oneMoreStepBeforeFinalize_) envelope.setBoolFieldNumber(3, true);
    if (!envelope.generateMessage()) return std::nullopt;

    SessionCache::sharedCache().setSessionKey(*sessionKey);
    VazaEncryptedMsg wrapped;
    wrapped.messageBuffer = envelope.messageBuffer();
    wrapped.sessionKey = *sessionKey;
    return wrapped;
}

void QXSDaruIdentityRequest::processResponse(const std::string& reply) {
    if (cancelRequest_) {
        processCancelRequest(reply);
    } else if (oneMoreStepBeforeFinalize_) {
        processResponseOneMoreStep(reply);
    } else {
        processResponsePE(reply);
    }
}

void QXSDaruIdentityRequest::processResponseOneMoreStep(const std::string& reply) {
    const Json root = parseJson(reply);
    const cJSON* page = member(root.get(), "page", true);
    const auto id = textOf(member(page, "id", true));
    if (!cJSON_IsObject(page) || !id) {
        failWith(genericFailureText(type_), std::nullopt, kPageWithoutCode);
        return;
    }
    const cJSON* modules = member(page, "modules", true);
    if (*id == "redirect") {
        if (const auto address = completionAddress(modules, true)) {
            succeed(*address);
        } else {
            failWith(genericFailureText(type_), std::nullopt, kPageWithoutCode);
        }
        return;
    }
    const PanelTexts texts = id->ends_with("_error") ? panelTexts(modules, true) : PanelTexts{};
    if (!texts.message) {
        failWith(genericFailureText(type_), std::nullopt, kPageWithoutCode);
        return;
    }
    std::optional<std::string> heading;
    if (texts.heading) heading = decodeXMLEntities(*texts.heading);
    const std::string message = replaceHTMLTags(decodeXMLEntities(*texts.message));
    if (tellAnsweredBefore(modules, true, message, heading)) return;
    failWith(message, heading, kPageWithoutCode);
}

void QXSDaruIdentityRequest::processResponsePE(const std::string& reply) {
    const Json root = parseJson(withoutWhiteSpace(reply));
    const cJSON* modules = member(member(root.get(), "page", false), "modules", false);
    // An answer page gives the PE; the refusal of a request answered before may carry one
    // too, which is no success of this request's.
    const auto answer = answeredApproved(modules, false) ? std::nullopt : peAnswer(modules, false);
    if (!answer) {
        handleIPSError(reply);
        return;
    }
    succeed(peSuccessText(*answer));
}

void QXSDaruIdentityRequest::handleIPSError(const std::string& reply) {
    const Json root = parseJson(reply);
    const cJSON* modules = member(member(root.get(), "page", false), "modules", false);
    if (!cJSON_IsArray(modules) || cJSON_GetArraySize(modules) == 0) {
        failWith(std::nullopt, std::nullopt, kPageWithoutCode);
        return;
    }
    const PanelTexts texts = panelTexts(modules, false);
    std::optional<std::string> message;
    std::optional<std::string> heading;
    if (texts.message) message = replaceHTMLTags(decodeXMLEntities(*texts.message));
    if (texts.heading) heading = decodeXMLEntities(*texts.heading);
    if (tellAnsweredBefore(modules, false, message, heading)) return;
    failWith(message, heading, kPageWithoutCode);
}

bool QXSDaruIdentityRequest::tellAnsweredBefore(const cJSON* modules, bool exact,
                                                const std::optional<std::string>& message,
                                                const std::optional<std::string>& heading) {
    const auto approved = answeredApproved(modules, exact);
    if (!approved) return false;
    QXSDaruIdentityRequestCallback::AnsweredRequest answered;
    answered.approved = *approved;
    answered.message = message;
    answered.heading = heading;
    const auto pe = *approved ? peAnswer(modules, exact) : std::nullopt;
    answered.answer =
        pe ? std::optional<std::string>(peSuccessText(*pe)) : completionAddress(modules, exact);
    const auto target = std::move(target_);
    target_.reset();
    if (target) target->daruIdentityRequestAnswered(answered);
    endTurn();
    return true;
}

void QXSDaruIdentityRequest::processCancelRequest(const std::string& reply) {
    const Json root = parseJson(withoutWhiteSpace(reply));
    const cJSON* page = member(root.get(), "page", true);
    const auto id = textOf(member(page, "id", true));
    if (id && id->ends_with("_error")) {
        // The service refused the cancel with its error page: the request was answered
        // before (by an approval whose answer was lost, perhaps) or is not known to it.
        // Nothing was cancelled, so nothing is opened and the refusal is told in the
        // service's words, never as a cancel.
        handleIPSError(reply);
        return;
    }
    const cJSON* modules = member(page, "modules", true);
    if (const auto address = completionAddress(modules, true)) {
        URLOpener opener = URLOpener::initWithURLString(*address, userAgent_);
        if (!opener.openURL())
            VAZLogger::error("The cancellation's completion address did not open.");
    }
    failWith(kCancelledText, kCancelledHeading, kPageWithoutCode);
}

void QXSDaruIdentityRequest::succeed(const std::string& response) {
    const auto target = std::move(target_);
    target_.reset();
    if (target) target->daruIdentityRequestSuccess(response);
    endTurn();
}

void QXSDaruIdentityRequest::failWith(const std::optional<std::string>& message,
                                      const std::optional<std::string>& heading,
                                      std::int32_t errorCode) {
    const auto target = std::move(target_);
    target_.reset();
    if (target) target->daruIdentityRequestFailure(message, heading, errorCode);
    endTurn();
}

void QXSDaruIdentityRequest::refuseWith(std::int32_t errorCode,
                                        const std::optional<std::string>& message) {
    const auto target = std::move(target_);
    target_.reset();
    if (target) target->daruIdentityRequestRefused(errorCode, message, std::nullopt);
    endTurn();
}

void QXSDaruIdentityRequest::failLocally(const char* reason) {
    VAZLogger::error("%s", reason);
    MainLoop::main().post([self = shared_from_this()] {
        self->failWith(genericFailureText(self->type_), std::nullopt, kNothingSent);
    });
}

std::optional<std::string> QXSDaruIdentityRequest::addressWithParameters(
    const std::optional<std::string>& url, std::string_view parameters) {
    if (!url) return std::nullopt;
    const std::string_view whole = *url;
    const auto hash = whole.find('#');
    const std::string_view base = whole.substr(0, hash);
    const std::string_view fragment =
        hash == std::string_view::npos ? std::string_view() : whole.substr(hash);
    // Built in one buffer: the parameters may carry a card code, and no other copy of them
    // is left behind.
    std::string address;
    address.reserve(whole.size() + 1 + parameters.size());
    address += base;
    const auto question = base.find('?');
    if (question == std::string_view::npos) {
        address += '?';
    } else if (question + 1 != base.size()) {
        address += '&';
    }
    address += parameters;
    address += fragment;
    return address;
}

std::string QXSDaruIdentityRequest::decodeXMLEntities(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto ampersand = text.find('&', at);
        if (ampersand == std::string_view::npos) {
            out += text.substr(at);
            break;
        }
        out += text.substr(at, ampersand - at);
        const auto end = text.find_first_of("&;", ampersand + 1);
        if (end == std::string_view::npos) break;
        if (text[end] == '&') {
            // No ";": the "&" and what followed it go.
            at = end;
            continue;
        }
        const auto translation = translateEntity(text.substr(ampersand + 1, end - ampersand - 1));
        out +=
            translation ? *translation : std::string(text.substr(ampersand, end - ampersand + 1));
        at = end + 1;
    }
    return out;
}

std::string QXSDaruIdentityRequest::replaceHTMLTags(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        if (text.substr(at).starts_with("<br>")) {
            out += '\n';
            at += 4;
        } else if (text.substr(at).starts_with("<br/>")) {
            out += '\n';
            at += 5;
        } else {
            out += text[at++];
        }
    }
    // A tag is "<", at least one character other than ">", and ">".
    for (std::size_t from = 0;;) {
        const auto open = out.find('<', from);
        if (open == std::string::npos || open + 1 >= out.size()) break;
        if (out[open + 1] == '>') {
            from = open + 1;
            continue;
        }
        const auto close = out.find('>', open + 1);
        if (close == std::string::npos) break;
        out.erase(open, close - open + 1);
        from = open;
    }
    return out;
}
