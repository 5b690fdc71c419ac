#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Character arithmetic on UTF-8 text without copying it elsewhere: the PIN fields keep
// secrets that must not leave copies behind in other strings. Lengths count UTF-16 code
// units, as the platform's strings do.
namespace utf8text {

inline bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Where the last character of `text` starts.
inline std::size_t lastCharacterStart(const std::string& text) {
    std::size_t at = text.size();
    while (at > 0) {
        --at;
        if (!isContinuationByte(text[at])) break;
    }
    return at;
}

inline std::uint64_t utf16Length(const std::string& text) {
    std::uint64_t units = 0;
    for (const char c : text) {
        if (isContinuationByte(c)) continue;
        units += static_cast<unsigned char>(c) >= 0xF0 ? 2 : 1;
    }
    return units;
}

// The bytes of the first `units` UTF-16 code units of `text`, no character split.
inline std::size_t prefixBytes(const std::string& text, std::uint64_t units) {
    std::uint64_t counted = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::uint64_t width = static_cast<unsigned char>(text[at]) >= 0xF0 ? 2 : 1;
        if (counted + width > units) break;
        counted += width;
        ++at;
        while (at < text.size() && isContinuationByte(text[at])) ++at;
    }
    return at;
}

}  // namespace utf8text
