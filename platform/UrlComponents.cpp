#include "UrlComponents.h"

#include <charconv>
#include <cstring>

#include "AsciiText.h"

namespace {

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
    return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isHostNameCharacter(char c) {
    return isAsciiLetter(c) || isAsciiDigit(c) || c == '-' || c == '.' || c == '_';
}

// Unreserved and sub-delimiter characters, ":" and percent escapes. A "\" or a second
// "@" would let a browser and this reading see different hosts.
bool isUserInfo(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isAsciiLetter(c) || isAsciiDigit(c) || std::strchr("-._~!$&'()*+,;=:", c) != nullptr) {
            continue;
        }
        if (c == '%' && i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2])) {
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}

bool isIpv6Literal(std::string_view text) {
    if (text.size() < 4 || text.front() != '[' || text.back() != ']') return false;
    for (char c : text.substr(1, text.size() - 2)) {
        if (!isHexDigit(c) && c != ':' && c != '.') return false;
    }
    return true;
}

}  // namespace

std::optional<std::string_view> UrlComponents::schemeOf(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAsciiLetter(text[0])) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') {
            return std::nullopt;
        }
    }
    return text.substr(0, colon);
}

std::optional<UrlComponents> UrlComponents::parse(std::string_view text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F) return std::nullopt;
    }
    const auto scheme = schemeOf(text);
    if (!scheme) return std::nullopt;
    std::string_view rest = text.substr(scheme->size() + 1);
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);

    const auto authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    UrlComponents url;
    url.scheme = std::string(*scheme);
    url.rest = authorityEnd == std::string_view::npos ? std::string()
                                                      : std::string(rest.substr(authorityEnd));

    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        if (!isUserInfo(authority.substr(0, at))) return std::nullopt;
        authority.remove_prefix(at + 1);
    }
    std::string_view host;
    std::string_view portText;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            portText = after.substr(1);
        }
        if (!isIpv6Literal(host)) return std::nullopt;
    } else {
        const auto colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
        if (host.empty()) return std::nullopt;
        for (char c : host) {
            if (!isHostNameCharacter(c)) return std::nullopt;
        }
    }
    url.host = AsciiText::lowercased(host);

    if (!portText.empty()) {
        int port = 0;
        const auto [end, error] =
            std::from_chars(portText.data(), portText.data() + portText.size(), port);
        if (error != std::errc() || end != portText.data() + portText.size() || port < 1 ||
            port > 65535) {
            return std::nullopt;
        }
        url.port = port;
    }
    return url;
}
