#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "TextField.h"

// The rules by which screens accept what a person types: whole-value checks run before a
// request is sent, and as-you-type checks that a text field's change delegate runs on each
// proposed edit. No state. A digit is one of the ten ASCII digits only; lengths count UTF-16
// code units, as text fields and their edit ranges do.
class QXInputValidation {
  public:
    QXInputValidation() = delete;

    // A non-empty text of digits only.
    static bool isNumber(const std::string& text);
    // Exactly 4 digits. Checked in place: nothing of the PIN is copied.
    static bool validatePIN(std::string_view text);
    // Exactly 3 digits (a card verification code), checked in place as the PIN.
    static bool validateCVC(std::string_view text);
    // Exactly 11 digits.
    static bool validateBankAccount(const std::string& text);
    // Exactly 16 digits.
    static bool validateCardNumber(const std::string& text);
    // Four characters "MMYY": the leading integer of the first two is a month from 1 to 12
    // and the last two are digits. The year is not compared with today.
    static bool validateCCExpiryDate(const std::string& text);
    // A "+" or "00" with 9 to 17 digits, or exactly 8 digits; only the 8 digits when
    // international numbers are refused.
    static bool validatePhoneNumber(const std::string& text);
    static bool validatePhoneNumber(const std::string& text, bool allowInternational);
    static bool validateEmailAddress(const std::string& text);
    // Exactly 8 hexadecimal digits in either case.
    static bool validateActivationCode(const std::string& text);
    // Exactly 4 hexadecimal digits in either case.
    static bool validateShortActivationCode(const std::string& text);
    // Every character is one ISO 8859-1 holds, as every text a message carries must be; a
    // typed text with any other would keep its whole message from being built.
    static bool isMessageText(const std::string& text);

    // As-you-type: true allows replacing `replacementRange` of `currentText` with
    // `replacement`. The length the edit would produce is tested, so a paste that would
    // overflow is refused whole; an empty replacement (a deletion) passes the character test.
    static bool validatePINInput(const std::string& replacement, const std::string& currentText,
                                 ui::TextRange replacementRange);
    static bool validateCVCInput(const std::string& replacement, const std::string& currentText,
                                 ui::TextRange replacementRange);
    static bool validateUnblockCode(const std::string& replacement, const std::string& currentText,
                                    ui::TextRange replacementRange);
    // The same checks of an edit of `field`, whose text they measure where the field keeps
    // it: a PIN or card code being typed is not copied at each keystroke.
    static bool validatePINInput(const std::string& replacement, const ui::TextField& field,
                                 ui::TextRange replacementRange);
    static bool validateCVCInput(const std::string& replacement, const ui::TextField& field,
                                 ui::TextRange replacementRange);
};

// Two regular-expression look-ups on texts, case-insensitive.
namespace StringRegex {

// The first match anywhere in `text`: its capture group 1 when the pattern has a group, else
// the whole match; none when nothing matches or the pattern does not compile.
std::optional<std::string> firstStringWithPattern(const std::string& text,
                                                  const std::string& pattern);
// Whether the first match starts at the beginning of `text` and covers all of it; false
// when nothing matches or the pattern does not compile.
bool matchesPattern(const std::string& text, const std::string& pattern);

}  // namespace StringRegex
