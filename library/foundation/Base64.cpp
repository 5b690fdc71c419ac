/*
 * Converts bytes to and from base64 and hex text. The base64 pair works on 24-bit groups, three
 * bytes against four characters, and decoding is strict, giving no value for malformed text. The
 * hex functions leave the digit work to Hexify and add the handling of spaces.
 */
#include "Base64.h"

#include "Hexify.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextetValue(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string base64EncodedString(ByteView data) {
    std::string text;
    text.reserve((data.size() + 2) / 3 * 4);
    // A short last group is filled with zero bits and padded: the single byte 0x4D gives "TQ==".
    for (std::size_t i = 0; i < data.size(); i += 3) {
        const std::size_t remaining = data.size() - i;
        std::uint32_t group = static_cast<std::uint32_t>(data[i]) << 16;
        if (remaining > 1) group |= static_cast<std::uint32_t>(data[i + 1]) << 8;
        if (remaining > 2) group |= data[i + 2];
        text.push_back(kAlphabet[(group >> 18) & 0x3F]);
        text.push_back(kAlphabet[(group >> 12) & 0x3F]);
        text.push_back(remaining > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=');
        text.push_back(remaining > 2 ? kAlphabet[group & 0x3F] : '=');
    }
    return text;
}

// Line breaks, spaces and a '=' before the final padding are all refused, while empty text gives
// empty data.
std::optional<Bytes> dataFromBase64EncodedString(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    // The length is a nonzero multiple of 4 here, so reading the second-last character stays in
    // range.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;

    Bytes data;
    data.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool lastGroup = i + 4 == text.size();
        const std::size_t characters = lastGroup ? 4 - padding : 4;
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            if (k >= characters) {
                group <<= 6;
                continue;
            }
            const int value = sextetValue(text[i + k]);
            if (value < 0) return std::nullopt;
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        const std::size_t bytes = characters - 1;
        // Bits below the last whole byte must be zero in canonical base64.
        const std::uint32_t unusedBits = group & ((1u << (8 * (3 - bytes))) - 1);
        // "TQ==" decodes to 0x4D, but "TR==" leaves a stray bit and is refused, so no two texts
        // decode to the same bytes.
        if (unusedBits != 0) return std::nullopt;
        for (std::size_t k = 0; k < bytes; ++k) {
            data.push_back(static_cast<std::uint8_t>(group >> (16 - 8 * k)));
        }
    }
    return data;
}

// Spaces are dropped wherever they stand, so "4D 5A" reads as "4D5A". Text with nothing else in it
// gives no value rather than empty data.
std::optional<Bytes> initWithHexString(std::string_view text) {
    std::string digits;
    digits.reserve(text.size());
    for (char c : text) {
        if (c != ' ') digits.push_back(c);
    }
    if (digits.empty()) return std::nullopt;
    return dataByDeHexifying(digits);
}

std::string toHexString(ByteView data, bool spaced) {
    std::string text;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (spaced && i > 0) text.push_back(' ');
        // Converted one byte at a time so that a space can go between pairs, with none at either
        // end.
        text += stringByHexifyingData(data.subspan(i, 1));
    }
    return text;
}

// Tests for a hex digit, not for a base64 character.
bool isValidChar(char c) {
    return hexDigitValue(c).has_value();
}
