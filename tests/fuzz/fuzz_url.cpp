// URLs from outside: launch and activation links, sign-request and page addresses, the
// return address of a remote start, and every address the HTTP client and the cookie
// rules look at.

#include <cctype>
#include <string>

#include "FuzzSupport.h"
#include "HttpCookieStore.h"
#include "HttpUrl.h"
#include "URLAddQuery.h"
#include "URLParser.h"
#include "UrlComponents.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    for (const bool decode : {false, true}) {
        const URLParser parser(text, decode);
        for (const std::string& item : parser.variables()) {
            FUZZ_CHECK(!item.empty());
            const auto equals = item.find('=');
            if (equals != std::string::npos) (void)parser.valueForVariable(item.substr(0, equals));
        }
        (void)parser.valueForVariable("");
        (void)parser.description();
    }
    (void)URLParser::decodedString(text);
    const bool returnAllowed = URLParser::isValidRemoteStartReturnUrl(text);

    const auto components = UrlComponents::parse(text);
    if (components) {
        FUZZ_CHECK(!components->host.empty());
        for (const char c : components->host)
            FUZZ_CHECK(!std::isupper(static_cast<unsigned char>(c)));
        if (components->port) FUZZ_CHECK(*components->port >= 1 && *components->port <= 65535);
    }
    (void)UrlComponents::schemeOf(text);

    if (const auto url = HttpUrl::parse(text)) {
        FUZZ_CHECK(components.has_value());
        FUZZ_CHECK(url->scheme == "http" || url->scheme == "https");
        FUZZ_CHECK(url->host == components->host);
        FUZZ_CHECK(!url->path.empty() && url->path[0] == '/');
        FUZZ_CHECK(url->port >= 1 && url->port <= 65535);
        (void)HttpCookieStore::domainMatches("." + url->host, url->host);
        (void)HttpCookieStore::pathMatches(url->path, url->path);
    }
    // A web address may receive a remote start's answer only over https.
    if (returnAllowed && components && components->scheme != "https") {
        // Then it is one of the partner app schemes, which are no web schemes.
        FUZZ_CHECK(components->scheme != "http");
    }

    const bool valid = isValidURLString(text);
    if (const auto appended = URLByAppendingQueryKey(text, "k", "v")) {
        FUZZ_CHECK(valid);
        FUZZ_CHECK(isValidURLString(*appended));
    }

    // The cookie rules take the host and path of outside URLs and paths.
    const auto split = text.find('\n');
    if (split != std::string::npos) {
        const std::string_view first(text.data(), split);
        const std::string_view second(text.data() + split + 1, text.size() - split - 1);
        (void)HttpCookieStore::domainMatches(first, second);
        (void)HttpCookieStore::pathMatches(first, second);
    }
    return 0;
}
