#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "Base64.h"
#include "CommonUtil.h"
#include "EnrolledDeviceTest.h"
#include "EventWait.h"
#include "HeldReplies.h"
#include "HttpClient.h"
#include "MainLoop.h"
#include "QXS2ccRequest.h"
#include "QXSDaruIdentityRequest.h"
#include "QXSRequest.h"
#include "QXSignRequest.h"
#include "RecordingURLLauncher.h"
#include "TestServiceEnvironment.h"
#include "catalogue/AccountMessages.h"

namespace {

using devserver::Assignment;
using devserver::PlacedSignRequest;

// A screen that shows an assignment and hears how its answer went.
class AssignmentScreen : public RecordingScreen {
  public:
    void established2CCRequest(const std::shared_ptr<QXSRequest>&,
                               const std::shared_ptr<QXSignRequest>& signRequest) override {
        shown = signRequest;
    }
    void finished2ccSignRequest(const std::shared_ptr<QXSRequest>&) override { ++committed; }
    bool implementsFinished2ccSignRequest() const override { return true; }

    bool answered() const { return committed > 0 || !codes.empty() || failed > 0; }

    std::shared_ptr<QXSignRequest> shown;
    int committed = 0;
};

// A web page's request approved or cancelled: hears the one outcome.
class WebAnswer : public QXSDaruIdentityRequestCallback {
  public:
    void daruIdentityRequestSuccess(const std::string&) override { ++successes; }
    void daruIdentityRequestFailure(const std::optional<std::string>& message,
                                    const std::optional<std::string>&, std::int32_t) override {
        messages.push_back(message.value_or("(none)"));
    }
    void daruIdentityRequestEstablishNewSMSSession() override { messages.push_back("new SMS"); }

    bool answered() const { return successes > 0 || !messages.empty(); }

    int successes = 0;
    std::vector<std::string> messages;
};

// What the device sends while the enrolment check it made first is still on its way.
enum class Made { AssignmentCancel, AssignmentApproval, WebApproval, WebCancel };

class SignedExchangeOrderTest : public EnrolledDeviceWithLauncherTest {
  protected:
    // The payload as the push carries it, in the form the request takes (hexadecimal text).
    static std::string payloadText(const devserver::IssuedAssignment& issued) {
        const auto bytes = dataFromBase64EncodedString(issued.payload);
        return CommonUtil::hexifiedString(bytes.value_or(Bytes()));
    }

    // Runs the main loop until `condition` holds, for at most kEventBound, looking at it
    // often: the held exchanges come on the server's threads, which wake no main loop.
    static bool poll(const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + kEventBound;
        while (!condition() && std::chrono::steady_clock::now() < end)
            MainLoop::main().runUntil(condition, std::chrono::milliseconds(20));
        return condition();
    }

    // `issued` fetched by its payload and shown on `screen`.
    std::shared_ptr<QXS2ccRequest> fetch(const devserver::IssuedAssignment& issued,
                                         const std::shared_ptr<AssignmentScreen>& screen) {
        auto request = manager->create2ccRequestWithData(payloadText(issued), screen);
        EXPECT_TRUE(request);
        EXPECT_TRUE(MainLoop::main().runUntil(
            [&] { return screen->shown || screen->answered() || screen->finished; }, kEventBound));
        return request;
    }

    // A web page's identification, loaded as the launch URL hands it over.
    std::shared_ptr<QXSignRequest> loadWeb() {
        const std::string payload = env.service().identification().placeWebRequest(
            TestServiceEnvironment::kWebHost, devserver::SignRequestOrder{});
        struct Loaded {
            void requestLoaded() { done = true; }
            bool done = false;
        };
        auto target = std::make_shared<Loaded>();
        auto request = QXSignRequest::initWithString(payload, target, &Loaded::requestLoaded);
        EXPECT_TRUE(MainLoop::main().runUntil([&] { return target->done; }, kEventBound));
        MainLoop::main().runUntilIdle();
        return request;
    }

    // Lets the held exchanges reach the service newest first, as a service may serve two
    // requests that came over two connections, each time once every exchange the client
    // has started has come, until `done` holds. `mostAtOnce` is how many stood at the
    // service's door together at most.
    ::testing::AssertionResult serveNewestFirst(HeldReplies& replies,
                                                const std::function<bool()>& done,
                                                std::size_t& mostAtOnce) {
        mostAtOnce = 0;
        while (!done()) {
            const auto ready = [&] {
                return done() ||
                       (replies.held() > 0 &&
                        replies.held() == HttpClient::shared().openExchangeCountForTesting());
            };
            if (!poll(ready))
                return ::testing::AssertionFailure() << "waited for the exchanges to be answered";
            if (done()) break;
            mostAtOnce = std::max(mostAtOnce, replies.held());
            replies.releaseOne(replies.held() - 1);
        }
        return ::testing::AssertionSuccess();
    }
};

}  // namespace

// A signed request (the accounts) is on its way when the person decides on an assignment
// fetched earlier, or answers a web page's request, and the enrolment check follows: each
// signed exchange goes out alone, in the order its counters were spent, however the service
// orders what reaches it together. The service takes every one of them.
TEST_F(SignedExchangeOrderTest, ExchangesMadeWhileAnotherIsOnItsWayGoInTheirCountersOrder) {
    for (const Made made :
         {Made::AssignmentCancel, Made::AssignmentApproval, Made::WebApproval, Made::WebCancel}) {
        SCOPED_TRACE(static_cast<int>(made));
        const bool assignment = made == Made::AssignmentCancel || made == Made::AssignmentApproval;
        devserver::AssignmentOrder order;
        order.type = Assignment::kPayment;
        order.amount = 12550;
        const auto issued = env.service().createAssignment(kIdNumber, order);
        ASSERT_TRUE(issued);
        auto screen = std::make_shared<AssignmentScreen>();
        std::shared_ptr<QXS2ccRequest> fetched;
        std::shared_ptr<QXSignRequest> web;
        if (assignment) {
            fetched = fetch(*issued, screen);
            ASSERT_TRUE(screen->shown) << screen->firstError();
        } else {
            web = loadWeb();
            ASSERT_TRUE(web->valid);
        }

        HeldReplies replies(env);
        // Not the enrolment check: it would name the pending assignment, whose answer the
        // service then takes only over the check's challenge.
        auto accounts = std::make_shared<RecordingScreen>();
        manager->createAccountInfoRequestWithDelegate(accounts, true, 0);
        auto answer = std::make_shared<WebAnswer>();
        switch (made) {
            case Made::AssignmentCancel:
                fetched->continueAsCancel2ccRequest();
                break;
            case Made::AssignmentApproval:
                fetched->continueWithPin(kPin);
                break;
            case Made::WebApproval:
                manager->prepareIdentificationWithChallenge({.challenge = "PrepareIdentify",
                                                             .pinCode = SecretText(kPin),
                                                             .merchantChallenge = web->challenge,
                                                             .sourceMessage = web->sourceMsg,
                                                             .policyId = web->policyId,
                                                             .oneMoreStepBeforeFinalize = true,
                                                             .url = web->responseUrl},
                                                            answer);
                break;
            case Made::WebCancel:
                manager->cancelDaruIdentityWithPolicyId(web->policyId, web->responseUrl,
                                                        web->userAgent, answer);
                break;
        }
        auto check = std::make_shared<RecordingScreen>();
        manager->createVerifyMidRequestWithDelegate(check);

        const auto heard = [](const RecordingScreen& screen) {
            return !screen.replies.empty() || !screen.checks.empty() || !screen.codes.empty() ||
                   screen.failed > 0;
        };
        std::size_t mostAtOnce = 0;
        ASSERT_TRUE(serveNewestFirst(
            replies,
            [&] {
                return heard(*accounts) && heard(*check) &&
                       (assignment ? screen->answered() : answer->answered());
            },
            mostAtOnce));
        EXPECT_EQ(mostAtOnce, 1u);
        EXPECT_NE(accounts->lastReply<VazaMid2GetAccountInfoRespMsg>(), nullptr)
            << accounts->firstError();
        EXPECT_EQ(check->checks.size(), 1u) << check->firstError();
        EXPECT_TRUE(accounts->codes.empty() && check->codes.empty())
            << accounts->firstError() << check->firstError();
        if (assignment) {
            EXPECT_EQ(screen->committed, 1) << screen->firstError();
            EXPECT_EQ(env.service().assignment(issued->requestId)->state,
                      made == Made::AssignmentCancel ? Assignment::State::Cancelled
                                                     : Assignment::State::Approved);
        } else {
            const auto placed =
                env.service().identification().placedRequest(web->requestId.value_or(""));
            ASSERT_TRUE(placed);
            if (made == Made::WebApproval) {
                EXPECT_EQ(answer->successes, 1)
                    << (answer->messages.empty() ? "" : answer->messages.front());
                EXPECT_EQ(placed->state, PlacedSignRequest::State::Approved);
            } else {
                EXPECT_EQ(answer->messages,
                          std::vector<std::string>{QXSDaruIdentityRequest::kCancelledText});
                EXPECT_EQ(placed->state, PlacedSignRequest::State::Cancelled);
            }
        }
        EXPECT_TRUE(drained());
    }
}

namespace {

// Decides with the PIN as soon as the assignment comes, as the approval does with the PIN
// the person typed while it was fetched again after a wrong one.
class DecidingScreen : public AssignmentScreen {
  public:
    explicit DecidingScreen(std::string pin) : pin_(std::move(pin)) {}
    void established2CCRequest(const std::shared_ptr<QXSRequest>& request,
                               const std::shared_ptr<QXSignRequest>& signRequest) override {
        AssignmentScreen::established2CCRequest(request, signRequest);
        if (auto fetched = std::dynamic_pointer_cast<QXS2ccRequest>(request))
            fetched->continueWithPin(pin_.c_str());
    }

  private:
    const std::string pin_;
};

}  // namespace

// After a wrong PIN the assignment is fetched again and the PIN typed meanwhile is sent as it
// comes, by the request that fetched it. A signed request made while that commit's answer is
// held waits for it: nothing goes out beside the commit, and the service takes both.
TEST_F(SignedExchangeOrderTest, ARequestMadeWhileTheCommitOfAFetchAgainIsOnItsWayWaitsForIt) {
    devserver::AssignmentOrder order;
    order.type = Assignment::kPayment;
    order.amount = 12550;
    const auto issued = env.service().createAssignment(kIdNumber, order);
    ASSERT_TRUE(issued);
    auto first = std::make_shared<AssignmentScreen>();
    const auto refused = fetch(*issued, first);
    ASSERT_TRUE(first->shown) << first->firstError();
    refused->continueWithPin("1111");
    ASSERT_TRUE(first->waitFor([&] { return !first->codes.empty(); }, "the wrong PIN's refusal"));
    ASSERT_TRUE(drained());

    HeldReplies replies(env);
    auto again = std::make_shared<DecidingScreen>(kPin);
    ASSERT_TRUE(manager->create2ccRequestWithData(payloadText(*issued), again));
    ASSERT_TRUE(poll([&] { return replies.held() == 1; })) << "waited for the fetch";
    ASSERT_TRUE(replies.releaseOne(0));
    ASSERT_TRUE(poll([&] { return again->shown || again->answered(); }))
        << "waited for the assignment fetched again";
    ASSERT_TRUE(again->shown) << again->firstError();
    ASSERT_EQ(again->committed, 0);
    // The commit went as the assignment came, and waits at the service's door.
    ASSERT_EQ(HttpClient::shared().openExchangeCountForTesting(), 1u);
    auto accounts = std::make_shared<RecordingScreen>();
    manager->createAccountInfoRequestWithDelegate(accounts, true, 0);
    MainLoop::main().runUntilIdle();
    EXPECT_EQ(HttpClient::shared().openExchangeCountForTesting(), 1u)
        << "a request went out beside the commit";

    std::size_t mostAtOnce = 0;
    ASSERT_TRUE(serveNewestFirst(
        replies,
        [&] {
            return again->answered() &&
                   (!accounts->replies.empty() || !accounts->codes.empty() || accounts->failed > 0);
        },
        mostAtOnce));
    EXPECT_EQ(mostAtOnce, 1u);
    EXPECT_EQ(again->committed, 1) << again->firstError();
    EXPECT_EQ(env.service().assignment(issued->requestId)->state, Assignment::State::Approved);
    EXPECT_NE(accounts->lastReply<VazaMid2GetAccountInfoRespMsg>(), nullptr)
        << accounts->firstError();
}
