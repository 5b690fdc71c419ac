#include "URLParser.h"

#include <algorithm>
#include <mutex>

#include "AsciiText.h"
#include "ReturnAddress.h"
#include "TextEncoding.h"
#include "URLAddQuery.h"
#include "UrlComponents.h"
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

}  // namespace

RemoteStartReturnAddresses RemoteStartReturnAddresses::defaults() {
    return {{"rezerazumainapp", "rezerazuspillapp"}, {"dazodoz.no"}, {"rezerazu.no"}};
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
    const auto scheme = UrlComponents::schemeOf(url);
    if (!scheme) return false;
    const RemoteStartReturnAddresses addresses = remoteStartReturnAddresses();
    for (const auto& partner : addresses.schemes) {
        if (*scheme == partner) return true;
    }
    // The answer is a signed result: a web address receives it only over TLS, never
    // through http, file, javascript or any other scheme on an allowed domain.
    if (!AsciiText::equalsIgnoringCase(*scheme, "https")) return false;
    const auto host = ReturnAddress::webHost(url);
    if (!host) return false;
    for (const auto* domains : {&addresses.domains, &addresses.partnerDomains}) {
        for (const auto& domain : *domains) {
            if (domain.empty()) continue;
            const std::string suffix = "." + AsciiText::lowercased(domain);
            if (host->size() > suffix.size() && host->ends_with(suffix)) return true;
        }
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
