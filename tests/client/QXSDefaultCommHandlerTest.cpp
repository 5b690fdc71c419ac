#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "EventWait.h"
#include "HttpClient.h"
#include "HttpCookieStore.h"
#include "MainLoop.h"
#include "QXSDazodozSecureManager.h"
#include "QXSDefaultCommHandler.h"
#include "TestServiceEnvironment.h"

namespace {

using namespace std::chrono_literals;

class RecordingCaller : public QXSCommunication {
  public:
    struct Outcome {
        std::optional<Bytes> data;
        std::int32_t requestType = 0;
        bool ok = false;
        bool onLoopThread = false;
    };

    void CommunicationCallback(const std::optional<Bytes>& data, std::int32_t requestType,
                               bool responseOk) override {
        outcomes.push_back({data, requestType, responseOk, MainLoop::main().isLoopThread()});
    }
    void ShowWaitScreen(std::int32_t requestType) override { waits.push_back(requestType); }
    void UpdateWaitScreenMessage(const std::string&) override {}

    std::vector<Outcome> outcomes;
    std::vector<std::int32_t> waits;
};

Bytes bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Waits, without running the main loop, until the HTTP client has handed another
// outcome to the main loop.
bool waitUntilPosted(std::uint64_t before) {
    const auto deadline = std::chrono::steady_clock::now() + kEventBound;
    while (HttpClient::shared().postedOutcomeCountForTesting() == before) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class QXSDefaultCommHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MainLoop::main().resetForTesting();
        env.server().route(TestServiceEnvironment::kServerHost, "/vaza/service",
                           [](const RecordedRequest& request) {
                               TestReply reply;
                               reply.body = request.body;
                               std::reverse(reply.body.begin(), reply.body.end());
                               return reply;
                           });
    }
    void TearDown() override {
        QXSDefaultCommHandler::setTimeoutForTesting(QXSDefaultCommHandler::kDefaultTimeout);
        MainLoop::main().resetForTesting();
    }

    // Runs the main loop until the caller heard something (at most the event bound).
    bool deliver() {
        return MainLoop::main().runUntil([this] { return !caller->outcomes.empty(); }, kEventBound);
    }

    std::shared_ptr<RecordingCaller> post(const std::string& body) {
        handler->sendRequest(bytes(body), caller, 2, env.vazaUrl());
        return caller;
    }

    TestServiceEnvironment env;
    std::shared_ptr<RecordingCaller> caller = std::make_shared<RecordingCaller>();
    std::shared_ptr<QXSDefaultCommHandler> handler = std::make_shared<QXSDefaultCommHandler>();
};

TEST_F(QXSDefaultCommHandlerTest, PostOverTlsIsDeliveredOnTheMainLoop) {
    const auto posted = HttpClient::shared().postedOutcomeCountForTesting();
    post("abc");
    EXPECT_EQ(caller->waits, (std::vector<std::int32_t>{2}));

    // The reply waits on the main loop until the loop runs.
    ASSERT_TRUE(waitUntilPosted(posted));
    EXPECT_TRUE(caller->outcomes.empty());
    MainLoop::main().runUntilIdle();

    ASSERT_EQ(caller->outcomes.size(), 1u);
    const auto& outcome = caller->outcomes[0];
    EXPECT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.onLoopThread);
    EXPECT_EQ(outcome.requestType, 2);
    EXPECT_EQ(outcome.data, bytes("cba"));
    EXPECT_EQ(handler->caller(), nullptr) << "the caller is let go once it heard the outcome";

    const auto requests = env.server().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].host, TestServiceEnvironment::kServerHost);
    EXPECT_EQ(requests[0].path, "/vaza/service");
    EXPECT_EQ(requests[0].body, bytes("abc"));
    EXPECT_EQ(requests[0].header("Content-Type"), "");
    EXPECT_EQ(requests[0].header("Cookie"), "");
}

TEST_F(QXSDefaultCommHandlerTest, TransportFailuresReachTheCallerAsFailure) {
    struct Case {
        const char* name;
        TestFault fault;
    };
    const Case cases[] = {
        {"timeout", {TestFault::Kind::Delay, 800ms, 0, 1}},
        {"dropped connection", {TestFault::Kind::DropConnection, {}, 0, 1}},
    };
    QXSDefaultCommHandler::setTimeoutForTesting(200ms);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        caller = std::make_shared<RecordingCaller>();
        env.server().injectFault(c.fault);
        post("abc");
        ASSERT_TRUE(deliver());
        MainLoop::main().runUntil([] { return false; }, 50ms);
        ASSERT_EQ(caller->outcomes.size(), 1u);
        EXPECT_FALSE(caller->outcomes[0].ok);
        EXPECT_FALSE(caller->outcomes[0].data.has_value());
        EXPECT_EQ(caller->outcomes[0].requestType, 2);
        EXPECT_FALSE(handler->errorMessage().empty());
    }
}

TEST_F(QXSDefaultCommHandlerTest, AnyHttpStatusWithABodyIsASuccess) {
    env.server().injectFault({TestFault::Kind::Status, {}, 500, 1});
    post("abc");
    ASSERT_TRUE(deliver());
    EXPECT_TRUE(caller->outcomes[0].ok);
    EXPECT_EQ(caller->outcomes[0].data, bytes("cba"));
}

TEST_F(QXSDefaultCommHandlerTest, AServerFromAnUnknownAuthorityIsANetworkFailure) {
    const TestCertificateAuthority stranger{{TestServiceEnvironment::kServerHost}};
    const auto strangerFolder = env.resourceFolder() / "stranger";
    std::filesystem::create_directory(strangerFolder);
    env.trustOnly(stranger.writeCaPem(strangerFolder.string()));

    post("abc");
    ASSERT_TRUE(deliver());
    EXPECT_FALSE(caller->outcomes[0].ok);
    EXPECT_FALSE(caller->outcomes[0].data.has_value());
    EXPECT_TRUE(env.server().requests().empty());
    // Told apart from a missing network, until the next exchange ends otherwise.
    EXPECT_TRUE(QXSDefaultCommHandler::lastExchangeUntrusted());
    EXPECT_STREQ(QXSDazodozSecureManager::connectionFailureText(),
                 QXSDazodozSecureManager::kUntrustedServiceText);
    const auto ownFolder = env.resourceFolder() / "own";
    std::filesystem::create_directory(ownFolder);
    env.trustOnly(env.authority().writeCaPem(ownFolder.string()));
    post("abc");
    ASSERT_TRUE(
        MainLoop::main().runUntil([this] { return caller->outcomes.size() > 1; }, kEventBound));
    EXPECT_TRUE(caller->outcomes[1].ok);
    EXPECT_FALSE(QXSDefaultCommHandler::lastExchangeUntrusted());
    EXPECT_STREQ(QXSDazodozSecureManager::connectionFailureText(),
                 QXSDazodozSecureManager::kNoServerContactText);
}

TEST_F(QXSDefaultCommHandlerTest, CancelSilencesTheCallerEvenWhenTheReplyIsQueued) {
    // Cancelled while the server still works on it.
    env.server().injectFault({TestFault::Kind::Delay, 300ms, 0, 1});
    post("abc");
    handler->cancel();
    EXPECT_EQ(handler->caller(), nullptr);
    MainLoop::main().runUntil([] { return false; }, 600ms);
    EXPECT_TRUE(caller->outcomes.empty());

    // Cancelled after the outcome was already handed to the main loop.
    const auto posted = HttpClient::shared().postedOutcomeCountForTesting();
    post("abc");
    ASSERT_TRUE(waitUntilPosted(posted));
    handler->cancel();
    MainLoop::main().runUntilIdle();
    EXPECT_TRUE(caller->outcomes.empty());

    // The transport carries another exchange afterwards.
    post("xy");
    ASSERT_TRUE(deliver());
    EXPECT_EQ(caller->outcomes[0].data, bytes("yx"));
}

// A request owns its transport, as every request of the library does. An exchange that the
// HTTP client drops without its callback (a window closed mid-exchange) must still let the
// pair go: a hold on the caller kept in the transport would make a cycle nothing undoes.
TEST_F(QXSDefaultCommHandlerTest, AnExchangeDroppedWithoutItsCallbackLetsItsCallerGo) {
    struct OwningCaller : RecordingCaller {
        std::shared_ptr<QXSDefaultCommHandler> transport =
            std::make_shared<QXSDefaultCommHandler>();
    };
    env.server().injectFault({TestFault::Kind::Delay, 300ms, 0, 1});
    auto owner = std::make_shared<OwningCaller>();
    const std::weak_ptr<OwningCaller> watched = owner;
    owner->transport->sendRequest(bytes("abc"), owner, 2, env.vazaUrl());
    owner.reset();
    EXPECT_FALSE(watched.expired()) << "the exchange in flight keeps its caller alive";

    HttpClient::shared().cancelAllForTesting();
    EXPECT_TRUE(watched.expired()) << "the caller and its transport outlived their exchange";
}

TEST_F(QXSDefaultCommHandlerTest, WithoutAUsableUrlOneFailureAndNothingSent) {
    for (const std::optional<std::string>& url :
         {std::optional<std::string>(), std::optional<std::string>("not a url"),
          std::optional<std::string>("ftp://vaza.test1.dazodoz.no/"),
          // TEST1 is no development environment: plain http is refused.
          std::optional<std::string>("http://vaza.test1.dazodoz.no/vaza/service")}) {
        caller = std::make_shared<RecordingCaller>();
        handler->sendRequest(bytes("abc"), caller, 1, url);
        EXPECT_TRUE(caller->waits.empty());
        ASSERT_TRUE(deliver());
        MainLoop::main().runUntil([] { return false; }, 50ms);
        ASSERT_EQ(caller->outcomes.size(), 1u);
        EXPECT_FALSE(caller->outcomes[0].ok);
        EXPECT_EQ(caller->outcomes[0].requestType, 1);
    }
    EXPECT_TRUE(env.server().requests().empty());
}

TEST_F(QXSDefaultCommHandlerTest, GetFetchesTheUrl) {
    env.server().route(TestServiceEnvironment::kWebHost, "/daru/service", [](const auto& request) {
        TestReply reply;
        reply.body = bytes("{\"query\":\"" + request.query + "\"}");
        return reply;
    });
    handler->sendGetRequest(env.daruUrl(), caller, 7);
    EXPECT_EQ(caller->waits, (std::vector<std::int32_t>{7}));
    ASSERT_TRUE(deliver());
    EXPECT_TRUE(caller->outcomes[0].ok);
    EXPECT_EQ(caller->outcomes[0].data, bytes("{\"query\":\"format=json\"}"));
    EXPECT_EQ(env.server().requests().at(0).method, "GET");
}

TEST_F(QXSDefaultCommHandlerTest, SessionCookieGoesBackToTheSameHostOnly) {
    env.server().route(TestServiceEnvironment::kServerHost, "/vaza/service", [](const auto&) {
        TestReply reply;
        reply.headers = {{"Set-Cookie", "JSESSIONID=abc; Path=/vaza; Secure"}};
        return reply;
    });
    env.server().route(TestServiceEnvironment::kWebHost, "/daru/service",
                       [](const auto&) { return TestReply{}; });

    post("1");
    ASSERT_TRUE(deliver());
    caller = std::make_shared<RecordingCaller>();
    post("2");
    ASSERT_TRUE(deliver());
    caller = std::make_shared<RecordingCaller>();
    handler->sendRequest(bytes("3"), caller, 2, env.daruUrl());
    ASSERT_TRUE(deliver());

    const auto requests = env.server().requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("Cookie"), "");
    EXPECT_EQ(requests[1].header("Cookie"), "JSESSIONID=abc");
    EXPECT_EQ(requests[2].header("Cookie"), "") << "another host";

    const auto stored = HttpCookieStore::shared().allCookies();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].domain, TestServiceEnvironment::kServerHost);
    EXPECT_EQ(stored[0].path, "/vaza");
    EXPECT_TRUE(stored[0].secure);
    // Never over plain http.
    EXPECT_TRUE(HttpCookieStore::shared()
                    .cookieHeaderFieldsForURL("http://vaza.test1.dazodoz.no/vaza/service")
                    .empty());
}

TEST_F(QXSDefaultCommHandlerTest, SessionCookieHeaderParsing) {
    struct Case {
        std::vector<std::string> setCookie;
        std::optional<std::string> value;  // the stored JSESSIONID, or none
        std::string path;
    };
    const Case cases[] = {
        {{"JSESSIONID=abc; Path=/svc; Secure"}, "abc", "/svc"},
        {{"jsessionid=low;path=/vaza"}, "low", "/vaza"},
        {{"JSESSIONID=abc; Secure"}, std::nullopt, ""},
        {{"OTHER=1; Path=/"}, std::nullopt, ""},
        {{"theme=dark; Path=/", " JSESSIONID = spaced ; Path = /x "}, "spaced", "/x"},
        {{"JSESSIONID=a=b==; Path=/"}, "a=b==", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setCookie.back());
        HttpCookieStore::shared().removeAllCookies();
        HttpResponse response;
        for (const auto& field : c.setCookie) response.headers.emplace_back("set-cookie", field);
        QXSDefaultCommHandler::storeSessionCookie(response, "https://vaza.test1.dazodoz.no/svc");
        const auto stored = HttpCookieStore::shared().allCookies();
        if (!c.value) {
            EXPECT_TRUE(stored.empty());
            continue;
        }
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].name, "JSESSIONID");
        EXPECT_EQ(stored[0].value, *c.value);
        EXPECT_EQ(stored[0].path, c.path);
        EXPECT_EQ(stored[0].domain, "vaza.test1.dazodoz.no");
        EXPECT_TRUE(stored[0].secure);
    }
}

}  // namespace
