#include "HttpUrl.h"

#include "AsciiText.h"
#include "UrlComponents.h"

std::optional<HttpUrl> HttpUrl::parse(std::string_view text) {
    auto parts = UrlComponents::parse(text);
    if (!parts) return std::nullopt;
    HttpUrl url;
    url.scheme = AsciiText::lowercased(parts->scheme);
    if (url.scheme != "http" && url.scheme != "https") return std::nullopt;
    url.host = std::move(parts->host);
    url.port = parts->port.value_or(url.isSecure() ? 443 : 80);
    const std::string_view rest = parts->rest;
    const std::string_view path = rest.substr(0, rest.find_first_of("?#"));
    url.path = path.empty() ? "/" : std::string(path);
    return url;
}
