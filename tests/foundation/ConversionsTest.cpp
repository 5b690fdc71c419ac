#include <gtest/gtest.h>

#include "Base64.h"
#include "Hexify.h"
#include "TextEncoding.h"
#include "URLEncoding.h"

namespace {

TEST(Hexify, EncodesUpperCase) {
    EXPECT_EQ(stringByHexifyingData(Bytes{0x00, 0xAB, 0xFF}), "00ABFF");
    EXPECT_EQ(stringByHexifyingData(Bytes{}), "");
}

TEST(Hexify, DecodesStrictly) {
    struct Case {
        const char* text;
        std::optional<Bytes> bytes;
    };
    const Case cases[] = {
        {"00abFF", Bytes{0x00, 0xAB, 0xFF}},
        {"", Bytes{}},
        {"0g", std::nullopt},
        {"A", std::nullopt},
        {"ABC", std::nullopt},
        {" 0A", std::nullopt},
        {"0A\n", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dataByDeHexifying(c.text), c.bytes) << '"' << c.text << '"';
        EXPECT_EQ(deHexifyCString(c.text), c.bytes) << '"' << c.text << '"';
    }
    EXPECT_EQ(deHexifyCString(nullptr), std::nullopt);
}

TEST(Base64, EncodesWithPadding) {
    EXPECT_EQ(base64EncodedString(Bytes{}), "");
    EXPECT_EQ(base64EncodedString(Bytes{'f'}), "Zg==");
    EXPECT_EQ(base64EncodedString(Bytes{'f', 'o'}), "Zm8=");
    EXPECT_EQ(base64EncodedString(Bytes{'f', 'o', 'o'}), "Zm9v");
    EXPECT_EQ(base64EncodedString(Bytes{0xFB, 0xFF, 0xBF}), "+/+/");
}

TEST(Base64, DecodesCanonicalTextOnly) {
    struct Case {
        const char* text;
        std::optional<Bytes> bytes;
    };
    const Case cases[] = {
        {"Zm9v", Bytes{'f', 'o', 'o'}},
        {"Zm8=", Bytes{'f', 'o'}},
        {"Zg==", Bytes{'f'}},
        {"Zm9vYmFy", Bytes{'f', 'o', 'o', 'b', 'a', 'r'}},
        {"+/+/", Bytes{0xFB, 0xFF, 0xBF}},
        {"", Bytes{}},
        {"Zm9", std::nullopt},       // not a multiple of four
        {"Zm9v\n", std::nullopt},    // line break
        {"Zm 9", std::nullopt},      // blank
        {"Zm-v", std::nullopt},      // URL-safe alphabet
        {"Z===", std::nullopt},      // too much padding
        {"Zg=a", std::nullopt},      // padding inside
        {"Zg==Zg==", std::nullopt},  // padding before the end
        {"Zh==", std::nullopt},      // padding bits set
        {"====", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dataFromBase64EncodedString(c.text), c.bytes) << '"' << c.text << '"';
    }
}

TEST(Base64, HexStringHelpers) {
    EXPECT_EQ(initWithHexString("01 02 ab"), (Bytes{0x01, 0x02, 0xAB}));
    EXPECT_EQ(initWithHexString("   "), std::nullopt);
    EXPECT_EQ(initWithHexString("012"), std::nullopt);
    EXPECT_EQ(initWithHexString("0x12"), std::nullopt);
    EXPECT_EQ(toHexString(Bytes{0x01, 0x02}, true), "01 02");
    EXPECT_EQ(toHexString(Bytes{0x01, 0x02}, false), "0102");
    EXPECT_EQ(toHexString(Bytes{}, true), "");
    EXPECT_TRUE(isValidChar('f'));
    EXPECT_TRUE(isValidChar('F'));
    EXPECT_FALSE(isValidChar('g'));
}

TEST(URLEncoding, EscapesReservedCharactersAndBlanks) {
    EXPECT_EQ(urlEncodeUsingEncoding("a-b_c.d~e", StringEncoding::UTF8), "a-b_c.d~e");
    EXPECT_EQ(urlEncodeUsingEncoding("!*'\"();:@&=+$,/?%#[] ", StringEncoding::UTF8),
              "%21%2A%27%22%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D%20");
    EXPECT_EQ(urlEncodeUsingEncoding("<{|}>", StringEncoding::UTF8), "%3C%7B%7C%7D%3E");
    EXPECT_EQ(urlEncodeUsingEncoding("\u00f8", StringEncoding::UTF8), "%C3%B8");
    EXPECT_EQ(urlEncodeUsingEncoding("\u00f8", StringEncoding::ISOLatin1), "%F8");
    EXPECT_EQ(urlEncodeUsingEncoding("\u20ac", StringEncoding::ISOLatin1), std::nullopt);
    EXPECT_EQ(urlEncodeUsingEncoding("\xC3", StringEncoding::UTF8), std::nullopt);
}

TEST(TextEncoding, Latin1RoundTripAndRejections) {
    const std::string text = "Tilbakef\u00f8re \u00c5 \u00ff";
    const auto latin1 = latin1FromText(text);
    ASSERT_TRUE(latin1);
    EXPECT_EQ(latin1->size(), 15u);
    EXPECT_EQ(textFromLatin1(*latin1), text);
    EXPECT_EQ(latin1FromText("\u0100"), std::nullopt);
    EXPECT_EQ(latin1FromText("\xC3"), std::nullopt);
    EXPECT_EQ(latin1FromText("\xC3\x28"), std::nullopt);
    EXPECT_FALSE(isValidUtf8("\xC0\xAF"));         // overlong "/"
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));     // surrogate
    EXPECT_TRUE(isValidUtf8("\xF0\x9F\x98\x80"));  // emoji
}

}  // namespace
