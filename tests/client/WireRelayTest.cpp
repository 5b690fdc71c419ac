#include <curl/curl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>

#include "EventWait.h"
#include "HttpClient.h"
#include "MainLoop.h"
#include "TestServer.h"
#include "WireRelay.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kHost = "vaza.test1.dazodoz.no";

// The HTTP client reaching a test server through the relay, as the application reaches the
// service: the connect-to mapping names the relay, and TLS is verified against the server's
// authority on both legs.
class WireRelayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "vaz-relay-XXXXXX");
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        HttpConnectionSettings settings;
        settings.extraCaBundles = {authority.writeCaPem(folder.string())};
        settings.connectTo = {{kHost, 443, "127.0.0.1", relay.port()}};
        ASSERT_TRUE(client.setConnectionSettings(settings));
        server.route(kHost, "/echo", [this](const RecordedRequest& request) {
            std::unique_lock lock(mutex);
            ++acted;
            // Wakes a test waiting on the loop for the service to act.
            loop.post([] {});
            // Held while a test decides on the exchange on its way.
            if (!released.wait_for(lock, kEventBound, [&] { return !holding; }))
                ADD_FAILURE() << "the test never let the held request go";
            return TestReply{200, request.body, {}};
        });
    }
    void TearDown() override {
        letGo();
        // The client's kept connections close before the relay and the server stop.
        client.setConnectionSettings({});
        std::filesystem::remove_all(folder);
    }

    void letGo() {
        {
            std::lock_guard lock(mutex);
            holding = false;
        }
        released.notify_all();
    }

    // Starts a POST of `text` to `path`; `outcome` is set once it ends.
    void start(const std::string& path, const std::string& text,
               std::optional<HttpResponse>& outcome,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(kEventBound)) {
        HttpRequest request;
        request.method = "POST";
        request.url = std::string("https://") + kHost + path;
        request.body.assign(text.begin(), text.end());
        request.timeout = timeout;
        client.start(std::move(request), [&](HttpResponse response) { outcome = response; });
    }

    HttpResponse exchange(
        const std::string& path, const std::string& text,
        std::chrono::milliseconds timeout = std::chrono::milliseconds(kEventBound)) {
        std::optional<HttpResponse> outcome;
        start(path, text, outcome, timeout);
        EXPECT_TRUE(loop.runUntil([&] { return outcome.has_value(); }, kEventBound))
            << "no outcome of the exchange with " << path;
        return outcome.value_or(HttpResponse{});
    }

    int actedOn() {
        std::lock_guard lock(mutex);
        return acted;
    }

    MainLoop loop;
    TestCertificateAuthority authority{{kHost}};
    TestServer server{authority};
    WireRelay relay{authority, server.port()};
    HttpClient client{loop};
    std::filesystem::path folder;
    std::mutex mutex;
    std::condition_variable released;
    bool holding = false;
    int acted = 0;
};

// Each fault meets the one exchange it was given for, as a network would: the client sees
// what it says and the service sees the request or not; the exchanges before and after it
// pass untouched over kept connections.
TEST_F(WireRelayTest, AFaultMeetsItsExchangeAndNoOther) {
    struct Case {
        WireRelay::Fault fault;
        bool reachesService;
        bool ok;
        long status;
        std::string body;
    };
    const Case cases[] = {
        {WireRelay::Fault::DropBeforeTheService, false, false, 0, ""},
        {WireRelay::Fault::DropAfterTheService, true, false, 0, ""},
        {WireRelay::Fault::Answer500, false, true, 500, "Internal Server Error\n"},
        {WireRelay::Fault::AnswerEmpty, false, true, 200, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.fault));
        const std::size_t before = relay.exchanges().size();
        const int actedBefore = actedOn();
        // The second exchange to the path is faulted; one to another path between them
        // does not count.
        relay.fault(c.fault, {"", "/echo", 1});
        ASSERT_EQ(exchange("/echo", "first").body, Bytes({'f', 'i', 'r', 's', 't'}));
        ASSERT_EQ(exchange("/other", "x").status, 404);
        const HttpResponse faulted = exchange("/echo", "second");
        EXPECT_EQ(faulted.ok(), c.ok);
        EXPECT_EQ(faulted.status, c.status);
        EXPECT_EQ(std::string(faulted.body.begin(), faulted.body.end()), c.body);
        EXPECT_EQ(actedOn(), actedBefore + 1 + (c.reachesService ? 1 : 0));
        const HttpResponse after = exchange("/echo", "third");
        EXPECT_EQ(std::string(after.body.begin(), after.body.end()), "third");
        EXPECT_EQ(relay.faultsWaiting(), 0u);

        const auto seen = relay.exchanges();
        ASSERT_EQ(seen.size(), before + 4) << "an exchange went out more than once";
        EXPECT_FALSE(seen[before].fault);
        EXPECT_TRUE(seen[before + 2].overAKeptConnection);
        EXPECT_EQ(seen[before + 2].fault, c.fault);
        EXPECT_EQ(seen[before + 2].reachedService, c.reachesService);
        EXPECT_EQ(seen[before + 2].bodyBytes, 6u);
        EXPECT_FALSE(seen[before + 3].fault);
    }
    // The connections were kept: the server saw far fewer of them than exchanges, one more
    // only after each fault that closed one.
    std::set<int> ports;
    for (const auto& request : server.requests()) ports.insert(request.remotePort);
    EXPECT_LE(ports.size(), 3u);
}

// A fault for the exchange now on its way: dropped after the service acted, or answered 500
// in its place; one already with the service can no longer be dropped before it.
TEST_F(WireRelayTest, TheExchangeOnItsWayCanBeFaulted) {
    for (const WireRelay::Fault fault :
         {WireRelay::Fault::DropAfterTheService, WireRelay::Fault::Answer500}) {
        SCOPED_TRACE(nameOf(fault));
        {
            std::lock_guard lock(mutex);
            holding = true;
        }
        const int before = actedOn();
        std::optional<HttpResponse> outcome;
        start("/echo", "held", outcome);
        ASSERT_TRUE(loop.runUntil([&] { return actedOn() > before; }, kEventBound))
            << "waited for the request to reach the service";
        EXPECT_EQ(relay.onItsWay(), 1u);
        EXPECT_FALSE(relay.faultOnItsWay(WireRelay::Fault::DropBeforeTheService));
        EXPECT_FALSE(relay.faultOnItsWay(fault, 1));
        EXPECT_TRUE(relay.faultOnItsWay(fault));
        letGo();
        ASSERT_TRUE(loop.runUntil([&] { return outcome.has_value(); }, kEventBound))
            << "waited for the faulted exchange to end";
        if (fault == WireRelay::Fault::DropAfterTheService) {
            EXPECT_FALSE(outcome->ok());
        } else {
            EXPECT_EQ(outcome->status, 500);
        }
        EXPECT_EQ(actedOn(), before + 1);
        EXPECT_EQ(relay.onItsWay(), 0u);
    }
}

// A delayed request waits on its way: a client whose timeout is shorter gives up first.
TEST_F(WireRelayTest, ADelayedExchangeOutlastsAShortTimeout) {
    relay.fault(WireRelay::Fault::Delay, {}, 3s);
    const HttpResponse late = exchange("/echo", "late", 200ms);
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error->code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(exchange("/echo", "next").status, 200);
}

}  // namespace
