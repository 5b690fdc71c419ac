/*
 * Builds a sign request from a launch payload, another app's four values, an assignment text or a
 * parked file, and writes a valid one back to a file. The two network loads check or assemble what
 * they send, start a transport and return at once; the reply arrives in CommunicationCallback,
 * goes through parseSignRequest into the fields, and loadingFinished settles the error type and
 * posts the callback. Assignments and parked files are read before their factory returns and post
 * no callback. The factories set valid to true before loading, and the reading steps then lower
 * it, so a caller has to check valid before using any field. The service domain and the cookie
 * store are shared by all requests; the domain has its own lock.
 */
#include "QXSignRequest.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "AsciiText.h"
#include "BundleInfo.h"
#include "CommonUtil.h"
#include "FileIO.h"
#include "Hexify.h"
#include "HttpCookieStore.h"
#include "JsonOwner.h"
#include "LocalStorage.h"
#include "MainLoop.h"
#include "QXSDaruIdentityRequest.h"
#include "QXSDefaultCommHandler.h"
#include "TextEncoding.h"
#include "URLAddQuery.h"
#include "UrlComponents.h"
#include "VAZLogger.h"

namespace {

// The exchange type of both loads.
constexpr std::int32_t kLoadExchange = 1;
// What stands for a missing value, in an app-to-app body and in a parked file.
constexpr const char* kNull = "(null)";

// A function-local static is created on first use, and C++ makes that creation thread-safe, so the
// lock works even when another static object asks for the domain during start-up.
std::mutex& domainMutex() {
    static std::mutex mutex;
    return mutex;
}

// Hands out a reference to the shared text, so a caller must hold domainMutex for as long as it
// uses the reference.
std::string& configuredDomain() {
    static std::string domain = QXSignRequest::kDefaultServiceDomain;
    return domain;
}

// Request texts match keys exactly; parked files and error pages do not mind case.
const cJSON* member(const cJSON* object, const char* key, bool exact) {
    // Both lookups give null for a null object or a missing key, and the cJSON_Is… checks answer
    // false for null. Lookups can therefore be nested, as handleIPSError does, with one check at
    // the end.
    return exact ? cJSON_GetObjectItemCaseSensitive(object, key) : cJSON_GetObjectItem(object, key);
}

// Gives none for a missing item, a JSON null, a number or an object, but a present empty text for
// "". Callers that mind the difference have to test for emptiness themselves.
std::optional<std::string> textOf(const cJSON* item) {
    if (!cJSON_IsString(item) || !item->valuestring) return std::nullopt;
    return std::string(item->valuestring);
}

// The integer value of a JSON number, cut towards zero; none for anything else, and for
// a number no 64-bit integer can hold.
std::optional<std::int64_t> integerOf(const cJSON* item) {
    if (!cJSON_IsNumber(item)) return std::nullopt;
    const double value = item->valuedouble;
    // The limits are 2^63 and -2^63 as doubles. The upper one is refused because the largest
    // 64-bit integer is one less, while the lower one fits exactly. The test has to come before
    // the cast, which is undefined for a value out of range; 12.9 passes and becomes 12, -3.7
    // becomes -3.
    if (!std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
}

// The body of an app-to-app load escaped as the service reads it: every byte but the
// unreserved characters and the "&" and "=" that separate the values becomes %XX, so a
// "%" already in a value is escaped again.
std::string escapedBody(std::string_view body) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : body) {
        // Where char is signed, a byte such as 0xE6 would be negative and index before the digit
        // table. As unsigned it splits into 0xE and 0x6 and gives "%E6".
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' ||
                           c == '~' || c == '&' || c == '=';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += kDigits[byte >> 4];
            out += kDigits[byte & 0x0F];
        }
    }
    return out;
}

// JSON text with every character beyond ASCII written as a \u escape, so that the file
// is ISO 8859-1 whatever the request holds, and reads back to the same texts.
std::string asciiJson(std::string_view json) {
    std::string out;
    const auto escape = [&out](std::uint32_t unit) { out += formatText("\\u%04X", unit); };
    for (std::size_t i = 0; i < json.size();) {
        const auto byte = static_cast<unsigned char>(json[i]);
        if (byte < 0x80) {
            out += json[i++];
            continue;
        }
        // The lead byte tells the length of the sequence. A length of 1 here means a byte from
        // 0x80 to 0xBF, which cannot start a character. The size test stands before the validity
        // check so that a sequence cut off at the end of the text is not read past it.
        std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        if (length == 1 || i + length > json.size() || !isValidUtf8(json.substr(i, length))) {
            // Not UTF-8: the byte stands for its ISO 8859-1 character.
            escape(byte);
            ++i;
            continue;
        }
        std::uint32_t code = byte & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            code = (code << 6) | (static_cast<unsigned char>(json[i + k]) & 0x3F);
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            escape(0xD800 + (code >> 10));
            escape(0xDC00 + (code & 0x3FF));
        } else {
            escape(code);
        }
        i += length;
    }
    return out;
}

// Whether a fetch address is https on the service domain.
bool isServiceAddress(const std::optional<std::string>& url) {
    if (!url) return false;
    const auto parts = UrlComponents::parse(*url);
    if (!parts || parts->scheme != "https") return false;
    // The leading dot makes the match end at a label boundary: for the domain example.no,
    // shop.example.no passes, but myexample.no and example.no itself do not. The domain is
    // lowercased here, while the host is compared as UrlComponents returns it. With an empty
    // domain the suffix is a lone dot, and the size test below refuses every address.
    const std::string suffix = "." + AsciiText::lowercased(QXSignRequest::serviceDomain());
    return suffix.size() > 1 && parts->host.size() > suffix.size() && parts->host.ends_with(suffix);
}

// Keeps the session cookie "name=value" for `host`, as the service's session. The value
// is everything after the first "=": a base64 value keeps its padding.
bool storeSessionCookie(std::string_view sessionCookie, const std::string& host) {
    const auto equals = sessionCookie.find('=');
    // A text without "=" or with nothing before it has no cookie name and is refused. An empty
    // value, as in "name=", passes this test, and the result is then whatever the cookie store
    // answers.
    if (equals == std::string_view::npos || equals == 0) return false;
    HttpCookie cookie;
    cookie.name = std::string(sessionCookie.substr(0, equals));
    cookie.value = std::string(sessionCookie.substr(equals + 1));
    cookie.domain = host;
    cookie.path = "/";
    // Limits the cookie to https exchanges, since it stands for the user's session.
    cookie.secure = true;
    return HttpCookieStore::shared().setCookie(std::move(cookie));
}

std::optional<std::string> hostOf(const std::optional<std::string>& url) {
    if (!url) return std::nullopt;
    const auto parts = UrlComponents::parse(*url);
    if (!parts) return std::nullopt;
    return parts->host;
}

// NSString's intValue: optional blanks and sign, then digits up to the first other
// character; 0 when there are none. Kept within 32 bits.
std::int64_t leadingInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // The cap keeps a long run of digits from overflowing: the value stays at or below
        // 2147483648, and ten times that still fits easily in 64 bits. It is one above the largest
        // 32-bit integer so that "-2147483648" comes out exactly; the clamp at the end brings the
        // positive case down to 2147483647.
        value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), 2147483648LL);
    }
    value = negative ? -value : value;
    return std::clamp<std::int64_t>(value, -2147483648LL, 2147483647LL);
}

std::string_view beforeFirstDot(std::string_view text) {
    // Without a dot, find gives npos and substr returns the whole text, so "7" and "7.2.1" both
    // give "7".
    return text.substr(0, text.find('.'));
}

// Copies the values of "param" into the request. A text that is missing or of another JSON type
// becomes none and such a number becomes 0, without making the request invalid; an unreadable
// source message is what lowers valid here. Every key has to match in case.
void readParam(QXSignRequest& request, const cJSON* param) {
    const auto text = [param](const char* key) { return textOf(member(param, key, true)); };
    const auto number = [param](const char* key) {
        return integerOf(member(param, key, true)).value_or(0);
    };
    request.type = number("type");
    request.version = text("version");
    request.text = text("text");
    request.challenge = text("challenge");
    request.merchant = number("merchant");
    request.merchantSkin = number("merchantskin");
    request.requestId = text("requestid");
    request.updateLink = text("updatelink");
    request.policyId = text("policyid");
    request.userAgent = text("ua");
    request.responseUrl = text("responseurl");

    request.sourceMessageHex = text("sm");
    // Both are cleared first so that a source message read earlier cannot outlive a text that
    // carries none.
    request.sourceMessage.reset();
    request.sourceMsg.reset();
    if (request.sourceMessageHex) {
        request.sourceMessage = dataByDeHexifying(*request.sourceMessageHex);
        if (request.sourceMessage) {
            request.sourceMsg = IdentitySourceMsg::initWithBuffer(*request.sourceMessage);
        }
        if (!request.sourceMsg) {
            // A request whose source cannot be read cannot be answered as the merchant asked.
            VAZLogger::error("The request's source message is not a readable frame.");
            request.valid = false;
        }
    }
    if (const auto dtbs = text("dtbs")) request.dtbs = CommonUtil::dataFromHexString(*dtbs);
    // The challenge bytes are taken over for this type alone, so type has to be read before this
    // point.
    if (request.type == QXSignRequest::kTypeSsid) {
        if (const auto ssid = text("ssidchallenge")) {
            request.ssidChallenge = CommonUtil::dataFromHexString(*ssid);
        }
    }
    // After a web load these replace the address and cookie that reloadRequest took from the
    // launch payload. If the fetched text has neither key, both become none.
    request.reloadUrl = text("rurl");
    request.sessionCookie = text("sc");
    request.userAgent = text("ua");
    request.amount = number("amount");
    request.currency = text("currency");
    request.shoppingBasketDescription.reset();
    const cJSON* basket = member(param, "sb", true);
    if (cJSON_IsObject(basket)) {
        request.shoppingBasketDescription = textOf(member(basket, "description", true));
    }
}

// Writes a missing value as the text "(null)", so the key is present as a string and meets
// loadFromFile's check of its required texts. It reads back as that text, not as none.
void addText(cJSON* object, const char* key, const std::optional<std::string>& value) {
    cJSON_AddItemToObject(object, key, cJSON_CreateString(value ? value->c_str() : kNull));
}

void addNumber(cJSON* object, const char* key, std::int64_t value) {
    // Raw text keeps every digit of the integer. A cJSON number is held as a double, which is
    // exact for whole numbers only up to 2^53.
    cJSON_AddRawToObject(object, key, std::to_string(value).c_str());
}

}  // namespace

QXSignRequest::QXSignRequest(Pass, std::optional<std::string> daruUrl)
    : daruUrl(std::move(daruUrl)) {}

QXSignRequest::~QXSignRequest() {
    if (commHandler_) commHandler_->cancel();
}

std::shared_ptr<QXSignRequest> QXSignRequest::initWithDaruUrl(std::optional<std::string> daruUrl) {
    return std::make_shared<QXSignRequest>(Pass{}, std::move(daruUrl));
}

std::shared_ptr<QXSignRequest> QXSignRequest::initWithString(std::optional<std::string> text,
                                                             std::shared_ptr<void> callbackTarget,
                                                             Action action) {
    auto request = initWithDaruUrl(std::nullopt);
    // The target and action have to be in place before reloadRequest runs, because a payload it
    // refuses ends in fail(), which uses them up at once.
    request->callbackTarget_ = std::move(callbackTarget);
    request->callbackAction_ = std::move(action);
    request->source = kSourceUrlString;
    request->errorType = kErrorNone;
    request->valid = true;
    request->reloadRequest(text);
    return request;
}

std::shared_ptr<QXSignRequest> QXSignRequest::initWithPse(PseRequest values,
                                                          std::optional<std::string> daruUrl,
                                                          std::shared_ptr<void> callbackTarget,
                                                          Action action) {
    auto request = initWithDaruUrl(std::move(daruUrl));
    request->callbackTarget_ = std::move(callbackTarget);
    request->callbackAction_ = std::move(action);
    request->source = kSourceAppToApp;
    request->errorType = kErrorNone;
    request->cancelUrl = std::move(values.cancelurl);
    request->valid = true;
    // The four values are moved out of the struct, but respurl is passed by reference and stays
    // intact until the body has been built.
    request->bxRequestLoad(PseValues(std::move(values.pse), std::move(values.e),
                                     std::move(values.m), std::move(values.op)),
                           values.respurl);
    return request;
}

std::shared_ptr<QXSignRequest> QXSignRequest::initWithAssignmentJson(
    std::optional<std::string> json) {
    auto request = initWithDaruUrl(std::nullopt);
    request->source = kSourceUrlString;
    request->errorType = kErrorNone;
    request->valid = true;
    // Ends without loadingFinished, so a text that cannot be read leaves errorType at kErrorNone;
    // valid alone tells the failure.
    request->parseSignRequest(json, false);
    return request;
}

std::shared_ptr<QXSignRequest> QXSignRequest::initWithAssignmentJson(
    std::optional<std::string> hexText, std::int32_t policy3d,
    std::optional<std::string> controlCode3d) {
    std::optional<std::string> json;
    if (hexText) {
        if (const auto bytes = dataByDeHexifying(*hexText)) json = textFromLatin1(*bytes);
    }
    // When the hexadecimal text cannot be decoded, json is still none here, and the other overload
    // then marks the request not valid. The policy and control code are set either way.
    auto request = initWithAssignmentJson(json);
    if (hexText && !json) VAZLogger::error("The assignment is not hexadecimal text.");
    request->policy3d = policy3d;
    request->controlCode3d = std::move(controlCode3d);
    return request;
}

std::shared_ptr<QXSignRequest> QXSignRequest::initWithFilename(std::string_view fileName,
                                                               std::optional<std::string> daruUrl) {
    auto request = initWithDaruUrl(std::move(daruUrl));
    request->valid = true;
    request->errorType = kErrorNone;
    request->loadFromFile(fileName);
    return request;
}

// Returns a copy made under the lock, so the caller can go on using it while another thread
// changes the setting.
std::string QXSignRequest::serviceDomain() {
    std::lock_guard lock(domainMutex());
    return configuredDomain();
}

// Takes effect at the next address check, since isServiceAddress asks for the domain each time. A
// load already sent is not checked again.
void QXSignRequest::setServiceDomain(std::string domain) {
    std::lock_guard lock(domainMutex());
    configuredDomain() = std::move(domain);
}

// Finds the request text, decodes it if needed and passes its "param" object to readParam.
// Failures lower valid and return; they do not report to anyone, which is left to the caller. A
// page without the marker is treated as an error page instead.
void QXSignRequest::parseSignRequest(const std::optional<std::string>& requestText, bool packaged) {
    if (!requestText) {
        valid = false;
        return;
    }
    std::string body;
    if (packaged) {
        const auto marker = requestText->find(kRequestMarker);
        if (marker == std::string::npos) {
            handleIPSError(*requestText);
            return;
        }
        const auto start = marker + std::strlen(kRequestMarker);
        const auto end = requestText->find('"', start);
        // The request text runs from the marker to the next double quote: in a page holding
        // ://sign?request=7B227D" the body is 7B227D. Without a closing quote the count is npos,
        // and substr takes everything to the end.
        body = requestText->substr(start, end == std::string::npos ? end : end - start);
    } else {
        body = *requestText;
    }
    if (body.empty()) {
        VAZLogger::error("The request text is empty.");
        valid = false;
        return;
    }
    std::string json = body;
    // JSON with an object at its root starts with "{", which is no hexadecimal digit, so the first
    // character is enough to tell the two forms apart.
    if (body.front() != '{') {
        const auto bytes = dataByDeHexifying(body);
        if (!bytes) {
            VAZLogger::error("The request text is neither JSON nor hexadecimal text.");
            valid = false;
            return;
        }
        json = textFromLatin1(*bytes);
    }
    const Json root = parseJson(json);
    // The text carries the session cookie: only its length goes to the log.
    if (!root) {
        VAZLogger::error("Failed parsing assignmentJson. (%zu characters that are no JSON)",
                         json.size());
        valid = false;
        return;
    }
    const cJSON* param = member(root.get(), "param", true);
    if (!cJSON_IsObject(param)) {
        VAZLogger::error("Failed parsing assignmentJson. (no \"param\" object)");
        valid = false;
        return;
    }
    readParam(*this, param);
}

// Decodes the launch payload and, if its address and cookie pass, sends the fetch. Each refusal
// goes through fail(), so whoever waits is called back even when nothing was sent.
void QXSignRequest::reloadRequest(const std::optional<std::string>& payload) {
    const auto bytes = payload ? dataByDeHexifying(*payload) : std::nullopt;
    if (!bytes || bytes->empty()) {
        VAZLogger::error("Error: the launch payload is not hexadecimal text.");
        fail();
        return;
    }
    const std::string json = textFromLatin1(*bytes);
    const Json root = parseJson(json);
    const cJSON* param = root ? member(root.get(), "param", true) : nullptr;
    if (!cJSON_IsObject(param)) {
        VAZLogger::error(
            "Error: no request parameters; In parsing request string= (%zu characters).",
            json.size());
        fail();
        return;
    }
    reloadUrl = textOf(member(param, "rurl", true));
    sessionCookie = textOf(member(param, "sc", true));

    // The page behind the address becomes the request the user approves: it is only ever
    // fetched from the service itself.
    if (!isServiceAddress(reloadUrl)) {
        VAZLogger::error("The request's reload address is not https on the service domain.");
        fail();
        return;
    }
    // Asks for the page as JSON, the form in which handleIPSError can read an error page. The host
    // is taken from the address before the addition; the cookie below is stored for it.
    const auto url = URLByAppendingQueryKey(*reloadUrl, "format", "json");
    const auto host = hostOf(reloadUrl);
    if (!url || !host) {
        fail();
        return;
    }
    // Old cookies of this host go before the new one is stored. In the other order the new cookie
    // would be removed as well, and without the removal the fetch could carry an earlier session.
    HttpCookieStore::shared().removeCookiesForDomain(*host);
    if (!sessionCookie || !storeSessionCookie(*sessionCookie, *host)) {
        VAZLogger::error("The request's session cookie is not \"name=value\" a cookie can hold.");
        fail();
        return;
    }
    commHandler_ = std::make_shared<QXSDefaultCommHandler>();
    // The reload only reads the request: a copy of it changes nothing at the service.
    commHandler_->sendReadRequest(*url, shared_from_this(), kLoadExchange);
}

// Posts the values as one body, for instance PSE=a&E=b&M=c&op=d, with "(null)" in place of a
// missing one. The parentheses are then escaped like other reserved characters, which gives
// %28null%29.
void QXSignRequest::bxRequestLoad(const PseValues& values,
                                  const std::optional<std::string>& respurl) {
    const auto value = [](const std::optional<std::string>& text) {
        return text ? *text : std::string(kNull);
    };
    std::string body = "PSE=" + value(values.PSE) + "&E=" + value(values.E) +
                       "&M=" + value(values.M) + "&op=" + value(values.Op);
    if (respurl) {
        // The address arrives percent-encoded. The request keeps it decoded, while the body takes
        // it as received and has it escaped once more: "%3A" is kept as ":" and goes out as
        // "%253A".
        bxRespUrl = percentDecodedLatin1(*respurl);
        body += "&ERU=" + *respurl;
    }
    const std::string escaped = escapedBody(body);
    commHandler_ = std::make_shared<QXSDefaultCommHandler>();
    commHandler_->sendRequest(Bytes(escaped.begin(), escaped.end()), shared_from_this(),
                              kLoadExchange, daruUrl);
}

// Takes the reply of either load. A failed exchange sets its error type before loadingFinished,
// which would otherwise report it as kErrorNotValid.
void QXSignRequest::CommunicationCallback(const std::optional<Bytes>& data, std::int32_t,
                                          bool responseOk) {
    // Keeps the request alive to the end of this method, even if letting go of the transport on
    // the next line releases its last other owner.
    const auto self = shared_from_this();
    commHandler_.reset();
    if (!responseOk || !data) {
        errorType = kErrorTransport;
        valid = false;
        loadingFinished();
        return;
    }
    VAZLogger::debug("Sign request page received: %zu bytes.", data->size());
    // Starts from valid because parseSignRequest can only lower it.
    valid = true;
    parseSignRequest(textFromLatin1(*data), true);
    // In an app-to-app load no payload named a session cookie, so it is looked up among the
    // cookies held for the service's address. The first one with this name in any case wins and
    // replaces what the page's text gave. It is kept as "name=value", the form storeSessionCookie
    // splits again.
    if (source == kSourceAppToApp && daruUrl) {
        for (const HttpCookie& cookie : HttpCookieStore::shared().cookiesForURL(*daruUrl)) {
            if (AsciiText::uppercased(cookie.name) == "JSESSIONID") {
                sessionCookie = cookie.name + "=" + cookie.value;
                break;
            }
        }
    }
    loadingFinished();
}

// Reads two separate things from an error page: the message for the user, from the first fitting
// module, and the answer for the calling app, from the parameters of module 0. A page that is not
// JSON, or has no such parameters, leaves errorType as it was, and loadingFinished then makes it
// kErrorNotValid.
void QXSignRequest::handleIPSError(const std::string& page) {
    valid = false;
    const Json root = parseJson(page);
    if (!root) return;
    const cJSON* modules = member(member(root.get(), "page", false), "modules", false);
    // The page's message says why the service will not give the request: a person is told
    // that, rather than to try again with a request that is already over.
    const cJSON* module = nullptr;
    if (cJSON_IsArray(modules)) {
        cJSON_ArrayForEach(module, modules) {
            const auto type = textOf(member(module, "type", false));
            const auto id = textOf(member(module, "id", false));
            const auto text = textOf(member(module, "text", false));
            // An id such as "err12msg" fits. The search stops at the first fitting module even
            // when its text is empty once the tags are gone, and refusalText then stays none.
            if (type == "panelmodule" && id && id->starts_with("err") && id->ends_with("msg") &&
                text) {
                const std::string plain = QXSDaruIdentityRequest::replaceHTMLTags(
                    QXSDaruIdentityRequest::decodeXMLEntities(*text));
                if (!plain.empty()) refusalText = plain;
                break;
            }
        }
    }
    const cJSON* first = cJSON_IsArray(modules) ? cJSON_GetArrayItem(modules, 0) : nullptr;
    const cJSON* parameters = member(first, "parameters", false);
    if (!cJSON_IsArray(parameters) || cJSON_GetArraySize(parameters) == 0) return;
    const cJSON* parameter = nullptr;
    cJSON_ArrayForEach(parameter, parameters) {
        const cJSON* key = member(parameter, "key", false);
        // A parameter without a key ends the method before the error type is set, so the page then
        // counts as a plain refusal.
        if (!key) return;
        // The value is taken as the member that follows "key" in the object, whatever its name, so
        // the order of the members matters: {"key":"PE","value":"x"} gives x.
        if (textOf(key) == "PE" && key->next) {
            peFromResponse = textOf(key->next);
            break;
        }
    }
    // Reached for any non-empty parameter list whose entries read so far have keys, also when none
    // of them is "PE"; peFromResponse is then none.
    errorType = kErrorPageWithPe;
}

// The common end of both loads. An error type already set is kept, so a transport failure or an
// error page can still be told from a request that merely could not be read.
void QXSignRequest::loadingFinished() {
    if (!valid && errorType == kErrorNone) {
        errorType = kErrorNotValid;
    } else if (errorType == kErrorPageWithPe) {
        // The error page's answer is not handed on: anyone can make up a link whose values
        // the service refuses, and its return address would then open with no one having
        // asked for it. The load ends like any refused one, and whoever waits hears of it.
        VAZLogger::info("The service refused the calling app's request.");
    }
    performCallback();
}

// Posting the action, rather than running it here, lets a factory whose load fails at once return
// its request before the callback runs. The captured target also keeps the raw pointer valid that
// the member-function overloads put into the action.
void QXSignRequest::performCallback() {
    if (!callbackTarget_ || !callbackAction_) return;
    // Run once, on the next turn of the loop; the request and its target live until then.
    MainLoop::main().post([self = shared_from_this(), target = std::move(callbackTarget_),
                           action = std::move(callbackAction_)] { action(); });
    // A moved-from std::function is left in an unspecified state, so it has to be cleared for the
    // test at the top to stop a second callback.
    callbackTarget_.reset();
    callbackAction_ = nullptr;
}

void QXSignRequest::fail() {
    valid = false;
    loadingFinished();
}

// Writes the fields that loadFromFile reads back; a key changed here has to change there too. The
// cancel address, the data to be signed, the SSID challenge, the basket text and the control code
// are not written, and the service address has to be given again on loading.
bool QXSignRequest::persist(std::string_view fileName) const {
    if (!valid) return false;
    const Json root(cJSON_CreateObject());
    cJSON* object = root.get();
    addNumber(object, "type", type);
    addText(object, "text", text);
    addText(object, "challenge", challenge);
    addNumber(object, "amount", amount);
    addText(object, "currency", currency);
    addText(object, "responseurl", responseUrl);
    addNumber(object, "merchant", merchant);
    addNumber(object, "merchantskin", merchantSkin);
    addText(object, "requestid", requestId);
    addText(object, "version", version);
    addText(object, "updatelink", updateLink);
    addText(object, "policyid", policyId);
    addText(object, "ua", userAgent);
    // Without a source message this writes an empty text, which keeps "sm" a string as
    // loadFromFile requires; there, empty bytes are turned back into none.
    addText(object, "sm", stringByHexifyingData(sourceMessage.value_or(Bytes())));
    addText(object, "bxrespurl", bxRespUrl);
    addText(object, "sc", sessionCookie);
    addText(object, "rurl", reloadUrl);
    addNumber(object, "source", source == kSourceUrlString ? 1 : 2);

    // cJSON allocated this text, so it has to be released with cJSON_free. Printing gives null
    // when memory runs out, and nothing is written then.
    const std::unique_ptr<char, decltype(&cJSON_free)> printed(cJSON_PrintUnformatted(object),
                                                               &cJSON_free);
    if (!printed) return false;
    const std::string line = asciiJson(printed.get());
    PlatformError error;
    if (!FileIO::writeFile(LocalStorage::getFilePathInDocumentDirectory(fileName),
                           Bytes(line.begin(), line.end()), FileIO::WriteMode::InPlace, &error)) {
        VAZLogger::error("%s", error.localizedDescription.c_str());
        return false;
    }
    return true;
}

// Relies on the factory having set valid to true, since it can only lower it. Keys match in any
// case here.
void QXSignRequest::loadFromFile(std::string_view fileName) {
    const auto bytes = FileIO::readFile(LocalStorage::getFilePathInDocumentDirectory(fileName));
    const Json root = bytes ? parseJson(textFromLatin1(*bytes)) : nullptr;
    if (!cJSON_IsObject(root.get())) {
        VAZLogger::error("No parked sign request could be read from %.*s.",
                         static_cast<int>(fileName.size()), fileName.data());
        valid = false;
        return;
    }
    const cJSON* object = root.get();
    const auto item = [object](const char* key) { return member(object, key, false); };
    if (!cJSON_IsNumber(item("type"))) valid = false;
    for (const char* key : {"text", "challenge", "responseurl", "version", "updatelink", "sm"}) {
        if (!cJSON_IsString(item(key))) valid = false;
    }
    // Reading goes on after this, so a request that is not valid may still have some of its fields
    // filled.
    if (!valid) VAZLogger::error("The parked sign request lacks a required value.");

    // A key that is missing or of another type leaves the field at its default instead of clearing
    // it.
    const auto readText = [&item](const char* key, std::optional<std::string>& field) {
        if (const auto value = textOf(item(key))) field = value;
    };
    const auto readNumber = [&item](const char* key, std::int64_t& field) {
        if (const auto value = integerOf(item(key))) field = *value;
    };
    readNumber("type", type);
    readText("text", text);
    readText("challenge", challenge);
    readNumber("amount", amount);
    readText("currency", currency);
    readText("responseurl", responseUrl);
    readNumber("merchant", merchant);
    merchantSkin = integerOf(item("merchantskin")).value_or(0);
    readText("requestid", requestId);
    readText("version", version);
    readText("updatelink", updateLink);
    readText("policyid", policyId);
    readText("ua", userAgent);
    if (const auto sm = textOf(item("sm"))) {
        sourceMessage = dataByDeHexifying(*sm);
        if (sourceMessage && sourceMessage->empty()) sourceMessage.reset();
        // An approval continued from the file must name its request as the first would.
        if (sourceMessage) sourceMsg = IdentitySourceMsg::initWithBuffer(*sourceMessage);
    }
    readText("bxrespurl", bxRespUrl);
    if (const auto stored = integerOf(item("source"))) {
        // Any stored number other than 1 counts as app-to-app; without a number, source stays 0.
        source = *stored == 1 ? kSourceUrlString : kSourceAppToApp;
    }

    const auto cookie = textOf(item("sc"));
    const auto reload = textOf(item("rurl"));
    // The cookie and the address are taken over as a pair or not at all. The cookie goes into the
    // store for the host of daruUrl, not that of the reload address, and without a daruUrl it
    // stays in the field alone.
    if (cookie && reload) {
        sessionCookie = cookie;
        reloadUrl = reload;
        if (const auto host = hostOf(daruUrl)) storeSessionCookie(*cookie, *host);
    }
}

bool QXSignRequest::restoreSessionCookie(std::string_view sessionCookie,
                                         const std::string& serviceAddress) {
    if (!isServiceAddress(serviceAddress)) return false;
    const auto host = hostOf(serviceAddress);
    return host && storeSessionCookie(sessionCookie, *host);
}

bool QXSignRequest::testShouldUpgrade() const {
    const auto bundle = BundleInfo::bundleVersion();
    if (!version || !bundle || version->empty() || bundle->empty() || version->front() == '.' ||
        bundle->front() == '.') {
        return false;
    }
    // Compares as numbers, not as text, so "10.0" is newer than "9.5". Version "3.10" against
    // bundle "3.9" gives 3 and 3, hence false.
    return leadingInteger(beforeFirstDot(*version)) > leadingInteger(beforeFirstDot(*bundle));
}

std::optional<PseValues> QXSignRequest::parseGetParamsForInternalSignRequest(
    std::string_view json) {
    const Json root = parseJson(json);
    if (!root) {
        VAZLogger::error(
            "[QXSignRequest:parseGetParamsForInternalSignRequest] Failed to creat JSON "
            "dictionary. Error = not JSON");
        return std::nullopt;
    }
    const cJSON* response = member(root.get(), "response", true);
    if (!cJSON_IsObject(response)) return std::nullopt;
    for (const char* key : {"PSE", "E", "M", "op"}) {
        // This tests for presence, not type: "M": null passes and gives a PseValues whose M is
        // none. A caller that needs all four texts has to ask isValid().
        if (!member(response, key, true)) return std::nullopt;
    }
    return PseValues(textOf(member(response, "PSE", true)), textOf(member(response, "E", true)),
                     textOf(member(response, "M", true)), textOf(member(response, "op", true)));
}

std::string QXSignRequest::description() const {
    return formatText(
        "@QXSignRequest [type = %lld, source = %d, valid = %s, errorType = %d, merchant = %lld, "
        "merchantSkin = %lld, amount = %lld, requestId = %s]",
        static_cast<long long>(type), source, valid ? "YES" : "NO", errorType,
        static_cast<long long>(merchant), static_cast<long long>(merchantSkin),
        static_cast<long long>(amount), requestId.value_or("(null)").c_str());
}
