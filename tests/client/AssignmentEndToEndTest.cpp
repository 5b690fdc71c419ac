#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "AssignmentCommit.h"
#include "Base64.h"
#include "CommonUtil.h"
#include "EnrolledDeviceTest.h"
#include "EventWait.h"
#include "MainLoop.h"
#include "Mid2RequestCreator.h"
#include "QXMessageFactory.h"
#include "QXS2ccRequest.h"
#include "QXSPassive2ccRequest.h"
#include "QXSignRequest.h"
#include "RequestInstance.h"
#include "SessionCache.h"
#include "TestEnvelope.h"
#include "UserManager.h"
#include "VazaMid2ErrorRespMsg.h"
#include "VazaMsgCreator.h"
#include "catalogue/AccountMessages.h"
#include "catalogue/CommitMessages.h"
#include "catalogue/IdentificationMessages.h"
#include "catalogue/SessionMessages.h"

namespace {

using namespace std::chrono_literals;
using devserver::Assignment;
using devserver::AssignmentOrder;
using devserver::SignedWith;

// A screen that shows an assignment and hears how its answer went.
class AssignmentScreen : public RecordingScreen {
  public:
    void established2CCRequest(const std::shared_ptr<QXSRequest>&,
                               const std::shared_ptr<QXSignRequest>& signRequest) override {
        shown = signRequest;
    }
    void passive2ccRequest(const std::shared_ptr<QXSRequest>&,
                           const std::shared_ptr<QXSignRequest>& signRequest) override {
        shown = signRequest;
    }
    void finished2ccSignRequest(const std::shared_ptr<QXSRequest>&) override { ++committed; }
    bool implementsFinished2ccSignRequest() const override { return true; }

    std::shared_ptr<QXSignRequest> shown;
    int committed = 0;
};

// PlaceholderPin: the PIN that stands for "no PIN asked", typed where the holder's is.
enum class Decision { Pin, PinAndCardCode, TouchId, Cancel, WrongPin, PlaceholderPin };

class AssignmentEndToEndTest : public EnrolledDeviceTest {
  protected:
    // The payload as the push carries it, in the form the request takes (hexadecimal text).
    static std::string payloadText(const devserver::IssuedAssignment& issued) {
        const auto bytes = dataFromBase64EncodedString(issued.payload);
        EXPECT_TRUE(bytes);
        return CommonUtil::hexifiedString(bytes.value_or(Bytes()));
    }

    devserver::IssuedAssignment order(std::int64_t type) {
        AssignmentOrder order;
        order.type = type;
        if (type == Assignment::kPayment) order.amount = 4200;
        auto issued = env.service().createAssignment(kIdNumber, order);
        EXPECT_TRUE(issued);
        return issued.value_or(devserver::IssuedAssignment{});
    }

    // The assignment fetched with its payload and shown on `screen`.
    std::shared_ptr<QXS2ccRequest> fetch(const devserver::IssuedAssignment& issued,
                                         const std::shared_ptr<AssignmentScreen>& screen) {
        auto request = manager->create2ccRequestWithData(payloadText(issued), screen);
        EXPECT_TRUE(request);
        EXPECT_TRUE(MainLoop::main().runUntil([&] { return screen->shown || screen->finished; },
                                              kEventBound));
        return request;
    }

    // The assignment fetched afresh and approved with the right PIN, which also clears the
    // holder's wrong tries.
    void approveFetchedAgain(const devserver::IssuedAssignment& issued) {
        auto retry = std::make_shared<AssignmentScreen>();
        const auto request = fetch(issued, retry);
        ASSERT_TRUE(retry->shown) << retry->firstError();
        decide(*request, Decision::Pin);
        ASSERT_TRUE(retry->waitFor([&] { return retry->committed > 0; }, "the commit's answer"));
        EXPECT_EQ(env.service().assignment(issued.requestId)->state, Assignment::State::Approved);
        EXPECT_EQ(holder().pinTries, 0);
    }

    void decide(QXSPassive2ccRequest& request, Decision decision) {
        switch (decision) {
            case Decision::Pin:
            case Decision::PinAndCardCode:
                request.continueWithPin(kPin);
                break;
            case Decision::TouchId:
                request.continueWithFingerPrintToken(*token);
                break;
            case Decision::Cancel:
                request.continueAsCancel2ccRequest();
                break;
            case Decision::WrongPin:
                request.continueWithPin("1111");
                break;
            case Decision::PlaceholderPin:
                request.continueWithPin(QXSDazodozSecureManager::kPlaceholderPin);
                break;
        }
    }

    // Decides `request`, shown on `screen`, as `c` says and waits for the commit's answer,
    // which carries no error code; the service then keeps the assignment `requestId` in the
    // state and with the answer `c` names. The assignment as kept; none after a failure.
    template <class Request, class Case>
    std::optional<Assignment> decideAndKeep(Request& request, const AssignmentScreen& screen,
                                            const Case& c, const std::string& requestId) {
        decide(request, c.decision);
        if (const auto answered =
                screen.waitFor([&] { return screen.committed > 0; }, "the commit's answer");
            !answered) {
            ADD_FAILURE() << answered.message();
            return std::nullopt;
        }
        EXPECT_TRUE(screen.codes.empty()) << screen.firstError();
        auto kept = env.service().assignment(requestId);
        EXPECT_TRUE(kept);
        if (kept) {
            EXPECT_EQ(kept->state, c.state);
            EXPECT_EQ(kept->answer, c.answer);
        }
        return kept;
    }

    // The enrolment check, which finds the assignment waiting.
    void check(const devserver::IssuedAssignment& issued) {
        auto screen = std::make_shared<RecordingScreen>();
        manager->createVerifyMidRequestWithDelegate(screen);
        ASSERT_TRUE(drained());
        ASSERT_EQ(screen->checks.size(), 1u) << screen->firstError();
        EXPECT_EQ(RequestInstance::sharedInstance().requestId(), issued.requestId);
    }

    void decide(QXS2ccRequest& request, Decision decision) {
        switch (decision) {
            case Decision::Pin:
                request.continueWithPin(kPin);
                break;
            case Decision::PinAndCardCode:
                request.continueWithPin(SecretText(kPin), SecretText("737"), std::nullopt,
                                        std::nullopt);
                break;
            case Decision::TouchId:
                request.continueWithFingerprintToken(*token);
                break;
            case Decision::Cancel:
                request.continueAsCancel2ccRequest();
                break;
            case Decision::WrongPin:
                request.continueWithPin("1111");
                break;
            case Decision::PlaceholderPin:
                request.continueWithPin(QXSDazodozSecureManager::kPlaceholderPin);
                break;
        }
    }

    void blockWithWrongPins(std::int64_t type) {
        const auto issued = order(type);
        std::vector<std::int32_t> codes;
        std::shared_ptr<QXS2ccRequest> request;
        std::shared_ptr<AssignmentScreen> screen;
        // Each try on the assignment fetched again, as a wrong PIN ends the request.
        for (std::size_t tries = 1; tries <= 3; ++tries) {
            screen = std::make_shared<AssignmentScreen>();
            request = fetch(issued, screen);
            ASSERT_TRUE(screen->shown) << screen->firstError();
            decide(*request, Decision::WrongPin);
            ASSERT_TRUE(
                screen->waitFor([&] { return !screen->codes.empty(); }, "the service's refusal"));
            codes.insert(codes.end(), screen->codes.begin(), screen->codes.end());
        }
        EXPECT_EQ(codes, (std::vector<std::int32_t>{2, 2, 3}));
        EXPECT_EQ(holder().pinTries, 3);
        EXPECT_FALSE(request->awaitsDecision());
        EXPECT_FALSE(request->isCommitting());
        EXPECT_EQ(screen->committed, 0);

        const std::size_t posts = env.server().requests().size();
        decide(*request, Decision::Pin);
        MainLoop::main().runUntilIdle();
        EXPECT_EQ(env.server().requests().size(), posts);
        auto again = std::make_shared<AssignmentScreen>();
        const auto second = fetch(issued, again);
        ASSERT_TRUE(again->shown) << again->firstError();
        decide(*second, Decision::Pin);
        ASSERT_TRUE(again->waitFor([&] { return !again->codes.empty(); }, "the service's refusal"));
        EXPECT_EQ(again->codes, std::vector<std::int32_t>{3});
        EXPECT_EQ(holder().pinTries, 3);
        EXPECT_EQ(env.service().assignment(issued.requestId)->state, Assignment::State::Pending);
    }

    void SetUp() override {
        EnrolledDeviceTest::SetUp();
        token = env.service().issueFingerprintToken(kIdNumber);
        ASSERT_TRUE(token);
    }

    std::optional<Bytes> token;
};

}  // namespace

TEST_F(AssignmentEndToEndTest, EachAnswerIsVerifiedByTheService) {
    struct Case {
        const char* name;
        std::int64_t type;
        Decision decision;
        Assignment::State state;
        Assignment::Answer answer;
        std::uint8_t commitType;
    };
    const auto approved = Assignment::State::Approved;
    const auto cancelled = Assignment::State::Cancelled;
    const Case cases[] = {
        {"identification with the PIN", Assignment::kIdentification, Decision::Pin, approved,
         Assignment::Answer::HolderPin, VazaMid2Commit2ccReqMsg::kType},
        {"identification with Touch ID", Assignment::kIdentification, Decision::TouchId, approved,
         Assignment::Answer::FingerprintToken, VazaMid2Commit2ccReqMsg::kType},
        {"payment with the PIN and the card code", Assignment::kPayment, Decision::PinAndCardCode,
         approved, Assignment::Answer::HolderPin, VazaMid2Commit2ccReqMsg::kType},
        // Approved with Touch ID, a payment is signed with the token and carries no card code.
        {"payment with Touch ID", Assignment::kPayment, Decision::TouchId, approved,
         Assignment::Answer::FingerprintToken, VazaMid2Commit2ccReqMsg::kType},
        {"SSID signing with the PIN", Assignment::kSsid, Decision::Pin, approved,
         Assignment::Answer::HolderPin, VazaSSIDCommitReqMsg::kType},
        {"SSID signing with Touch ID", Assignment::kSsid, Decision::TouchId, approved,
         Assignment::Answer::FingerprintToken, VazaSSIDCommitReqMsg::kType},
        {"identification cancelled", Assignment::kIdentification, Decision::Cancel, cancelled,
         Assignment::Answer::PlaceholderPin, VazaMid2Commit2ccReqMsg::kType},
        {"payment cancelled", Assignment::kPayment, Decision::Cancel, cancelled,
         Assignment::Answer::PlaceholderPin, VazaMid2Commit2ccReqMsg::kType},
        {"SSID signing cancelled", Assignment::kSsid, Decision::Cancel, cancelled,
         Assignment::Answer::PlaceholderPin, VazaSSIDCommitReqMsg::kType},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto issued = order(c.type);
        auto screen = std::make_shared<AssignmentScreen>();
        const auto request = fetch(issued, screen);
        ASSERT_TRUE(screen->shown) << screen->firstError();
        EXPECT_EQ(screen->shown->type, c.type);
        EXPECT_EQ(request->requestId2cc(), issued.requestId);
        // The establish exchange is over: the request has left the queue.
        EXPECT_FALSE(QXSRequest::hasUnfinishedRequests());

        const std::size_t verifiedBefore = env.service().verifiedOperations().size();
        const auto kept = decideAndKeep(*request, *screen, c, issued.requestId);
        ASSERT_TRUE(kept);
        EXPECT_EQ(request->isCancelRequest(), c.decision == Decision::Cancel);
        EXPECT_EQ(kept->challengeText, "cc2Request");
        // Only an approved payment carries the card code.
        EXPECT_EQ(kept->cvc2, c.decision == Decision::PinAndCardCode ? "737" : "");
        const auto verified = env.service().verifiedOperations();
        ASSERT_EQ(verified.size(), verifiedBefore + 1);
        EXPECT_EQ(verified.back().type, c.commitType);
        EXPECT_EQ(verified.back().nationalId, kIdNumber);
        if (c.type == Assignment::kPayment && c.decision != Decision::Cancel) {
            EXPECT_EQ(verified.back().amount, 4200);
            EXPECT_EQ(verified.back().currency, "NOK");
        }
        // An answered assignment is no longer pending: its payload fetches nothing.
        auto again = std::make_shared<AssignmentScreen>();
        fetch(issued, again);
        EXPECT_FALSE(again->shown);
        EXPECT_EQ(again->codes, std::vector<std::int32_t>{138});
    }
}

// A wrong PIN is refused and the assignment still waits; so is the placeholder PIN, typed where
// the holder's PIN is asked for, for an SSID signing as for any other, but it is no wrong
// guess of the holder's: it counts no try, so it can never block the PIN. Fetched again, the
// right PIN approves and clears the tries.
TEST_F(AssignmentEndToEndTest, AWrongPinIsRefusedAndTheAssignmentStillWaits) {
    struct Case {
        Decision decision;
        std::int64_t type;
        int triesCounted;
    };
    const Case cases[] = {
        {Decision::WrongPin, Assignment::kIdentification, 1},
        {Decision::WrongPin, Assignment::kSsid, 1},
        {Decision::PlaceholderPin, Assignment::kIdentification, 0},
        {Decision::PlaceholderPin, Assignment::kSsid, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type
                                        << (c.triesCounted ? ", wrong PIN" : ", placeholder PIN"));
        const auto issued = order(c.type);
        auto screen = std::make_shared<AssignmentScreen>();
        const auto request = fetch(issued, screen);
        ASSERT_TRUE(screen->shown) << screen->firstError();
        decide(*request, c.decision);
        ASSERT_TRUE(
            screen->waitFor([&] { return !screen->codes.empty(); }, "the service's refusal"));
        EXPECT_EQ(screen->codes, std::vector<std::int32_t>{2});
        EXPECT_EQ(screen->committed, 0);
        EXPECT_EQ(env.service().assignment(issued.requestId)->state, Assignment::State::Pending);
        EXPECT_EQ(holder().pinTries, c.triesCounted);

        // Fetched again, the right PIN approves it and clears the wrong try.
        ASSERT_NO_FATAL_FAILURE(approveFetchedAgain(issued));
    }
}

// A wrong PIN ends the request, as any refusal does, and nothing more leaves on it; the
// assignment fetched again, with a fresh challenge, takes the next decision. This holds
// whether the service keeps the challenge after a wrong PIN or uses it up.
TEST_F(AssignmentEndToEndTest, AfterAWrongPinTheAssignmentFetchedAgainTakesTheNextDecision) {
    struct Case {
        const char* name;
        std::int64_t type;
        bool passive;
        Decision decision;
    };
    // Each cancellation is followed by an approval, which clears the wrong PIN it leaves.
    const Case cases[] = {
        {"pushed identification", Assignment::kIdentification, false, Decision::Pin},
        {"pushed identification cancelled", Assignment::kIdentification, false, Decision::Cancel},
        {"pushed payment with the card code", Assignment::kPayment, false,
         Decision::PinAndCardCode},
        {"pushed SSID signing", Assignment::kSsid, false, Decision::Pin},
        {"pending SSID signing cancelled", Assignment::kSsid, true, Decision::Cancel},
        {"pending identification", Assignment::kIdentification, true, Decision::Pin},
        {"pending SSID signing", Assignment::kSsid, true, Decision::Pin},
    };
    for (const bool kept : {true, false}) {
        env.service().setChallengeKeptAfterWrongPin(kept);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (kept ? ", challenge kept" : ", challenge used"));
            const auto issued = order(c.type);
            const auto fetchAs = [&](const std::shared_ptr<AssignmentScreen>& screen)
                -> std::shared_ptr<Assignment2ccRequest> {
                if (!c.passive) return fetch(issued, screen);
                auto passive = manager->createPassive2ccRequestWithDelegate(screen);
                EXPECT_TRUE(MainLoop::main().runUntil(
                    [&] { return screen->shown || screen->finished; }, kEventBound));
                return passive;
            };
            const auto decideAs = [&](Assignment2ccRequest& request, Decision decision) {
                if (auto* passive = dynamic_cast<QXSPassive2ccRequest*>(&request)) {
                    decide(*passive, decision);
                } else {
                    decide(static_cast<QXS2ccRequest&>(request), decision);
                }
            };
            auto screen = std::make_shared<AssignmentScreen>();
            const auto request = fetchAs(screen);
            ASSERT_TRUE(screen->shown) << screen->firstError();
            const std::int32_t triesBefore = holder().pinTries;

            decideAs(*request, Decision::WrongPin);
            ASSERT_TRUE(
                screen->waitFor([&] { return !screen->codes.empty(); }, "the service's refusal"));
            EXPECT_EQ(screen->codes, std::vector<std::int32_t>{2});
            EXPECT_FALSE(request->isCommitting());
            EXPECT_FALSE(request->awaitsDecision());
            EXPECT_EQ(holder().pinTries, triesBefore + 1);
            EXPECT_EQ(env.service().assignment(issued.requestId)->state,
                      Assignment::State::Pending);
            const std::size_t posts = env.server().requests().size();
            decideAs(*request, Decision::Pin);
            MainLoop::main().runUntilIdle();
            EXPECT_EQ(env.server().requests().size(), posts);

            auto again = std::make_shared<AssignmentScreen>();
            const auto second = fetchAs(again);
            ASSERT_TRUE(again->shown) << again->firstError();
            EXPECT_EQ(second->requestId2cc(), issued.requestId);
            EXPECT_NE(second->recievedChallengeId(), request->recievedChallengeId());
            const std::size_t verifiedBefore = env.service().verifiedOperations().size();
            decideAs(*second, c.decision);
            ASSERT_TRUE(
                again->waitFor([&] { return again->committed > 0; }, "the commit's answer"));
            EXPECT_TRUE(again->codes.empty()) << again->firstError();
            const auto answered = env.service().assignment(issued.requestId);
            ASSERT_TRUE(answered);
            EXPECT_EQ(env.service().verifiedOperations().size(), verifiedBefore + 1);
            if (c.decision == Decision::Cancel) {
                EXPECT_EQ(answered->state, Assignment::State::Cancelled);
                // The cancellation is not a PIN: it neither counts nor clears a wrong one.
                EXPECT_EQ(holder().pinTries, triesBefore + 1);
            } else {
                EXPECT_EQ(answered->state, Assignment::State::Approved);
                EXPECT_EQ(answered->answer, Assignment::Answer::HolderPin);
                EXPECT_EQ(answered->cvc2, c.decision == Decision::PinAndCardCode ? "737" : "");
                EXPECT_EQ(holder().pinTries, 0);
            }
        }
    }
}

// An old commit sent again is refused by its counter: it neither counts as a wrong PIN nor
// approves anything.
TEST_F(AssignmentEndToEndTest, ACommitSentAgainIsRefused) {
    for (const std::int64_t type : {Assignment::kIdentification, Assignment::kSsid}) {
        SCOPED_TRACE(type);
        const auto issued = order(type);
        auto screen = std::make_shared<AssignmentScreen>();
        const auto request = fetch(issued, screen);
        ASSERT_TRUE(screen->shown) << screen->firstError();
        decide(*request, Decision::WrongPin);
        ASSERT_TRUE(
            screen->waitFor([&] { return screen->codes.size() == 1; }, "the service's refusal"));
        const RecordedRequest first = env.server().requests().back();
        // The second try, on the assignment fetched again, carries a fresh counter: it is
        // judged on its PIN.
        auto retry = std::make_shared<AssignmentScreen>();
        const auto second = fetch(issued, retry);
        ASSERT_TRUE(retry->shown) << retry->firstError();
        decide(*second, Decision::WrongPin);
        ASSERT_TRUE(
            retry->waitFor([&] { return retry->codes.size() == 1; }, "the service's refusal"));
        const RecordedRequest latest = env.server().requests().back();
        EXPECT_EQ(screen->codes, std::vector<std::int32_t>{2});
        EXPECT_EQ(retry->codes, std::vector<std::int32_t>{2});
        EXPECT_EQ(holder().pinTries, 2);

        const auto replayed = [&](const RecordedRequest& commit) {
            const auto opened =
                testenvelope::openEnvelope(commit.body, TestServiceEnvironment::vazaKey());
            EXPECT_TRUE(opened);
            if (!opened) return 0;
            const devserver::Reply reply = env.service().handleBinaryRequest(commit);
            const auto answer = VazaMsgCreator::parseMsg(reply.body, opened->sessionKey);
            const auto* error = dynamic_cast<const VazaMid2ErrorRespMsg*>(answer.get());
            EXPECT_NE(error, nullptr);
            return error ? error->errorCode : 0;
        };
        // The latest commit, over the challenge the service kept, is refused by its counter;
        // the first, over a challenge the assignment no longer holds, by its sequence.
        EXPECT_EQ(replayed(latest), 8);
        EXPECT_EQ(replayed(first), 46);
        EXPECT_EQ(holder().pinTries, 2);
        EXPECT_EQ(env.service().assignment(issued.requestId)->state, Assignment::State::Pending);

        // Fetched again, the right PIN still approves it.
        ASSERT_NO_FATAL_FAILURE(approveFetchedAgain(issued));
    }
}

// A wrong-PIN commit sent again before the holder's retry is refused by its counter, counts
// no wrong PIN, and the retry on the assignment fetched again approves it.
TEST_F(AssignmentEndToEndTest, AWrongPinCommitSentAgainIsRefusedAndTheRetryApproves) {
    for (const std::int64_t type : {Assignment::kIdentification, Assignment::kSsid}) {
        SCOPED_TRACE(type);
        const auto issued = order(type);
        auto screen = std::make_shared<AssignmentScreen>();
        const auto request = fetch(issued, screen);
        ASSERT_TRUE(screen->shown) << screen->firstError();
        decide(*request, Decision::WrongPin);
        ASSERT_TRUE(
            screen->waitFor([&] { return screen->codes.size() == 1; }, "the service's refusal"))
            << "no answer to the wrong PIN";
        const RecordedRequest wrong = env.server().requests().back();

        const auto opened =
            testenvelope::openEnvelope(wrong.body, TestServiceEnvironment::vazaKey());
        ASSERT_TRUE(opened);
        const devserver::Reply reply = env.service().handleBinaryRequest(wrong);
        const auto answer = VazaMsgCreator::parseMsg(reply.body, opened->sessionKey);
        const auto* error = dynamic_cast<const VazaMid2ErrorRespMsg*>(answer.get());
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->errorCode, 8);
        EXPECT_EQ(holder().pinTries, 1);

        ASSERT_NO_FATAL_FAILURE(approveFetchedAgain(issued));
    }
}

// An answer whose end the service cannot store leaves nothing of it: neither the used
// challenge and counter nor half of the assignment's end, whichever of its writes failed.
// The device hears that it was not stored, and its retry on the assignment fetched again
// approves it.
TEST_F(AssignmentEndToEndTest, AnAnswerTheServiceCannotStoreLeavesNothingAndTheRetryApproves) {
    // The assignment's own state, and the holder's pending assignment in the wallet.
    for (const char* table : {"assignments", "wallets"}) {
        for (const std::int64_t type :
             {Assignment::kIdentification, Assignment::kPayment, Assignment::kSsid}) {
            SCOPED_TRACE(std::string(table) + ", type " + std::to_string(type));
            const auto issued = order(type);
            auto screen = std::make_shared<AssignmentScreen>();
            const auto request = fetch(issued, screen);
            ASSERT_TRUE(screen->shown) << screen->firstError();
            const auto before = holder();
            env.service().refuseStoreWritesTo(table);
            decide(*request, Decision::Pin);
            const bool refused =
                MainLoop::main().runUntil([&] { return !screen->codes.empty(); }, kEventBound);
            env.service().refuseStoreWritesTo("");
            ASSERT_TRUE(refused) << "waited for the service's refusal";
            EXPECT_EQ(screen->codes, std::vector<std::int32_t>{98});
            EXPECT_EQ(screen->committed, 0);
            EXPECT_EQ(env.service().assignment(issued.requestId)->state,
                      Assignment::State::Pending);
            EXPECT_EQ(env.service().wallet(kIdNumber)->assignmentRequestId, issued.requestId);
            EXPECT_EQ(holder().sequenceNumber, before.sequenceNumber);

            ASSERT_NO_FATAL_FAILURE(approveFetchedAgain(issued));
            EXPECT_TRUE(env.service().wallet(kIdNumber)->assignmentRequestId.empty());
        }
    }
}

namespace {

// The service's answer to `sent`: its error code, or 0 for any other reply.
std::int32_t answerCode(TestServiceEnvironment& env, const RecordedRequest& sent) {
    const auto opened = testenvelope::openEnvelope(sent.body, TestServiceEnvironment::vazaKey());
    EXPECT_TRUE(opened);
    if (!opened) return -1;
    const devserver::Reply reply = env.service().handleBinaryRequest(sent);
    const auto answer = VazaMsgCreator::parseMsg(reply.body, opened->sessionKey);
    EXPECT_TRUE(answer) << "no reply the device reads";
    const auto* error = dynamic_cast<const VazaMid2ErrorRespMsg*>(answer.get());
    return error ? error->errorCode : 0;
}

}  // namespace

// The service's own rule, whatever the device does after a wrong PIN: an attempt sent again
// is refused by its counter before it can use up the challenge, so the challenge the service
// kept after the wrong PIN still takes the holder's next try over it.
TEST_F(AssignmentEndToEndTest, AnAttemptSentAgainLeavesTheKeptChallengeToTheNextTry) {
    for (const std::int64_t type : {Assignment::kIdentification, Assignment::kSsid}) {
        SCOPED_TRACE(type);
        const auto issued = order(type);
        auto screen = std::make_shared<AssignmentScreen>();
        const auto request = fetch(issued, screen);
        ASSERT_TRUE(screen->shown) << screen->firstError();
        decide(*request, Decision::WrongPin);
        ASSERT_TRUE(
            screen->waitFor([&] { return screen->codes.size() == 1; }, "the service's refusal"));
        ASSERT_EQ(screen->codes, std::vector<std::int32_t>{2});
        const RecordedRequest wrong = env.server().requests().back();
        EXPECT_EQ(answerCode(env, wrong), 8);

        // The next try over the same challenge, with the next counter and the right PIN.
        SessionCache& cache = SessionCache::sharedCache();
        cache.setChallengeId(request->recievedChallengeId());
        cache.setChallengeData(request->recievedChallenge());
        const QXSignRequest& signRequest = *request->signRequest();
        const SecretText pin(kPin);
        std::unique_ptr<VazaMsg> message;
        if (type == Assignment::kSsid) {
            std::string error;
            message =
                AssignmentCommit::ssidCommit(signRequest, *manager, request->challengeText(), &pin,
                                             nullptr, request->requestId2cc(), false, error);
            ASSERT_TRUE(message) << error;
        } else {
            const auto users = UserManager::sharedManager();
            ASSERT_TRUE(users->increaseSequenceCounter());
            const auto signedMsg = QXMessageFactory::createSignedIdentificationMsgWithRequest(
                signRequest, *users,
                {.pinCode = pin.view(),
                 .hwData = manager->uniqueHwId().value_or(""),
                 .challengeText = request->challengeText()});
            ASSERT_TRUE(signedMsg);
            message = std::make_unique<VazaMid2Commit2ccReqMsg>(Mid2RequestCreator::commit2cc(
                {.clientSignedMsg = signedMsg->messageBuffer(),
                 .requestId2cc = request->requestId2cc(),
                 .midId = CommonUtil::hexifiedString(*users->getMidSerialNumber())}));
        }
        const auto encrypted =
            message->generateEncrypted(manager->pkiCryptoVaza(), manager->platformInfo());
        ASSERT_TRUE(encrypted);
        RecordedRequest retry = wrong;
        retry.body = encrypted->messageBuffer;
        EXPECT_EQ(answerCode(env, retry), 0);
        EXPECT_EQ(env.service().assignment(issued.requestId)->state, Assignment::State::Approved);
        EXPECT_EQ(holder().pinTries, 0);
    }
}

// Three wrong PINs on one request: the third blocks the PIN and ends the request; a request
// fetched afresh is refused as blocked even with the right PIN.
TEST_F(AssignmentEndToEndTest, ThreeWrongPinsBlockAndTheRequestThenEnds) {
    ASSERT_NO_FATAL_FAILURE(blockWithWrongPins(Assignment::kIdentification));
}

TEST_F(AssignmentEndToEndTest, ThreeWrongPinsBlockAnSsidSigning) {
    ASSERT_NO_FATAL_FAILURE(blockWithWrongPins(Assignment::kSsid));
}

// Every refusal, a wrong PIN too, a refused cancellation and a lost connection end the
// request.
TEST_F(AssignmentEndToEndTest, OtherRefusalsAndFailuresEndTheRequest) {
    struct Case {
        const char* name;
        Decision decision;
        std::int32_t code;  // 0: the connection drops
    };
    const Case cases[] = {
        {"wrong PIN", Decision::WrongPin, 2},
        {"fingerprint token rejected", Decision::TouchId, 137},
        {"sequence error", Decision::Pin, 46},
        {"cancellation refused for a signature", Decision::Cancel, 2},
        {"no connection", Decision::Pin, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto issued = order(Assignment::kIdentification);
        auto screen = std::make_shared<AssignmentScreen>();
        const auto request = fetch(issued, screen);
        ASSERT_TRUE(screen->shown) << screen->firstError();
        if (c.code == 0) {
            env.server().injectFault({TestFault::Kind::DropConnection});
        } else if (c.decision != Decision::WrongPin) {
            env.service().failNext(VazaMid2Commit2ccReqMsg::kType, c.code, "ERROR", "Feil");
        }
        decide(*request, c.decision);
        ASSERT_TRUE(MainLoop::main().runUntil(
            [&] { return !screen->codes.empty() || screen->failed > 0; }, kEventBound));
        EXPECT_FALSE(request->awaitsDecision());
        EXPECT_FALSE(request->isCommitting());
        const std::size_t posts = env.server().requests().size();
        decide(*request, Decision::Pin);
        MainLoop::main().runUntilIdle();
        EXPECT_EQ(env.server().requests().size(), posts);
    }
}

// A wait for an answer ends once the request has failed or been refused, and says which,
// instead of waiting out its bound for an answer that cannot come.
TEST_F(AssignmentEndToEndTest, AWaitForTheAnswerEndsWhenTheRequestFails) {
    struct Case {
        const char* name;
        bool connectionDrops;
        const char* said;
    };
    const Case cases[] = {
        {"no connection", true, "failed without an answer"},
        {"wrong PIN", false, "refused: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto issued = order(Assignment::kIdentification);
        auto screen = std::make_shared<AssignmentScreen>();
        const auto request = fetch(issued, screen);
        ASSERT_TRUE(screen->shown) << screen->firstError();
        if (c.connectionDrops) env.server().injectFault({TestFault::Kind::DropConnection});
        decide(*request, Decision::WrongPin);
        const auto answered =
            screen->waitFor([&] { return screen->committed > 0; }, "the commit's answer");
        EXPECT_FALSE(answered);
        EXPECT_NE(std::string(answered.message()).find(c.said), std::string::npos)
            << answered.message();
    }
}

// An answer signed over its assignment's challenge while other requests ran after the fetch
// (a form waiting for the PIN while a transfer is looked up) still verifies: only a transfer of
// money is refused over a challenge older than the holder's latest session, a payment
// approved here is not.
TEST_F(AssignmentEndToEndTest, ACommitAfterOtherTrafficStillVerifiesAndItsReplyParses) {
    for (const std::int64_t type :
         {Assignment::kIdentification, Assignment::kSsid, Assignment::kPayment}) {
        SCOPED_TRACE(type);
        const auto issued = order(type);
        auto screen = std::make_shared<AssignmentScreen>();
        const auto request = manager->create2ccRequestWithData(payloadText(issued), screen);
        // A signed operation queued behind the fetch runs before the user decides: its own
        // establish, challenge, counters and session key replace the assignment's in the
        // session cache.
        auto other = std::make_shared<RecordingScreen>();
        manager->createAccountInfoRequestWithDelegate(other, true, 0);
        ASSERT_TRUE(drained());
        ASSERT_TRUE(screen->shown) << screen->firstError();
        ASSERT_NE(other->lastReply<VazaMid2GetAccountInfoRespMsg>(), nullptr)
            << other->firstError();

        decide(*request, type == Assignment::kPayment ? Decision::PinAndCardCode : Decision::Pin);
        ASSERT_TRUE(screen->waitFor([&] { return screen->committed > 0; }, "the commit's answer"));
        EXPECT_TRUE(screen->codes.empty()) << screen->firstError();
        EXPECT_EQ(env.service().assignment(issued.requestId)->state, Assignment::State::Approved);
    }
}

TEST_F(AssignmentEndToEndTest, AnExpiredAssignmentIsNotShown) {
    AssignmentOrder expired;
    expired.lifetime = 0s;
    const auto issued = env.service().createAssignment(kIdNumber, expired);
    ASSERT_TRUE(issued);
    auto screen = std::make_shared<AssignmentScreen>();
    fetch(*issued, screen);
    EXPECT_FALSE(screen->shown);
    EXPECT_EQ(screen->codes, std::vector<std::int32_t>{139});
    EXPECT_FALSE(QXSRequest::hasUnfinishedRequests());
}

// An assignment whose time runs out while it is shown: its answer is refused as expired, it
// stays unanswered, and neither its payload nor the enrolment check finds it any more.
TEST_F(AssignmentEndToEndTest, AnAssignmentThatExpiresWhileShownIsNotAnswered) {
    const auto issued = order(Assignment::kIdentification);
    auto screen = std::make_shared<AssignmentScreen>();
    const auto request = fetch(issued, screen);
    ASSERT_TRUE(screen->shown) << screen->firstError();
    ASSERT_TRUE(env.service().expireAssignment(issued.requestId));
    decide(*request, Decision::Pin);
    ASSERT_TRUE(screen->waitFor([&] { return !screen->codes.empty(); }, "the service's refusal"));
    EXPECT_EQ(screen->codes, std::vector<std::int32_t>{139});
    EXPECT_EQ(screen->committed, 0);
    // Unanswered, and stored as what the service says of it.
    EXPECT_EQ(env.service().assignment(issued.requestId)->state, Assignment::State::Expired);

    auto again = std::make_shared<AssignmentScreen>();
    fetch(issued, again);
    EXPECT_FALSE(again->shown);
    EXPECT_EQ(again->codes, std::vector<std::int32_t>{139});
    auto checked = std::make_shared<RecordingScreen>();
    manager->createVerifyMidRequestWithDelegate(checked);
    ASSERT_TRUE(drained());
    ASSERT_EQ(checked->checks.size(), 1u) << checked->firstError();
    EXPECT_NE(RequestInstance::sharedInstance().requestId(), issued.requestId);
}

TEST_F(AssignmentEndToEndTest, TheAccountsComeWithTheAssignmentWhenAskedFor) {
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked);
        const auto issued = order(Assignment::kPayment);
        auto screen = std::make_shared<AssignmentScreen>();
        auto request =
            std::make_shared<QXS2ccRequest>(manager, screen, payloadText(issued), "cc2Request");
        request->includeAccountInfo = asked;
        request->start();
        ASSERT_TRUE(screen->waitFor([&] { return screen->shown != nullptr; }, "the assignment"));
        EXPECT_EQ(request->qxAccountInfo().has_value(), asked);
        EXPECT_EQ(request->divoAccountInfo().has_value(), asked);
        if (asked) {
            EXPECT_EQ(request->qxAccountInfo()->accountNumber, holder().npsAccount);
            EXPECT_TRUE(request->divoAccountInfo()->isDivoAccount);
        }
        request->continueAsCancel2ccRequest();
        ASSERT_TRUE(screen->waitFor([&] { return screen->committed > 0; }, "the commit's answer"));
    }
}

TEST_F(AssignmentEndToEndTest, ThePendingAssignmentFoundThroughTheEnrolmentCheckIsAnswered) {
    struct Case {
        const char* name;
        std::int64_t type;
        Decision decision;
        Assignment::State state;
        Assignment::Answer answer;
    };
    const Case cases[] = {
        {"identification with the PIN", Assignment::kIdentification, Decision::Pin,
         Assignment::State::Approved, Assignment::Answer::HolderPin},
        // A payment found this way is answered as an identification, without a card code.
        {"payment with the PIN", Assignment::kPayment, Decision::Pin, Assignment::State::Approved,
         Assignment::Answer::HolderPin},
        {"SSID signing with Touch ID", Assignment::kSsid, Decision::TouchId,
         Assignment::State::Approved, Assignment::Answer::FingerprintToken},
        {"identification cancelled", Assignment::kIdentification, Decision::Cancel,
         Assignment::State::Cancelled, Assignment::Answer::PlaceholderPin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto issued = order(c.type);
        check(issued);

        const Bytes leftKey(24, 0x6B);
        SessionCache::sharedCache().setRequestKey2cc(leftKey);
        const std::size_t postsBefore = env.server().requests().size();
        auto screen = std::make_shared<AssignmentScreen>();
        const auto request = manager->createPassive2ccRequestWithDelegate(screen);
        ASSERT_TRUE(MainLoop::main().runUntil([&] { return screen->shown || screen->finished; },
                                              kEventBound));
        ASSERT_TRUE(screen->shown) << screen->firstError();
        EXPECT_EQ(screen->shown->type, c.type);
        EXPECT_EQ(request->requestId2cc(), issued.requestId);
        EXPECT_FALSE(QXSRequest::hasUnfinishedRequests());

        // It asked in the passive context with the user's own SMS session, for accounts and
        // cards, and left the 2cc request key alone.
        const auto requests = env.server().requests();
        ASSERT_EQ(requests.size(), postsBefore + 1);
        const auto opened =
            testenvelope::openEnvelope(requests.back().body, TestServiceEnvironment::vazaKey());
        ASSERT_TRUE(opened);
        VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg establish;
        ASSERT_TRUE(establish.initializeVizMsg(opened->innerBytes));
        EXPECT_EQ(establish.clientContext, 2);
        EXPECT_EQ(establish.existingSmsSessionId, holder().smsSessionId);
        EXPECT_TRUE(establish.returnAccountInfo);
        EXPECT_TRUE(establish.returnPaymentCardInfo);
        EXPECT_EQ(SessionCache::sharedCache().requestKey2cc(), leftKey);

        // Not a PIN: nothing is sent, and the Touch ID flag is cleared all the same.
        manager->setIsFingerprintLogin(true);
        request->continueWithPin("12");
        EXPECT_FALSE(manager->isFingerprintLogin());
        EXPECT_EQ(screen->errors, std::vector<std::string>{"INPUT_ERROR"});
        screen->errors.clear();
        screen->codes.clear();

        const auto kept = decideAndKeep(*request, *screen, c, issued.requestId);
        ASSERT_TRUE(kept);
        EXPECT_EQ(request->requestCancelled(), c.decision == Decision::Cancel);
        EXPECT_EQ(kept->challengeText, "Passive2ccRequest");
        EXPECT_EQ(kept->cvc2, "");
        EXPECT_FALSE(env.service().verifiedOperations().back().amount.has_value());

        // Answered, it no longer waits: the next fetch hears 138.
        auto again = std::make_shared<AssignmentScreen>();
        manager->createPassive2ccRequestWithDelegate(again);
        ASSERT_TRUE(drained());
        EXPECT_FALSE(again->shown);
        EXPECT_EQ(again->codes, std::vector<std::int32_t>{138});
    }
}

TEST_F(AssignmentEndToEndTest,
       AnAssignmentKnownFromTheEnrolmentCheckIsCancelledWithoutHoldingTheQueue) {
    for (const bool started : {false, true}) {
        SCOPED_TRACE(started ? "started" : "made and cancelled at once");
        const auto issued = order(Assignment::kPayment);
        check(issued);
        const auto known = QXSignRequest::initWithAssignmentJson(
            RequestInstance::sharedInstance().assignmentJson(), 0, std::nullopt);
        ASSERT_TRUE(known->valid);

        auto screen = std::make_shared<AssignmentScreen>();
        const std::size_t postsBefore = env.server().requests().size();
        std::shared_ptr<QXSPassive2ccRequest> request;
        if (started) {
            request = manager->createPassive2ccRequestWithRequest(known, screen);
            // Another request queued behind it runs while the user decides.
            auto other = std::make_shared<RecordingScreen>();
            manager->createAccountInfoRequestWithDelegate(other, true, 0);
            ASSERT_TRUE(drained());
            ASSERT_NE(other->lastReply<VazaMid2GetAccountInfoRespMsg>(), nullptr)
                << other->firstError();
            // The passive request itself sent nothing: the two posts are the other's.
            EXPECT_EQ(env.server().requests().size(), postsBefore + 2);
        } else {
            request = QXSPassive2ccRequest::initWithSignRequest(known, manager, screen);
        }
        request->continueAsCancel2ccRequest();
        ASSERT_TRUE(screen->waitFor([&] { return screen->committed > 0; }, "the commit's answer"));
        EXPECT_TRUE(screen->codes.empty()) << screen->firstError();
        EXPECT_TRUE(request->requestCancelled());
        EXPECT_FALSE(QXSRequest::hasUnfinishedRequests());
        const auto kept = env.service().assignment(issued.requestId);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->state, Assignment::State::Cancelled);
        EXPECT_EQ(kept->answer, Assignment::Answer::PlaceholderPin);
        EXPECT_EQ(kept->challengeText, "Passive2CC");
    }
}

TEST_F(AssignmentEndToEndTest, APassiveFetchWithoutAUsableSessionEndsAndTheQueueMovesOn) {
    order(Assignment::kIdentification);
    const Bytes leftKey(24, 0x6B);
    SessionCache::sharedCache().setRequestKey2cc(leftKey);
    for (const auto& [status, error] :
         {std::pair<std::uint8_t, const char*>{3, "NewSmsSessionRequired"}, {7, "SessionError"}}) {
        SCOPED_TRACE(error);
        env.service().setNextSessionStatus(status);
        auto screen = std::make_shared<AssignmentScreen>();
        manager->createPassive2ccRequestWithDelegate(screen);
        auto next = std::make_shared<RecordingScreen>();
        manager->createAccountInfoRequestWithDelegate(next, true, 0);
        ASSERT_TRUE(drained());
        EXPECT_FALSE(screen->shown);
        EXPECT_EQ(screen->errors, std::vector<std::string>{error});
        EXPECT_NE(next->lastReply<VazaMid2GetAccountInfoRespMsg>(), nullptr) << next->firstError();
        // The new session's data is not read under a key another request left behind.
        EXPECT_EQ(SessionCache::sharedCache().requestKey2cc(), leftKey);
    }
}
