#include "URLParser.h"

#include <algorithm>
#include <mutex>

#include "TextEncoding.h"
#include "URLAddQuery.h"
#include "VAZLogger.h"

namespace {

std::mutex& addressesMutex() {
    static std::mutex mutex;
    return mutex;
}

RemoteStartReturnAddresses& currentAddresses() {
    static RemoteStartReturnAddresses addresses = RemoteStartReturnAddresses::defaults();
    return addresses;
}

bool isItemSeparator(char c) {
    return c == '&' || c == '?';
}

std::optional<int> hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

// The scheme as written (letters, digits, "+", "-", "." after a first letter, before
// the first ":"), and the host of a "scheme://[user@]host[:port]/..." URL.
std::optional<std::string_view> schemeOf(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && (i == 0 || !other)) return std::nullopt;
    }
    return url.substr(0, colon);
}

std::optional<std::string_view> hostOf(std::string_view url, std::string_view scheme) {
    std::string_view rest = url.substr(scheme.size() + 1);
    if (rest.substr(0, 2) != "//") return std::nullopt;
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    const auto at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    if (host.empty()) return std::nullopt;
    return host;
}

}  // namespace

RemoteStartReturnAddresses RemoteStartReturnAddresses::defaults() {
    return {{"rezerazumainapp", "rezerazuspillapp"}, {"dazodoz.no", "rezerazu.no"}};
}

void URLParser::setRemoteStartReturnAddresses(RemoteStartReturnAddresses addresses) {
    std::lock_guard lock(addressesMutex());
    currentAddresses() = std::move(addresses);
}

RemoteStartReturnAddresses URLParser::remoteStartReturnAddresses() {
    std::lock_guard lock(addressesMutex());
    return currentAddresses();
}

URLParser::URLParser(std::optional<std::string_view> text, bool decode) {
    if (!text) return;
    const std::string_view url = *text;
    const auto question = url.find('?');
    const std::string_view prefix = url.substr(0, question);
    const auto slashes = prefix.find("//");
    if (slashes != std::string_view::npos) path_ = std::string(prefix.substr(slashes + 2));
    if (question == std::string_view::npos) return;

    std::size_t at = question;
    while (at < url.size()) {
        while (at < url.size() && isItemSeparator(url[at])) ++at;
        if (at == url.size()) break;
        const auto end = std::min(url.find('&', at), url.size());
        const std::string_view item = url.substr(at, end - at);
        variables_.push_back(decode ? decodedString(item) : std::string(item));
        at = end;
    }
}

std::optional<std::string> URLParser::valueForVariable(std::string_view name) const {
    for (const auto& item : variables_) {
        if (item.size() <= name.size()) continue;
        if (item.compare(0, name.size(), name) == 0 && item[name.size()] == '=') {
            return item.substr(name.size() + 1);
        }
    }
    return std::nullopt;
}

std::string URLParser::decodedString(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            decoded += ' ';
            continue;
        }
        if (c == '%' && i + 2 < text.size()) {
            const auto high = hexValue(text[i + 1]);
            const auto low = hexValue(text[i + 2]);
            if (high && low) {
                const auto byte = static_cast<std::uint8_t>(*high * 16 + *low);
                decoded += textFromLatin1(Bytes{byte});
                i += 2;
                continue;
            }
        }
        decoded += c;
    }
    return decoded;
}

bool URLParser::isValidRemoteStartReturnUrl(std::string_view url) {
    if (!isValidURLString(url)) return false;
    const auto scheme = schemeOf(url);
    if (!scheme) return false;
    const RemoteStartReturnAddresses addresses = remoteStartReturnAddresses();
    for (const auto& partner : addresses.schemes) {
        if (*scheme == partner) return true;
    }
    const auto host = hostOf(url, *scheme);
    if (!host) return false;
    for (const auto& domain : addresses.domains) {
        if (domain.empty()) continue;
        const std::string suffix = "." + domain;
        if (host->size() > suffix.size() && host->ends_with(suffix)) return true;
    }
    return false;
}

std::string URLParser::description() const {
    // Items may carry codes and signed answers: only their names and value lengths.
    std::string items;
    for (const auto& item : variables_) {
        if (!items.empty()) items += ", ";
        const auto equals = item.find('=');
        if (equals == std::string::npos) {
            items += formatText("<%zu characters>", item.size());
        } else {
            items += formatText("%s=<%zu characters>", item.substr(0, equals).c_str(),
                                item.size() - equals - 1);
        }
    }
    return formatText("@URLParser [path = %s; variable: (%s)]", path_ ? path_->c_str() : "(null)",
                      items.c_str());
}
