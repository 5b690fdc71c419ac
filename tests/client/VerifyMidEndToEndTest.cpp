/*
 * Drives the client's verify-mid check against the test service and compares three views of the
 * outcome: what the delegate recorded, which posts the server received, and what the shared
 * RequestInstance holds afterwards. Both tests first call useTheWallet(), because the later
 * balance and limit checks depend on its withdrawal. check() then runs one check to its end, and
 * establishContexts() decodes the posts it caused. RequestInstance outlives a single check, so the
 * tests reset it before they read facts from it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "EnrolledDeviceTest.h"
#include "LocalStorage.h"
#include "QXSVerifyMidRequest.h"
#include "RequestInstance.h"
#include "TestEnvelope.h"
#include "UserManager.h"
#include "catalogue/IdentificationMessages.h"
#include "catalogue/PaymentMessages.h"
#include "catalogue/SessionMessages.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kAssignment = R"({"requestId":"REQ-7","merchant":"Rezerazu","amount":4900})";

class VerifyMidEndToEndTest : public EnrolledDeviceTest {
  protected:
    // A logged-in holder with a registered card and 150 kroner fetched from it.
    void useTheWallet() {
        // One recorder serves all three requests, which are issued back to back; the single
        // drained() below waits for the lot.
        auto screen = std::make_shared<RecordingScreen>();
        manager->createLoginRequestWithDelegate(screen, kPin);
        manager->createSetCreditcardInfoRequestWithCardNumber("4925000000001234", "12/29", kPin, "",
                                                              screen);
        // The amount is in hundredths of a krone: 15000 is 150 kroner. The same number returns
        // later as the expected balance and as the part used of the card limit.
        manager->createWithdrawRequestWithAmount(15000, "123", std::nullopt, std::nullopt, kPin,
                                                 screen);
        ASSERT_TRUE(drained());
        ASSERT_NE(screen->lastReply<VazaMid2WithdrawRespMsg>(), nullptr) << screen->firstError();
    }

    // The default argument is evaluated anew on each call, so each check gets its own recorder and
    // counts such as finished start afresh.
    std::shared_ptr<RecordingScreen> check(
        std::shared_ptr<RecordingScreen> screen = std::make_shared<RecordingScreen>()) {
        manager->createVerifyMidRequestWithDelegate(screen);
        // This has to be EXPECT: ASSERT returns without a value, which does not compile in a
        // function that returns the screen.
        EXPECT_TRUE(drained());
        return screen;
    }

    // The client contexts of the establish-session messages sent since `from`.
    std::vector<std::int32_t> establishContexts(std::size_t from) {
        std::vector<std::int32_t> contexts;
        const auto requests = env.server().requests();
        for (std::size_t i = from; i < requests.size(); ++i) {
            // Bodies that do not open with the service's key, or that carry another message type,
            // are skipped. The verify message of the same check is therefore not in the list.
            const auto opened =
                testenvelope::openEnvelope(requests[i].body, TestServiceEnvironment::vazaKey());
            if (!opened ||
                opened->type != VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg::kType)
                continue;
            VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg establish;
            EXPECT_TRUE(establish.initializeVizMsg(opened->innerBytes));
            EXPECT_TRUE(establish.returnAccountInfo);
            EXPECT_TRUE(establish.returnPaymentCardInfo);
            contexts.push_back(establish.clientContext);
        }
        return contexts;
    }
};

}  // namespace

TEST_F(VerifyMidEndToEndTest, TheCheckFillsTheSessionFactsAndStartsOverWhenNoAssignmentWaits) {
    useTheWallet();
    // `contexts` lists the client contexts expected in sending order; the two optionals are what
    // the facts must hold afterwards, with nullopt meaning cleared.
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::vector<std::int32_t> contexts;
        std::optional<std::string> assignment;
        std::optional<std::string> requestId;
    };
    // The case with a waiting assignment comes last, so its five-minute assignment cannot be in
    // the way of the two that expect none.
    const std::vector<Case> cases = {
        {"none waits: 138, then context 0", [] {}, {2, 0}, std::nullopt, std::nullopt},
        {"the one that waited expired: 139, then context 0",
         [&] { env.service().setPendingAssignment(kIdNumber, "REQ-8", kAssignment, 0s); },
         {2, 0},
         std::nullopt,
         std::nullopt},
        {"an assignment waits",
         [&] { env.service().setPendingAssignment(kIdNumber, "REQ-7", kAssignment, 5min); },
         {2},
         kAssignment,
         "REQ-7"},
    };
    const auto wallet = env.service().wallet(kIdNumber);
    ASSERT_TRUE(wallet);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        auto users = UserManager::sharedManager();
        // Read after prepare() and just before the check, so the differences below belong to this
        // case alone.
        const std::int64_t sequenceBefore = users->getClientSequenceNo();
        const std::int64_t counterBefore = users->getRequestCounter();
        const std::size_t postsBefore = env.server().requests().size();
        RequestInstance& facts = RequestInstance::sharedInstance();
        facts.resetForTesting();
        // Stale values are planted so that nullopt in the first two cases shows that the check
        // cleared them, not merely that nothing was set.
        facts.setAssignmentJson("left from before");
        facts.setRequestId("OLD");

        const auto screen = check();
        // Fatal on purpose, since the next line indexes checks[0].
        ASSERT_EQ(screen->checks.size(), 1u) << screen->firstError();
        EXPECT_NE(dynamic_cast<VazaMid2VerifyMidRespMsg*>(screen->checks[0].get()), nullptr);
        EXPECT_TRUE(screen->codes.empty());
        EXPECT_TRUE(screen->replies.empty());
        EXPECT_EQ(screen->finished, 1);
        // Each establish-session message spends a sequence number and a request counter.
        const auto contexts = establishContexts(postsBefore);
        EXPECT_EQ(contexts, c.contexts);
        // The extra post is the verify message itself: contexts {2, 0} give 3 posts and {2} gives
        // 2. It spends neither counter, so those rise by 2 and 1.
        EXPECT_EQ(env.server().requests().size() - postsBefore, c.contexts.size() + 1);
        EXPECT_EQ(users->getClientSequenceNo(), sequenceBefore + std::int64_t(contexts.size()));
        EXPECT_EQ(users->getRequestCounter(), counterBefore + std::int64_t(contexts.size()));

        EXPECT_TRUE(facts.isLoggedIn());
        EXPECT_FALSE(facts.isPinBlocked());
        EXPECT_TRUE(facts.hasQxAccount());
        EXPECT_TRUE(facts.hasDivoAccount());
        ASSERT_TRUE(facts.qxAccount());
        EXPECT_EQ(facts.qxAccount()->balance, 15000);
        EXPECT_EQ(facts.qxAccount()->accountNumber, holder().npsAccount);
        // The sixteen digits registered in useTheWallet() come back as twelve stars and the last
        // four.
        EXPECT_EQ(facts.qxAccount()->cardNumber, "************1234");
        EXPECT_EQ(facts.qxAccount()->remainingLimit,
                  devserver::AccountOperations::kCardLimit - 15000);
        ASSERT_TRUE(facts.divoAccount());
        EXPECT_EQ(facts.divoAccount()->accountNumber, wallet->divoAccountNumber);
        EXPECT_EQ(facts.assignmentJson(), c.assignment);
        EXPECT_EQ(facts.requestId(), c.requestId);

        // The verify message is the last signed operation of the check. The caller passes no PIN,
        // hence the placeholder signature.
        const auto verified = env.service().verifiedOperations().back();
        EXPECT_EQ(verified.type, VazaMid2VerifyMidReqMsg::kType);
        EXPECT_EQ(verified.signedWith, devserver::SignedWith::PlaceholderPin);
        EXPECT_EQ(verified.challengeText, "VerifyMid");
    }
}

TEST_F(VerifyMidEndToEndTest, FailuresReachTheDelegateOnceAndTheFactsStay) {
    useTheWallet();
    RequestInstance& facts = RequestInstance::sharedInstance();

    // The facts came with the session; the check itself then fails.
    facts.resetForTesting();
    // Only the verify message is made to fail. After the reset just above, the balance of 15000
    // can only come from this check's session answer.
    env.service().failNext(VazaMid2VerifyMidReqMsg::kType, 62, "MID2ERR_ID_INACTIVE",
                           "En annen enhet er aktivert.");
    const auto inactive = check();
    ASSERT_EQ(inactive->codes, std::vector<std::int32_t>{62});
    EXPECT_EQ(inactive->texts[0], "En annen enhet er aktivert.");
    EXPECT_TRUE(inactive->checks.empty());
    EXPECT_TRUE(facts.isLoggedIn());
    ASSERT_TRUE(facts.qxAccount());
    EXPECT_EQ(facts.qxAccount()->balance, 15000);

    // A second answer without an assignment ends the check with it.
    for (int i = 0; i < 2; ++i) {
        // One failure for each establish message: the first 138 leads to the repeat with context
        // 0, the second is reported. The delegate thus hears 138 once, not twice.
        env.service().failNext(VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg::kType, 138,
                               "MID2ERR_NO_PENDING_ASSIGNMENT", "Ingen forespørsel venter.");
    }
    const std::size_t postsBefore = env.server().requests().size();
    const auto twice = check();
    ASSERT_EQ(twice->codes, std::vector<std::int32_t>{138});
    EXPECT_EQ(twice->errors[0], "MID2ERR_NO_PENDING_ASSIGNMENT");
    EXPECT_EQ(twice->texts[0], "Ingen forespørsel venter.");
    EXPECT_EQ(establishContexts(postsBefore), (std::vector<std::int32_t>{2, 0}));
    EXPECT_EQ(twice->finished, 1);

    // A lost connection: a delegate without requestFailed hears -1 with the platform's text.
    env.server().injectFault({TestFault::Kind::DropConnection});
    const auto quiet = check(std::make_shared<RecordingScreen>(false));
    ASSERT_EQ(quiet->codes, std::vector<std::int32_t>{-1});
    EXPECT_EQ(quiet->errors[0], "Communication Error");
    EXPECT_FALSE(quiet->texts[0].empty());
    // The platform's wording varies, so the text is only required to be present and to differ from
    // this fixed one.
    EXPECT_NE(quiet->texts[0], "Feil ved kontakte med serveren");
    env.server().injectFault({TestFault::Kind::DropConnection});
    // The default recorder does take requestFailed, so the same fault is counted there and no
    // error code is delivered as well.
    const auto taking = check();
    EXPECT_EQ(taking->failed, 1);
    EXPECT_TRUE(taking->codes.empty());

    // A new SMS session wanted: the session key is kept for that road, and the check ends.
    LocalStorage::deleteFile("mid2keyTemp.txt");
    env.service().setPendingAssignment(kIdNumber, "REQ-9", kAssignment, 5min);
    env.service().setNextSessionStatus(3);
    const auto sms = check();
    EXPECT_EQ(sms->newSmsSession, 1);
    // The code is 0 even though the check ended early; the name in `errors` is what tells this
    // outcome apart.
    ASSERT_EQ(sms->codes, std::vector<std::int32_t>{0});
    EXPECT_EQ(sms->errors[0], "NewSmsSessionRequired");
    const auto key = LocalStorage::readMid2Key();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 24u);
}
