/*
 * Converts between bytes and hexadecimal text. Decoding goes through hexDigitValue one character
 * at a time and drops the partial result at the first bad digit, so callers get the whole data or
 * nothing.
 */
#include "Hexify.h"

std::string stringByHexifyingData(ByteView data) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(data.size() * 2);
    for (std::uint8_t byte : data) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

std::optional<std::uint8_t> hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    return std::nullopt;
}

std::optional<Bytes> dataByDeHexifying(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    Bytes data;
    data.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const auto high = hexDigitValue(text[i]);
        const auto low = hexDigitValue(text[i + 1]);
        if (!high || !low) return std::nullopt;
        // High digit first: "3c" gives 3 << 4 = 48, and 48 | 12 = 60.
        data.push_back(static_cast<std::uint8_t>((*high << 4) | *low));
    }
    return data;
}

std::optional<Bytes> deHexifyCString(const char* text) {
    // Building a string_view from a null pointer is undefined, so null must stop here.
    if (text == nullptr) return std::nullopt;
    return dataByDeHexifying(text);
}
