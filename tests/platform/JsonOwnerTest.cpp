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
