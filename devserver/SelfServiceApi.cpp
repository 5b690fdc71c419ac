#include "SelfServiceApi.h"

#include <cjson/cJSON.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "JsonOwner.h"
#include "ServiceCrypto.h"
#include "WebForms.h"

namespace devserver {

namespace {

constexpr const char* kDefaultClient = "dazodoz-embedded-completeurl-authenticationmethods";
constexpr const char* kMobilePhoneClient =
    "dazodoz-embedded-completeurl-authenticationmethods-mobilephone";
constexpr const char* kChangePin = "change-mobile-id-pin";
constexpr const char* kChangeMobileNumber = "change-or-insert-customer-mobile-number";
constexpr const char* kChallengeText = "SelfService";
constexpr std::uint8_t kSignedWithPlaceholder = 51;
constexpr std::size_t kNationalIdLength = 11;
// Access tokens begin with two format bytes that base64 writes as "+/".
constexpr std::uint8_t kTokenMark[] = {0xFB, 0xFF};

bool allDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

Reply jsonReply(int status, cJSON* object) {
    Json owned(object);
    std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_PrintUnformatted(object), cJSON_free);
    Reply reply;
    reply.status = status;
    if (text) reply.body.assign(text.get(), text.get() + std::strlen(text.get()));
    reply.headers.emplace_back("Content-Type", "application/json");
    return reply;
}

Reply jsonError(const char* message, int code, const char* details) {
    cJSON* object = cJSON_CreateObject();
    cJSON_AddStringToObject(object, "message", message);
    cJSON_AddNumberToObject(object, "code", code);
    cJSON_AddStringToObject(object, "details", details);
    return jsonReply(400, object);
}

std::string base64(const Bytes& bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(std::max(length, 0)));
    return text;
}

Reply page(int status, const std::string& title, const std::string& body) {
    const std::string html =
        "<!DOCTYPE html><html lang=\"no\"><head><meta charset=\"utf-8\">"
        "<title>" +
        htmlEscaped(title) + "</title></head><body><h1>" + htmlEscaped(title) + "</h1>" + body +
        "</body></html>";
    Reply reply;
    reply.status = status;
    reply.body.assign(html.begin(), html.end());
    reply.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    return reply;
}

Reply refused(int status, const std::string& why) {
    return page(status, "Selvbetjening er ikke tilgjengelig", "<p>" + htmlEscaped(why) + "</p>");
}

std::optional<Bytes> fromUpperHex(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return crypto::fromHex(text, /*upperOnly=*/true);
}

// A telephone number as the pages take it: an optional "+" and 8 to 15 digits.
bool isPhoneNumber(const std::string& number) {
    const std::string digits = !number.empty() && number[0] == '+' ? number.substr(1) : number;
    return digits.size() >= 8 && digits.size() <= 15 && allDigits(digits);
}

// A mobile number as the maker's page takes it: eight digits once blanks are gone.
constexpr std::size_t kMobileNumberLength = 8;

std::string withoutBlanks(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c != ' ') out += c;
    }
    return out;
}

// "912 34 567", as the enrolment shows a number, kept on one line; another text as it is.
// HTML, escaped.
std::string groupedNumber(const std::string& number) {
    if (number.size() != kMobileNumberLength || !allDigits(number)) return htmlEscaped(number);
    return "<span class=\"number\" style=\"white-space: nowrap\">" + number.substr(0, 3) + " " +
           number.substr(3, 2) + " " + number.substr(5) + "</span>";
}

constexpr std::size_t kPinLength = 4;

bool isPin(const std::string& pin) {
    return pin.size() == kPinLength && allDigits(pin);
}

// The complete address with `name`=`value` added to its query.
std::string withQueryValue(const std::string& address, const std::string& name,
                           const std::string& value) {
    const char separator = address.find('?') == std::string::npos ? '?' : '&';
    return address + separator + name + "=" + percentEncoded(value);
}

constexpr const char* kPageExpiredText =
    "Siden er utløpt. Gå tilbake til appen og åpne selvbetjeningen på nytt.";

std::string functionTitle(const std::string& functions) {
    return functions == kChangePin ? "Endre PIN-kode" : "Endre eller registrer mobilnummer";
}

}  // namespace

std::optional<std::map<std::string, std::string>> decodeQuery(const std::string& query) {
    const auto decode = [](const std::string& text) -> std::optional<std::string> {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '+') {
                out += ' ';
            } else if (text[i] == '%') {
                if (i + 2 >= text.size() ||
                    !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                    !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                    return std::nullopt;
                }
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    };
    std::map<std::string, std::string> values;
    std::size_t start = 0;
    while (start <= query.size()) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string pair = query.substr(start, end - start);
        if (!pair.empty()) {
            const std::size_t equals = pair.find('=');
            const auto name = decode(pair.substr(0, equals));
            const auto value =
                decode(equals == std::string::npos ? std::string() : pair.substr(equals + 1));
            if (!name || !value || !values.emplace(*name, *value).second) return std::nullopt;
        }
        start = end + 1;
    }
    return values;
}

Reply SelfServiceApi::tokenExchange(const RecordedRequest& request) {
    if (request.method != "POST" ||
        request.header("Content-Type").rfind("application/json", 0) != 0) {
        return jsonError("INVALID_REQUEST", 400, "Forespørselen må være JSON.");
    }
    const std::string body(request.body.begin(), request.body.end());
    const Json json = parseJson(body);
    const cJSON* ssn = cJSON_GetObjectItemCaseSensitive(json.get(), "socialSecurityNumber");
    if (!cJSON_IsString(ssn)) {
        return jsonError("INVALID_REQUEST", 400, "Fødselsnummer mangler.");
    }
    const std::string nationalId = ssn->valuestring;
    if (nationalId.size() != kNationalIdLength || !allDigits(nationalId)) {
        return jsonError("INVALID_SSN", 4001, "Fødselsnummeret er ikke gyldig.");
    }
    // Drop what has expired, so the table does not grow without end.
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(tokens_, [&](const auto& entry) { return entry.second.expires <= now; });

    Bytes raw(std::begin(kTokenMark), std::end(kTokenMark));
    const Bytes random = crypto::randomBytes(30);
    raw.insert(raw.end(), random.begin(), random.end());
    const std::string token = base64(raw);
    tokens_[token] = AccessToken{nationalId, now + kTokenLifetime};

    cJSON* object = cJSON_CreateObject();
    cJSON_AddStringToObject(object, "accessToken", token.c_str());
    cJSON_AddNumberToObject(object, "expiresIn", static_cast<double>(kTokenLifetime.count()));
    return jsonReply(200, object);
}

Reply SelfServiceApi::entry(const RecordedRequest& request) {
    const auto query = decodeQuery(request.query);
    if (request.method != "GET" || !query) return refused(400, "Ugyldig adresse.");
    const auto value = [&](const char* name) -> std::string {
        const auto found = query->find(name);
        return found == query->end() ? std::string() : found->second;
    };
    SelfServiceEntry entry;
    entry.client = value("client");
    entry.functions = value("functions");
    entry.completeUrl = value("completeUrl");
    entry.mobilePhone = value("mobilePhone");
    const std::string signature = value("mobileIdSignature");
    const std::string token = value("accessToken");

    const bool mobilePhoneClient = entry.client == kMobilePhoneClient;
    if ((entry.client != kDefaultClient && !mobilePhoneClient) ||
        (entry.functions != kChangePin && entry.functions != kChangeMobileNumber) ||
        value("authenticationMethods") != "BANKID" || entry.completeUrl.empty() ||
        signature.empty() == token.empty() || mobilePhoneClient != query->contains("mobilePhone") ||
        (mobilePhoneClient && !isPhoneNumber(entry.mobilePhone))) {
        return refused(400, "Ugyldig adresse.");
    }

    std::string name;
    if (!signature.empty()) {
        const auto signedMsg = fromUpperHex(signature);
        if (!signedMsg) return refused(400, "Ugyldig signatur.");
        SignatureRule rule;
        rule.challengeTexts = {kChallengeText};
        rule.signatureType = kSignedWithPlaceholder;
        // The entry signs with the sequence number after the session's.
        rule.nextSequenceNumber = true;
        auto result = operations_.check(*signedMsg, rule);
        if (const auto* code = std::get_if<std::int32_t>(&result)) {
            return refused(403, "Signaturen ble ikke godtatt (" + std::to_string(*code) + ").");
        }
        const auto& verified = std::get<SignedOperations::Verified>(result);
        entry.method = "mobileIdSignature";
        entry.nationalId = verified.user.nationalId;
        name = verified.user.commonName;
    } else {
        // A token is good once, for registering a mobile number.
        const auto found = tokens_.find(token);
        if (found == tokens_.end() || found->second.expires <= std::chrono::steady_clock::now() ||
            entry.functions != kChangeMobileNumber) {
            return refused(403, "Tilgangen er ikke gyldig.");
        }
        entry.method = "accessToken";
        entry.nationalId = found->second.nationalId;
        tokens_.erase(found);
    }
    entries_.push_back(entry);

    const auto now = std::chrono::steady_clock::now();
    const PageTicket holder{entry.nationalId, entry.completeUrl, entry.functions,
                            now + kTokenLifetime};
    if (entry.functions == kChangePin) return pinForm(issueTicket(holder), holder, name, "");
    if (const auto user = store_.userByNationalId(entry.nationalId))
        return mobileNumberForm(issueTicket(holder), holder, *user, entry.mobilePhone, "");

    std::string body = "<p>" + htmlEscaped(functionTitle(entry.functions)) + "</p>";
    if (!name.empty()) body += "<p>Innlogget som " + htmlEscaped(name) + "</p>";
    std::string back = entry.completeUrl;
    if (!entry.mobilePhone.empty()) {
        body += "<p>Mobilnummer: " + htmlEscaped(entry.mobilePhone) + "</p>";
    } else if (entry.functions == kChangeMobileNumber) {
        // Nothing was entered, so nothing changed: the way back says so, and the application
        // does not tell the person the profile has a new number.
        body += "<p>Ingen mobilnummer er oppgitt.</p>";
        back += (back.find('?') == std::string::npos ? "?" : "&") + std::string("error=") +
                percentEncoded(kNumberNotChangedText);
    }
    body += "<p><a href=\"" + htmlEscaped(back) + "\">Tilbake til appen</a></p>";
    return page(200, "Selvbetjening", body);
}

std::string SelfServiceApi::issueTicket(const PageTicket& holder) {
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(tickets_, [&](const auto& held) { return held.second.expires <= now; });
    const std::string ticket = crypto::upperHex(crypto::randomBytes(16));
    tickets_[ticket] = holder;
    return ticket;
}

std::optional<std::pair<std::string, SelfServiceApi::PageTicket>> SelfServiceApi::formTicket(
    const std::map<std::string, std::string>& values, const std::string& functions) const {
    const auto found = tickets_.find(valueOf(values, "ticket"));
    if (found == tickets_.end() || found->second.functions != functions ||
        found->second.expires <= std::chrono::steady_clock::now()) {
        return std::nullopt;
    }
    return *found;
}

Reply SelfServiceApi::pinForm(const std::string& ticket, const PageTicket& holder,
                              const std::string& name, const std::string& problem) const {
    std::string body = "<p>" + htmlEscaped(functionTitle(kChangePin)) + "</p>";
    if (!name.empty()) body += "<p>Innlogget som " + htmlEscaped(name) + "</p>";
    if (!problem.empty()) body += "<p id=\"problem\">" + htmlEscaped(problem) + "</p>";
    const auto field = [](const char* id, const char* label, bool first) {
        return std::string("<p><label for=\"") + id + "\">" + label + "</label><br><input id=\"" +
               id + "\" name=\"" + id +
               "\" type=\"password\" inputmode=\"numeric\" pattern=\"[0-9]{4}\" "
               "maxlength=\"4\" autocomplete=\"new-password\" required" +
               (first ? " autofocus" : "") + "></p>";
    };
    body += std::string("<form method=\"post\" action=\"") + kPinPath + "\">" +
            "<input type=\"hidden\" name=\"ticket\" value=\"" + htmlEscaped(ticket) + "\">" +
            field("pin", "Ny PIN-kode (fire sifre)", true) +
            field("pinAgain", "Gjenta den nye PIN-koden", false) +
            "<p><button id=\"save\" type=\"submit\">Lagre ny PIN-kode</button></p></form>";
    body += "<p><a id=\"cancel\" href=\"" +
            htmlEscaped(withQueryValue(holder.completeUrl, "error", kPinNotChangedText)) +
            "\">Avbryt og gå tilbake til appen</a></p>";
    return page(200, "Selvbetjening", body);
}

Reply SelfServiceApi::newPin(const RecordedRequest& request) {
    if (request.method != "POST") return refused(405, "Ugyldig forespørsel.");
    const auto values = formValues(
        std::string_view(reinterpret_cast<const char*>(request.body.data()), request.body.size()),
        true);
    const auto found = formTicket(values, kChangePin);
    if (!found) return refused(403, kPageExpiredText);
    const auto& [ticket, holder] = *found;
    auto user = store_.userByNationalId(holder.nationalId);
    if (!user) return refused(403, "Brukeren finnes ikke lenger.");
    const std::string pin = valueOf(values, "pin");
    if (!isPin(pin))
        return pinForm(ticket, holder, user->commonName, "PIN-koden må ha fire sifre.");
    if (valueOf(values, "pinAgain") != pin) {
        return pinForm(ticket, holder, user->commonName, "PIN-kodene er ikke like.");
    }
    user->pin = pin;
    user->pinTries = 0;
    if (!store_.putUser(*user)) {
        return pinForm(ticket, holder, user->commonName,
                       "PIN-koden kunne ikke lagres. Prøv igjen.");
    }
    tickets_.erase(ticket);
    return page(200, "Selvbetjening",
                "<p id=\"done\">PIN-koden din er endret. Bruk den nye PIN-koden neste gang du "
                "logger inn.</p><p><a id=\"return\" href=\"" +
                    htmlEscaped(holder.completeUrl) + "\">Tilbake til appen</a></p>");
}

Reply SelfServiceApi::mobileNumberForm(const std::string& ticket, const PageTicket& holder,
                                       const EnrolledUser& user, const std::string& typed,
                                       const std::string& problem) const {
    std::string body = "<p>" + htmlEscaped(functionTitle(kChangeMobileNumber)) + "</p>";
    if (!user.commonName.empty())
        body += "<p>Innlogget som " + htmlEscaped(user.commonName) + "</p>";
    body += "<p id=\"current\">Registrert mobilnummer: " +
            (user.mobileNumber.empty() ? std::string("ingen") : groupedNumber(user.mobileNumber)) +
            "</p>";
    if (!problem.empty()) body += "<p id=\"problem\">" + htmlEscaped(problem) + "</p>";
    body += std::string("<form method=\"post\" action=\"") + kMobileNumberPath + "\">" +
            "<input type=\"hidden\" name=\"ticket\" value=\"" + htmlEscaped(ticket) + "\">" +
            "<p><label for=\"mobileNumber\">Nytt mobilnummer (åtte sifre)</label><br>"
            "<input id=\"mobileNumber\" name=\"mobileNumber\" type=\"tel\" "
            "inputmode=\"numeric\" maxlength=\"11\" autocomplete=\"tel-national\" "
            "required autofocus value=\"" +
            htmlEscaped(typed) + "\"></p>" +
            "<p><button id=\"save\" type=\"submit\">Lagre nytt mobilnummer</button></p></form>";
    body += "<p><a id=\"cancel\" href=\"" +
            htmlEscaped(withQueryValue(holder.completeUrl, "error", kNumberNotChangedText)) +
            "\">Avbryt og gå tilbake til appen</a></p>";
    return page(200, "Selvbetjening", body);
}

Reply SelfServiceApi::newMobileNumber(const RecordedRequest& request) {
    if (request.method != "POST") return refused(405, "Ugyldig forespørsel.");
    const auto values = formValues(
        std::string_view(reinterpret_cast<const char*>(request.body.data()), request.body.size()),
        true);
    const auto found = formTicket(values, kChangeMobileNumber);
    if (!found) return refused(403, kPageExpiredText);
    const auto& [ticket, holder] = *found;
    auto user = store_.userByNationalId(holder.nationalId);
    if (!user) return refused(403, "Brukeren finnes ikke lenger.");
    const std::string typed = valueOf(values, "mobileNumber");
    const std::string number = withoutBlanks(typed);
    if (number.size() != kMobileNumberLength || !allDigits(number)) {
        return mobileNumberForm(ticket, holder, *user, typed, "Mobilnummeret må ha åtte sifre.");
    }
    if (number == user->mobileNumber) {
        return mobileNumberForm(ticket, holder, *user, typed,
                                "Dette er allerede det registrerte mobilnummeret.");
    }
    EnrolledUser changed = *user;
    changed.mobileNumber = number;
    if (!store_.putUser(changed)) {
        return mobileNumberForm(ticket, holder, *user, typed,
                                "Mobilnummeret kunne ikke lagres. Prøv igjen.");
    }
    tickets_.erase(ticket);
    return page(200, "Selvbetjening",
                "<p id=\"done\">Mobilnummeret ditt er endret til " + groupedNumber(number) +
                    ".</p><p><a id=\"return\" href=\"" + htmlEscaped(holder.completeUrl) +
                    "\">Tilbake til appen</a></p>");
}

}  // namespace devserver
