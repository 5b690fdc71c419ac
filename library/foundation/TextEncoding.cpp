#include "TextEncoding.h"

#include "Hexify.h"
#include "SecretWipe.h"

std::optional<Bytes> latin1FromText(std::string_view text) {
    Bytes result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        if (lead < 0x80) {
            result.push_back(lead);
            continue;
        }
        // Only the two-byte forms C2 and C3 encode U+0080..U+00FF.
        // The text may be a secret: what was converted of it goes.
        if ((lead != 0xC2 && lead != 0xC3) || i + 1 >= text.size()) {
            wipeSecret(result);
            return std::nullopt;
        }
        const auto next = static_cast<std::uint8_t>(text[i + 1]);
        if ((next & 0xC0) != 0x80) {
            wipeSecret(result);
            return std::nullopt;
        }
        result.push_back(static_cast<std::uint8_t>(((lead & 0x03) << 6) | (next & 0x3F)));
        ++i;
    }
    return result;
}

std::string textFromLatin1(ByteView bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::uint8_t byte : bytes) {
        if (byte < 0x80) {
            text.push_back(static_cast<char>(byte));
        } else {
            text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return text;
}

std::string percentDecodedLatin1(std::string_view text) {
    std::string out;
    Bytes pending;
    const auto flush = [&] {
        out += textFromLatin1(pending);
        pending.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const auto high = hexDigitValue(text[i + 1]);
            const auto low = hexDigitValue(text[i + 2]);
            if (high && low) {
                pending.push_back(static_cast<std::uint8_t>(*high * 16 + *low));
                i += 2;
                continue;
            }
        }
        flush();
        out += text[i];
    }
    flush();
    return out;
}

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        std::size_t length = 0;
        std::uint32_t codePoint = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            return false;
        }
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (codePoint < kSmallest[length] || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}
