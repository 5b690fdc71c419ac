#pragma once

#include <algorithm>
#include <cctype>
#include <concepts>
#include <limits>
#include <string>
#include <string_view>

// Small ASCII text helpers for protocol texts (header names, URL parts, column names),
// where case rules are ASCII's and nothing depends on the locale.
namespace AsciiText {

inline char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
inline char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string lowercased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) { return lower(c); });
    return out;
}

inline std::string uppercased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) { return upper(c); });
    return out;
}

inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

// Without white space at either end.
inline std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// The number at the start of `text` as the platform reads one: blanks and tabs, an optional
// sign, then the leading digits, up to the first other character; 0 when no digit follows,
// and the type's bound when the digits go past it.
template <std::signed_integral Int>
Int leadingInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const Int bound = negative ? std::numeric_limits<Int>::min() : std::numeric_limits<Int>::max();
    Int value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // Built towards the sign, so that the smallest value is reached without overflow.
        if (negative ? value < (bound + digit) / 10 : value > (bound - digit) / 10) return bound;
        value = static_cast<Int>(value * 10 + (negative ? -digit : digit));
    }
    return value;
}

}  // namespace AsciiText
