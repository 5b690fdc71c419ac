#include "IdentificationService.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <charconv>

#include "JsonOwner.h"
#include "ServiceCrypto.h"
#include "TextEncoding.h"
#include "WebForms.h"
#include "catalogue/SessionMessages.h"

namespace devserver {

namespace {

// The session status that asks the device for a new SMS session.
constexpr std::uint8_t kNewSmsSession = 3;
// The signature type of a payment, as the binary service knows it: the holder's PIN.
constexpr std::uint8_t kSignedWithPin = 50;
// The order type of a load and pay: a payment with the card's code.
constexpr std::int64_t kLoadAndPay = 3;
// The texts an identification is signed over, as the device's screens name them.
constexpr const char* kIdentificationTexts[] = {"PrepareIdentify", "PrepareIdentifyFingerPrint",
                                                "ContinueIdentification"};

using crypto::base64;
using crypto::fromHex;
using crypto::upperHex;

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// JSON text with every character beyond ASCII written as a \u escape: the device reads
// the request's bytes as ISO 8859-1, and this way any character reaches it whole.
std::string asciiJson(std::string_view json) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    const auto escape = [&out](std::uint32_t unit) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(unit >> shift) & 0x0F];
    };
    for (std::size_t i = 0; i < json.size();) {
        const auto byte = static_cast<unsigned char>(json[i]);
        const std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        if (length == 1 || i + length > json.size()) {
            out += json[i++];
            continue;
        }
        std::uint32_t code = byte & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (json[i + k] & 0x3F);
        if (code >= 0x10000) {
            escape(0xD800 + ((code - 0x10000) >> 10));
            escape(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            escape(code);
        }
        i += length;
    }
    return out;
}

std::string cookieOf(const RecordedRequest& request, std::string_view name) {
    const std::string header = request.header("Cookie");
    std::string_view rest = header;
    while (!rest.empty()) {
        const auto semicolon = rest.find(';');
        std::string_view pair = rest.substr(0, semicolon);
        rest =
            semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
        const auto equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
            return std::string(pair.substr(equals + 1));
        }
    }
    return {};
}

// A page as the service sends it: ISO 8859-1 bytes.
Reply pageReply(const std::string& utf8) {
    Reply reply;
    reply.body = latin1FromText(utf8).value_or(bytesOf(utf8));
    return reply;
}

Reply jsonReply(const Json& json, bool formatted) {
    const std::unique_ptr<char, decltype(&cJSON_free)> printed(
        formatted ? cJSON_Print(json.get()) : cJSON_PrintUnformatted(json.get()), &cJSON_free);
    return pageReply(printed ? printed.get() : "{}");
}

// {"page":{"id":<id>,"modules":[]}}: the modules array to fill.
cJSON* newPage(Json& root, const char* id) {
    root.reset(cJSON_CreateObject());
    cJSON* page = cJSON_AddObjectToObject(root.get(), "page");
    cJSON_AddStringToObject(page, "id", id);
    return cJSON_AddArrayToObject(page, "modules");
}

cJSON* addModule(cJSON* modules, const char* type, const char* id) {
    cJSON* module = cJSON_CreateObject();
    cJSON_AddStringToObject(module, "type", type);
    cJSON_AddStringToObject(module, "id", id);
    cJSON_AddItemToArray(modules, module);
    return module;
}

// An error page as the service writes its texts: character references and markup.
Reply errorPage(const std::string& message) {
    Json root;
    cJSON* modules = newPage(root, "sign_error");
    cJSON_AddStringToObject(addModule(modules, "panelmodule", "errhead"), "text",
                            "Identifisering avvist");
    cJSON_AddStringToObject(addModule(modules, "panelmodule", "errmsg"), "text", message.c_str());
    return jsonReply(root, false);
}

template <class Message>
Bytes frameOf(Message& message) {
    message.generateMessage();
    return message.messageBuffer();
}

std::string placedRecord(const PlacedSignRequest& placed) {
    Json root(cJSON_CreateObject());
    cJSON* item = root.get();
    const auto text = [&item](const char* name, const std::string& value) {
        cJSON_AddStringToObject(item, name, value.c_str());
    };
    const auto number = [&item](const char* name, std::int64_t value) {
        cJSON_AddStringToObject(item, name, std::to_string(value).c_str());
    };
    text("requestId", placed.requestId);
    text("reference", placed.reference);
    text("webHost", placed.webHost);
    text("sessionId", placed.sessionId);
    text("pse", placed.appValues.pse);
    text("e", placed.appValues.e);
    text("m", placed.appValues.m);
    text("op", placed.appValues.op);
    text("callerReturnAddress", placed.callerReturnAddress);
    const SignRequestOrder& order = placed.order;
    number("type", order.type);
    text("text", order.text);
    text("challenge", order.challenge);
    number("merchant", order.merchant);
    number("merchantSkin", order.merchantSkin);
    number("amount", order.amount);
    text("currency", order.currency);
    text("signatureDigit", std::string(1, order.signatureDigit));
    text("policyId", order.policyId);
    text("userAgent", order.userAgent);
    text("basketDescription", order.basketDescription);
    text("completeUrl", order.completeUrl);
    text("returnAddress", order.returnAddress);
    // What an answer left, so that a service started again still knows the request was
    // answered. The card code an approval carried, and the calling app's answer, stay in
    // memory only.
    number("state", static_cast<std::int64_t>(placed.state));
    text("approvedBy", placed.approvedBy);
    number("answeredWithRedirect", placed.answeredWithRedirect ? 1 : 0);
    number("approvedAmount", placed.approvedAmount);
    text("approvedCurrency", placed.approvedCurrency);
    const std::unique_ptr<char, decltype(&cJSON_free)> printed(cJSON_PrintUnformatted(root.get()),
                                                               &cJSON_free);
    return printed ? printed.get() : std::string();
}

// A request as placedRecord() wrote it; none for a record that does not read. A record of
// before answers were kept holds a pending request, and none of what an answer leaves.
std::optional<PlacedSignRequest> placedFromRecord(const std::string& record) {
    const Json root = parseJson(record);
    if (!root || !cJSON_IsObject(root.get())) return std::nullopt;
    bool complete = true;
    const auto text = [&](const char* name) {
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(root.get(), name);
        if (!cJSON_IsString(item) || !item->valuestring) {
            complete = false;
            return std::string();
        }
        return std::string(item->valuestring);
    };
    const auto number = [&](const char* name) {
        const std::string digits = text(name);
        std::int64_t value = 0;
        const auto [end, failure] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (failure != std::errc() || end != digits.data() + digits.size()) complete = false;
        return value;
    };
    PlacedSignRequest placed;
    placed.requestId = text("requestId");
    placed.reference = text("reference");
    placed.webHost = text("webHost");
    placed.sessionId = text("sessionId");
    placed.appValues = {text("pse"), text("e"), text("m"), text("op")};
    placed.callerReturnAddress = text("callerReturnAddress");
    SignRequestOrder& order = placed.order;
    order.type = number("type");
    order.text = text("text");
    order.challenge = text("challenge");
    order.merchant = number("merchant");
    order.merchantSkin = number("merchantSkin");
    order.amount = number("amount");
    order.currency = text("currency");
    const std::string digit = text("signatureDigit");
    order.signatureDigit = digit.size() == 1 ? digit[0] : '\0';
    order.policyId = text("policyId");
    order.userAgent = text("userAgent");
    order.basketDescription = text("basketDescription");
    order.completeUrl = text("completeUrl");
    order.returnAddress = text("returnAddress");
    if (!complete || placed.requestId.empty() || digit.size() != 1) return std::nullopt;
    if (cJSON_GetObjectItemCaseSensitive(root.get(), "state")) {
        const std::int64_t state = number("state");
        placed.approvedBy = text("approvedBy");
        placed.answeredWithRedirect = number("answeredWithRedirect") != 0;
        placed.approvedAmount = number("approvedAmount");
        placed.approvedCurrency = text("approvedCurrency");
        if (!complete || state < 0 ||
            state > static_cast<std::int64_t>(PlacedSignRequest::State::Cancelled))
            return std::nullopt;
        placed.state = static_cast<PlacedSignRequest::State>(state);
    }
    return placed;
}

}  // namespace

IdentificationService::IdentificationService(std::mutex& mutex, ServiceStore& store,
                                             SignedOperations& operations, const RsaKeyPair& ipsKey,
                                             SmsSender sendSms)
    : mutex_(mutex),
      store_(store),
      operations_(operations),
      ipsKey_(ipsKey),
      sendSms_(std::move(sendSms)) {
    operations_.setSessionHook(
        [this](const EnrolledUser& user, const envelope::OpenedEnvelope& opened) {
            return newSmsSession(user, opened);
        });
    for (const std::string& record : store_.placedRequestRecords()) {
        auto placed = placedFromRecord(record);
        if (!placed) continue;
        operations_.acceptPolicy(placed->order.policyId);
        const std::string id = placed->requestId;
        // The records come in the order they were last written: the answered ones in the
        // order of their answers.
        if (placed->state != PlacedSignRequest::State::Pending) answered_.push_back(id);
        requests_[id] = std::move(*placed);
    }
    forgetOldestAnswers();
}

void IdentificationService::keep(const PlacedSignRequest& placed) {
    // A request that cannot be kept still serves while the service runs.
    store_.putPlacedRequest(placed.requestId, placedRecord(placed));
    if (placed.state == PlacedSignRequest::State::Pending ||
        std::find(answered_.begin(), answered_.end(), placed.requestId) != answered_.end())
        return;
    answered_.push_back(placed.requestId);
    forgetOldestAnswers();
}

void IdentificationService::forgetOldestAnswers() {
    while (answered_.size() > answersKept_) {
        const std::string oldest = std::move(answered_.front());
        answered_.pop_front();
        store_.removePlacedRequest(oldest);
        requests_.erase(oldest);
    }
}

void IdentificationService::serve(
    HttpServer& server, const std::map<std::string, std::vector<std::uint32_t>>& keyIdsByHost) {
    {
        std::lock_guard lock(mutex_);
        for (const auto& [host, keyIds] : keyIdsByHost) {
            auto& known = keyIdsByHost_[host];
            known.insert(known.end(), keyIds.begin(), keyIds.end());
        }
    }
    for (const auto& [host, keyIds] : keyIdsByHost) {
        for (const char* path : {kServicePath, kReloadPath}) {
            server.route(host, path,
                         [this](const RecordedRequest& request) { return handle(request); });
        }
    }
}

PlacedSignRequest& IdentificationService::place(const std::string& webHost,
                                                SignRequestOrder order) {
    PlacedSignRequest placed;
    placed.requestId = "R" + upperHex(crypto::randomBytes(8));
    placed.reference = "REF-" + upperHex(crypto::randomBytes(6));
    placed.webHost = webHost;
    // Base64 with its padding: the cookie's value holds "=" characters.
    placed.sessionId = base64(crypto::randomBytes(16));
    operations_.acceptPolicy(order.policyId);
    placed.order = std::move(order);
    const std::string id = placed.requestId;
    PlacedSignRequest& kept = requests_[id] = std::move(placed);
    keep(kept);
    return kept;
}

std::string IdentificationService::placeWebRequest(const std::string& webHost,
                                                   SignRequestOrder order) {
    std::lock_guard lock(mutex_);
    const PlacedSignRequest& placed = place(webHost, std::move(order));
    Json root(cJSON_CreateObject());
    cJSON* param = cJSON_AddObjectToObject(root.get(), "param");
    const std::string reload = "https://" + webHost + kReloadPath + "?rid=" + placed.requestId;
    cJSON_AddStringToObject(param, "rurl", reload.c_str());
    cJSON_AddStringToObject(param, "sc", ("JSESSIONID=" + placed.sessionId).c_str());
    const std::unique_ptr<char, decltype(&cJSON_free)> printed(cJSON_PrintUnformatted(root.get()),
                                                               &cJSON_free);
    return upperHex(bytesOf(printed.get()));
}

AppToAppValues IdentificationService::placeAppRequest(const std::string& webHost,
                                                      SignRequestOrder order) {
    std::lock_guard lock(mutex_);
    PlacedSignRequest& placed = place(webHost, std::move(order));
    const bool payment = placed.order.type == 1 || placed.order.type == 3;
    placed.appValues = {base64(crypto::randomBytes(24)), base64(crypto::randomBytes(5)),
                        "Butikken%20AS", payment ? "pay" : "identify"};
    keep(placed);
    return placed.appValues;
}

std::optional<PlacedSignRequest> IdentificationService::placedRequest(
    const std::string& requestId) const {
    std::lock_guard lock(mutex_);
    const auto found = requests_.find(requestId);
    if (found == requests_.end()) return std::nullopt;
    return found->second;
}

std::vector<PlacedSignRequest> IdentificationService::placedRequests() const {
    std::lock_guard lock(mutex_);
    std::vector<PlacedSignRequest> all;
    for (const auto& [id, placed] : requests_) all.push_back(placed);
    return all;
}

void IdentificationService::requireNewSmsSession(const std::string& nationalId) {
    std::lock_guard lock(mutex_);
    renewalsRequested_.insert(nationalId);
}

void IdentificationService::setAnswersNameNoAddressForTesting(bool nameNone) {
    std::lock_guard lock(mutex_);
    answersNameNoAddress_ = nameNone;
}

void IdentificationService::setAnswersKeptForTesting(std::size_t kept) {
    std::lock_guard lock(mutex_);
    answersKept_ = kept;
    forgetOldestAnswers();
}

PlacedSignRequest* IdentificationService::byRequestId(const std::string& requestId) {
    const auto found = requests_.find(requestId);
    return found == requests_.end() ? nullptr : &found->second;
}

Reply IdentificationService::handle(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    if (request.path == kReloadPath && request.method == "GET") return reload(request);
    if (request.path == kServicePath && request.method == "POST") return appToAppLoad(request);
    if (request.path == kServicePath && request.method == "GET") return answer(request);
    Reply reply;
    reply.status = 405;
    return reply;
}

std::string IdentificationService::requestText(const PlacedSignRequest& placed, bool web) const {
    const SignRequestOrder& order = placed.order;
    envelope::Frame source;
    source.type = 2;
    source.subType = 0;
    source.fields = {Bytes{static_cast<std::uint8_t>(order.signatureDigit)}, Bytes(), Bytes(),
                     envelope::textField(placed.reference)};
    const std::string base = "https://" + placed.webHost;
    const std::string responseUrl = base + kServicePath + "?rid=" + placed.requestId;

    Json root(cJSON_CreateObject());
    cJSON* param = cJSON_AddObjectToObject(root.get(), "param");
    cJSON_AddNumberToObject(param, "type", static_cast<double>(order.type));
    cJSON_AddStringToObject(param, "version", "1");
    cJSON_AddStringToObject(param, "text", order.text.c_str());
    cJSON_AddStringToObject(param, "challenge", order.challenge.c_str());
    cJSON_AddNumberToObject(param, "merchant", static_cast<double>(order.merchant));
    cJSON_AddNumberToObject(param, "merchantskin", static_cast<double>(order.merchantSkin));
    cJSON_AddStringToObject(param, "requestid", placed.requestId.c_str());
    cJSON_AddStringToObject(param, "updatelink", "https://www.dazodoz.no/app");
    cJSON_AddStringToObject(param, "policyid", order.policyId.c_str());
    cJSON_AddStringToObject(param, "ua", order.userAgent.c_str());
    cJSON_AddStringToObject(param, "responseurl", responseUrl.c_str());
    cJSON_AddStringToObject(param, "sm", upperHex(envelope::buildFrame(source)).c_str());
    if (web) {
        cJSON_AddStringToObject(param, "rurl",
                                (base + kReloadPath + "?rid=" + placed.requestId).c_str());
        cJSON_AddStringToObject(param, "sc", ("JSESSIONID=" + placed.sessionId).c_str());
    }
    cJSON_AddNumberToObject(param, "amount", static_cast<double>(order.amount));
    cJSON_AddStringToObject(param, "currency", order.currency.c_str());
    if (!order.basketDescription.empty()) {
        cJSON* basket = cJSON_AddObjectToObject(param, "sb");
        cJSON_AddStringToObject(basket, "description", order.basketDescription.c_str());
    }
    const std::unique_ptr<char, decltype(&cJSON_free)> printed(cJSON_PrintUnformatted(root.get()),
                                                               &cJSON_free);
    // The request travels as hexadecimal text of its bytes.
    const std::string hex = upperHex(bytesOf(asciiJson(printed.get())));
    return "<html><head><meta http-equiv=\"refresh\" content=\"0;url=ridizavodurirav://"
           "sign?request=" +
           hex + "\"></head><body><p>Åpner Dazodoz Roduvov</p></body></html>";
}

Reply IdentificationService::reload(const RecordedRequest& request) {
    PlacedSignRequest* placed = byRequestId(valueOf(formValues(request.query, false), "rid"));
    if (!placed || !crypto::equalSecrets(bytesOf(cookieOf(request, "JSESSIONID")),
                                         bytesOf(placed->sessionId))) {
        return errorPage(
            "Foresp&#248;rselen er <b>ikke</b> gyldig.<br>Start p&#229; nytt fra "
            "butikken.");
    }
    // Only the holder of the request's session learns that it is over, as its answer does.
    if (placed->state != PlacedSignRequest::State::Pending)
        return errorPage("Foresp&#248;rselen er allerede besvart.");
    return pageReply(requestText(*placed, true));
}

Reply IdentificationService::appToAppLoad(const RecordedRequest& request) {
    const auto values = formValues(std::string(request.body.begin(), request.body.end()), false);
    PlacedSignRequest* placed = nullptr;
    for (auto& [id, candidate] : requests_) {
        const AppToAppValues& app = candidate.appValues;
        if (candidate.state == PlacedSignRequest::State::Pending && !app.pse.empty() &&
            app.pse == valueOf(values, "PSE") && app.e == valueOf(values, "E") &&
            app.m == valueOf(values, "M") && app.op == valueOf(values, "op")) {
            placed = &candidate;
        }
    }
    if (!placed) {
        // The calling app gets its answer even so: an error it can read.
        Json root;
        cJSON* parameters = cJSON_AddArrayToObject(
            addModule(newPage(root, "a2a_error"), "responsemodule", "response"), "parameters");
        cJSON* parameter = cJSON_CreateObject();
        cJSON_AddStringToObject(parameter, "key", "PE");
        cJSON_AddStringToObject(parameter, "value", base64(bytesOf(kUnknownRequestAnswer)).c_str());
        cJSON_AddItemToArray(parameters, parameter);
        return jsonReply(root, false);
    }
    // A return address the merchant did not register would let anyone who knows the four
    // values have the answer sent elsewhere: the request is refused, and stays waiting for
    // its own caller.
    const std::string callerAddress = valueOf(values, "ERU");
    if (!callerAddress.empty() &&
        percentDecoded(callerAddress, false) != placed->order.returnAddress) {
        return errorPage("Returadressen er ikke registrert for butikken.");
    }
    placed->callerReturnAddress = callerAddress;
    placed->sessionId = base64(crypto::randomBytes(16));
    keep(*placed);
    Reply reply = pageReply(requestText(*placed, false));
    reply.headers.emplace_back(
        "Set-Cookie", "JSESSIONID=" + placed->sessionId + "; Path=/daru; Secure; HttpOnly");
    return reply;
}

Reply IdentificationService::answer(const RecordedRequest& request) {
    const auto query = formValues(request.query, false);
    PlacedSignRequest* placed = byRequestId(valueOf(query, "rid"));
    if (!placed || !crypto::equalSecrets(bytesOf(cookieOf(request, "JSESSIONID")),
                                         bytesOf(placed->sessionId))) {
        return errorPage(
            "Foresp&#248;rselen er <b>ikke</b> gyldig.<br>Start p&#229; nytt fra "
            "butikken.");
    }
    if (placed->state != PlacedSignRequest::State::Pending) return answeredPage(*placed);
    const std::string signResponse = valueOf(query, "signresponse");
    if (signResponse == "cancel") {
        placed->state = PlacedSignRequest::State::Cancelled;
        keep(*placed);
        // The cancel goes where the caller waits: a web page's browser to the shop's
        // completion page, a calling app to the return address the merchant registered for
        // it (the only one its load was taken with).
        const bool fromApp = !placed->appValues.pse.empty();
        const std::string& back = fromApp ? placed->order.returnAddress : placed->order.completeUrl;
        Json root;
        cJSON* modules = newPage(root, "cancelled");
        if (!back.empty()) {
            const char* joint = back.find('?') == std::string::npos ? "?" : "&";
            cJSON_AddStringToObject(addModule(modules, "redirectmodule", "redirect"),
                                    "completerequesturl",
                                    (back + joint + "status=cancelled").c_str());
        }
        return jsonReply(root, true);
    }

    // The envelope: key id, enciphered data, the session key under the service's RSA key,
    // and whether the browser takes one more step.
    const auto wrapped = fromHex(signResponse);
    const auto outer = wrapped ? envelope::parseFrame(*wrapped) : std::nullopt;
    std::optional<Bytes> sessionKey;
    std::optional<Bytes> plain;
    const auto keyId =
        outer && !outer->fields.empty() ? envelope::readInt32(outer->fields[0]) : std::nullopt;
    const auto served = keyIdsByHost_.find(request.host);
    // Another environment's key identifier names a key this host does not hold.
    const bool ownKeyId = keyId && served != keyIdsByHost_.end() &&
                          std::find(served->second.begin(), served->second.end(),
                                    static_cast<std::uint32_t>(*keyId)) != served->second.end();
    if (outer && outer->type == 0 && outer->subType == 0 && outer->fields.size() >= 3 && ownKeyId) {
        sessionKey = ipsKey_.decrypt(outer->fields[2]);
        if (sessionKey && sessionKey->size() == 24) {
            const auto deciphered = crypto::tdesCbc(*sessionKey, outer->fields[1], false);
            if (deciphered) plain = crypto::unpad(*deciphered);
        }
    }
    if (!plain || plain->size() <= 8) return errorPage("Godkjenningen kunne ikke leses.");
    const bool oneMoreStep = outer->fields.size() > 3 && outer->fields[3] == Bytes{1};
    placed->cvc2 = valueOf(query, "cvc2");
    placed->encryptedCvc = fromHex(valueOf(query, "encryptedcvc")).value_or(Bytes());
    placed->cvcEncryptionKey = fromHex(valueOf(query, "cvckey")).value_or(Bytes());

    std::string nationalId;
    auto refusal = checkApproval(*placed, ByteView(*plain).subspan(8), nationalId);
    // A remembered card code comes as its ciphertext alone: it must open with the key the
    // service kept for the holder's card.
    const bool payment = placed->order.type == 1 || placed->order.type == 3;
    if (!refusal && payment && !placed->encryptedCvc.empty() && placed->cvcEncryptionKey.empty() &&
        !operations_.accounts().opensRememberedCardCode(nationalId, placed->encryptedCvc)) {
        refusal = Refusal{0, "Sikkerhetskoden kan ikke brukes. Tast den inn p&#229; nytt."};
    }
    // A load and pay draws on the holder's card, which takes its code: one that came without
    // a code that is one is refused as a withdrawal without one is.
    if (!refusal && placed->order.type == kLoadAndPay) {
        if (const auto code = operations_.accounts().cardCodeRefusal(
                nationalId, placed->cvc2, placed->encryptedCvc, placed->cvcEncryptionKey)) {
            refusal = Refusal{*code, {}};
        }
    }
    if (refusal && refusal->errorCode != 0) {
        Reply reply;
        reply.body = envelope::encipheredReply(SignedOperations::errorReply(refusal->errorCode),
                                               *sessionKey);
        return reply;
    }
    if (refusal) return errorPage(refusal->pageText);

    placed->state = PlacedSignRequest::State::Approved;
    placed->approvedBy = nationalId;
    // A code enciphered to be remembered leaves its key with the service.
    if (payment && !placed->encryptedCvc.empty() && placed->cvcEncryptionKey.size() == 24) {
        operations_.accounts().rememberCardCode(nationalId, placed->cvcEncryptionKey);
    }
    if (placed->order.type == 1 || placed->order.type == 3) {
        // checkApproval has held the signed sum against the merchant's.
        placed->approvedAmount = placed->order.amount;
        placed->approvedCurrency = placed->order.currency;
    }
    placed->answeredWithRedirect = oneMoreStep;
    if (!oneMoreStep) placed->pe = base64(crypto::randomBytes(30));
    keep(*placed);
    Json root;
    if (oneMoreStep) {
        cJSON* modules = newPage(root, "redirect");
        cJSON_AddStringToObject(addModule(modules, "textmodule", "info"), "text",
                                "Du blir sendt tilbake til butikken.");
        cJSON_AddStringToObject(addModule(modules, "redirectmodule", "redirect"),
                                "completerequesturl", placed->order.completeUrl.c_str());
        return jsonReply(root, false);
    }
    addResponseModule(newPage(root, "response"), *placed);
    // Laid out with line breaks and indentation, as the service writes it.
    return jsonReply(root, true);
}

void IdentificationService::addResponseModule(cJSON* modules,
                                              const PlacedSignRequest& placed) const {
    cJSON* module = addModule(modules, "responsemodule", "response");
    const std::string& address = !placed.callerReturnAddress.empty() ? placed.callerReturnAddress
                                                                     : placed.order.returnAddress;
    if (!address.empty() && !answersNameNoAddress_)
        cJSON_AddStringToObject(module, "address", address.c_str());
    cJSON* parameters = cJSON_AddArrayToObject(module, "parameters");
    for (const auto& [key, value] :
         {std::pair<const char*, std::string>{"status", "OK"}, {"PE", placed.pe}}) {
        cJSON* parameter = cJSON_CreateObject();
        cJSON_AddStringToObject(parameter, "key", key);
        cJSON_AddStringToObject(parameter, "value", value.c_str());
        cJSON_AddItemToArray(parameters, parameter);
    }
}

Reply IdentificationService::answeredPage(const PlacedSignRequest& placed) const {
    // The holder of the request's session (checked before) learns what the service holds:
    // an approval whose answer was lost on its way back, sent again or followed by a
    // cancel, learns that it was taken, and the answer its caller is still to have.
    Json root;
    cJSON* modules = newPage(root, "sign_error");
    cJSON_AddStringToObject(addModule(modules, "panelmodule", "errhead"), "text",
                            "Identifisering avvist");
    cJSON_AddStringToObject(addModule(modules, "panelmodule", "errmsg"), "text",
                            "Foresp&#248;rselen er allerede besvart.");
    const bool approved = placed.state == PlacedSignRequest::State::Approved;
    cJSON_AddStringToObject(addModule(modules, "answermodule", "answer"), "answer",
                            approved ? "approved" : "cancelled");
    const bool fromApp = !placed.appValues.pse.empty();
    if (approved && !placed.answeredWithRedirect) {
        addResponseModule(modules, placed);
    } else {
        // Where the caller's browser or app was sent as the request was answered.
        const std::string& back = fromApp ? placed.order.returnAddress : placed.order.completeUrl;
        if (!back.empty()) {
            const char* joint = back.find('?') == std::string::npos ? "?" : "&";
            cJSON_AddStringToObject(addModule(modules, "redirectmodule", "redirect"),
                                    "completerequesturl",
                                    (approved ? back : back + joint + "status=cancelled").c_str());
        }
    }
    return jsonReply(root, false);
}

std::optional<IdentificationService::Refusal> IdentificationService::checkApproval(
    PlacedSignRequest& placed, ByteView signedMessage, std::string& nationalId) {
    const Refusal unreadable{0, "Godkjenningen kunne ikke leses."};
    const Refusal otherRequest{0, "Godkjenningen gjelder ikke denne foresp&#248;rselen."};
    const SignRequestOrder& order = placed.order;
    const bool payment = order.type == 1 || order.type == 3;

    // An identification is a signed message of subtype 2 over an identity source (2/2);
    // a payment one of subtype 0 over a payment source (3/0) that names the amount.
    const auto signedMsg = envelope::parseFrame(signedMessage);
    if (!signedMsg || signedMsg->type != 0 || signedMsg->subType != (payment ? 0 : 2) ||
        signedMsg->fields.size() < 2) {
        return unreadable;
    }
    const auto source = envelope::parseFrame(signedMsg->fields[0]);
    if (!source || source->type != (payment ? 3 : 2) || source->subType != (payment ? 0 : 2) ||
        source->fields.size() != (payment ? 7u : 5u) || source->fields[0].size() != 1 ||
        source->fields[2] != Bytes{1}) {
        return unreadable;
    }
    const auto challenge = envelope::parseFrame(source->fields[4]);
    if (!challenge || challenge->type != 0 || challenge->subType != 0 ||
        challenge->fields.size() != 4) {
        return unreadable;
    }
    const std::uint8_t signatureType = source->fields[0][0];
    const Bytes& reference = source->fields[3];
    const Bytes& challengeId = challenge->fields[0];
    const Bytes& hashedText = challenge->fields[1];
    const Bytes& merchantChallenge = challenge->fields[2];
    const Bytes& smsSessionId = challenge->fields[3];

    // The approval is for this request, of what the merchant asked, and of no other sum.
    const auto latin1Challenge = latin1FromText(order.challenge);
    if (reference != bytesOf(placed.reference) || !latin1Challenge ||
        merchantChallenge != *latin1Challenge) {
        return otherRequest;
    }
    if (payment) {
        if (source->fields[5] != bytesOf("NOK") ||
            source->fields[6] != envelope::longField(order.amount)) {
            return Refusal{0, "Bel&#248;pet stemmer ikke med betalingen."};
        }
        if (signatureType != kSignedWithPin || hashedText != crypto::sha1({})) return otherRequest;
    } else {
        bool known = false;
        for (const char* text : kIdentificationTexts)
            known |= hashedText == crypto::sha1(bytesOf(text));
        if (signatureType != static_cast<std::uint8_t>(order.signatureDigit) || !known) {
            return otherRequest;
        }
    }

    const auto serialNumber = fromHex(std::string_view(
        reinterpret_cast<const char*>(source->fields[1].data()), source->fields[1].size()));
    auto user = serialNumber ? store_.userBySerialNumber(*serialNumber) : std::nullopt;
    if (!user) return Refusal{SignedOperations::kErrorUserNotFound, {}};

    // The challenge the preceding establish session issued to this device, used up by this
    // attempt; or, in an SMS session the service has just set up, the one the device still
    // holds.
    auto issued = challengeId.empty() ? std::nullopt : store_.challenge(challengeId);
    const bool ownChallenge = issued && issued->serialNumber == user->serialNumber;
    const auto renewal = renewals_.find(user->serialNumber);
    const bool continuation = renewal != renewals_.end() &&
                              crypto::equalSecrets(smsSessionId, renewal->second.smsSessionId);
    Bytes sessionData;
    Bytes challengeBytes;
    std::optional<std::int64_t> expectedCounter;
    if (ownChallenge && !issued->used && !continuation) {
        if (!crypto::equalSecrets(smsSessionId, user->smsSessionId)) return otherRequest;
        issued->used = true;
        if (!store_.putChallenge(*issued)) return Refusal{SignedOperations::kErrorNotStored, {}};
        // The approval is signed with the sequence number after the session's.
        expectedCounter = issued->sequenceNumber + 1;
        sessionData = user->smsSessionData;
        challengeBytes = issued->challenge;
    } else if (continuation && (challengeId.empty() || ownChallenge)) {
        sessionData = renewal->second.smsSessionData;
        if (ownChallenge) challengeBytes = issued->challenge;
    } else {
        return Refusal{SignedOperations::kErrorSequence, {}};
    }

    const auto read = SignedOperations::readSignatureBlock(signedMsg->fields[1], *user);
    if (const auto* code = std::get_if<std::int32_t>(&read)) {
        if (*code == SignedOperations::kErrorBadRequest) return unreadable;
        return Refusal{*code, {}};
    }
    const auto& block = std::get<SignedOperations::SignatureBlock>(read);
    std::int64_t counterValue = 0;
    for (std::uint8_t byte : block.counter) counterValue = (counterValue << 8) | byte;
    if (expectedCounter ? counterValue != *expectedCounter : counterValue <= user->sequenceNumber) {
        return Refusal{SignedOperations::kErrorPinSequence, {}};
    }
    user->sequenceNumber = counterValue;
    if (!store_.putUser(*user)) return Refusal{SignedOperations::kErrorNotStored, {}};

    // What the device signed, rebuilt from the service's own records: the challenge bound
    // to the device, and the SMS session data, which never travel.
    envelope::Frame signedChallenge = *challenge;
    signedChallenge.fields[0] =
        SignedOperations::boundChallenge(*user, challengeId, challengeBytes, block.counter);
    signedChallenge.fields[3] = sessionData;
    envelope::Frame signedSource = *source;
    signedSource.fields[1] = bytesOf(upperHex(user->serialNumber));
    signedSource.fields[4] = envelope::buildFrame(signedChallenge);
    const Bytes sourceBytes = envelope::buildFrame(signedSource);

    // A payment is always signed with the PIN, never with the Touch ID token; an
    // identification with the PIN when its source's signature digit asks for it.
    const bool withPin = payment || order.signatureDigit == '2' || order.signatureDigit == '4';
    const auto signedWith =
        SignedOperations::checkMac(block, sourceBytes, *user, store_, !payment, withPin);
    if (const auto* code = std::get_if<std::int32_t>(&signedWith)) return Refusal{*code, {}};
    if (continuation) {
        // The device has shown it holds the new SMS session: it becomes the holder's.
        user->smsSessionId = renewal->second.smsSessionId;
        user->smsSessionData = renewal->second.smsSessionData;
        renewals_.erase(renewal);
    }
    if (!store_.putUser(*user)) return Refusal{SignedOperations::kErrorNotStored, {}};
    nationalId = user->nationalId;
    return std::nullopt;
}

std::optional<Bytes> IdentificationService::newSmsSession(const EnrolledUser& user,
                                                          const envelope::OpenedEnvelope& opened) {
    if (renewalsRequested_.erase(user.nationalId) == 0) return std::nullopt;
    SmsRenewal renewal{crypto::randomBytes(16), crypto::randomBytes(32)};
    VazaMid2SessionDataMsg data;
    data.smsSessionId = renewal.smsSessionId;
    data.smsSessionData = renewal.smsSessionData;
    Bytes plain = crypto::randomBytes(8);
    const Bytes frame = frameOf(data);
    plain.insert(plain.end(), frame.begin(), frame.end());

    // The data goes under a fresh key; the text message carries that key masked with the
    // exchange's session key, so only the device that sent this exchange can use it.
    const Bytes key = crypto::randomBytes(24);
    const auto enciphered = crypto::tdesCbc(key, crypto::pad(plain), true);
    if (!enciphered || opened.sessionKey.size() != key.size()) return std::nullopt;
    Bytes linkKey(key.size());
    for (std::size_t i = 0; i < key.size(); ++i) linkKey[i] = key[i] ^ opened.sessionKey[i];
    renewals_[user.serialNumber] = renewal;
    sendSms_(user.mobileNumber, std::string("Bekreft identiteten din i Dazodoz Roduvov: ") +
                                    kSessionConfirmLink + upperHex(linkKey));

    VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg reply;
    reply.sessionStatus = kNewSmsSession;
    reply.sessionDataEncrypted = *enciphered;
    reply.pinBlocked = user.pinTries >= SignedOperations::kPinTries;
    return frameOf(reply);
}

}  // namespace devserver
