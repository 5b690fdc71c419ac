#include "QXDomainObject.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>

namespace {

bool isWhitespaceOrLineEnd(char32_t c) {
    switch (c) {
        case U' ':
        case U'\t':
        case U'\n':
        case U'\v':
        case U'\f':
        case U'\r':
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The Unicode character classes of the C.UTF-8 locale, without touching the
// process-wide locale; no locale when the system lacks it.
locale_t unicodeLocale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

}  // namespace

std::optional<std::u32string> QXDomainObject::codePoints(std::string_view text) {
    std::u32string result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t value = 0;
        if (lead < 0x80) {
            length = 1;
            value = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            value = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            value = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            value = lead & 0x07;
        } else {
            return std::nullopt;
        }
        if (length > text.size() - i) return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            value = (value << 6) | (next & 0x3F);
        }
        static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            return std::nullopt;
        }
        result.push_back(value);
        i += length;
    }
    return result;
}

bool QXDomainObject::isLetter(char32_t character) {
    if (character < 0x80) {
        return (character >= U'a' && character <= U'z') || (character >= U'A' && character <= U'Z');
    }
    const locale_t locale = unicodeLocale();
    // Without the Unicode tables, a character beyond ASCII counts as a letter: these
    // checks guard numbers, where no such character belongs.
    if (locale == static_cast<locale_t>(0)) return true;
    return iswalpha_l(static_cast<wint_t>(character), locale) != 0;
}

std::optional<std::vector<int>> QXDomainObject::stringToDigitArray(std::string_view text) {
    const auto characters = codePoints(text);
    if (!characters) return std::nullopt;
    std::vector<int> digits;
    digits.reserve(characters->size());
    for (const char32_t c : *characters) digits.push_back(static_cast<int>(c) - '0');
    return digits;
}

bool QXDomainObject::isNumeric(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string QXDomainObject::trimmed(std::string_view text) {
    const auto characters = codePoints(text);
    if (!characters) return std::string(text);
    std::size_t begin = 0;
    std::size_t end = characters->size();
    while (begin < end && isWhitespaceOrLineEnd((*characters)[begin])) ++begin;
    while (end > begin && isWhitespaceOrLineEnd((*characters)[end - 1])) --end;
    std::string result;
    for (std::size_t i = begin; i < end; ++i) appendUtf8(result, (*characters)[i]);
    return result;
}
