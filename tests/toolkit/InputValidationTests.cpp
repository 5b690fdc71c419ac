/*
 * Checks the input rules with tables: each row pairs a text with the verdict expected of a rule,
 * so new behaviour is pinned by adding a row. The rules for whole texts run through one shared
 * helper. The rules for edits while typing also need the current text and the range being
 * replaced, so they have a table of their own. The regular expression look-ups are checked one by
 * one at the end. No state passes from one test to the next.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "QXInputValidation.h"

namespace {

struct WholeCase {
    std::string text;
    bool accepted;
};

// Takes a std::function so that both plain static functions and lambdas fit. EXPECT_EQ lets the
// remaining rows run after a failure, and the message carries the rule and the text because the
// reported line is the same for every row.
void expectAll(const char* rule, const std::function<bool(const std::string&)>& check,
               const std::vector<WholeCase>& cases) {
    for (const auto& c : cases)
        EXPECT_EQ(check(c.text), c.accepted) << rule << "(\"" << c.text << "\")";
}

// Arabic-Indic digits zero to three: digits to the platform, not to these rules.
const std::string kArabicIndic = "\u0660\u0661\u0662\u0663";

}  // namespace

TEST(InputValidationTest, NumbersAndPins) {
    // A number here is one or more ASCII digits and nothing else: leading zeros pass, while a
    // sign, a space or a full-width digit is refused.
    expectAll("isNumber", QXInputValidation::isNumber,
              {{"", false},
               {"0", true},
               {"0123456789", true},
               {"12a", false},
               {" 12", false},
               {"-1", false},
               {kArabicIndic, false},
               {"１２", false}});
    // Exactly four ASCII digits. The Arabic-Indic row has four characters, so it would pass a
    // check that counts characters and accepts Unicode digits.
    expectAll("validatePIN", QXInputValidation::validatePIN,
              {{"1234", true},
               {"0000", true},
               {"123", false},
               {"12345", false},
               {"12a4", false},
               {"", false},
               {kArabicIndic, false},
               {"12 4", false}});
}

TEST(InputValidationTest, CardCodeAccountAndCardNumber) {
    expectAll("validateCVC", QXInputValidation::validateCVC,
              {{"123", true}, {"12", false}, {"1234", false}, {"1a3", false}});
    // Separators are not stripped: "1234.56.78901" holds the right eleven digits but fails because
    // of its two dots.
    expectAll("validateBankAccount", QXInputValidation::validateBankAccount,
              {{"12345678901", true},
               {"1234567890", false},
               {"123456789012", false},
               {"1234.56.78901", false},
               {"1234567890x", false}});
    expectAll("validateCardNumber", QXInputValidation::validateCardNumber,
              {{"4111111111111111", true},
               {"411111111111111", false},
               {"41111111111111111", false},
               {"4111 1111 1111 11", false}});
}

TEST(InputValidationTest, ExpiryDates) {
    // The two halves are held to different rules. "1a99" and " 199" pass although their month half
    // is not two digits, while "12a9" and "12/9" fail on the year half. Months 00 and 13 are both
    // refused.
    expectAll("validateCCExpiryDate", QXInputValidation::validateCCExpiryDate,
              {{"1299", true},
               {"0125", true},
               {"1399", false},
               {"0099", false},
               {"12/9", false},
               {"1a99", true},
               {"a199", false},
               {"129", false},
               {"12999", false},
               {"12a9", false},
               {"-199", false},
               {" 199", true}});
}

TEST(InputValidationTest, MobileNumbers) {
    // The lambda is needed because a default argument is lost when a function is passed as a
    // value. After "00", nine digits pass and eight fail; after "+", 17 pass and 18 fail. Without
    // a prefix the number has exactly eight digits. The row ending in a line break catches a
    // pattern whose end anchor also matches before a final newline.
    expectAll("validatePhoneNumber international",
              [](const std::string& t) { return QXInputValidation::validatePhoneNumber(t); },
              {{"+4791234567", true},
               {"004791234567", true},
               {"00123456789", true},
               {"0012345678", false},
               {"91234567", true},
               {"912345678", false},
               {"+" + std::string(17, '1'), true},
               {"+" + std::string(18, '1'), false},
               {"+12345678", false},
               {"+47 91234567", false},
               {"91234567\n", false},
               {"", false}});
    expectAll("validatePhoneNumber national",
              [](const std::string& t) { return QXInputValidation::validatePhoneNumber(t, false); },
              {{"91234567", true},
               {"+4791234567", false},
               {"004791234567", false},
               {"9123456", false},
               {"912345678", false}});
}

TEST(InputValidationTest, EmailAddresses) {
    // In a character class, an unescaped hyphen between "." and "_" makes an ASCII range that
    // takes in "/", ":" and "[", which is what those three rows guard against. The last label must
    // be letters, so "n0" fails.
    expectAll("validateEmailAddress", QXInputValidation::validateEmailAddress,
              {{"ola.nordmann@example.no", true},
               {"o_l-a+tag%x@mail-1.example.com", true},
               {"ola@example", false},
               {"@example.no", false},
               {"ola@.no", false},
               {"ola nordmann@example.no", false},
               {"Ola@Example.NO", true},
               // Characters between "." and "_" that are neither letters nor digits are not
               // part of a domain.
               {"ola@exa:mple.no", false},
               {"ola@exa[mple.no", false},
               {"ola@exa/mple.no", false},
               {"ola@example.n0", false}});
}

TEST(InputValidationTest, ActivationCodes) {
    // Eight hexadecimal digits in either case. "0123abCG" has the right length, so only its last
    // letter can make it fail.
    expectAll("validateActivationCode", QXInputValidation::validateActivationCode,
              {{"0123abCD", true}, {"0123abC", false}, {"0123abCDe", false}, {"0123abCG", false}});
    expectAll("validateShortActivationCode", QXInputValidation::validateShortActivationCode,
              {{"aF09", true}, {"Ab1", false}, {"Ab12c", false}, {"gh12", false}, {"", false}});
}

TEST(InputValidationTest, AsYouTypeEdits) {
    using Check = bool (*)(const std::string&, const std::string&, ui::TextRange);
    // One edit: `replacement` takes the place of `range` in `current`. The length that counts is
    // that of the result: "99" over one digit of "1234" gives 4 - 1 + 2 = 5, too long for a PIN.
    struct Edit {
        const char* rule;
        Check check;
        std::string replacement;
        std::string current;
        // Location, then length; a length of 0 is a plain insertion point.
        ui::TextRange range;
        bool allowed;
    };
    const Check pin = QXInputValidation::validatePINInput;
    const Check cvc = QXInputValidation::validateCVCInput;
    const Check unblock = QXInputValidation::validateUnblockCode;
    // The results may hold up to 4, 3 and 9 digits for the three rules. Shorter results must pass,
    // unlike in the whole-text rules, or nobody could type the first digit.
    const std::vector<Edit> edits = {
        // Insert, at the end and in the middle.
        {"pin", pin, "5", "123", {3, 0}, true},
        {"pin", pin, "5", "1234", {4, 0}, false},
        {"pin", pin, "9", "12", {1, 0}, true},
        {"pin", pin, "a", "12", {2, 0}, false},
        {"pin", pin, kArabicIndic.substr(0, 2), "12", {2, 0}, false},
        // Replace a selected digit in a full field.
        {"pin", pin, "9", "1234", {1, 1}, true},
        {"pin", pin, "99", "1234", {1, 1}, false},
        // Delete: always allowed by the character test, also on an empty field.
        {"pin", pin, "", "", {0, 0}, true},
        {"pin", pin, "", "1234", {3, 1}, true},
        // A paste that would overflow is refused whole.
        {"pin", pin, "12345", "", {0, 0}, false},
        {"pin", pin, "345", "12", {2, 0}, false},
        {"pin", pin, "34", "12", {2, 0}, true},
        {"pin", pin, "3 4", "1", {1, 0}, false},
        {"cvc", cvc, "3", "12", {2, 0}, true},
        {"cvc", cvc, "4", "123", {3, 0}, false},
        {"cvc", cvc, "", "123", {0, 3}, true},
        {"cvc", cvc, "1234", "", {0, 0}, false},
        {"unblock", unblock, "9", "12345678", {8, 0}, true},
        {"unblock", unblock, "0", "123456789", {9, 0}, false},
        {"unblock", unblock, "123456789", "", {0, 0}, true},
        {"unblock", unblock, "1234567890", "", {0, 0}, false},
        {"unblock", unblock, "-", "", {0, 0}, false},
    };
    for (const auto& e : edits) {
        EXPECT_EQ(e.check(e.replacement, e.current, e.range), e.allowed)
            << e.rule << " '" << e.replacement << "' into '" << e.current << "' at "
            << e.range.location << "," << e.range.length;
    }
}

TEST(InputValidationTest, RegexLookUps) {
    EXPECT_EQ(StringRegex::firstStringWithPattern("Ordre 12 og 34", "([0-9]+)"), "12");
    EXPECT_EQ(StringRegex::firstStringWithPattern("Kode ABC", "abc"), "ABC");
    // No match and an invalid pattern both give nullopt, so a caller cannot tell them apart.
    EXPECT_EQ(StringRegex::firstStringWithPattern("ingen", "[0-9]"), std::nullopt);
    EXPECT_EQ(StringRegex::firstStringWithPattern("abc", "("), std::nullopt);
    // The pattern matches "b", but its group takes no part in the match, so there is no string to
    // return.
    EXPECT_EQ(StringRegex::firstStringWithPattern("b", "(a)?b"), std::nullopt);
    // The match has to cover the whole text, ignoring case; one extra character in front or behind
    // is enough to fail.
    EXPECT_TRUE(StringRegex::matchesPattern("ABC123", "[a-z]+[0-9]+"));
    EXPECT_FALSE(StringRegex::matchesPattern("xABC", "abc"));
    EXPECT_FALSE(StringRegex::matchesPattern("abcx", "abc"));
    // The first match decides, even where a longer one would cover the text.
    EXPECT_FALSE(StringRegex::matchesPattern("ab", "a|ab"));
    EXPECT_FALSE(StringRegex::matchesPattern("abc", "["));
}
