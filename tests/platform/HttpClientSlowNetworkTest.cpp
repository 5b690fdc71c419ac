#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "DelayRelay.h"
#include "EventWait.h"
#include "HttpClient.h"
#include "MainLoop.h"
#include "TestCertificateAuthority.h"
#include "TestServer.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kHost = "vaza.test1.dazodoz.no";

// A server that ends idle connections after 3 s, reached over a network that holds each
// direction for 1 s. Its close of a kept connection reaches the client a second after it
// happened, and a request written on that connection more than a second after the last
// answer arrives after the close: the check for a close waiting on the connection cannot see
// it yet. A request that acts must not go out on such a connection; one that only reads may
// go out again on a new one.
class HttpClientSlowNetworkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "vaz-slow-XXXXXX");
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        HttpConnectionSettings settings;
        settings.extraCaBundles = {authority.writeCaPem(folder.string())};
        settings.connectTo = {{kHost, 443, "127.0.0.1", relay.port()}};
        ASSERT_TRUE(client.setConnectionSettings(settings));
        server.route(kHost, "/echo", [](const RecordedRequest& request) {
            return TestReply{200, request.body, {}};
        });
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Runs one exchange to its outcome.
    HttpResponse exchange(const std::string& method, Bytes body, bool repeatable) {
        HttpRequest request;
        request.url = std::string("https://") + kHost + "/echo?" + std::to_string(++sent);
        request.method = method;
        request.body = std::move(body);
        request.repeatable = repeatable;
        std::optional<HttpResponse> outcome;
        client.start(std::move(request), [&](HttpResponse response) { outcome = response; });
        EXPECT_TRUE(loop.runUntil([&] { return outcome.has_value(); }, kEventBound))
            << "no outcome of the " << method << " exchange";
        return outcome.value_or(HttpResponse{});
    }

    // How many times the server saw the request `number`.
    std::size_t seen(int number) const {
        std::size_t count = 0;
        for (const auto& request : server.requests()) {
            if (request.query == std::to_string(number)) ++count;
        }
        return count;
    }

    MainLoop loop;
    TestCertificateAuthority authority{{kHost}};
    TestServer server{authority, 0, 3s};
    DelayRelay relay{server.port(), 1s};
    // Ends before the relay and the server, closing the connections it keeps.
    HttpClient client{loop};
    std::filesystem::path folder;
    int sent = 0;
};

// Each exchange follows the last answer after a pause long enough for the server's close to
// cross the request on its way. A POST and a GET that act each reach the server once and are
// answered; a read is answered too, sent again where its first copy met the close. The
// exchange right after an answer still goes over that answer's connection.
TEST_F(HttpClientSlowNetworkTest, ARequestAfterAPauseIsNotLostToTheServersCloseOnItsWay) {
    ASSERT_TRUE(exchange("GET", {}, true).ok());
    struct Case {
        const char* method;
        Bytes body;
        bool repeatable;
        std::chrono::milliseconds pause;
    };
    const Case cases[] = {{"POST", Bytes(300, 'p'), false, 1500ms},
                          {"GET", {}, false, 2500ms},
                          {"GET", {}, true, 2500ms}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + (c.repeatable ? " that reads" : " that acts") +
                     " after " + std::to_string(c.pause.count()) + " ms");
        std::this_thread::sleep_for(c.pause);
        const HttpResponse after = exchange(c.method, c.body, c.repeatable);
        ASSERT_TRUE(after.ok()) << after.error->localizedDescription;
        EXPECT_EQ(after.status, 200);
        EXPECT_EQ(after.body, c.body);
        EXPECT_TRUE(after.requestWentOut);
        if (!c.repeatable) {
            EXPECT_EQ(seen(sent), 1u);
        }
    }
    const std::size_t before = server.requests().size();
    ASSERT_TRUE(exchange("POST", {'n', 'e', 'x', 't'}, false).ok());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests[before].remotePort, requests[before - 1].remotePort)
        << "the exchange right after an answer went on a new connection";
}

}  // namespace
