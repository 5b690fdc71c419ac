#include "CardCheckPage.h"

#include <cctype>
#include <map>
#include <string_view>

#include "AccountOperations.h"
#include "ServiceCrypto.h"
#include "WebForms.h"

namespace devserver {

namespace {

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
                             htmlEscaped(title) + "</title></head><body><h1>" + htmlEscaped(title) +
                             "</h1>" + body + "</body></html>";
    Reply reply;
    reply.status = status;
    reply.body.assign(html.begin(), html.end());
    reply.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    reply.headers.emplace_back("Cache-Control", "no-store");
    return reply;
}

std::string returnLink(const std::string& url) {
    return "<p><a id=\"return\" href=\"" + htmlEscaped(url) + "\">" +
           htmlEscaped(CardCheckPage::kReturnTitle) + "</a></p>";
}

}  // namespace

Reply CardCheckPage::handle(const RecordedRequest& request) {
    const bool posted = request.method == "POST";
    const auto values =
        formValues(posted ? std::string_view(reinterpret_cast<const char*>(request.body.data()),
                                             request.body.size())
                          : std::string_view(request.query),
                   true);
    const std::string card = valueOf(values, "card");
    const std::string dazodozId = valueOf(values, "dazodozid");
    const std::string url = valueOf(values, "url");
    if (!isApplicationReturn(url)) {
        return cardCheckHtml(400, "Ugyldig forespørsel",
                             "<p>Siden ble åpnet uten en gyldig returadresse.</p>");
    }

    if (!posted) {
        const std::string hidden =
            "<input type=\"hidden\" name=\"card\" value=\"" + htmlEscaped(card) +
            "\"><input type=\"hidden\" name=\"dazodozid\" value=\"" + htmlEscaped(dazodozId) +
            "\"><input type=\"hidden\" name=\"url\" value=\"" + htmlEscaped(url) + "\">";
        const std::string body =
            "<p>Banken din ber deg bekrefte betalingskortet.</p><form method=\"post\" action=\"" +
            std::string(kPath) + "\">" + hidden + "<button id=\"confirm\" type=\"submit\">" +
            kConfirmTitle + "</button></form><form method=\"post\" action=\"" + kPath + "\">" +
            hidden + "<input type=\"hidden\" name=\"cancel\" value=\"1\"><button id=\"cancel\" " +
            "type=\"submit\">" + kCancelTitle + "</button></form>";
        return cardCheckHtml(200, "Verifisering av betalingskort", body);
    }

    if (valueOf(values, "cancel") == "1") {
        return cardCheckHtml(200, "Verifiseringen er avbrutt",
                             returnLink(withError(url, "CARD_VERIFICATION_CANCELED")));
    }
    if (const auto error = accounts_.checkCard(dazodozId, card)) {
        return cardCheckHtml(200, "Kortet ble ikke verifisert",
                             returnLink(withError(url, percentEncoded(*error))));
    }
    return cardCheckHtml(200, "Kortet er verifisert", returnLink(url));
}

}  // namespace devserver
