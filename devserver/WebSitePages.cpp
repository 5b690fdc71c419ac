/*
 * Answers two fixed Norwegian pages on each given web site host. serve registers a handler per
 * path, and each handler passes its own title and markup to page, which wraps them in a complete
 * HTML document and returns it as a Reply. No state is kept between requests.
 */
#include "WebSitePages.h"

namespace devserver {

namespace {

// Title and body go into the document unchanged, so callers pass finished HTML, with any special
// characters already escaped.
Reply page(const std::string& title, const std::string& body) {
    const std::string html =
        "<!DOCTYPE html><html lang=\"no\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
        title +
        "</title><style>body{font-family:Roboto,sans-serif;color:#333;margin:20px;"
        "line-height:1.45}h1{color:#005173;font-size:22px;font-weight:300}</style></head><body>" +
        body + "</body></html>";
    Reply reply;
    reply.body.assign(html.begin(), html.end());
    // The charset matters because the texts hold letters outside ASCII, such as "å" and "«", sent
    // as UTF-8 bytes.
    reply.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    return reply;
}

Reply mobileVersion(const RecordedRequest&) {
    // The title names the mobile version, so the application keeps its own title above it.
    return page("Dazodoz ID mobilversjon",
                "<h1>Dazodoz ID på mobilen</h1>"
                "<p>Med Dazodoz Roduvov har du Dazodoz ID med deg på mobilen. Du identifiserer "
                "deg og godkjenner betalinger med PIN-koden din eller fingeravtrykket.</p>"
                "<p>Når en nettbutikk eller en annen app ber om identifisering eller betaling, "
                "åpnes Dazodoz Roduvov. Der ser du hva du godkjenner før du taster PIN-koden.</p>"
                "<p>Har du glemt PIN-koden, lager du en ny under «Glemt PIN-kode».</p>");
}

// The request is ignored, so its query or body cannot change the answer.
Reply agreement(const RecordedRequest&) {
    return page("Kundeavtale",
                "<h1>Kundeavtale for Dazodoz Roduvov</h1>"
                "<p>Avtalen gjelder bruk av Dazodoz ID og Dazodoz Roduvov på denne enheten.</p>"
                "<p>PIN-koden er personlig. Den skal ikke gis til andre eller skrives ned "
                "sammen med enheten.</p>"
                "<p>Mister du enheten, eller tror du at andre kjenner PIN-koden, kontakter du "
                "kundeservice så snart som mulig.</p>");
}

}  // namespace

void WebSitePages::serve(HttpServer& server, const std::vector<std::string>& webSiteHosts) {
    // An empty host list registers nothing; otherwise each host gets both paths with the same
    // handlers.
    for (const std::string& host : webSiteHosts) {
        server.route(host, kMobileVersionPath, mobileVersion);
        server.route(host, kAgreementPath, agreement);
    }
}

}  // namespace devserver
