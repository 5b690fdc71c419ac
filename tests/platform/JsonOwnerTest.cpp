#include <gtest/gtest.h>

#include <string>

#include "JsonOwner.h"

using namespace std::string_literals;

TEST(JsonOwnerTest, OnlyAWholeJsonValueIsRead) {
    struct Case {
        std::string text;
        bool read;
    };
    const Case cases[] = {
        {R"({"cc2request":"AQID"})", true},
        {" \t\r\n{\"a\": [1, -2.5e3, true, null]}\n\n", true},
        {R"("text")", true},
        {"17", true},
        {"\xEF\xBB\xBF{}", true},
        // Escapes that decode to something other than NUL stay.
        {R"({"a\u0001b":"\u00e5x"})", true},
        {R"({"a":"\u0041\u00C5\\u0000"})", true},
        // Anything after the value.
        {R"({"cc2request":"AQID"} and then anything)", false},
        {R"({"a":1}{"b":2})", false},
        {R"({"a":1},)", false},
        {"{}\0"s, false},
        {"{}\0{\"b\":1}"s, false},
        {"1 2", false},
        // A NUL in a key or string would cut it short.
        {R"({"a\u0000b":"c"})", false},
        {R"({"a":"b\u0000c"})", false},
        {R"(["\u0000"])", false},
        {"{\"a\":\"b\0c\"}"s, false},
        // Control characters are no white space, and no text in a string.
        {"{\"a\":\x01\"b\"}", false},
        {"\x0b{}", false},
        {"{}\x0c", false},
        {"{\"a\":\"b\tc\"}", false},
        {"{\"a\":\"b\nc\"}", false},
        {"", false},
        {"   ", false},
        {"{", false},
        // An escape that is no escape must not be read as NUL or cut the key.
        {R"({"cc2request\uZZZZignored":"AQID"})", false},
        {R"({"a":"\u12"})", false},
        // A bad digit after good ones: cJSON would read the string as "x".
        {R"({"a":"x\u00G1y"})", false},
        {R"({"a":"x\u004Gy"})", false},
        {R"({"a":"\x41"})", false},
        {R"({"a":"\'"})", false},
        // Surrogates only in pairs.
        {R"(["\ud83d\ude00"])", true},
        {R"(["\ud83d"])", false},
        {R"(["\ude00"])", false},
        {R"(["\ud83dx"])", false},
        // Numbers as JSON writes them, and no other.
        {"[0, -0, 10, 1.5, -0.25e+3, 2E-2, 1e5]", true},
        {"01", false},
        {"[-01]", false},
        {"1.", false},
        {"[1.e3]", false},
        {"-.5", false},
        {"[.5]", false},
        {"+1", false},
        {"[1e]", false},
        {"[1e+]", false},
        {"[-]", false},
        {"0x10", false},
        {"[Infinity]", false},
        {"[NaN]", false},
        // A number beyond a double would read as infinity.
        {"[1e308, -1.7976931348623157e308, 1e-400]", true},
        {"1e400", false},
        {R"({"amount":-1e400})", false},
        {"[1" + std::string(400, '0') + "]", false},
        // A name given twice: one reader takes the first value, another the last.
        {R"({"a":1,"A":2,"b":{"a":3},"c":[{"a":4}]})", true},
        {R"({"a":1,"a":2})", false},
        {R"({"a":1,"\u0061":2})", false},
        {R"({"a":{"b":1,"c":2,"b":3}})", false},
        {R"([{"x":[{"":1,"":1}]}])", false},
        // UTF-8 only: well-formed characters up to U+10FFFF stay.
        {"[\"\xC3\xA5\xE2\x82\xAC\xF0\x9F\x98\x80\"]", true},
        {"[\"\xE5\"]", false},
        {"[\"\xC3\"]", false},
        {"[\"\xC0\xAF\"]", false},
        {"[\"\xE0\x80\xAF\"]", false},
        {"[\"\xED\xA0\x80\"]", false},
        {"[\"\xF4\x90\x80\x80\"]", false},
        {"[\"\xFF\"]", false},
        {"{\"\xE5\":1}", false},
        // Words spelt out whole, and no commas left dangling.
        {"[tru]", false},
        {"[nul]", false},
        {"[true, false, null]", true},
        {"[1,]", false},
        {R"({"a":1,})", false},
        {"[,1]", false},
        {R"({"a" 1})", false},
        {R"({a:1})", false},
        {"['a']", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseJson(c.text) != nullptr, c.read);
    }
}

TEST(JsonOwnerTest, NumbersKeepTheirWrittenText) {
    const std::string text = R"({"big": 9007199254740993, "list": [1, {"x": -0.1e-7}],
                                 "name": "12 34", "last": 18446744073709551616})";
    const Json root = parseJson(text);
    ASSERT_TRUE(root);
    const auto numbers = jsonNumberTexts(root.get(), text);
    ASSERT_EQ(numbers.size(), 4u);
    EXPECT_EQ(numbers.at(cJSON_GetObjectItem(root.get(), "big")), "9007199254740993");
    const cJSON* list = cJSON_GetObjectItem(root.get(), "list");
    EXPECT_EQ(numbers.at(cJSON_GetArrayItem(list, 0)), "1");
    EXPECT_EQ(numbers.at(cJSON_GetObjectItem(cJSON_GetArrayItem(list, 1), "x")), "-0.1e-7");
    EXPECT_EQ(numbers.at(cJSON_GetObjectItem(root.get(), "last")), "18446744073709551616");
    // Another text's tree.
    EXPECT_TRUE(jsonNumberTexts(root.get(), "[1]").empty());
}

TEST(JsonOwnerTest, NestingIsBounded) {
    const auto nested = [](int depth) {
        return std::string(static_cast<std::size_t>(depth), '[') +
               std::string(static_cast<std::size_t>(depth), ']');
    };
    EXPECT_TRUE(parseJson(nested(900)));
    // Refused rather than walked to the end of the stack.
    EXPECT_FALSE(parseJson(nested(100000)));
}

// A reader that judges each number by its written text takes one beyond a double too; a
// name given twice it refuses as every reader does.
TEST(JsonOwnerTest, NumbersAsWrittenTakeOnesBeyondADouble) {
    const std::string text = R"({"touchId": 1e999, "n": [-1e400, 2]})";
    EXPECT_FALSE(parseJson(text));
    const Json root = parseJson(text, JsonNumbers::AsWritten);
    ASSERT_TRUE(root);
    const auto numbers = jsonNumberTexts(root.get(), text);
    EXPECT_EQ(numbers.at(cJSON_GetObjectItem(root.get(), "touchId")), "1e999");
    EXPECT_FALSE(parseJson(R"({"a":1e999,"a":2})", JsonNumbers::AsWritten));
}
