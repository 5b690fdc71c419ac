#include "URLAddQuery.h"

#include <cstring>

namespace {

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool isValidURLString(std::string_view text) {
    if (text.empty()) return false;
    bool fragment = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c <= 0x20 || c >= 0x7F) return false;
        if (std::strchr("\"<>\\^`{|}", c) != nullptr) return false;
        if (c == '#') {
            if (fragment) return false;
            fragment = true;
        }
        if (c == '%' &&
            (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> URLByAppendingQueryKey(std::string_view url, std::string_view key,
                                                  std::string_view value) {
    if (!isValidURLString(url)) return std::nullopt;
    // The item belongs to the query, so it goes before the fragment: after it, a server
    // would never see it.
    const auto hash = url.find('#');
    const std::string_view beforeFragment = url.substr(0, hash);
    const std::string_view fragment =
        hash == std::string_view::npos ? std::string_view() : url.substr(hash);

    std::string result(beforeFragment);
    const auto question = beforeFragment.find('?');
    if (question == std::string_view::npos) {
        result += '?';
    } else if (question + 1 < beforeFragment.size()) {
        result += '&';
    }
    result.append(key).append("=").append(value).append(fragment);
    if (!isValidURLString(result)) return std::nullopt;
    return result;
}
