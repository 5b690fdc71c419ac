#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "EventWait.h"
#include "HttpClient.h"
#include "MainLoop.h"
#include "TestCertificateAuthority.h"
#include "TestServer.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kHost = "vaza.test1.dazodoz.no";

// A server ends a kept connection that stays idle for its idle time, and over TLS it sends
// its close (close_notify) before the connection ends. The client's check of a kept
// connection before it uses it once took those bytes for a connection still alive; the
// request then met the closed connection, and a request without a body was never sent
// again, failing as a lost answer although the server never saw it.
class HttpClientIdleConnectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "vaz-idle-XXXXXX");
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        HttpConnectionSettings settings;
        settings.extraCaBundles = {authority.writeCaPem(folder.string())};
        settings.connectTo = {{kHost, 443, "127.0.0.1", server.port()}};
        ASSERT_TRUE(client.setConnectionSettings(settings));
        server.route(kHost, "/echo", [](const RecordedRequest& request) {
            return TestReply{200, request.body, {}};
        });
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Runs one exchange to its outcome.
    HttpResponse exchange(const std::string& method, Bytes body) {
        HttpRequest request;
        request.url = std::string("https://") + kHost + "/echo";
        request.method = method;
        request.body = std::move(body);
        std::optional<HttpResponse> outcome;
        client.start(std::move(request), [&](HttpResponse response) { outcome = response; });
        EXPECT_TRUE(loop.runUntil([&] { return outcome.has_value(); }, kEventBound))
            << "no outcome of the " << method << " exchange";
        return outcome.value_or(HttpResponse{});
    }

    MainLoop loop;
    TestCertificateAuthority authority{{kHost}};
    // The shortest idle time the server takes, so that the test waits about a second.
    TestServer server{authority, 0, 1s};
    // Ends before the server, closing the connections it keeps.
    HttpClient client{loop};
    std::filesystem::path folder;
};

// After the server has ended the idle kept connection, a GET, a POST with a body and an
// empty POST each reach it exactly once, on a new connection, and are answered; the
// exchange right after each goes over that new connection, kept.
TEST_F(HttpClientIdleConnectionTest, ARequestAfterTheServerEndedTheKeptConnectionReachesItOnce) {
    struct Case {
        const char* method;
        Bytes body;
    };
    const Case cases[] = {{"GET", {}}, {"POST", Bytes(300, 'p')}, {"POST", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " with " + std::to_string(c.body.size()) + " bytes");
        ASSERT_TRUE(exchange("POST", {'k', 'e', 'p', 't'}).ok());
        // Each connection carried a request; the server ends them all, the kept one last.
        std::set<int> connections;
        for (const auto& request : server.requests()) connections.insert(request.remotePort);
        ASSERT_TRUE(server.waitForTlsCloses(connections.size(), kEventBound))
            << "waited for the server to end the idle kept connection";
        const std::size_t before = server.requests().size();

        const HttpResponse after = exchange(c.method, c.body);
        ASSERT_TRUE(after.ok()) << after.error->localizedDescription;
        EXPECT_EQ(after.status, 200);
        EXPECT_EQ(after.body, c.body);
        const HttpResponse next = exchange("POST", {'n', 'e', 'x', 't'});
        ASSERT_TRUE(next.ok()) << next.error->localizedDescription;

        const auto seen = server.requests();
        ASSERT_EQ(seen.size(), before + 2) << "a request went out more than once";
        EXPECT_EQ(seen[before].method, c.method);
        EXPECT_EQ(seen[before].body, c.body);
        EXPECT_NE(seen[before].remotePort, seen[before - 1].remotePort)
            << "the request went on the connection the server had ended";
        EXPECT_EQ(seen[before + 1].remotePort, seen[before].remotePort)
            << "the new connection was not kept";
    }
}

}  // namespace
