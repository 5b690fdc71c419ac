#include <curl/curl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "HttpClient.h"
#include "MainLoop.h"
#include "TestCertificateAuthority.h"
#include "TestServer.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kHost = "vaza.test1.dazodoz.no";

// The client against the test server over verified TLS: the server's authority is known
// to the client only through its connection settings.
class HttpClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "vaz-http-XXXXXX");
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        HttpConnectionSettings settings;
        settings.extraCaBundles = {authority.writeCaPem(folder.string())};
        settings.connectTo = {{kHost, 443, "127.0.0.1", server.port()}};
        ASSERT_TRUE(client.setConnectionSettings(settings));
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Runs one exchange to its outcome.
    HttpResponse exchange(HttpRequest request) {
        std::optional<HttpResponse> outcome;
        client.start(std::move(request), [&](HttpResponse response) { outcome = response; });
        EXPECT_TRUE(loop.runUntil([&] { return outcome.has_value(); }, 10s));
        return outcome.value_or(HttpResponse{});
    }

    static HttpRequest get(const std::string& path) {
        HttpRequest request;
        request.url = std::string("https://") + kHost + path;
        return request;
    }

    MainLoop loop;
    HttpClient client{loop};
    TestCertificateAuthority authority{{kHost}};
    TestServer server{authority};
    std::filesystem::path folder;
};

TEST_F(HttpClientTest, RepliesBeyondTheLimitEndWithANetworkError) {
    server.route(kHost, "/body", [](const RecordedRequest& request) {
        TestReply reply;
        reply.body.assign(std::stoul(request.query), 'x');
        return reply;
    });
    server.route(kHost, "/header", [](const RecordedRequest&) {
        TestReply reply;
        reply.headers = {{"X-Filler", std::string(20 * 1024, 'h')}};
        reply.body = {'o', 'k'};
        return reply;
    });
    struct Case {
        const char* name;
        std::string path;
        std::size_t limit;
        bool ok;
    };
    const Case cases[] = {
        {"body within the limit", "/body?" + std::to_string(kHttpMaxReplyBytes - 1024),
         kHttpMaxReplyBytes, true},
        {"body one byte beyond", "/body?" + std::to_string(kHttpMaxReplyBytes + 1),
         kHttpMaxReplyBytes, false},
        {"header fields count too", "/header", 16 * 1024, false},
        {"header fields and body together", "/body?" + std::to_string(16 * 1024 - 10), 16 * 1024,
         false},
        {"small reply, small limit", "/body?100", 16 * 1024, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request = get(c.path);
        request.maxReplyBytes = c.limit;
        const HttpResponse response = exchange(std::move(request));
        EXPECT_EQ(response.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(response.status, 200);
            EXPECT_FALSE(response.body.empty());
        } else {
            ASSERT_TRUE(response.error.has_value());
            EXPECT_EQ(response.error->domain, "HttpClient");
            EXPECT_EQ(response.error->code, CURLE_FILESIZE_EXCEEDED);
            EXPECT_TRUE(response.body.empty());
        }
    }
}

TEST_F(HttpClientTest, PlainHttpOnlyWhereTheSettingsAllowIt) {
    TestServer plain;
    plain.route(kHost, "/daru/service", [](const RecordedRequest&) {
        TestReply reply;
        reply.body = {'o', 'k'};
        return reply;
    });
    HttpConnectionSettings settings = client.connectionSettings();
    settings.connectTo.push_back({kHost, 80, "127.0.0.1", plain.port()});
    ASSERT_TRUE(client.setConnectionSettings(settings));

    HttpRequest request;
    request.url = std::string("http://") + kHost + "/daru/service";
    EXPECT_FALSE(client.isUsableUrl(request.url));
    EXPECT_TRUE(client.isUsableUrl(std::string("https://") + kHost + "/daru/service"));
    const HttpResponse refused = exchange(request);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error->code, CURLE_UNSUPPORTED_PROTOCOL);
    EXPECT_TRUE(plain.requests().empty());

    settings.plainHttpAllowed = true;
    ASSERT_TRUE(client.setConnectionSettings(settings));
    EXPECT_TRUE(client.isUsableUrl(request.url));
    const HttpResponse allowed = exchange(request);
    ASSERT_TRUE(allowed.ok()) << allowed.error->localizedDescription;
    EXPECT_EQ(allowed.body, (Bytes{'o', 'k'}));
    EXPECT_EQ(plain.requests().size(), 1u);
}

}  // namespace
