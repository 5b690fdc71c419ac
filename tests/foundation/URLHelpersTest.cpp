#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PlatformLog.h"
#include "RecordingURLLauncher.h"
#include "URLAddQuery.h"
#include "URLOpener.h"
#include "URLParser.h"

TEST(URLParser, PathAndItems) {
    struct Case {
        std::optional<std::string> text;
        bool decode;
        std::optional<std::string> path;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {"dazodozmobileid://activate", false, "activate", {}},
        {"dazodozmobileid://activate?a=1", false, "activate", {"a=1"}},
        {"https://id.dazodoz.no/page?x=1&&y=2", false, "id.dazodoz.no/page", {"x=1", "y=2"}},
        {"ridizavodurirav://sign?a=1?b", false, "sign", {"a=1?b"}},
        {"ridizavodurirav://sign??&a=1&?b=2&&", false, "sign", {"a=1", "b=2"}},
        {"ridizavodurirav://sign?rurl=https://h/p?x=1", false, "sign", {"rurl=https://h/p?x=1"}},
        {"s://p?a=b=c", false, "p", {"a=b=c"}},
        {"s://p?n=Ola+Nordmann&c=%E6%F8%E5", true, "p", {"n=Ola Nordmann", "c=æøå"}},
        {"s://p?n=Ola+Nordmann&c=%e6%41", false, "p", {"n=Ola+Nordmann", "c=%e6%41"}},
        {"s://p?c=%e6%41", true, "p", {"c=æA"}},
        // Malformed escapes stay as they are.
        {"s://p?v=100%&w=%G1%4", true, "p", {"v=100%", "w=%G1%4"}},
        {"s://p?v=%26x", true, "p", {"v=&x"}},
        {"s://", false, "", {}},
        {"s://?a", false, "", {"a"}},
        {"?a=1", false, std::nullopt, {"a=1"}},
        {"no-slashes?a=1", false, std::nullopt, {"a=1"}},
        {"", false, std::nullopt, {}},
        {std::nullopt, false, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(none)"));
        const URLParser parser(c.text ? std::optional<std::string_view>(*c.text) : std::nullopt,
                               c.decode);
        EXPECT_EQ(parser.path(), c.path);
        EXPECT_EQ(parser.variables(), c.items);
    }
}

TEST(URLParser, ValueForVariable) {
    const URLParser parser("s://p?ab=1&a=2&b=&c&A=3&long=x=y");
    EXPECT_EQ(parser.valueForVariable("a"), "2");
    EXPECT_EQ(parser.valueForVariable("ab"), "1");
    EXPECT_EQ(parser.valueForVariable("b"), "");
    EXPECT_EQ(parser.valueForVariable("c"), std::nullopt);
    EXPECT_EQ(parser.valueForVariable("long"), "x=y");
    EXPECT_EQ(parser.valueForVariable("missing"), std::nullopt);

    EXPECT_EQ(URLParser("s://p?a=").valueForVariable("a"), "");
    EXPECT_EQ(URLParser("s://p?x=%41+b").valueForVariable("x"), "%41+b");
    EXPECT_EQ(URLParser("s://p?x=%41+b", true).valueForVariable("x"), "A b");
}

TEST(URLParser, DescriptionLeavesValuesOut) {
    const URLParser parser("ridizavodurirav://sign?signresponse=SIGNED123&code=4711&flag");
    const std::string description = parser.description();
    EXPECT_EQ(description,
              "@URLParser [path = sign; variable: (signresponse=<9 characters>, code=<4 "
              "characters>, <4 characters>)]");
}

TEST(URLParser, RemoteStartReturnAddresses) {
    const std::pair<std::string, bool> cases[] = {
        {"rezerazumainapp://back", true},
        {"rezerazumainapp:back", true},
        {"rezerazuspillapp://x?y=1", true},
        {"Rezerazumainapp://back", false},
        {"otherapp://back", false},
        {"https://www.dazodoz.no/ret", true},
        {"https://spill.rezerazu.no:8443/x?a=1", true},
        {"https://user@www.dazodoz.no/", true},
        {"https://dazodoz.no/x", false},
        {"https://wwwdazodoz.no/x", false},
        {"HTTPS://WWW.DAZODOZ.NO/x", true},
        // A web address on an allowed domain receives the answer only over https.
        {"http://www.dazodoz.no/ret", false},
        {"ftp://www.dazodoz.no/ret", false},
        {"file://www.dazodoz.no/etc/passwd", false},
        {"javascript://www.dazodoz.no/%0Aalert(1)", false},
        {"rezerazumainapp-x://www.dazodoz.no/", false},
        {"https://www.dazodoz.no:99999/", false},
        {"https://www.dazodoz.no.evil.example/x", false},
        {"https://evil.example/www.dazodoz.no", false},
        {"https://evil.example?h=.dazodoz.no", false},
        {"https://evil.example#.dazodoz.no", false},
        {"https://www.dazodoz.no@evil.example/", false},
        {"https://www.dazodoz.no:1@evil.example/", false},
        {"https://evil.example\\.dazodoz.no/", false},
        {"https://x.dazodoz.no /", false},
        // A host read otherwise by a browser, Qt or once decoded is no host on a domain.
        {"https://evil.example%2F@spill.rezerazu.no/", false},
        {"https://..rezerazu.no/", false},
        {"https://x..dazodoz.no/", false},
        {"https://spill.rezerazu.no-/", false},
        {"", false},
    };
    for (const auto& [url, valid] : cases) {
        EXPECT_EQ(URLParser::isValidRemoteStartReturnUrl(url), valid) << url;
    }
}

TEST(URLParser, RemoteStartReturnAddressesAreConfigurable) {
    URLParser::setRemoteStartReturnAddresses(
        {{"partnerapp"}, {"example.org"}, {"partner.example"}});
    EXPECT_TRUE(URLParser::isValidRemoteStartReturnUrl("partnerapp://x"));
    EXPECT_TRUE(URLParser::isValidRemoteStartReturnUrl("https://a.example.org/"));
    EXPECT_TRUE(URLParser::isValidRemoteStartReturnUrl("https://spill.partner.example/"));
    EXPECT_FALSE(URLParser::isValidRemoteStartReturnUrl("rezerazumainapp://back"));
    EXPECT_FALSE(URLParser::isValidRemoteStartReturnUrl("https://spill.rezerazu.no/"));
    EXPECT_FALSE(URLParser::isValidRemoteStartReturnUrl("https://www.dazodoz.no/"));
    URLParser::setRemoteStartReturnAddresses(RemoteStartReturnAddresses::defaults());
    EXPECT_TRUE(URLParser::isValidRemoteStartReturnUrl("rezerazumainapp://back"));
}

TEST(URLAddQuery, AppendsOneItem) {
    struct Case {
        std::string url;
        std::string key;
        std::string value;
        std::optional<std::string> result;
    };
    const Case cases[] = {
        {"https://h/p", "signresponse", "abc", "https://h/p?signresponse=abc"},
        {"https://h/p?x=1", "signresponse", "abc", "https://h/p?x=1&signresponse=abc"},
        {"https://h/p?", "signresponse", "abc", "https://h/p?signresponse=abc"},
        {"https://h/p#top", "signresponse", "abc", "https://h/p?signresponse=abc#top"},
        {"https://h/p?x=1#top", "signresponse", "abc", "https://h/p?x=1&signresponse=abc#top"},
        {"https://h/p?#top", "signresponse", "abc", "https://h/p?signresponse=abc#top"},
        {"https://h/p#", "k", "v", "https://h/p?k=v#"},
        {"https://h/p#a?b", "k", "v", "https://h/p?k=v#a?b"},
        {"partnerapp://cb?a=1&", "error", "12", "partnerapp://cb?a=1&&error=12"},
        {"partnerapp://cb", "error", "12", "partnerapp://cb?error=12"},
        {"https://h/p", "k", "a%20b%2B", "https://h/p?k=a%20b%2B"},
        // The caller escapes: what is no URL text gives no URL.
        {"https://h/p", "k", "a b", std::nullopt},
        {"https://h/p", "k", "50%", std::nullopt},
        {"https://h/p#f", "k", "x#y", std::nullopt},
        {"https://h/p", "k", "æ", std::nullopt},
        {"https://h/p q", "k", "v", std::nullopt},
        {"", "k", "v", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(URLByAppendingQueryKey(c.url, c.key, c.value), c.result)
            << c.url << " " << c.value;
    }
}

namespace {

struct LogCapture {
    LogCapture() {
        PlatformLog::setSinkForTesting([this](const std::string& line) { lines.push_back(line); });
    }
    ~LogCapture() { PlatformLog::setSinkForTesting(nullptr); }
    std::vector<std::string> lines;
};

}  // namespace

TEST(URLOpener, BrowserChoice) {
    struct Case {
        std::optional<std::string> browser;
        std::string url;
        std::set<std::string> installed;
        std::vector<std::string> opened;
    };
    const std::set<std::string> web = {"http", "https"};
    const std::set<std::string> withChrome = {"http", "https", "googlechrome"};
    const std::set<std::string> withOpera = {"http", "https", "ohttp"};
    const Case cases[] = {
        {std::nullopt, "https://h/p?signresponse=x", web, {"https://h/p?signresponse=x"}},
        {"safari", "https://h/p", withChrome, {"https://h/p"}},
        {"chrome", "https://h/p?a=1", withChrome, {"googlechromes://h/p?a=1"}},
        {"Chrome", "http://h/p", withChrome, {"googlechrome://h/p"}},
        {"CHROME", "HTTPS://h/p", withChrome, {"googlechromes://h/p"}},
        {"chrome", "partnerapp://cb", withChrome, {"partnerapp://cb"}},
        {"chrome", "https://h/p", web, {"https://h/p"}},
        {"opera", "https://h/p", withOpera, {"ohttps://h/p"}},
        {"Opera", "http://h", withOpera, {"ohttp://h"}},
        {"opera", "https://h/p", withChrome, {"https://h/p"}},
        {"operamini", "https://h/p", withOpera, {"https://h/p"}},
        // Nothing handles the scheme: nothing is opened.
        {std::nullopt, "partnerapp://cb", web, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.browser.value_or("(none)") + " " + c.url);
        auto launcher = std::make_shared<RecordingURLLauncher>(c.installed);
        URLOpener opener(c.url, c.browser);
        opener.setLauncher(launcher);
        EXPECT_EQ(opener.openURL(), !c.opened.empty());
        EXPECT_EQ(launcher->opened, c.opened);
    }
}

TEST(URLOpener, ReturnsTheLaunchersAnswer) {
    auto launcher = std::make_shared<RecordingURLLauncher>(
        std::set<std::string>{"http", "https", "googlechrome"});
    launcher->openAnswer = false;
    for (const char* browser : {"", "chrome"}) {
        URLOpener opener("https://h/p", std::string(browser));
        opener.setLauncher(launcher);
        EXPECT_FALSE(opener.openURL()) << browser;
    }
    EXPECT_EQ(launcher->opened.size(), 2u);
}

TEST(URLOpener, UsesTheSharedLauncherByDefault) {
    auto launcher = std::make_shared<RecordingURLLauncher>();
    URLLauncher::setShared(launcher);
    EXPECT_TRUE(URLOpener::initWithURLString("https://h/p", std::nullopt).openURL());
    URLLauncher::setShared(nullptr);
    EXPECT_EQ(launcher->opened, std::vector<std::string>{"https://h/p"});
}

TEST(URLOpener, NoUrlOpensNothing) {
    auto launcher = std::make_shared<RecordingURLLauncher>(
        std::set<std::string>{"http", "https", "googlechrome"});
    for (auto opener : {URLOpener::initWithURLString("https://h/p q", std::nullopt),
                        URLOpener::initWithBrowser("chrome"), URLOpener()}) {
        EXPECT_FALSE(opener.url.has_value());
        opener.setLauncher(launcher);
        EXPECT_FALSE(opener.openURL());
    }
    EXPECT_TRUE(launcher->opened.empty());
}

TEST(URLOpener, FailureIsLoggedWithoutTheQuery) {
    LogCapture log;
    auto launcher = std::make_shared<RecordingURLLauncher>();
    URLOpener opener("partnerapp://cb/x?signresponse=SIGNED#frag");
    opener.setLauncher(launcher);
    EXPECT_FALSE(opener.openURL());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("Could not open url: partnerapp://cb/x"), std::string::npos)
        << log.lines[0];
    EXPECT_EQ(log.lines[0].find("SIGNED"), std::string::npos) << log.lines[0];
}
