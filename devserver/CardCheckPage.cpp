#include "CardCheckPage.h"

#include <cctype>
#include <map>
#include <string_view>

#include "AccountOperations.h"
#include "ServiceCrypto.h"

namespace devserver {

namespace {

std::string cardCheckDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
            continue;
        }
        if (text[i] == '%' && i + 2 < text.size()) {
            if (const auto byte = crypto::fromHex(text.substr(i + 1, 2))) {
                out += static_cast<char>((*byte)[0]);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::map<std::string, std::string> cardCheckValues(std::string_view text) {
    std::map<std::string, std::string> values;
    while (!text.empty()) {
        const auto amp = text.find('&');
        const std::string_view item = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        const auto equals = item.find('=');
        if (equals == std::string_view::npos) continue;
        values.emplace(cardCheckDecoded(item.substr(0, equals)),
                       cardCheckDecoded(item.substr(equals + 1)));
    }
    return values;
}

std::string cardCheckValue(const std::map<std::string, std::string>& values,
                           const std::string& name) {
    const auto found = values.find(name);
    return found == values.end() ? std::string() : found->second;
}

// For text and attribute values alike.
std::string cardCheckEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string cardCheckQueryEscaped(const std::string& text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 0x0F];
        }
    }
    return out;
}

// Only the application's own card-check link, with no fragment and printable ASCII only.
bool isApplicationReturn(const std::string& url) {
    const std::string prefix = CardCheckPage::kReturnPrefix;
    if (url.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
    }
    if (url.size() > prefix.size() && url[prefix.size()] != '?') return false;
    for (unsigned char c : url) {
        if (c <= 0x20 || c >= 0x7F || c == '#') return false;
    }
    return true;
}

std::string withError(const std::string& url, const std::string& code) {
    return url + (url.find('?') == std::string::npos ? "?" : "&") + "error=" + code;
}

Reply cardCheckHtml(int status, const std::string& title, const std::string& body) {
    const std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" +
                             cardCheckEscaped(title) + "</title></head><body><h1>" +
                             cardCheckEscaped(title) + "</h1>" + body + "</body></html>";
    Reply reply;
    reply.status = status;
    reply.body.assign(html.begin(), html.end());
    reply.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    reply.headers.emplace_back("Cache-Control", "no-store");
    return reply;
}

std::string returnLink(const std::string& url) {
    return "<p><a id=\"return\" href=\"" + cardCheckEscaped(url) + "\">" +
           cardCheckEscaped(CardCheckPage::kReturnTitle) + "</a></p>";
}

}  // namespace

Reply CardCheckPage::handle(const RecordedRequest& request) {
    const bool posted = request.method == "POST";
    const auto values = cardCheckValues(
        posted ? std::string_view(reinterpret_cast<const char*>(request.body.data()),
                                  request.body.size())
               : std::string_view(request.query));
    const std::string card = cardCheckValue(values, "card");
    const std::string dazodozId = cardCheckValue(values, "dazodozid");
    const std::string url = cardCheckValue(values, "url");
    if (!isApplicationReturn(url)) {
        return cardCheckHtml(400, "Ugyldig forespørsel",
                             "<p>Siden ble åpnet uten en gyldig returadresse.</p>");
    }

    if (!posted) {
        const std::string hidden =
            "<input type=\"hidden\" name=\"card\" value=\"" + cardCheckEscaped(card) +
            "\"><input type=\"hidden\" name=\"dazodozid\" value=\"" + cardCheckEscaped(dazodozId) +
            "\"><input type=\"hidden\" name=\"url\" value=\"" + cardCheckEscaped(url) + "\">";
        const std::string body =
            "<p>Banken din ber deg bekrefte betalingskortet.</p><form method=\"post\" action=\"" +
            std::string(kPath) + "\">" + hidden + "<button id=\"confirm\" type=\"submit\">" +
            kConfirmTitle + "</button></form><form method=\"post\" action=\"" + kPath + "\">" +
            hidden + "<input type=\"hidden\" name=\"cancel\" value=\"1\"><button id=\"cancel\" " +
            "type=\"submit\">" + kCancelTitle + "</button></form>";
        return cardCheckHtml(200, "Verifisering av betalingskort", body);
    }

    if (cardCheckValue(values, "cancel") == "1") {
        return cardCheckHtml(200, "Verifiseringen er avbrutt",
                             returnLink(withError(url, "CARD_VERIFICATION_CANCELED")));
    }
    if (const auto error = accounts_.checkCard(dazodozId, card)) {
        return cardCheckHtml(200, "Kortet ble ikke verifisert",
                             returnLink(withError(url, cardCheckQueryEscaped(*error))));
    }
    return cardCheckHtml(200, "Kortet er verifisert", returnLink(url));
}

}  // namespace devserver
