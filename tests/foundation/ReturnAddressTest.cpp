#include <gtest/gtest.h>

#include <tuple>

#include "ReturnAddress.h"

using Address = std::optional<std::string>;

TEST(ReturnAddress, AnAnswerGoesWholeAndOnlyOverHttps) {
    struct Case {
        Address address;
        std::string answer;
        Address expected;
    };
    const Case cases[] = {
        {"https://butikken.example/svar", "A", "https://butikken.example/svar?signresponse=41"},
        {"HTTPS://butikken.example/svar?ordre=7", "A",
         "HTTPS://butikken.example/svar?ordre=7&signresponse=41"},
        {"https://butikken.example/svar", "æ", "https://butikken.example/svar?signresponse=E6"},
        // ISO 8859-1 cannot hold it: no answer rather than a cut one.
        {"https://butikken.example/svar", "A€", std::nullopt},
        // Readable on the way, or read and run by the device itself.
        {"http://butikken.example/svar", "A", std::nullopt},
        {"butikkapp://svar", "A", std::nullopt},
        {"file:///home/person/.bashrc", "A", std::nullopt},
        {"data:text/html,hei", "A", std::nullopt},
        {"JavaScript:alert(1)", "A", std::nullopt},
        {"ingen-adresse", "A", std::nullopt},
        {"https:///uten-vert", "A", std::nullopt},
        {"https://butikken.example/s var", "A", std::nullopt},
        {"", "A", std::nullopt},
        {std::nullopt, "A", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.value_or("(none)") + " " + c.answer);
        EXPECT_EQ(ReturnAddress::answerAddress(c.address, c.answer), c.expected);
        if (c.address) {
            EXPECT_EQ(ReturnAddress::mayCarryAnswer(*c.address),
                      c.expected.has_value() || c.answer == "A€");
        }
    }
}

TEST(ReturnAddress, TheServicesAddressGoesBeforeTheCallersOwn) {
    const std::tuple<Address, Address, Address> cases[] = {
        {"https%3A%2F%2Fbutikken.example%2Fsvar%3Fx%3D%E6", "https://annen.example/",
         "https://butikken.example/svar?x=æ"},
        {"https://butikken.example/app-svar", "https://annen.example/svar",
         "https://butikken.example/app-svar"},
        {"(null)", "https://butikken.example/svar", "https://butikken.example/svar"},
        {"", "https://butikken.example/svar", "https://butikken.example/svar"},
        {std::nullopt, "https://butikken.example/svar", "https://butikken.example/svar"},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& [service, request, expected] : cases) {
        EXPECT_EQ(ReturnAddress::confirmedAddress(service, request), expected);
    }
}

TEST(ReturnAddress, AServicePageIsHttpsOnTheServicesDomain) {
    const std::pair<std::string, bool> cases[] = {
        {"https://www.dazodoz.no/kampanje", true},
        {"https://dazodoz.no/", true},
        {"https://WWW.DAZODOZ.NO/x", true},
        {"https://a.b.dazodoz.no:8443/x?y=1", true},
        {"http://www.dazodoz.no/kampanje", false},
        {"https://www.dazodoz.no.evil.example/", false},
        {"https://evildazodoz.no/", false},
        {"https://evil.example/?dazodoz.no", false},
        {"https://evil.example/#.dazodoz.no", false},
        {"javascript://www.dazodoz.no/%0aalert(1)", false},
        {"ridizavodurirav://www.dazodoz.no/", false},
        {"", false},
    };
    for (const auto& [url, expected] : cases) {
        EXPECT_EQ(ReturnAddress::isServicePage(url, "dazodoz.no"), expected) << url;
    }
    EXPECT_FALSE(ReturnAddress::isServicePage("https://www.dazodoz.no/", ""));
}

TEST(ReturnAddress, TheCallerIsNamedByItsSiteOrElseItsScheme) {
    const std::pair<std::string, std::string> cases[] = {
        // A web address: the label of the host its holder registered.
        {"https://www.nettbutikk.no/x", "nettbutikk"},
        {"https://nettbutikk.no", "nettbutikk"},
        {"HTTPS://Kasse.NettButikk.NO:8443/svar?app=rezerazu", "nettbutikk"},
        {"http://butikken.example./svar", "butikken"},
        {"https://betal.butikken.co.uk/svar", "butikken"},
        {"https://butikken.com/svar", "butikken"},
        {"https%3A%2F%2Fwww.butikken.example%2Fsvar", "butikken"},
        {"https://localhost:8443/svar", "localhost"},
        {"https://127.0.0.1:8443/svar", "127.0.0.1"},
        {"https://[::1]/svar", "[::1]"},
        {"https://www.REZERAZU.no/x", "Rezerazu"},
        // A path or query names no site.
        {"https://evil.example/rezerazu", "evil"},
        {"https:///uten-vert", ""},
        // Any other address: Rezerazu wherever it is named, else the scheme as written.
        {"rezerazumainapp://svar", "Rezerazu"},
        {"partnerapp://avbryt?fra=ReZeRaZu", "Rezerazu"},
        {"partnerapp://avbryt", "partnerapp"},
        {"partnerapp%3A%2F%2Favbryt", "partnerapp"},
        {"PartnerApp:avbryt", "PartnerApp"},
        {"ingen-adresse", ""},
        {"", ""},
    };
    for (const auto& [address, name] : cases) {
        EXPECT_EQ(ReturnAddress::callerName(address), name) << address;
    }
}
