#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The mod-10 (Luhn) control digit of a digit string, as used on payment references.
// Input that is empty or holds a non-digit has no control digit: the operations give
// no result or false rather than throwing.
class Modulo10 {
  public:
    // The decimal digits of `number`; a negative number has no control digit.
    static Modulo10 initWithNumber(std::int64_t number);
    // A source without its control digit.
    explicit Modulo10(std::string source);
    // With `validate`, the last character is the control digit to check and the rest
    // the source.
    Modulo10(std::string_view text, bool validate);

    // The control digit of the source; no result for an empty source or a non-digit.
    std::optional<std::int8_t> calculateControlChar() const;

    // Whether the given control digit is the one the source calls for.
    bool valid() const;

    // `text` followed by its control digit; no result when it has none.
    static std::optional<std::string> appendControlDigit(std::string_view text);

    // Whether the last character of `text` is the control digit of the rest.
    static bool validateString(std::string_view text);

    std::string sourceString;
    std::int64_t sourceNumber = 0;
    bool shouldValidate = false;
    // -1 when there is none, or the character given is not a digit.
    std::int8_t validationDigit = -1;
};
