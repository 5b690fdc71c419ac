/*
 * Computes and checks Luhn control digits. Every route ends in calculateControlChar, which works
 * on sourceString alone; validation first splits the last character off as the digit to compare.
 */
#include "Modulo10.h"

Modulo10 Modulo10::initWithNumber(std::int64_t number) {
    // A minus sign lands in the source text and is refused there as a non-digit.
    Modulo10 result(std::to_string(number));
    result.sourceNumber = number;
    return result;
}

Modulo10::Modulo10(std::string source) : sourceString(std::move(source)) {}

Modulo10::Modulo10(std::string_view text, bool validate) : shouldValidate(validate) {
    if (!validate || text.empty()) {
        sourceString = std::string(text);
        return;
    }
    // A single character leaves an empty source, which never validates.
    sourceString = std::string(text.substr(0, text.size() - 1));
    const char last = text.back();
    if (last >= '0' && last <= '9') validationDigit = static_cast<std::int8_t>(last - '0');
}

std::optional<std::int8_t> Modulo10::calculateControlChar() const {
    if (sourceString.empty()) return std::nullopt;
    int total = 0;
    // Counted from the right, so that the digit next to the control digit is doubled
    // whatever the length; a doubled digit counts by its digit sum.
    bool doubled = true;
    for (auto it = sourceString.rbegin(); it != sourceString.rend(); ++it) {
        if (*it < '0' || *it > '9') return std::nullopt;
        int value = *it - '0';
        if (doubled) {
            value *= 2;
            // Same as the digit sum for 10 to 18: 8 doubled is 16, and 16 - 9 = 7 = 1 + 6.
            if (value > 9) value -= 9;
        }
        total += value;
        doubled = !doubled;
    }
    // Gives what total lacks to the next multiple of 10. For "18" the total is 7 + 1 = 8, and 72 %
    // 10 = 2, so "182" is valid.
    return static_cast<std::int8_t>((9 * total) % 10);
}

bool Modulo10::valid() const {
    const auto control = calculateControlChar();
    return control && validationDigit >= 0 && *control == validationDigit;
}

std::optional<std::string> Modulo10::appendControlDigit(std::string_view text) {
    const auto control = Modulo10(std::string(text)).calculateControlChar();
    if (!control) return std::nullopt;
    return std::string(text) + std::to_string(*control);
}

bool Modulo10::validateString(std::string_view text) {
    return Modulo10(text, true).valid();
}
