#include <gtest/gtest.h>

#include "HttpCookieStore.h"

namespace {

TEST(HttpCookieStoreTest, WhichRequestsCarryACookie) {
    struct Case {
        HttpCookie cookie;
        const char* url;
        bool sent;
    };
    const HttpCookie hostOnly{"S", "1", "vaza.example.no", "/vaza", true};
    const HttpCookie wide{"S", "1", ".example.no", "/", false};
    const Case cases[] = {
        {hostOnly, "https://vaza.example.no/vaza", true},
        {hostOnly, "https://VAZA.example.no/vaza/service?x=1", true},
        {hostOnly, "https://vaza.example.no/vaza/", true},
        {hostOnly, "https://vaza.example.no/vazaX", false},
        {hostOnly, "https://vaza.example.no/", false},
        {hostOnly, "http://vaza.example.no/vaza/service", false},
        {hostOnly, "https://id.example.no/vaza/service", false},
        {hostOnly, "https://x.vaza.example.no/vaza", false},
        {hostOnly, "https://evilvaza.example.no/vaza", false},
        {wide, "http://example.no/", true},
        {wide, "https://id.example.no/a/b", true},
        {wide, "https://badexample.no/", false},
        {wide, "not a url", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        HttpCookieStore store;
        ASSERT_TRUE(store.setCookie(c.cookie));
        const auto fields = store.cookieHeaderFieldsForURL(c.url);
        if (c.sent) {
            ASSERT_EQ(fields.size(), 1u);
            EXPECT_EQ(fields[0].first, "Cookie");
            EXPECT_EQ(fields[0].second, "S=1");
        } else {
            EXPECT_TRUE(fields.empty());
        }
    }
}

TEST(HttpCookieStoreTest, PathMatchingIncludingEmptyPaths) {
    struct Case {
        std::string cookiePath;
        std::string requestPath;
        bool matches;
    };
    // Held in strings so that a read before the first character is a real fault.
    const Case cases[] = {
        {"/vaza", "/vaza/service", true},
        {"/vaza/", "/vaza/x", true},
        {"/vaza", "/vazaX", false},
        {"", "/x", false},
        {"", "", false},
        {"", "/", false},
        {"/", "", true},
        {"/vaza", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.cookiePath + "' '" + c.requestPath + "'");
        EXPECT_EQ(HttpCookieStore::pathMatches(c.cookiePath, c.requestPath), c.matches);
    }
}

TEST(HttpCookieStoreTest, ReplacesByNameDomainAndPathAndOrdersLongerPathsFirst) {
    HttpCookieStore store;
    ASSERT_TRUE(store.setCookie({"A", "1", "h.no", "/", true}));
    ASSERT_TRUE(store.setCookie({"B", "2", "h.no", "/svc", true}));
    ASSERT_TRUE(store.setCookie({"A", "3", "h.no", "/", true}));
    EXPECT_EQ(store.allCookies().size(), 2u);
    EXPECT_EQ(store.cookieHeaderFieldsForURL("https://h.no/svc/x").at(0).second, "B=2; A=3");
}

TEST(HttpCookieStoreTest, RefusesCookiesAHeaderCannotCarry) {
    HttpCookieStore store;
    EXPECT_FALSE(store.setCookie({"A", "1; B=2", "h.no", "/", true}));
    EXPECT_FALSE(store.setCookie({"A", "1\r\nX-Evil: 1", "h.no", "/", true}));
    EXPECT_FALSE(store.setCookie({"", "1", "h.no", "/", true}));
    EXPECT_FALSE(store.setCookie({"A", "1", "", "/", true}));
    EXPECT_FALSE(store.setCookie({"A", "1", "h.no", "svc", true}));
    EXPECT_TRUE(store.allCookies().empty());
}

TEST(HttpCookieStoreTest, RemovesTheCookiesOfExactlyOneDomain) {
    HttpCookieStore store;
    ASSERT_TRUE(store.setCookie({"A", "1", "id.example.no", "/", true}));
    ASSERT_TRUE(store.setCookie({"B", "2", "id.example.no", "/daru", true}));
    ASSERT_TRUE(store.setCookie({"C", "3", ".example.no", "/", true}));
    ASSERT_TRUE(store.setCookie({"D", "4", "vaza.example.no", "/", true}));
    store.removeCookiesForDomain("ID.example.no");
    std::vector<std::string> left;
    for (const HttpCookie& cookie : store.allCookies()) left.push_back(cookie.name);
    EXPECT_EQ(left, (std::vector<std::string>{"C", "D"}));
}

}  // namespace
