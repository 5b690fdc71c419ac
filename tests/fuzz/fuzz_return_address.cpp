// Return addresses, held against the other readers of an address: libcurl, which
// connects to it, and Qt, which the window layer loads addresses with. Whatever host
// ReturnAddress reads, both read the same, and one more decoding changes nothing. Only
// the partner's own apps and sites are named after it.

#include <curl/curl.h>

#include <QString>
#include <QUrl>
#include <memory>
#include <string>

#include "AsciiText.h"
#include "FuzzSupport.h"
#include "ReturnAddress.h"
#include "TextEncoding.h"
#include "URLParser.h"
#include "UrlComponents.h"

namespace {

std::optional<std::string> curlHostOf(const std::string& text) {
    const std::unique_ptr<CURLU, void (*)(CURLU*)> url(curl_url(), curl_url_cleanup);
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    char* host = nullptr;
    if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return std::nullopt;
    std::string read = AsciiText::lowercased(host);
    curl_free(host);
    return read;
}

// As the window layer reads an address (Qt's tolerant mode). Qt writes an IPv6 host
// without its brackets.
std::optional<std::string> qtHostOf(const std::string& text) {
    const QUrl url(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    if (!url.isValid()) return std::nullopt;
    const std::string host = url.host(QUrl::FullyEncoded).toStdString();
    return host.find(':') == std::string::npos ? host : "[" + host + "]";
}

bool isUnder(const std::string& host, const std::string& domain) {
    std::string name = host;
    if (name.ends_with('.')) name.pop_back();
    return name == domain || name.ends_with("." + domain);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    const auto host = ReturnAddress::webHost(text);
    if (host) {
        FUZZ_CHECK(!host->empty());
        FUZZ_CHECK(curlHostOf(text) == host);
        FUZZ_CHECK(qtHostOf(text) == host);
        // Decoded once more (as the service's and the caller's addresses are), the address
        // names the same host, or none at all.
        const auto decoded = ReturnAddress::webHost(percentDecodedLatin1(text));
        FUZZ_CHECK(!decoded || decoded == host);
    }
    if (ReturnAddress::mayCarryAnswer(text)) {
        FUZZ_CHECK(host.has_value());
        const auto answer = ReturnAddress::answerAddress(text, "A");
        FUZZ_CHECK(answer.has_value());
        FUZZ_CHECK(ReturnAddress::webHost(*answer) == host);
    }
    if (ReturnAddress::isServicePage(text, "dazodoz.no")) {
        FUZZ_CHECK(host && (*host == "dazodoz.no" || host->ends_with(".dazodoz.no")));
    }

    // "Rezerazu" only for the partner's own schemes and domains, read from the address
    // the caller's escapes stand for.
    if (ReturnAddress::callerName(text) == "Rezerazu") {
        const std::string address = percentDecodedLatin1(text);
        const auto scheme = UrlComponents::schemeOf(address);
        FUZZ_CHECK(scheme.has_value());
        const auto partner = URLParser::remoteStartReturnAddresses();
        bool own = false;
        for (const auto& app : partner.schemes)
            own = own || AsciiText::equalsIgnoringCase(*scheme, app);
        if (const auto site = ReturnAddress::webHost(address)) {
            for (const auto& domain : partner.partnerDomains) own = own || isUnder(*site, domain);
        }
        FUZZ_CHECK(own);
    }
    return 0;
}
