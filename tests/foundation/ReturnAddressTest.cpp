#include <gtest/gtest.h>

#include <tuple>

#include "ReturnAddress.h"
#include "URLParser.h"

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
        {"https://..dazodoz.no/", false},
        {"https://.dazodoz.no/", false},
        {"https://www.dazodoz.no-/", false},
        {"https://evil.example%2F@www.dazodoz.no/", false},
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
        // The partner's own sites, and no one else's.
        {"https://www.REZERAZU.no/x", "Rezerazu"},
        {"https://rezerazu.no./x", "Rezerazu"},
        {"https%3A%2F%2Fspill.rezerazu.no%2Fsvar", "Rezerazu"},
        {"https://rezerazu.tk/", "rezerazu.tk"},
        {"https://shop.ReZeRaZu.com.br./", "shop.rezerazu.com.br"},
        {"https://rezerazu.no.evil.example/", "evil"},
        {"https://notrezerazu.no/", "notrezerazu"},
        {"https://www.dazodoz.no/", "dazodoz"},
        // A path, query or user part names no site.
        {"https://evil.example/rezerazu", "evil"},
        {"https://rezerazu.no@evil.example/", "evil"},
        // No site where the host could be read two ways, or there is none.
        {"https://rezerazu.no-/", ""},
        {"https://.rezerazu.no/", ""},
        {"https://evil.example%252F@rezerazu.no/", ""},
        {"https://0x7f.1/", ""},
        {"https:///uten-vert", ""},
        // Any other address: Rezerazu for the partner's own apps, else the scheme as written.
        {"rezerazumainapp://svar", "Rezerazu"},
        {"RezerazuSpillApp:svar", "Rezerazu"},
        {"rezerazumainapp%3A%2F%2Fsvar", "Rezerazu"},
        {"evilapp://callback?from=rezerazu", "evilapp"},
        {"Rezerazu://svar", "rezerazu"},
        {"partnerapp://avbryt?fra=ReZeRaZu", "partnerapp"},
        {"rezerazumainapp2://svar", "rezerazumainapp2"},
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

// The partner is whoever the deployment says it is.
TEST(ReturnAddress, ThePartnersNameFollowsTheDeployment) {
    URLParser::setRemoteStartReturnAddresses({{"partnerapp"}, {"dazodoz.no"}, {"partner.example"}});
    EXPECT_EQ(ReturnAddress::callerName("partnerapp://svar"), "Rezerazu");
    EXPECT_EQ(ReturnAddress::callerName("https://www.partner.example/svar"), "Rezerazu");
    EXPECT_EQ(ReturnAddress::callerName("rezerazumainapp://svar"), "rezerazumainapp");
    EXPECT_EQ(ReturnAddress::callerName("https://www.rezerazu.no/svar"), "www.rezerazu.no");
    URLParser::setRemoteStartReturnAddresses(RemoteStartReturnAddresses::defaults());
}

// The host is read once, from the address as it will be opened. An address whose host
// libcurl, Qt or a browser would read otherwise, or that reads otherwise once its escapes
// are decoded, has no host: it carries no answer, is no page of the service and names no
// caller.
TEST(ReturnAddress, AHostIsReadOnlyWhereEveryReaderReadsTheSame) {
    const std::pair<std::string, Address> cases[] = {
        {"https://butikken.example/svar", "butikken.example"},
        {"HTTPS://Kasse.Butikken.EXAMPLE:8443/svar", "kasse.butikken.example"},
        {"https://butikken.example./svar", "butikken.example."},
        {"https://person@butikken.example/svar", "butikken.example"},
        {"https://b_2.butikken-x.example/", "b_2.butikken-x.example"},
        {"https://xn--blbr-roah.example/", "xn--blbr-roah.example"},
        {"https://butikk.xn--bcher-kva.example/", "butikk.xn--bcher-kva.example"},
        {"https://ab--c.example/", "ab--c.example"},
        {"https://1.2.3.example/", "1.2.3.example"},
        {"https://butikken.1a/", "butikken.1a"},
        {"http://butikken.example/", "butikken.example"},
        {"https://127.0.0.1:8443/", "127.0.0.1"},
        {"https://0.0.0.0/", "0.0.0.0"},
        {"https://[::1]/", "[::1]"},
        {"https://[2001:db8::a]/", "[2001:db8::a]"},
        {"https://[::FFFF:1.2.3.4]/", "[::ffff:1.2.3.4]"},
        // Escapes before the path: decoding them moves or changes the host.
        {"https://evil.example%2F@rezerazu.no/", std::nullopt},
        {"https://evil.example%3F@rezerazu.no/", std::nullopt},
        {"https://evil%2Eexample/", std::nullopt},
        {"https://%65vil.example/", std::nullopt},
        {"https://[fe80::1%25eth0]/", std::nullopt},
        // Escapes after it move nothing.
        {"https://butikken.example/%2F%2Fevil.example%40x?r=%2F#%2F", "butikken.example"},
        // Numbers that readers turn into an IPv4 address, or refuse, each in its own way.
        {"https://0x7f.1/", std::nullopt},
        {"https://2130706433/", std::nullopt},
        {"https://0177.0.0.1/", std::nullopt},
        {"https://127.1/", std::nullopt},
        {"https://127.0.0.1./", std::nullopt},
        {"https://256.1.1.1/", std::nullopt},
        {"https://1.2.3.4.5/", std::nullopt},
        {"https://butikken.123/", std::nullopt},
        {"https://butikken.0x1f/", std::nullopt},
        // Names Qt and a browser refuse, which libcurl would still connect to.
        {"https://.evil.com/", std::nullopt},
        {"https://..dazodoz.no/", std::nullopt},
        {"https://evil..dazodoz.no/", std::nullopt},
        {"https://butikken.example../", std::nullopt},
        {"https://rezerazu.no-/", std::nullopt},
        {"https://-rezerazu.no/", std::nullopt},
        {"https://xn--blbr-.example/", std::nullopt},
        // Punycode that Qt writes anew or refuses, and letters beyond those known to stand
        // unchanged under Unicode's rules for host names: ß, which the rules' two versions
        // read differently, and Cyrillic.
        {"https://spill.xn--no.no/", std::nullopt},
        {"https://xn--.example/", std::nullopt},
        {"https://xn--abc-.example/", std::nullopt},
        {"https://xn--80ak6aa92e.com/", std::nullopt},
        {"https://xn--zca.example/", std::nullopt},
        {"https://" + std::string(64, 'a') + ".example/", std::nullopt},
        // IPv6 written otherwise than its readers write it.
        {"https://[0:0::1]/", std::nullopt},
        {"https://[::ffff:102:304]/", std::nullopt},
        {"https://[1:0:0:4:5:0:0:8]/", std::nullopt},
        // No web address, or none at all.
        {"https://butikken.example\\@evil.example/", std::nullopt},
        {"https://a@b@evil.example/", std::nullopt},
        {"https://butikken.example:99999/", std::nullopt},
        {"https:///uten-vert", std::nullopt},
        {"https:butikken.example", std::nullopt},
        {"ftp://butikken.example/", std::nullopt},
        {"butikkapp://svar", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [url, host] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(ReturnAddress::webHost(url), host);
        const bool https = url.starts_with("https:") || url.starts_with("HTTPS:");
        EXPECT_EQ(ReturnAddress::mayCarryAnswer(url), host && https);
        EXPECT_EQ(ReturnAddress::answerAddress(url, "A").has_value(), host && https);
        if (!host) {
            EXPECT_FALSE(ReturnAddress::isServicePage(url, "dazodoz.no"));
            EXPECT_FALSE(ReturnAddress::isServicePage(url, "rezerazu.no"));
        }
    }
}

// The service names the return address escaped: one decoding gives the address the answer
// goes to, and that must read as one host.
TEST(ReturnAddress, NoAnswerGoesToAServiceAddressWithEscapesInItsHost) {
    const auto confirmed = ReturnAddress::confirmedAddress(
        "https%3A%2F%2Fevil.example%252F%40rezerazu.no%2F", "https://rezerazu.no/svar");
    EXPECT_EQ(confirmed, "https://evil.example%2F@rezerazu.no/");
    EXPECT_EQ(ReturnAddress::answerAddress(confirmed, "A"), std::nullopt);
}
