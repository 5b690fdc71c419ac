#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Modulo10.h"
#include "QXMobileNumber.h"
#include "QXPersonNummer.h"
#include "QXPinCode.h"
#include "QXSecurityAnswer.h"

namespace {

struct Case {
    std::optional<std::string> input;
    bool valid;
};

TEST(QXPinCodeTest, ValidityTable) {
    const Case cases[] = {
        {"1234", true}, {"0000", true},        {"1111", true},      {"1234", true},
        {"123", false}, {"12345", false},      {"12a4", false},     {"12 4", false},
        {"", false},    {std::nullopt, false}, {"１２３４", false},  // full-width digits are not
                                                                     // 0-9
    };
    for (const auto& c : cases) {
        QXPinCode pin(c.input);
        EXPECT_EQ(pin.isValid(), c.valid) << c.input.value_or("<none>");
    }
}

TEST(QXPinCodeTest, DescriptionNeverShowsThePin) {
    QXPinCode pin("4821");
    EXPECT_EQ(pin.description().find("4821"), std::string::npos);
    EXPECT_NE(pin.description().find('4'), std::string::npos);  // its length
    EXPECT_EQ(pin.getValue(), "4821");
}

TEST(QXPinCodeTest, EqualityAndCString) {
    EXPECT_TRUE(QXPinCode("1234").isEqual(QXPinCode::initWithChar("1234")));
    EXPECT_FALSE(QXPinCode("1234") == QXPinCode("1235"));
    EXPECT_FALSE(QXPinCode::initWithChar(nullptr).isValid());
}

TEST(QXMobileNumberTest, ValidityTableWithPrefix) {
    struct MobileCase {
        std::optional<std::string> input;
        bool valid;
        std::optional<std::string> prefix;
    };
    const MobileCase cases[] = {
        {"41234567", true, std::nullopt},
        {"91234567", true, std::nullopt},
        {"  91234567\n", true, std::nullopt},  // only the ends are trimmed
        {"912345678", false, std::nullopt},
        {"9123 4567", false, std::nullopt},  // a blank inside is a ninth character
        {"9123456a", false, std::nullopt},
        {"9123456ø", false, std::nullopt},  // any script's letters count
        {"+4791234567", true, "+47"},
        {"004791234567", true, "0047"},
        {"+47912345678", false, "+47"},
        {"+4722334455", true, "+47"},  // a landline after the prefix passes
        {"22334455", true, std::nullopt},
        {"+46701234567", true, std::nullopt},
        {"+46 70-123 45 67", true, std::nullopt},
        {"+4670123456789012345", true, std::nullopt},  // exactly 20 characters
        {"0046701234567", true, std::nullopt},
        {"+4670123456x", false, std::nullopt},
        {"1234567", false, std::nullopt},                // below 8 characters
        {"+46701234567890123456", false, std::nullopt},  // above 20 characters
        {"", false, std::nullopt},
        {"   ", false, std::nullopt},
        {std::nullopt, false, std::nullopt},
    };
    for (const auto& c : cases) {
        QXMobileNumber number(c.input ? std::optional<std::string_view>(*c.input) : std::nullopt);
        EXPECT_EQ(number.isValid(), c.valid) << c.input.value_or("<none>");
        EXPECT_EQ(number.isdPrefix, c.prefix) << c.input.value_or("<none>");
    }
}

TEST(QXMobileNumberTest, NorwegianRulesWithoutPrefix) {
    EXPECT_TRUE(QXMobileNumber::isValidNoMobile("91234567"));
    EXPECT_FALSE(QXMobileNumber::isValidNoMobile("9123456"));
    EXPECT_TRUE(QXMobileNumber::isValidNoMobile("2233"));
    EXPECT_TRUE(QXMobileNumber::isValidNoMobile(""));
    EXPECT_TRUE(QXMobileNumber::isValidNoIsd("+4791234567"));
    EXPECT_FALSE(QXMobileNumber::isValidNoIsd("00479123456"));
    EXPECT_TRUE(QXMobileNumber::isValidNoIsd("whatever"));
}

TEST(QXMobileNumberTest, DescriptionShowsPrefixAndNumber) {
    QXMobileNumber number(std::string_view("+4791234567"));
    EXPECT_EQ(number.description(), " +4791234567");
    ASSERT_TRUE(number.isValid());
    EXPECT_EQ(number.description(), "+47 +4791234567");
}

TEST(QXPersonNummerTest, ValidityTable) {
    const Case cases[] = {
        {"01019012480", true},
        {"01019012561", true},
        {"41019012393", true},  // day plus 40
        {"29020050088", true},  // 29 February 2000
        {"01015560041", true},  // individual 600, year 1855
        {"31129912319", true},
        {"29020012380", false},  // 29 February 1900 with right control digits
        {"01019012481", false},  // second control digit wrong
        {"01019012470", false},  // first control digit wrong
        {"01019012300", false},  // first control value would be 10
        {"01019012310", false},
        {"00019012480", false},  // day 0
        {"01139012480", false},  // month 13
        {"0101901248", false},   // 10 digits
        {"010190124800", false},
        {"0101901248a", false},  // non-digit
        {"01019O12480", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const auto& c : cases) {
        QXPersonNummer number(c.input);
        EXPECT_EQ(number.isValid(), c.valid) << c.input.value_or("<none>");
    }
}

TEST(QXPersonNummerTest, ShortOrNonDigitArraysAreRejectedNotRead) {
    EXPECT_FALSE(QXPersonNummer::isValidBirthdate({0, 1, 0, 1}));
    EXPECT_FALSE(QXPersonNummer::isValidModulus({0, 1, 0, 1, 9, 0, 1, 2, 4, 8}));
    EXPECT_FALSE(QXPersonNummer::isValidBirthdate({0, 1, 0, 1, 9, 0, 1, 2, 49}));
    EXPECT_EQ(QXPersonNummer::weightedSum({1, 2}, 3, {1}), std::nullopt);
}

TEST(QXPersonNummerTest, WeightedSumRestartsWeightsFromTheirEnd) {
    // d1..d10 of 01019012480 with 7,6,5,4,3,2 walk as 5,4,3,2,7,6,5,4,3,2.
    const std::vector<int> digits = {0, 1, 0, 1, 9, 0, 1, 2, 4, 8};
    EXPECT_EQ(QXPersonNummer::weightedSum(digits, 10, {7, 6, 5, 4, 3, 2}),
              0 * 5 + 1 * 4 + 0 * 3 + 1 * 2 + 9 * 7 + 0 * 6 + 1 * 5 + 2 * 4 + 4 * 3 + 8 * 2);
}

TEST(QXPersonNummerTest, MaskedIdKeepsDateAndControlDigits) {
    QXPersonNummer valid(std::string("01019012480"));
    EXPECT_EQ(valid.maskedId(), "0101xxxxx80");
    QXPersonNummer invalid(std::string("01019012481"));
    EXPECT_EQ(invalid.maskedId(), std::nullopt);
}

// Descriptions reach logs: only the last two characters of the number show.
TEST(QXPersonNummerTest, DescriptionMasksAllButTheLastDigits) {
    EXPECT_EQ(QXPersonNummer(std::string("01019012480")).description(), "xxxxxxxxx80");
    EXPECT_EQ(QXPersonNummer(std::string("0101901")).description(), "xxxxx01");
    EXPECT_EQ(QXPersonNummer(std::string("0101")).description(), "xxxx");
    EXPECT_EQ(QXPersonNummer(std::nullopt).description(), "");
}

TEST(Modulo10Test, ControlDigits) {
    struct ControlCase {
        std::string source;
        std::optional<int> control;
    };
    const ControlCase cases[] = {
        {"7992739871", 3},
        {"12345", 5},
        {"5", 9},
        {"0", 0},
        {"123456789", 7},
        {"", std::nullopt},
        {"12a45", std::nullopt},
        {"-5", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto control = Modulo10(c.source).calculateControlChar();
        EXPECT_EQ(control ? std::optional<int>(*control) : std::nullopt, c.control) << c.source;
    }
    EXPECT_EQ(Modulo10::appendControlDigit("12345"), "123455");
    EXPECT_EQ(Modulo10::appendControlDigit(""), std::nullopt);
    EXPECT_EQ(Modulo10::initWithNumber(12345).calculateControlChar(), 5);
    EXPECT_EQ(Modulo10::initWithNumber(-12345).calculateControlChar(), std::nullopt);
}

TEST(Modulo10Test, ValidateString) {
    EXPECT_TRUE(Modulo10::validateString("79927398713"));
    EXPECT_FALSE(Modulo10::validateString("79927398712"));
    EXPECT_FALSE(Modulo10::validateString("7992739871x"));
    EXPECT_FALSE(Modulo10::validateString("3"));  // no source left
    EXPECT_FALSE(Modulo10::validateString(""));
}

TEST(QXSecurityAnswerTest, BlankAnswerIsInvalidAndTrimmedToEmpty) {
    QXSecurityAnswer blank(std::string(" \n\t  \r\n"));
    EXPECT_FALSE(blank.isValid());
    EXPECT_EQ(blank.answer, "");

    QXSecurityAnswer answer(std::string("  Oslo \n"));
    EXPECT_TRUE(answer.isValid());
    EXPECT_EQ(answer.getValue(), "Oslo");
    EXPECT_EQ(answer.description().find("Oslo"), std::string::npos);

    EXPECT_FALSE(QXSecurityAnswer(std::nullopt).isValid());
    EXPECT_EQ(QXSecurityAnswer::initWithChar("Bl\xe5"
                                             "b\xe6r")
                  .getValue(),
              "Blåbær");
}

}  // namespace
