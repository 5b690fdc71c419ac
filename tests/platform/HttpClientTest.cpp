#include <curl/curl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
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
        const std::string url = request.url;
        client.start(std::move(request), [&](HttpResponse response) { outcome = response; });
        EXPECT_TRUE(loop.runUntil([&] { return outcome.has_value(); }, kEventBound))
            << "no outcome of the exchange with " << url;
        return outcome.value_or(HttpResponse{});
    }

    static HttpRequest get(const std::string& path) {
        HttpRequest request;
        request.url = std::string("https://") + kHost + path;
        return request;
    }

    MainLoop loop;
    TestCertificateAuthority authority{{kHost}};
    TestServer server{authority};
    // Ends before the server, closing the connections it keeps.
    HttpClient client{loop};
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
    // New settings close the kept connection before the plain server stops.
    client.setConnectionSettings({});
}

// The system's authorities are read once for each set of connection settings, before its
// first connection, not inside every handshake: a busy machine took seconds to read them,
// and servers gave up on the handshake meanwhile. A later connection under the same
// settings trusts what was read then; new settings read them again.
TEST_F(HttpClientTest, TheSystemsAuthoritiesAreReadOncePerSettings) {
    // Two host names, so that the second exchange makes a new connection that cannot resume
    // the first one's TLS session, and verifies the server's certificate again.
    constexpr const char* kOtherHost = "id.test1.dazodoz.no";
    const TestCertificateAuthority named{{kHost, kOtherHost}};
    TestServer both{named};
    for (const char* host : {kHost, kOtherHost}) {
        both.route(host, "/ok", [](const RecordedRequest&) {
            TestReply reply;
            reply.body = {'o', 'k'};
            return reply;
        });
    }
    // The server's authority stands in for the system's; the settings name no extra one.
    const std::filesystem::path system = folder / "system.pem";
    std::filesystem::copy_file(named.writeCaPem(folder.string()), system);
    client.setSystemAuthoritiesForTesting(system);
    HttpConnectionSettings settings;
    settings.connectTo = {{kHost, 443, "127.0.0.1", both.port()},
                          {kOtherHost, 443, "127.0.0.1", both.port()}};
    ASSERT_TRUE(client.setConnectionSettings(settings));
    const auto at = [](const char* host) {
        HttpRequest request;
        request.url = std::string("https://") + host + "/ok";
        return request;
    };
    const HttpResponse first = exchange(at(kHost));
    ASSERT_TRUE(first.ok()) << first.error->localizedDescription;

    // The bundle changes on disk; a new connection under the same settings still trusts
    // what the settings read.
    std::ofstream(system, std::ios::trunc) << "no certificates\n";
    const HttpResponse second = exchange(at(kOtherHost));
    EXPECT_TRUE(second.ok()) << second.error->localizedDescription;
    const auto seen = both.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[1].tlsSessionResumed);

    // New settings read the bundle again, which now vouches for no one; their connections
    // start afresh.
    ASSERT_TRUE(client.setConnectionSettings(settings));
    const HttpResponse third = exchange(at(kHost));
    EXPECT_FALSE(third.ok());
    EXPECT_EQ(both.requests().size(), 2u);
    // New settings close the kept connections before the server stops.
    client.setConnectionSettings({});
}

// Exchanges under the same settings share one connection, and a new one resumes the
// TLS session; nothing made under earlier settings is used again.
TEST_F(HttpClientTest, ConnectionsAndTlsSessionsAreKeptWhileTheSettingsHold) {
    server.route(kHost, "/ok", [](const RecordedRequest&) {
        return TestReply{200, {'o', 'k'}, {}};
    });
    server.route(kHost, "/close", [](const RecordedRequest&) {
        return TestReply{200, {'o', 'k'}, {{"Connection", "close"}}};
    });
    for (const char* path : {"/ok", "/ok", "/close", "/ok", "/ok"}) {
        const HttpResponse response = exchange(get(path));
        ASSERT_TRUE(response.ok()) << response.error->localizedDescription;
    }
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 5u);
    // One connection for the first three; the server closed it, and the next connection
    // resumed the session and carried the last two.
    EXPECT_EQ(seen[1].remotePort, seen[0].remotePort);
    EXPECT_EQ(seen[2].remotePort, seen[0].remotePort);
    EXPECT_FALSE(seen[0].tlsSessionResumed);
    EXPECT_NE(seen[3].remotePort, seen[0].remotePort);
    EXPECT_TRUE(seen[3].tlsSessionResumed);
    EXPECT_EQ(seen[4].remotePort, seen[3].remotePort);

    // The same settings set again still make a new connection, with a full handshake.
    ASSERT_TRUE(client.setConnectionSettings(client.connectionSettings()));
    ASSERT_TRUE(exchange(get("/ok")).ok());
    const auto after = server.requests();
    ASSERT_EQ(after.size(), 6u);
    EXPECT_NE(after[5].remotePort, after[4].remotePort);
    EXPECT_FALSE(after[5].tlsSessionResumed);
}

TEST_F(HttpClientTest, AChangedAuthorityOrMappingIsNeverBypassedByAKeptConnection) {
    server.route(kHost, "/ok", [](const RecordedRequest&) {
        return TestReply{200, {'o', 'k'}, {}};
    });
    server.route(kHost, "/close", [](const RecordedRequest&) {
        return TestReply{200, {'o', 'k'}, {{"Connection", "close"}}};
    });
    const TestCertificateAuthority stranger{{kHost}};
    HttpConnectionSettings trusted = client.connectionSettings();
    HttpConnectionSettings distrusting = trusted;
    std::filesystem::create_directory(folder / "stranger");
    distrusting.extraCaBundles = {stranger.writeCaPem((folder / "stranger").string())};

    // An open connection and, after a closed one, a cached TLS session: with an authority
    // that does not vouch for the server, neither is used and the exchange fails.
    for (const char* path : {"/ok", "/close"}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(client.setConnectionSettings(trusted));
        ASSERT_TRUE(exchange(get(path)).ok());
        const std::size_t before = server.requests().size();
        ASSERT_TRUE(client.setConnectionSettings(distrusting));
        const HttpResponse refused = exchange(get("/ok"));
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error->code, CURLE_PEER_FAILED_VERIFICATION);
        EXPECT_EQ(server.requests().size(), before);
    }

    // A new connect-to mapping reaches the new server, not the kept connection.
    ASSERT_TRUE(client.setConnectionSettings(trusted));
    ASSERT_TRUE(exchange(get("/ok")).ok());
    TestServer second{authority};
    second.route(kHost, "/ok", [](const RecordedRequest&) { return TestReply{200, {'2'}, {}}; });
    HttpConnectionSettings moved = trusted;
    moved.connectTo = {{kHost, 443, "127.0.0.1", second.port()}};
    ASSERT_TRUE(client.setConnectionSettings(moved));
    const HttpResponse response = exchange(get("/ok"));
    ASSERT_TRUE(response.ok()) << response.error->localizedDescription;
    EXPECT_EQ(response.body, Bytes{'2'});
    EXPECT_EQ(second.requests().size(), 1u);
    // New settings close the connection to the second server before it stops.
    client.setConnectionSettings(trusted);
}

// A few hundred exchanges in a row over kept connections, with dropped connections,
// replies later than the timeout, error statuses and garbage mixed in: each exchange ends
// exactly once with its own outcome, a fault never reaches the next exchange, and the
// server saw each request exactly once.
TEST_F(HttpClientTest, KeptConnectionsHoldUpUnderFaults) {
    server.route(kHost, "/echo", [](const RecordedRequest& request) {
        return TestReply{200, request.body, {}};
    });
    enum class Expect { Echo, Dropped, TimedOut, Status, Garbage };
    constexpr int kExchanges = 300;
    std::map<int, int> completions;
    int timedOut = 0;
    for (int i = 0; i < kExchanges; ++i) {
        SCOPED_TRACE(i);
        Expect expect = Expect::Echo;
        TestFault fault;
        if (i % 50 == 49) {
            expect = Expect::TimedOut;
            fault.kind = TestFault::Kind::Delay;
            // Far beyond the exchange's timeout, so that a client held off the processor
            // still finds no reply when it looks.
            fault.delay = 3s;
        } else if (i % 10 == 3) {
            expect = Expect::Dropped;
            fault.kind = TestFault::Kind::DropConnection;
        } else if (i % 10 == 6) {
            expect = Expect::Status;
            fault.kind = TestFault::Kind::Status;
            fault.status = 503;
        } else if (i % 10 == 8) {
            expect = Expect::Garbage;
            fault.kind = TestFault::Kind::GarbageBody;
        }
        if (fault.kind != TestFault::Kind::None) server.injectFault(fault);

        HttpRequest request = get("/echo");
        request.method = "POST";
        const std::string tag = "exchange " + std::to_string(i);
        request.body.assign(tag.begin(), tag.end());
        request.timeout =
            expect == Expect::TimedOut ? 200ms : std::chrono::milliseconds(kEventBound);
        std::optional<HttpResponse> outcome;
        const auto id = client.start(std::move(request), [&, i](HttpResponse response) {
            ++completions[i];
            outcome = std::move(response);
        });
        EXPECT_NE(id, 0u);
        ASSERT_TRUE(loop.runUntil([&] { return outcome.has_value(); }, kEventBound + 10s))
            << "no outcome of exchange " << i;
        switch (expect) {
            case Expect::Echo:
                ASSERT_TRUE(outcome->ok()) << outcome->error->localizedDescription;
                EXPECT_EQ(outcome->status, 200);
                EXPECT_EQ(std::string(outcome->body.begin(), outcome->body.end()), tag);
                break;
            case Expect::Dropped:
                EXPECT_FALSE(outcome->ok());
                break;
            case Expect::TimedOut:
                ASSERT_FALSE(outcome->ok());
                EXPECT_EQ(outcome->error->code, CURLE_OPERATION_TIMEDOUT);
                ++timedOut;
                break;
            case Expect::Status:
                ASSERT_TRUE(outcome->ok());
                EXPECT_EQ(outcome->status, 503);
                EXPECT_EQ(std::string(outcome->body.begin(), outcome->body.end()), tag);
                break;
            case Expect::Garbage:
                ASSERT_TRUE(outcome->ok());
                EXPECT_EQ(outcome->body,
                          (Bytes{0x3C, 0x68, 0x74, 0x6D, 0x6C, 0x3E, 0x00, 0xFF, 0x13}));
                break;
        }
    }
    // Nothing more arrives once the loop is idle: no exchange completes twice.
    loop.runUntilIdle();
    EXPECT_EQ(completions.size(), static_cast<std::size_t>(kExchanges));
    for (const auto& [exchange, count] : completions) EXPECT_EQ(count, 1) << exchange;
    EXPECT_EQ(timedOut, kExchanges / 50);

    // The server saw each request once: a kept connection never sent one twice.
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kExchanges));
    std::set<std::string> bodies;
    for (const auto& request : seen) bodies.emplace(request.body.begin(), request.body.end());
    EXPECT_EQ(bodies.size(), static_cast<std::size_t>(kExchanges));
    // And far fewer connections than exchanges: only the faults cost one.
    std::set<int> ports;
    for (const auto& request : seen) ports.insert(request.remotePort);
    EXPECT_LT(ports.size(), static_cast<std::size_t>(kExchanges / 2));
}

// A server that acts on a request that came over a kept connection and then loses the
// connection before a byte of its answer, as a phone's network drops after the service took
// the request. The client must not send the request again by itself: it cannot know that
// the service did not act, and a second copy would move money twice or be refused as a
// replay. The exchange fails as a network failure, so that the caller's rules for a lost
// answer run. A request without a body, which libcurl resends too, goes out once as well.
TEST_F(HttpClientTest, ARequestWhoseAnswerIsLostIsSentOnce) {
    server.route(kHost, "/ok", [](const RecordedRequest&) {
        return TestReply{200, {'o', 'k'}, {}};
    });
    server.route(kHost, "/act", [](const RecordedRequest&) {
        TestReply reply;
        reply.dropConnection = true;
        return reply;
    });
    struct Case {
        const char* method;
        Bytes body;
    };
    const Case cases[] = {{"POST", Bytes(544, 'p')}, {"GET", {}}, {"POST", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " with " + std::to_string(c.body.size()) + " bytes");
        const std::size_t before = server.requests().size();
        // The first exchange leaves a connection the next one reuses.
        ASSERT_TRUE(exchange(get("/ok")).ok());
        HttpRequest request = get("/act");
        request.method = c.method;
        request.body = c.body;
        const HttpResponse lost = exchange(std::move(request));
        ASSERT_FALSE(lost.ok());
        EXPECT_FALSE(HttpClient::isTrustFailure(*lost.error)) << lost.error->localizedDescription;
        const auto seen = server.requests();
        ASSERT_EQ(seen.size(), before + 2) << "the request went out more than once";
        EXPECT_EQ(seen[before + 1].path, "/act");
        EXPECT_EQ(seen[before + 1].body, c.body);
        EXPECT_EQ(seen[before + 1].remotePort, seen[before].remotePort)
            << "the request did not go over the kept connection";
    }
}

}  // namespace
