#include <gtest/gtest.h>

#include "Punycode.h"

TEST(Punycode, ReadsAndWritesTheSamplesOfItsStandard) {
    const std::pair<std::u32string, std::string> cases[] = {
        {U"blåbær", "blbr-roah"},
        {U"bücher", "bcher-kva"},
        {U"ü", "tda"},
        {U"他们为什么不说中文", "ihqwcrb4cv8a8dqg056pqjye"},
        {U"3年B組金八先生", "3B-ww4c5e180e575a65lsy2b"},
        {U"Pročprostěnemluvíčesky", "Proprostnemluvesky-uyb24dma41a"},
        {U"abc", "abc-"},
        {U"", ""},
    };
    for (const auto& [label, encoded] : cases) {
        SCOPED_TRACE(encoded);
        EXPECT_EQ(Punycode::decode(encoded), label);
        // Digits are written in lower case; the basic characters as they stand.
        std::string lower = encoded;
        const auto delimiter = lower.rfind('-');
        for (std::size_t i = delimiter == std::string::npos ? 0 : delimiter; i < lower.size(); ++i)
            lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[i])));
        EXPECT_EQ(Punycode::encode(label), lower);
    }
    EXPECT_EQ(Punycode::decode("BCHER-KVA"), U"BüCHER");
}

TEST(Punycode, RefusesWhatIsNoPunycode) {
    // A delimiter with nothing before it, a character that is no digit, a number cut off,
    // a basic part that is not ASCII, a number past 32 bits.
    for (const std::string text :
         {"-abc", "abc-!", "bcher-kv", "no", "9", "b\xC3\xBC-kva", "99999999999"}) {
        EXPECT_EQ(Punycode::decode(text), std::nullopt) << text;
    }
}
