#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "HttpUrl.h"
#include "UrlComponents.h"

namespace {

struct Expected {
    std::string scheme;
    std::string host;
    std::optional<int> port;
    std::string rest;
};

}  // namespace

// What the one URL reading makes of the texts the transport, the environments and the
// return check meet, hostile ones included.
TEST(UrlComponents, ReadsSchemeHostPortAndRest) {
    const std::pair<std::string, std::optional<Expected>> cases[] = {
        {"https://vaza.dazodoz.no/vaza/service",
         {{"https", "vaza.dazodoz.no", {}, "/vaza/service"}}},
        {"HTTPS://Vaza.Dazodoz.NO:8443?x=1#f", {{"HTTPS", "vaza.dazodoz.no", 8443, "?x=1#f"}}},
        {"https://user:pw@id.dazodoz.no/", {{"https", "id.dazodoz.no", {}, "/"}}},
        {"https://id.dazodoz.no:/", {{"https", "id.dazodoz.no", {}, "/"}}},
        {"http://[::1]:8080/x", {{"http", "[::1]", 8080, "/x"}}},
        {"rezerazumainapp://back?a=1", {{"rezerazumainapp", "back", {}, "?a=1"}}},
        {"https://www.dazodoz.no@evil.example/", {{"https", "evil.example", {}, "/"}}},
        {"https://evil.example#@www.dazodoz.no",
         {{"https", "evil.example", {}, "#@www.dazodoz.no"}}},
        {"https://evil.example\\@www.dazodoz.no/", std::nullopt},
        {"https://a@b@www.dazodoz.no/", std::nullopt},
        {"https://evil.example%2Ewww.dazodoz.no/", std::nullopt},
        {"https://www.dazodoz.no:0/", std::nullopt},
        {"https://www.dazodoz.no:65536/", std::nullopt},
        {"https://www.dazodoz.no:8a/", std::nullopt},
        {"https://[::1/", std::nullopt},
        {"https://[::1]x/", std::nullopt},
        {"https:///path", std::nullopt},
        {"https://:443/", std::nullopt},
        {"https:www.dazodoz.no", std::nullopt},
        {"www.dazodoz.no/x", std::nullopt},
        {"1https://x.no/", std::nullopt},
        {"https://x.no/a b", std::nullopt},
        {"https://x.no\n/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const auto parsed = UrlComponents::parse(text);
        ASSERT_EQ(parsed.has_value(), expected.has_value());
        if (!parsed) continue;
        EXPECT_EQ(parsed->scheme, expected->scheme);
        EXPECT_EQ(parsed->host, expected->host);
        EXPECT_EQ(parsed->port, expected->port);
        EXPECT_EQ(parsed->rest, expected->rest);
    }
    EXPECT_EQ(UrlComponents::schemeOf("rezerazumainapp:back"), "rezerazumainapp");
    EXPECT_EQ(UrlComponents::schemeOf("a+b.c-d:x"), "a+b.c-d");
    EXPECT_EQ(UrlComponents::schemeOf(":x"), std::nullopt);
    EXPECT_EQ(UrlComponents::schemeOf("a_b:x"), std::nullopt);
}

TEST(HttpUrl, TakesOnlyHttpAndHttpsWithTheSchemesDefaultPort) {
    const auto secure = HttpUrl::parse("HTTPS://ID.dazodoz.no?format=json");
    ASSERT_TRUE(secure);
    EXPECT_EQ(secure->scheme, "https");
    EXPECT_EQ(secure->host, "id.dazodoz.no");
    EXPECT_EQ(secure->port, 443);
    EXPECT_EQ(secure->path, "/");
    const auto plain = HttpUrl::parse("http://127.0.0.1:8080/daru/service?x#y");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->isSecure());
    EXPECT_EQ(plain->port, 8080);
    EXPECT_EQ(plain->path, "/daru/service");
    EXPECT_EQ(HttpUrl::parse("http://localhost")->port, 80);
    for (const char* refused :
         {"ftp://x.no/", "file:///etc/passwd", "https://", "https://x.no:0/"}) {
        EXPECT_FALSE(HttpUrl::parse(refused)) << refused;
    }
}
