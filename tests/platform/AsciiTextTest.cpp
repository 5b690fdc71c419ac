#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "AsciiText.h"

// The one reading of a number at the start of a text that versions, launch links and
// service answers share: blanks, a sign, digits, and the type's bound past it.
TEST(AsciiText, LeadingIntegerReadsAsThePlatformDoes) {
    constexpr auto max64 = std::numeric_limits<std::int64_t>::max();
    constexpr auto min64 = std::numeric_limits<std::int64_t>::min();
    const std::pair<std::string, std::int64_t> cases[] = {
        {"42", 42},
        {"  \t+7abc", 7},
        {"-12.5", -12},
        {"", 0},
        {"abc", 0},
        {"+", 0},
        {"+-5", 0},
        {"\n5", 0},
        {"9223372036854775807", max64},
        {"9223372036854775808", max64},
        {"123456789012345678901234", max64},
        {"-9223372036854775808", min64},
        {"-9223372036854775809", min64},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(AsciiText::leadingInteger<std::int64_t>(text), expected) << text;
    }
    EXPECT_EQ(AsciiText::leadingInteger<std::int32_t>("2147483647"), 2147483647);
    EXPECT_EQ(AsciiText::leadingInteger<std::int32_t>("2147483648"), 2147483647);
    EXPECT_EQ(AsciiText::leadingInteger<std::int32_t>("-2147483648"),
              std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(AsciiText::leadingInteger<std::int32_t>("-99999999999"),
              std::numeric_limits<std::int32_t>::min());
}
