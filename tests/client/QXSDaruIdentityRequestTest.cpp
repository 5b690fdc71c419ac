#include <gtest/gtest.h>

#include "QXSDaruIdentityRequest.h"

TEST(QXSDaruIdentityRequestTextTest, EntitiesAreDecodedInOnePass) {
    const std::pair<std::string, std::string> cases[] = {
        {"&amp;lt;", "&lt;"},
        {"&#65;", "A"},
        {"&#x41;", "&#x41;"},
        {"AT&T", "AT"},
        {"AT&T og &amp;", "AT&"},
        {"&quot;&apos;&lt;&gt;&nbsp;&amp;", "\"'<> &"},
        {"Pr&#248;v igjen", "Prøv igjen"},
        {"&#128512;", "😀"},
        {"&unknown; &;", "&unknown; &;"},
        {"a & b; c", "a & b; c"},
        {"&#;&#12a;&#0;&#55296;", "&#;&#12a;&#0;&#55296;"},
        {"&#99999999999999999999;", "&#99999999999999999999;"},
        {"ends with &", "ends with "},
        {"x&y&amp;z", "x&z"},
        {"", ""},
        {"no entities", "no entities"},
    };
    for (const auto& [text, decoded] : cases) {
        EXPECT_EQ(QXSDaruIdentityRequest::decodeXMLEntities(text), decoded) << text;
    }
}

TEST(QXSDaruIdentityRequestTextTest, BreaksBecomeLineBreaksAndOtherTagsGo) {
    const std::pair<std::string, std::string> cases[] = {
        {"<b>Feil</b><br>igjen", "Feil\nigjen"},
        {"en<br/>to<br>tre", "en\nto\ntre"},
        {"<p class=\"x\">Tekst</p>", "Tekst"},
        {"a <> b", "a <> b"},
        {"a < b", "a < b"},
        {"<<b>>x", ">x"},
        {"1 < 2 > 0", "1  0"},
        {"<BR>x", "x"},
        {"", ""},
    };
    for (const auto& [text, replaced] : cases) {
        EXPECT_EQ(QXSDaruIdentityRequest::replaceHTMLTags(text), replaced) << text;
    }
}

TEST(QXSDaruIdentityRequestTextTest, QueryJoining) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://id.x.no/daru/service", "https://id.x.no/daru/service?format=json"},
        {"https://id.x.no/daru/service?", "https://id.x.no/daru/service?format=json"},
        {"https://id.x.no/daru/service?rid=1", "https://id.x.no/daru/service?rid=1&format=json"},
        {"https://id.x.no/s?rid=1#top", "https://id.x.no/s?rid=1&format=json#top"},
        {"https://id.x.no/s#top", "https://id.x.no/s?format=json#top"},
    };
    for (const auto& [url, joined] : cases) {
        EXPECT_EQ(QXSDaruIdentityRequest::addressWithParameters(url, "format=json"), joined) << url;
    }
    EXPECT_FALSE(QXSDaruIdentityRequest::addressWithParameters(std::nullopt, "format=json"));
}
