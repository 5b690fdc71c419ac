#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A value the user types in, with the rule that says whether it may be used.
class QXDomainObject {
  public:
    virtual ~QXDomainObject() = default;

    // Whether the value passes its rule. The base has no rule and answers false. Some
    // subclasses record what the check found (a number's country prefix, a trimmed
    // answer), so checking is not const.
    virtual bool isValid() { return false; }

    // Each character's code minus the code of "0": a non-digit gives a number outside
    // 0-9. Counts characters, not bytes; text that is not UTF-8 gives no list.
    static std::optional<std::vector<int>> stringToDigitArray(std::string_view text);

    // True when the text is not empty and holds only the digits 0-9.
    static bool isNumeric(std::string_view text);

    // The text without white space and line ends at either end.
    static std::string trimmed(std::string_view text);

    // The text's characters as code points; no result for text that is not UTF-8.
    static std::optional<std::u32string> codePoints(std::string_view text);

    // Whether a character is a letter of any script, not only A-Z.
    static bool isLetter(char32_t character);

  protected:
    QXDomainObject() = default;
    QXDomainObject(const QXDomainObject&) = default;
    QXDomainObject& operator=(const QXDomainObject&) = default;
};
