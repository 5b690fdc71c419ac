// A pushed assignment's approval whose outcome the window does not know, walked in the
// application against the simulated service through the wire relay: the outcome stays
// unknown until the service has said it, whatever fails on the way, and the person is told
// what the service records. And an assignment that expired, told as expired whatever the
// person presses.

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "Application.h"
#include "Base64.h"
#include "CommonUtil.h"
#include "DazodozRozodeVazAppDelegate.h"
#include "EventWait.h"
#include "FileIO.h"
#include "HeldReplies.h"
#include "Hexify.h"
#include "HttpClient.h"
#include "IdentificationVC.h"
#include "InterruptedApproval.h"
#include "KeptApprovalOutcomes.h"
#include "KeptRecords.h"
#include "MainLoop.h"
#include "NavigationController.h"
#include "Popup.h"
#include "QXNoConnectionViewController.h"
#include "QXSDazodozSecureManager.h"
#include "QXSRequest.h"
#include "SettingsManager.h"
#include "ShellTestSupport.h"
#include "TestServiceEnvironment.h"
#include "UserManager.h"
#include "WireRelay.h"
#include "catalogue/IdentificationMessages.h"

namespace {

constexpr const char* kHolderId = "15057010077";
constexpr const char* kHolderMobile = "91234567";
constexpr const char* kHolderPin = "2580";
// Learnt after other requests may have come and gone, what a push ended is told naming it.
constexpr const char* kPaymentApprovedBeforePushText =
    "Betalingen «Betal hos Butikken» på NOK 125,50 ble godkjent før det nye oppdraget kom inn.";

class LoginListener : public QXSRequestDelegate {
  public:
    void requestCallBack(const std::shared_ptr<VazaMsg>&) override { ++replies; }
    void responseError(const std::optional<std::string>&, const std::optional<std::string>&,
                       std::int32_t) override {
        ++replies;
    }
    void requestFailed() override { ++replies; }
    bool implementsRequestFailed() const override { return true; }
    int replies = 0;
};

// An enrolled phone, logged in at home, with a pushed payment of 125,50 kr opened.
class ApprovalOutcome : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        env = std::make_unique<TestServiceEnvironment>("PROD");
        std::filesystem::copy(VAZ_SOURCE_DIR "/resources/images", env->resourceFolder() / "images",
                              std::filesystem::copy_options::recursive);
        UserManager::setupUsesCoreData(true);
        manager = std::make_shared<QXSDazodozSecureManager>(Environment("PROD"));
        ASSERT_NO_FATAL_FAILURE(enrolWith(*manager, *env, kHolderId, kHolderMobile, kHolderPin));
        ASSERT_NO_FATAL_FAILURE(markStartedBefore());
        auto login = std::make_shared<LoginListener>();
        manager->createLoginRequestWithDelegate(login, kHolderPin);
        ASSERT_TRUE(harness->waitUntil([&] { return login->replies > 0; }, kEventBound))
            << "waited for the login before the start";
        launch(std::nullopt);
        ASSERT_TRUE(waitForChain({"HomeVC"})) << testing::PrintToString(chain());
    }
    void TearDown() override {
        finish();
        env.reset();
    }

    bool waitForPopup(const char* what) {
        const bool shown = waitFor([&] { return harness->shownPopup().has_value(); });
        if (!shown)
            ADD_FAILURE() << "waited for " << what << ": " << testing::PrintToString(chain());
        return shown;
    }
    std::string popupText() const {
        const auto popup = harness->shownPopup();
        return popup ? popup->message : std::string("(none)");
    }
    // A payment pushed and opened, its form taking the PIN.
    void pushPayment() {
        devserver::AssignmentOrder order;
        order.type = devserver::Assignment::kPayment;
        order.amount = 12550;
        const auto issued = env->service().createAssignment(kHolderId, order);
        ASSERT_TRUE(issued);
        requestId = issued->requestId;
        harness->application().handleRemoteNotification({{"cc2request", issued->payload}});
        ASSERT_TRUE(waitForChain({"StartupVC", "IdentificationVC"}))
            << testing::PrintToString(chain());
        ASSERT_TRUE(waitFor([&] {
            auto navigation = harness->visibleNavigationController();
            auto screen = std::dynamic_pointer_cast<IdentificationVC>(
                navigation ? navigation->topViewController() : nullptr);
            return screen && screen->signRequest() != nullptr;
        })) << "waited for the payment to come";
        settle();
    }
    void pinAndConfirm() {
        ASSERT_TRUE(harness->type(kHolderPin));
        settle();
        ASSERT_TRUE(harness->tap("Bekreft"));
    }
    // "Bekreft" with the approval's answer lost on the wire as `fault` says: the form says that
    // nobody knows yet, and nothing more is on its way.
    void confirmWithTheAnswerLost(WireRelay& wire, WireRelay::Fault fault) {
        wire.fault(fault, {"", devserver::SimulatedService::kBinaryServicePath});
        ASSERT_NO_FATAL_FAILURE(pinAndConfirm());
        ASSERT_TRUE(waitForPopup("the lost answer to be told"));
        ASSERT_TRUE(
            harness->waitUntil([] { return !QXSRequest::hasUnfinishedRequests(); }, kEventBound));
    }
    // The holder's key, as kept records name them.
    static std::string holder() { return KeptApprovalOutcomes::currentPerson().value_or(""); }
    devserver::Assignment::State recorded() const {
        return env->service().assignment(requestId)->state;
    }
    long approvals() const {
        const auto operations = env->service().verifiedOperations();
        return std::count_if(operations.begin(), operations.end(), [](const auto& operation) {
            return operation.type == VazaMid2Commit2ccReqMsg::kType;
        });
    }
    bool noConnectionShows() {
        return waitFor([&] {
            const auto screen =
                std::dynamic_pointer_cast<QXNoConnectionViewController>(topScreen());
            return screen && screen->isVisible();
        });
    }
    // A payment of `ore` øre pushed, and its own form shown, taking the PIN.
    void pushPaymentOf(std::int64_t ore, const char* text = nullptr) {
        devserver::AssignmentOrder order;
        order.type = devserver::Assignment::kPayment;
        order.amount = ore;
        if (text) order.text = text;
        const auto issued = env->service().createAssignment(kHolderId, order);
        ASSERT_TRUE(issued);
        requestId = issued->requestId;
        harness->application().handleRemoteNotification({{"cc2request", issued->payload}});
        ASSERT_TRUE(waitFor([&] {
            const auto form = shownForm();
            return form && form->signRequest() && form->signRequest()->amount == ore &&
                   !QXSRequest::hasUnfinishedRequests();
        })) << "waited for the pushed payment's form: "
            << testing::PrintToString(chain());
        settle();
    }
    // The approval form shown, if one is.
    std::shared_ptr<IdentificationVC> shownForm() const {
        auto navigation = harness->visibleNavigationController();
        return std::dynamic_pointer_cast<IdentificationVC>(
            navigation ? navigation->topViewController() : nullptr);
    }
    // The window closed, and started again by the person, who logs in.
    void restartLoggedIn() {
        closeWindow();
        auto login = std::make_shared<LoginListener>();
        manager->createLoginRequestWithDelegate(login, kHolderPin);
        ASSERT_TRUE(MainLoop::main().runUntil([&] { return login->replies > 0; }, kEventBound))
            << "waited for the login before the start";
        openWindow(false);
    }
    // Ends on the approved result, whose "Lukk" leads home.
    void approvedThenHome() {
        ASSERT_TRUE(waitFor([&] { return top() == "IdSuccessVC"; }))
            << testing::PrintToString(chain()) << " " << popupText();
        EXPECT_FALSE(harness->shownPopup()) << popupText();
        harness->advance(3.0);
        ASSERT_TRUE(harness->tap("Lukk"));
        EXPECT_TRUE(waitForChain({"HomeVC"})) << testing::PrintToString(chain());
    }

    std::unique_ptr<TestServiceEnvironment> env;
    std::shared_ptr<QXSDazodozSecureManager> manager;
    std::string requestId;
};

// What the person does once the window has said that the outcome is not known yet.
enum class Then {
    TriesAgain,
    ThePinAgain,
    Cancels,
    // "Avbryt", whose look-up of the assignment is spoiled as well.
    CancelsOnASpoiledLookUp,
};

struct Unknown {
    // How the approval's answer is lost after the service took it.
    WireRelay::Fault lost;
    Then then;
    const char* name;
};

class OutcomeNotKnown : public ApprovalOutcome, public testing::WithParamInterface<Unknown> {};

}  // namespace

// The approval of a pushed payment reaches the service, which approves it, and its answer is
// lost; then the look-up of the assignment that follows is answered with a 500. The window
// says that it does not know yet whether the payment was approved, and sends nothing that
// could approve it again: "Prøv igjen" looks it up again, the PIN typed again goes on the
// assignment looked up first, and "Avbryt" learns before it cancels. Each road ends with the
// window telling the approval the service recorded, and one approval sent.
TEST_P(OutcomeNotKnown, StaysUnknownUntilTheServiceSaysAndIsToldAsRecorded) {
    const Unknown road = GetParam();
    WireRelay wire(*env);
    ASSERT_NO_FATAL_FAILURE(pushPayment());
    const std::string binary = devserver::SimulatedService::kBinaryServicePath;
    if (road.lost == WireRelay::Fault::DropAfterTheService) {
        wire.fault(road.lost, {"", binary});
        ASSERT_NO_FATAL_FAILURE(pinAndConfirm());
    } else {
        // Held at the service until the relay knows to answer in its place once it has acted.
        HeldReplies held(*env, "vaza.dazodoz.no");
        ASSERT_NO_FATAL_FAILURE(pinAndConfirm());
        ASSERT_TRUE(waitFor([&] { return held.held() > 0; })) << "waited for the approval";
        ASSERT_TRUE(wire.faultOnItsWay(road.lost));
        held.release();
        ASSERT_TRUE(waitFor([&] { return recorded() != devserver::Assignment::State::Pending; }))
            << "waited for the service to take the approval";
    }
    // The first words, lost or unread alike, say that nobody knows yet: not that the network
    // failed, which a person could take for "not paid" and pay again another way.
    ASSERT_TRUE(waitForPopup("the lost answer to be told"));
    EXPECT_EQ(popupText(), IdentificationVC::kOutcomeNotKnownYetText);
    EXPECT_EQ(top(), "IdentificationVC");
    EXPECT_EQ(recorded(), devserver::Assignment::State::Approved);
    if (road.lost == WireRelay::Fault::DropAfterTheService) {
        // The look-up that "Prøv igjen" leads to is spoiled too.
        wire.fault(WireRelay::Fault::Answer500, {"", binary});
        // The alert pressed stays the queue's own while it fades, with the same words as the
        // one the spoiled look-up brings.
        const auto pressed = ui::PopupQueue::shared().current();
        ASSERT_TRUE(harness->pressPopupButton(IdentificationVC::kTryAgainButton));
        ASSERT_TRUE(waitFor([&] {
            const auto current = ui::PopupQueue::shared().current();
            return wire.faultsWaiting() == 0u && current && current != pressed;
        })) << "waited for the look-up's answer to be told";
    } else {
        ASSERT_TRUE(harness->pressPopupButton("OK"));
        settle();
        // The PIN again goes on the assignment looked up first, and that look-up is spoiled.
        wire.fault(WireRelay::Fault::Answer500, {"", binary});
        ASSERT_NO_FATAL_FAILURE(pinAndConfirm());
    }
    ASSERT_TRUE(waitForPopup("the failed look-up to be told"));
    EXPECT_EQ(popupText(), IdentificationVC::kOutcomeNotKnownYetText);
    EXPECT_EQ(wire.faultsWaiting(), 0u);
    EXPECT_EQ(approvals(), 1);
    harness->snapshot(std::string("outcome-not-known-") + road.name);

    switch (road.then) {
        case Then::TriesAgain:
            ASSERT_TRUE(harness->pressPopupButton(IdentificationVC::kTryAgainButton));
            settle();
            ASSERT_NO_FATAL_FAILURE(approvedThenHome());
            break;
        case Then::ThePinAgain:
            ASSERT_TRUE(harness->pressPopupButton("OK"));
            settle();
            ASSERT_NO_FATAL_FAILURE(pinAndConfirm());
            ASSERT_NO_FATAL_FAILURE(approvedThenHome());
            break;
        case Then::Cancels:
            ASSERT_TRUE(harness->pressPopupButton("OK"));
            settle();
            ASSERT_TRUE(harness->tap("Avbryt"));
            ASSERT_TRUE(waitForPopup("the approval to be told"));
            // Said over whatever shows once the flow has closed, naming the request.
            EXPECT_THAT(popupText(), testing::EndsWith(" ble godkjent før den kunne avbrytes."));
            ASSERT_TRUE(harness->pressPopupButton("OK"));
            EXPECT_TRUE(waitForChain({"HomeVC"})) << testing::PrintToString(chain());
            break;
        case Then::CancelsOnASpoiledLookUp:
            ASSERT_TRUE(harness->pressPopupButton("OK"));
            settle();
            wire.fault(WireRelay::Fault::AnswerEmpty, {"", binary});
            ASSERT_TRUE(harness->tap("Avbryt"));
            // The flow stays with what it does not know, and says so again.
            ASSERT_TRUE(waitForPopup("the second failed look-up to be told"));
            EXPECT_EQ(popupText(), IdentificationVC::kOutcomeNotKnownYetText);
            EXPECT_EQ(top(), "IdentificationVC");
            ASSERT_TRUE(harness->pressPopupButton(IdentificationVC::kTryAgainButton));
            settle();
            ASSERT_NO_FATAL_FAILURE(approvedThenHome());
            break;
    }
    EXPECT_EQ(recorded(), devserver::Assignment::State::Approved);
    EXPECT_EQ(approvals(), 1);
    EXPECT_TRUE(
        harness->waitUntil([] { return !QXSRequest::hasUnfinishedRequests(); }, kEventBound))
        << "waited for every request to end";
}

INSTANTIATE_TEST_SUITE_P(
    Roads, OutcomeNotKnown,
    testing::Values(
        Unknown{WireRelay::Fault::DropAfterTheService, Then::TriesAgain, "lost_then_try_again"},
        Unknown{WireRelay::Fault::DropAfterTheService, Then::ThePinAgain, "lost_then_the_pin"},
        Unknown{WireRelay::Fault::DropAfterTheService, Then::Cancels, "lost_then_cancelled"},
        Unknown{WireRelay::Fault::DropAfterTheService, Then::CancelsOnASpoiledLookUp,
                "lost_then_cancelled_on_a_spoiled_look_up"},
        Unknown{WireRelay::Fault::AnswerEmpty, Then::TriesAgain, "empty_then_try_again"},
        Unknown{WireRelay::Fault::AnswerEmpty, Then::Cancels, "empty_then_cancelled"}),
    [](const testing::TestParamInfo<Unknown>& info) { return std::string(info.param.name); });

// An approval that surely never left (its connection refused) is told as the network failure
// it is, and the payment still waits: once the service is reached again, "Prøv igjen" (Tab,
// then Enter) looks the assignment up, and the PIN approves it, once.
TEST_F(ApprovalOutcome, AnApprovalThatNeverLeftIsToldAsANetworkFailure) {
    ASSERT_NO_FATAL_FAILURE(pushPayment());
    env->connectThrough(TestServiceEnvironment::refusedPort());
    ASSERT_NO_FATAL_FAILURE(pinAndConfirm());
    ASSERT_TRUE(noConnectionShows()) << testing::PrintToString(chain()) << " " << popupText();
    EXPECT_FALSE(harness->shownPopup()) << popupText();
    EXPECT_EQ(recorded(), devserver::Assignment::State::Pending);
    EXPECT_EQ(approvals(), 0);

    // "Prøv igjen" is reached by Tab and pressed by Enter.
    env->connectDirectly();
    ASSERT_TRUE(harness->find(QXNoConnectionViewController::kTryAgainTitle));
    harness->pressKey(Qt::Key_Tab);
    EXPECT_EQ(harness->focused(), "tryAgainButton");
    harness->pressKey(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] {
        return top() == "IdentificationVC" && !QXSRequest::hasUnfinishedRequests();
    })) << "waited for the assignment to be looked up; "
        << testing::PrintToString(chain());
    settle();
    EXPECT_FALSE(harness->shownPopup()) << popupText();
    ASSERT_NO_FATAL_FAILURE(pinAndConfirm());
    ASSERT_NO_FATAL_FAILURE(approvedThenHome());
    EXPECT_EQ(recorded(), devserver::Assignment::State::Approved);
    EXPECT_EQ(approvals(), 1);
}

// The assignment expires at the service while its form is open; the bar's "Avbryt" says that
// it expired, as the PIN would, and not that it could not be cancelled. The service holds it
// unanswered, and the window goes home.
TEST_F(ApprovalOutcome, AnExpiredAssignmentsCancelSaysThatItExpired) {
    for (const bool wrongPinFirst : {false, true}) {
        SCOPED_TRACE(wrongPinFirst ? "after a wrong PIN" : "at once");
        ASSERT_NO_FATAL_FAILURE(pushPayment());
        if (wrongPinFirst) {
            ASSERT_TRUE(harness->type("1111"));
            settle();
            ASSERT_TRUE(harness->tap("Bekreft"));
            ASSERT_TRUE(waitFor([&] {
                return env->service().enrolledUser(kHolderId)->pinTries == 1 &&
                       harness->find("Avbryt")->isEnabled();
            })) << "waited for the wrong PIN to be refused";
            harness->advance(IdentificationVC::kErrorFeedbackDelay +
                             IdentificationVC::kShakeSeconds + 0.5);
            settle();
        }
        ASSERT_TRUE(env->service().expireAssignment(requestId));
        ASSERT_TRUE(harness->tap("Avbryt"));
        ASSERT_TRUE(waitForPopup("the expiry to be told"));
        EXPECT_EQ(popupText(), IdentificationVC::kExpiredText);
        EXPECT_EQ(recorded(), devserver::Assignment::State::Expired);
        ASSERT_TRUE(harness->pressPopupButton("OK"));
        EXPECT_TRUE(waitForChain({"HomeVC"})) << testing::PrintToString(chain());
        EXPECT_FALSE(harness->shownPopup()) << popupText();
        if (wrongPinFirst) {
            // The next road starts with the PIN's tries as the service keeps them.
            ASSERT_TRUE(harness->waitUntil([] { return !QXSRequest::hasUnfinishedRequests(); },
                                           kEventBound));
        }
    }
}

// The approval of a pushed payment reaches the service, which approves it, and its answer
// cannot be read; a push then ends the payment, and the look-up of the assignment that
// would learn its outcome is lost after the service answered. The window is closed and
// started again before anything else is learnt: the outcome was kept, the assignment is
// looked up once no request is on its way, and the person is told it was approved. The
// service recorded one approval, and nothing further is asked of it.
TEST_F(ApprovalOutcome, AnOutcomeNotKnownAsTheWindowClosesIsToldAtTheNextStart) {
    WireRelay wire(*env);
    ASSERT_NO_FATAL_FAILURE(pushPayment());
    const std::string paymentId = requestId;
    const std::string binary = devserver::SimulatedService::kBinaryServicePath;
    {
        HeldReplies held(*env, "vaza.dazodoz.no");
        ASSERT_NO_FATAL_FAILURE(pinAndConfirm());
        ASSERT_TRUE(waitFor([&] { return held.held() > 0; })) << "waited for the approval";
        ASSERT_TRUE(wire.faultOnItsWay(WireRelay::Fault::AnswerEmpty));
        held.release();
        ASSERT_TRUE(waitFor([&] { return recorded() != devserver::Assignment::State::Pending; }))
            << "waited for the service to take the approval";
    }
    ASSERT_TRUE(waitForPopup("the unread answer to be told"));
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();

    // The push's look-up of the payment is lost on its way back.
    wire.fault(WireRelay::Fault::DropAfterTheService, {"", binary});
    devserver::AssignmentOrder order;
    order.text = "Logg inn hos Banken";
    const auto next = env->service().createAssignment(kHolderId, order);
    ASSERT_TRUE(next);
    harness->application().handleRemoteNotification({{"cc2request", next->payload}});
    ASSERT_TRUE(waitForPopup("the push's end of the payment to be told"));
    EXPECT_EQ(popupText(), InterruptedApproval::kCancelUnconfirmedText);
    EXPECT_EQ(wire.faultsWaiting(), 0u);
    EXPECT_EQ(approvals(), 1);

    // Closed with the pushed request still open, as a person may, and started again by the
    // person, who logs in.
    closeWindow();
    auto login = std::make_shared<LoginListener>();
    manager->createLoginRequestWithDelegate(login, kHolderPin);
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return login->replies > 0; }, kEventBound))
        << "waited for the login before the start";
    openWindow(false);
    bool toldApproved = false;
    bool nextCancelled = false;
    std::vector<std::string> said;
    for (int step = 0; step < 8 && !toldApproved; ++step) {
        ASSERT_TRUE(waitFor([&] {
            if (harness->shownPopup()) return true;
            // The pushed request, still waiting at the service, is offered again: its
            // "Avbryt" ends its road, after which the look-up goes.
            auto navigation = harness->visibleNavigationController();
            auto screen = std::dynamic_pointer_cast<IdentificationVC>(
                navigation ? navigation->topViewController() : nullptr);
            return !nextCancelled && screen && screen->signRequest() &&
                   !screen->assignmentIsCancelled();
        })) << "waited for the window to say something: "
            << testing::PrintToString(chain()) << " " << testing::PrintToString(said);
        settle();
        if (const auto popup = harness->shownPopup()) {
            said.push_back(popup->message);
            toldApproved = popup->message == kPaymentApprovedBeforePushText;
            ASSERT_TRUE(harness->pressPopupButton(popup->buttons.front()));
        } else {
            ASSERT_TRUE(harness->tap("Avbryt"));
            nextCancelled = true;
        }
        settle();
    }
    EXPECT_TRUE(toldApproved) << testing::PrintToString(said);
    EXPECT_EQ(env->service().assignment(paymentId)->state, devserver::Assignment::State::Approved);
    EXPECT_EQ(approvals(), 1);
    // Told once: nothing is kept to be asked again.
    EXPECT_TRUE(
        harness->waitUntil([] { return !QXSRequest::hasUnfinishedRequests(); }, kEventBound))
        << "waited for every request to end";
    EXPECT_FALSE(InterruptedApproval::outcomesUnknown(holder()));
    EXPECT_EQ(std::count(said.begin(), said.end(), std::string(kPaymentApprovedBeforePushText)), 1);
}

// A kept outcome whose own look-up is lost again stays kept: it is looked up again later, and
// the person is told what the service recorded, never left without a word; learnt, it stays
// kept until it has been told.
TEST_F(ApprovalOutcome, AKeptOutcomeWhoseLookUpIsLostAgainStaysKept) {
    devserver::AssignmentOrder order;
    order.type = devserver::Assignment::kPayment;
    order.amount = 12550;
    const auto issued = env->service().createAssignment(kHolderId, order);
    ASSERT_TRUE(issued);
    const auto person = KeptApprovalOutcomes::currentPerson();
    ASSERT_TRUE(person);
    KeptApprovalOutcomes::Outcome kept;
    kept.person = *person;
    kept.requestId = issued->requestId;
    // Kept as the push hands it on: its base64 text as hexadecimal.
    const auto payload = dataFromBase64EncodedString(issued->payload);
    ASSERT_TRUE(payload);
    kept.payload = stringByHexifyingData(*payload);
    kept.approvalMayHaveGone = true;
    ASSERT_TRUE(KeptApprovalOutcomes::keep(kept));

    InterruptedApproval::EndedRequest lastLearnt;
    const auto lookUp = [&] {
        std::optional<ApprovalEnding> ended;
        InterruptedApproval::lookUpUnknownOutcomes(
            *manager, *person,
            [&](ApprovalEnding ending, const InterruptedApproval::EndedRequest& learnt) {
                ended = ending;
                lastLearnt = learnt;
            });
        EXPECT_TRUE(waitFor([&] { return ended.has_value(); })) << "waited for the look-up";
        return ended;
    };
    {
        WireRelay wire(*env);
        for (std::size_t exchange = 0; exchange < 4; ++exchange)
            wire.fault(WireRelay::Fault::DropAfterTheService,
                       {"", devserver::SimulatedService::kBinaryServicePath, exchange});
        EXPECT_EQ(lookUp(), ApprovalEnding::CancelUnconfirmed);
        EXPECT_TRUE(
            harness->waitUntil([] { return !QXSRequest::hasUnfinishedRequests(); }, kEventBound));
    }
    EXPECT_TRUE(KeptApprovalOutcomes::holds(*person, issued->requestId))
        << "the outcome was forgotten although its look-up was lost";
    EXPECT_TRUE(InterruptedApproval::outcomesUnknown(*person));

    // Asked again, the service answers: the outcome is learnt, kept until it has been told,
    // and kept no more once it has.
    const auto learnt = lookUp();
    EXPECT_NE(learnt, ApprovalEnding::CancelUnconfirmed);
    EXPECT_TRUE(KeptApprovalOutcomes::holds(*person, issued->requestId));
    EXPECT_TRUE(InterruptedApproval::stillToTell(lastLearnt));
    InterruptedApproval::told(lastLearnt);
    EXPECT_FALSE(KeptApprovalOutcomes::holds(*person, issued->requestId));
    EXPECT_TRUE(
        harness->waitUntil([] { return !QXSRequest::hasUnfinishedRequests(); }, kEventBound));
}

// A wrong PIN ended the pushed payment's request, and a push's cancel of it is lost before
// the service, so the payment is kept unknown as the window closes. At the next start its
// look-up meets a refusal of the cancel: the payment still waits, so the person is told so,
// naming it by the request the look-up fetched, and it opens again to be answered.
TEST_F(ApprovalOutcome, ARefusalLearntAtTheNextStartNamesThePaymentAndOffersItAgain) {
    ASSERT_NO_FATAL_FAILURE(pushPayment());
    ASSERT_TRUE(harness->type("1111"));
    settle();
    ASSERT_TRUE(harness->tap("Bekreft"));
    ASSERT_TRUE(waitFor([&] {
        return env->service().enrolledUser(kHolderId)->pinTries == 1 &&
               !QXSRequest::hasUnfinishedRequests() &&
               !HttpClient::shared().openExchangeCountForTesting();
    })) << "waited for the wrong PIN to be refused";
    harness->advance(1.5);
    settle();
    if (harness->shownPopup()) {
        ASSERT_TRUE(harness->pressPopupButton("OK"));
    }

    devserver::AssignmentOrder order;
    order.text = "Logg inn hos Banken";
    const auto next = env->service().createAssignment(kHolderId, order);
    ASSERT_TRUE(next);
    {
        HeldReplies held(*env, "vaza.dazodoz.no");
        harness->application().handleRemoteNotification({{"cc2request", next->payload}});
        ASSERT_TRUE(waitFor([&] { return held.held() == 1; })) << "waited for the payment's fetch";
        ASSERT_TRUE(held.releaseOne(0));
        ASSERT_TRUE(waitFor([&] { return held.held() == 1; })) << "waited for the payment's cancel";
        ASSERT_TRUE(held.drop(0, HeldReplies::Lost::BeforeTheService));
    }
    ASSERT_TRUE(waitForPopup("the lost cancel to be told"));
    EXPECT_EQ(popupText(), InterruptedApproval::kCancelUnconfirmedText);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    EXPECT_EQ(recorded(), devserver::Assignment::State::Pending);

    closeWindow();
    auto login = std::make_shared<LoginListener>();
    manager->createLoginRequestWithDelegate(login, kHolderPin);
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return login->replies > 0; }, kEventBound))
        << "waited for the login before the start";
    // The first answer the service takes at this start is refused: the person says "Nei" to
    // the pending assignment the start asks about, so that answer is the look-up's cancel.
    env->service().failNext(VazaMid2Commit2ccReqMsg::kType, 99, "ERROR", "Teknisk feil.");
    openWindow(false);
    std::vector<std::string> said;
    std::shared_ptr<IdentificationVC> payment;
    for (int step = 0; step < 8 && !payment; ++step) {
        std::shared_ptr<IdentificationVC> shown;
        ASSERT_TRUE(waitFor([&] {
            if (harness->shownPopup()) return true;
            auto navigation = harness->visibleNavigationController();
            shown = std::dynamic_pointer_cast<IdentificationVC>(
                navigation ? navigation->topViewController() : nullptr);
            return shown && shown->signRequest() && !shown->activityIndicator()->isAnimating();
        })) << "waited for the window to say something: "
            << testing::PrintToString(chain()) << " " << testing::PrintToString(said);
        settle();
        if (const auto popup = harness->shownPopup()) {
            said.push_back(popup->message);
            ASSERT_TRUE(harness->pressPopupButton(popup->buttons.front()));
        } else {
            ASSERT_EQ(shown->signRequest()->amount, 12550) << "another request opened first";
            payment = shown;
        }
        settle();
    }
    EXPECT_THAT(said, testing::Contains("Betalingen «Betal hos Butikken» på NOK 125,50 kunne ikke "
                                        "avbrytes. Den åpnes igjen, så du kan svare på den."));
    ASSERT_TRUE(payment) << testing::PrintToString(chain()) << " " << testing::PrintToString(said);
    ASSERT_TRUE(harness->tap("Avbryt"));
    EXPECT_TRUE(waitFor([&] { return recorded() == devserver::Assignment::State::Cancelled; }))
        << "waited for the service to record the cancel";
    // The cancel's answer is heard before the window goes: one still on its way when it
    // closes keeps its listener, which a slow machine would leave behind.
    EXPECT_TRUE(waitFor([] { return !QXSRequest::hasUnfinishedRequests(); }))
        << "waited for the cancel's answer";
}

// How an approval's window closes before its outcome is learnt.
enum class Closed {
    // A pushed payment's approval is taken and its answer lost: the window says that the
    // outcome is not known, and is closed on those words.
    OnItsWords,
    // A pushed payment's approval is on its way as the window is closed (or killed), and
    // the service takes it after; or never sees it.
    WhileOnItsWay,
    WhileOnItsWayNeverSeen,
    // As WhileOnItsWayNeverSeen, and the person answers "Nei" to the start's offer of it.
    WhileOnItsWayNeverSeenDeclined,
    // The person fetched the payment at home ("Hent oppdrag"); its approval is taken and its
    // answer lost, and the window is closed on the words.
    FetchedOnItsWords,
};

struct ClosedRoad {
    Closed closed;
    const char* name;
};

class ClosedBeforeItsOutcome : public ApprovalOutcome,
                               public testing::WithParamInterface<ClosedRoad> {};

// The approval of a payment goes and the window closes before its outcome has been learnt.
// At the next start, once the person is at their home, the window tells the payment as the
// service recorded it, once, naming it: approved (one approval sent); where the service never
// saw the approval, the start offers the payment, still waiting, to be answered, and nothing
// more is said of it.
TEST_P(ClosedBeforeItsOutcome, IsToldAtTheNextStart) {
    const Closed closed = GetParam().closed;
    const std::string binary = devserver::SimulatedService::kBinaryServicePath;
    {
        WireRelay wire(*env);
        if (closed == Closed::FetchedOnItsWords) {
            devserver::AssignmentOrder order;
            order.type = devserver::Assignment::kPayment;
            order.amount = 12550;
            const auto issued = env->service().createAssignment(kHolderId, order);
            ASSERT_TRUE(issued);
            requestId = issued->requestId;
            ASSERT_TRUE(harness->tap("Hent oppdrag"));
            ASSERT_TRUE(waitFor([&] {
                auto navigation = harness->visibleNavigationController();
                auto screen = std::dynamic_pointer_cast<IdentificationVC>(
                    navigation ? navigation->topViewController() : nullptr);
                return screen && screen->signRequest() != nullptr;
            })) << "waited for the fetched payment";
            settle();
        } else {
            ASSERT_NO_FATAL_FAILURE(pushPayment());
        }
        if (closed == Closed::OnItsWords || closed == Closed::FetchedOnItsWords) {
            wire.fault(WireRelay::Fault::DropAfterTheService, {"", binary});
            ASSERT_NO_FATAL_FAILURE(pinAndConfirm());
            ASSERT_TRUE(waitForPopup("the lost answer to be told"));
            EXPECT_EQ(popupText(), IdentificationVC::kOutcomeNotKnownYetText);
            EXPECT_EQ(recorded(), devserver::Assignment::State::Approved);
            ASSERT_TRUE(harness->waitUntil([] { return !QXSRequest::hasUnfinishedRequests(); },
                                           kEventBound))
                << "waited for the approval's request to end";
            closeWindow();
        } else {
            HeldReplies held(*env, "vaza.dazodoz.no");
            ASSERT_NO_FATAL_FAILURE(pinAndConfirm());
            ASSERT_TRUE(waitFor([&] { return held.held() > 0; })) << "waited for the approval";
            closeWindow();
            ASSERT_TRUE(held.drop(0, closed == Closed::WhileOnItsWay
                                         ? HeldReplies::Lost::AfterTheService
                                         : HeldReplies::Lost::BeforeTheService));
        }
    }
    EXPECT_TRUE(KeptApprovalOutcomes::holds(holder(), requestId));
    auto login = std::make_shared<LoginListener>();
    manager->createLoginRequestWithDelegate(login, kHolderPin);
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return login->replies > 0; }, kEventBound))
        << "waited for the login before the start";
    openWindow(false);
    const bool declined = closed == Closed::WhileOnItsWayNeverSeenDeclined;
    const bool taken = closed != Closed::WhileOnItsWayNeverSeen && !declined;
    EXPECT_EQ(recorded(), taken ? devserver::Assignment::State::Approved
                                : devserver::Assignment::State::Pending);
    // Never seen, the payment still waits, and the start's check offers it as it offers
    // any assignment waiting; answered there, nothing is left to tell of it.
    const std::string told = taken ? "Betalingen «Betal hos Butikken» på NOK 125,50 ble godkjent."
                                   : "Du har en ventende oppdrag. Ønsker du å fullføre den nå?";
    std::vector<std::string> said;
    ASSERT_TRUE(waitFor([&] {
        const auto shown = harness->shownPopup();
        if (shown && (said.empty() || said.back() != shown->message))
            said.push_back(shown->message);
        return shown && shown->message == told;
    })) << "waited for the payment to be told: "
        << testing::PrintToString(chain()) << testing::PrintToString(said);
    EXPECT_EQ(said.size(), 1u) << testing::PrintToString(said);
    if (declined) {
        // "Nei" answers the offer: the payment waits at the service, and what was kept of
        // it is neither told nor opened again.
        ASSERT_TRUE(harness->pressPopupButton("Nei"));
        EXPECT_TRUE(waitForChain({"HomeVC"})) << testing::PrintToString(chain());
        EXPECT_TRUE(waitFor([&] { return !KeptApprovalOutcomes::holds(holder(), requestId); }))
            << "waited for the kept approval to be looked up";
        EXPECT_TRUE(
            harness->waitUntil([] { return !QXSRequest::hasUnfinishedRequests(); }, kEventBound));
        settle();
        EXPECT_FALSE(harness->shownPopup()) << popupText();
        EXPECT_EQ(top(), "HomeVC") << testing::PrintToString(chain());
        EXPECT_EQ(recorded(), devserver::Assignment::State::Pending);
        EXPECT_EQ(approvals(), 0);
        return;
    }
    ASSERT_TRUE(harness->pressPopupButton(taken ? "OK" : "Ja"));
    if (taken) {
        EXPECT_TRUE(waitForChain({"HomeVC"})) << testing::PrintToString(chain());
        EXPECT_EQ(approvals(), 1);
    } else {
        ASSERT_TRUE(waitFor([&] {
            auto navigation = harness->visibleNavigationController();
            auto screen = std::dynamic_pointer_cast<IdentificationVC>(
                navigation ? navigation->topViewController() : nullptr);
            return screen && screen->signRequest() && !QXSRequest::hasUnfinishedRequests();
        })) << "waited for the payment to open again: "
            << testing::PrintToString(chain());
        settle();
        ASSERT_NO_FATAL_FAILURE(pinAndConfirm());
        ASSERT_NO_FATAL_FAILURE(approvedThenHome());
        EXPECT_EQ(approvals(), 1);
    }
    EXPECT_EQ(recorded(), devserver::Assignment::State::Approved);
    EXPECT_TRUE(
        harness->waitUntil([] { return !QXSRequest::hasUnfinishedRequests(); }, kEventBound))
        << "waited for every request to end";
    settle();
    EXPECT_FALSE(KeptApprovalOutcomes::holds(holder(), requestId));
    EXPECT_FALSE(harness->shownPopup()) << popupText();
}

INSTANTIATE_TEST_SUITE_P(
    Roads, ClosedBeforeItsOutcome,
    testing::Values(ClosedRoad{Closed::OnItsWords, "pushed_on_its_words"},
                    ClosedRoad{Closed::WhileOnItsWay, "pushed_while_on_its_way"},
                    ClosedRoad{Closed::WhileOnItsWayNeverSeen, "pushed_never_seen"},
                    ClosedRoad{Closed::WhileOnItsWayNeverSeenDeclined,
                               "pushed_never_seen_then_declined"},
                    ClosedRoad{Closed::FetchedOnItsWords, "fetched_on_its_words"}),
    [](const testing::TestParamInfo<ClosedRoad>& info) { return std::string(info.param.name); });

// The assignment expires at the service while its form is open, and the PIN is told that it
// expired. Behind those words the form takes nothing more: its button and its "Avbryt",
// pressed as a person's pointer reaches them past the alert on a desktop, send nothing and
// close nothing; the words' own "OK" leads home.
TEST_F(ApprovalOutcome, AnExpiredAssignmentsFormTakesNothingBehindItsWords) {
    ASSERT_NO_FATAL_FAILURE(pushPayment());
    const auto navigation = harness->visibleNavigationController();
    const auto form = std::dynamic_pointer_cast<IdentificationVC>(
        navigation ? navigation->topViewController() : nullptr);
    ASSERT_TRUE(form);
    ASSERT_TRUE(env->service().expireAssignment(requestId));
    ASSERT_NO_FATAL_FAILURE(pinAndConfirm());
    ASSERT_TRUE(waitForPopup("the expiry to be told"));
    EXPECT_EQ(popupText(), IdentificationVC::kExpiredText);
    ASSERT_TRUE(
        harness->waitUntil([] { return !QXSRequest::hasUnfinishedRequests(); }, kEventBound));

    // The person's keyboard under the words: the PIN typed goes nowhere, and the harness
    // reaches no widget behind an alert (a tap there meets the alert), so the form's own
    // actions stand for a pointer that would.
    // Nothing keeps the keyboard once the request has ended: the digits go to whatever the
    // window's keys reach, never into the form.
    for (const char digit : std::string(kHolderPin))
        harness->pressKey(static_cast<Qt::Key>(Qt::Key_0 + (digit - '0')));
    settle();
    EXPECT_EQ(form->passcodeField()->passcode(), "");
    form->didPressActionButton();
    form->didPressCancelButton(form->cancelButton());
    settle();
    EXPECT_FALSE(QXSRequest::hasUnfinishedRequests()) << "the ended request sent something";
    EXPECT_EQ(top(), "IdentificationVC") << testing::PrintToString(chain());
    EXPECT_FALSE(form->errorMessageLabel() && form->errorMessageLabel()->isVisible() &&
                 !form->errorMessageLabel()->text().isEmpty())
        << form->errorMessageLabel()->text().toStdString();
    EXPECT_EQ(popupText(), IdentificationVC::kExpiredText);
    EXPECT_EQ(recorded(), devserver::Assignment::State::Expired);
    EXPECT_EQ(approvals(), 0);
    // Return answers the words alone, and the flow goes home; nothing reaches the service.
    harness->pressKey(Qt::Key_Return);
    EXPECT_TRUE(waitForChain({"HomeVC"})) << testing::PrintToString(chain());
    EXPECT_FALSE(harness->shownPopup()) << popupText();
    EXPECT_EQ(approvals(), 0);
    EXPECT_EQ(recorded(), devserver::Assignment::State::Expired);
}

namespace {

// A payment of `ore` øre assigned to the holder, with no push: it waits to be fetched.
devserver::IssuedAssignment assignPayment(TestServiceEnvironment& env, std::int64_t ore) {
    devserver::AssignmentOrder order;
    order.type = devserver::Assignment::kPayment;
    order.amount = ore;
    return env.service().createAssignment(kHolderId, order).value();
}

// The words a kept payment of `amount` (as the window writes it) is told in.
std::string paymentTold(const std::string& amount, const std::string& end) {
    return "Betalingen «Betal hos Butikken» på NOK " + amount + end;
}

// What the window said, each once in the order said, while `until` waited.
class Sayings {
  public:
    void look(const UiHarness& harness) {
        const auto shown = harness.shownPopup();
        if (shown && (said.empty() || said.back() != shown->message))
            said.push_back(shown->message);
    }
    bool saidAnything(const std::string& part) const {
        return std::any_of(said.begin(), said.end(), [&](const std::string& text) {
            return text.find(part) != std::string::npos;
        });
    }
    std::vector<std::string> said;
};

}  // namespace

// "Hent oppdrag" brings a payment; its approval is lost before it reaches the service, and
// a newer payment is assigned meanwhile (no push). "Prøv igjen" fetches the holder's pending
// assignment, which is now the newer one: the form never takes it for its own. Its own
// payment, still waiting, is asked about over the challenge its fetch brought, which the
// service can answer only by cancelling it: the window says so, naming it, and never that it
// was approved. The newer payment is left waiting for its own road.
TEST_F(ApprovalOutcome, AFetchedApprovalLostBeforeTheServiceNeverTakesANewerAssignmentForItsOwn) {
    const auto first = assignPayment(*env, 36363);
    requestId = first.requestId;
    ASSERT_TRUE(harness->tap("Hent oppdrag"));
    std::shared_ptr<IdentificationVC> form;
    ASSERT_TRUE(waitFor([&] {
        form = shownForm();
        return form && form->signRequest() != nullptr;
    })) << "waited for the fetched payment: "
        << testing::PrintToString(chain());
    settle();
    ASSERT_EQ(form->signRequest()->amount, 36363);
    {
        WireRelay wire(*env);
        wire.fault(WireRelay::Fault::DropBeforeTheService,
                   {"", devserver::SimulatedService::kBinaryServicePath});
        ASSERT_NO_FATAL_FAILURE(pinAndConfirm());
        ASSERT_TRUE(waitForPopup("the lost answer to be told"));
        EXPECT_EQ(popupText(), IdentificationVC::kOutcomeNotKnownYetText);
        ASSERT_TRUE(
            harness->waitUntil([] { return !QXSRequest::hasUnfinishedRequests(); }, kEventBound));
    }
    EXPECT_EQ(recorded(), devserver::Assignment::State::Pending);
    const auto newer = assignPayment(*env, 37373);

    const auto shown = form;
    ASSERT_TRUE(harness->pressPopupButton(IdentificationVC::kTryAgainButton));
    Sayings sayings;
    ASSERT_TRUE(waitFor([&] {
        // The form stays its own payment's, whatever the fetch brought.
        EXPECT_EQ(form->signRequest()->amount, 36363);
        sayings.look(*harness);
        return harness->shownPopup() &&
               harness->shownPopup()->message != IdentificationVC::kOutcomeNotKnownYetText;
    })) << "waited for the payment to be told: "
        << testing::PrintToString(sayings.said);
    EXPECT_EQ(popupText(),
              paymentTold("363,63",
                          " ble ikke godkjent, og den er nå avbrutt. Start på nytt fra butikken."));
    EXPECT_EQ(recorded(), devserver::Assignment::State::Cancelled);
    EXPECT_EQ(env->service().assignment(newer.requestId)->state,
              devserver::Assignment::State::Pending);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    // Home, which opens the newer payment as itself.
    ASSERT_TRUE(waitFor([&] {
        sayings.look(*harness);
        const auto form = shownForm();
        return top() == "HomeVC" || (form && form->signRequest() && form != shown &&
                                     !QXSRequest::hasUnfinishedRequests());
    })) << testing::PrintToString(chain());
    harness->advance(3.0);
    settle();
    sayings.look(*harness);
    if (const auto form = shownForm(); form && form->signRequest()) {
        EXPECT_EQ(form->signRequest()->amount, 37373);
    }
    EXPECT_FALSE(sayings.saidAnything("363,63 ble godkjent"))
        << testing::PrintToString(sayings.said);
    EXPECT_FALSE(KeptApprovalOutcomes::holds(holder(), first.requestId));
    EXPECT_EQ(recorded(), devserver::Assignment::State::Cancelled);
    EXPECT_EQ(env->service().assignment(newer.requestId)->state,
              devserver::Assignment::State::Pending);
}

// The same lost approval of a fetched payment, then a push of a newer one: the push ends the
// open form, cancelling its payment over its own challenge, and says so. The newer payment is
// approved; back home nothing says that the first one was approved, which the service holds
// cancelled, and nothing of it is kept.
TEST_F(ApprovalOutcome, AFetchedApprovalLostBeforeTheServiceAndEndedByAPushIsNotToldApproved) {
    const auto first = assignPayment(*env, 36363);
    ASSERT_TRUE(harness->tap("Hent oppdrag"));
    ASSERT_TRUE(waitFor([&] {
        const auto form = shownForm();
        return form && form->signRequest() != nullptr;
    })) << "waited for the fetched payment: "
        << testing::PrintToString(chain());
    settle();
    {
        WireRelay wire(*env);
        ASSERT_NO_FATAL_FAILURE(
            confirmWithTheAnswerLost(wire, WireRelay::Fault::DropBeforeTheService));
    }
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();
    // The newer payment, pushed.
    ASSERT_NO_FATAL_FAILURE(pushPaymentOf(37373));
    const std::string newer = requestId;
    EXPECT_EQ(env->service().assignment(first.requestId)->state,
              devserver::Assignment::State::Cancelled);
    Sayings sayings;
    ASSERT_TRUE(waitFor([&] {
        sayings.look(*harness);
        return harness->shownPopup().has_value();
    })) << "waited for the push's end of the first payment to be told";
    EXPECT_EQ(popupText(), DazodozRozodeVazAppDelegate::kOpenRequestEndedText);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();
    ASSERT_NO_FATAL_FAILURE(pinAndConfirm());
    ASSERT_NO_FATAL_FAILURE(approvedThenHome());
    ASSERT_TRUE(waitFor([&] {
        sayings.look(*harness);
        return !QXSRequest::hasUnfinishedRequests();
    }));
    harness->advance(3.0);
    settle();
    sayings.look(*harness);
    EXPECT_FALSE(sayings.saidAnything("363,63 ble godkjent"))
        << testing::PrintToString(sayings.said);
    EXPECT_EQ(env->service().assignment(first.requestId)->state,
              devserver::Assignment::State::Cancelled);
    EXPECT_EQ(env->service().assignment(newer)->state, devserver::Assignment::State::Approved);
    EXPECT_FALSE(KeptApprovalOutcomes::holds(holder(), first.requestId));
}

// A record under the holder's name in `Library/Outcomes` that this device never wrote: a
// request the service never had, said to be a fetched payment whose approval may have gone.
// The next start tells nothing of it, as the service said nothing of it, and the record is
// gone; so is a record of this device's moved to another request's name.
TEST_F(ApprovalOutcome, ARecordThisDeviceDidNotWriteTellsNothing) {
    // A genuine record, of a request whose name is then given to another.
    const std::string real = "GENUINE-1";
    KeptApprovalOutcomes::Outcome kept;
    kept.person = holder();
    kept.requestId = real;
    kept.kind = KeptApprovalOutcomes::Kind::Fetched;
    kept.approvalMayHaveGone = true;
    kept.endWhenWaiting = false;
    kept.byPush = false;
    kept.name.payment = true;
    kept.name.amount = 1250;
    ASSERT_TRUE(KeptApprovalOutcomes::keep(kept));
    const KeptRecords& records = KeptRecords::approvalOutcomes();
    const auto genuine = records.read(holder(), KeptRecords::itemKeyOf(real));
    ASSERT_TRUE(genuine);
    KeptApprovalOutcomes::forget(holder(), real);
    // Made up in the form a record's fields take.
    ASSERT_TRUE(records.write(
        holder(), KeptRecords::itemKeyOf("MADE-UP-1"),
        R"({"request":"MADE-UP-1","kind":"fetched","approvalMayHaveGone":true,)"
        R"("cancelMayHaveGone":false,"endWhenWaiting":false,"byPush":false,)"
        R"("text":"Kjøp hos Butikken","amount":"4999900","currency":"NOK","payment":true})"));
    // A genuine record of one request under another's name.
    std::string moved = *genuine;
    const auto at = moved.find(real);
    ASSERT_NE(at, std::string::npos);
    moved.replace(at, real.size(), "MADE-UP-2");
    ASSERT_TRUE(records.write(holder(), KeptRecords::itemKeyOf("MADE-UP-2"), moved));

    ASSERT_NO_FATAL_FAILURE(restartLoggedIn());
    Sayings sayings;
    ASSERT_TRUE(waitFor([&] {
        sayings.look(*harness);
        return top() == "HomeVC" && !QXSRequest::hasUnfinishedRequests();
    })) << testing::PrintToString(chain());
    harness->advance(3.0);
    settle();
    sayings.look(*harness);
    EXPECT_TRUE(sayings.said.empty()) << testing::PrintToString(sayings.said);
    EXPECT_TRUE(records.itemsOf(holder()).empty());
    EXPECT_EQ(approvals(), 0);
}

// A pushed payment's approval is lost before the service, and the window is closed on it. At
// the next start the start's own check offers it ("Bekreft oppdrag"), and "Ja" opens it; a
// push of a newer request then ends it, cancelled at the service. What the start's look-up
// learnt of the payment (still waiting) is no longer true by the time the person is home,
// and is not told, nor is an empty form opened for it.
TEST_F(ApprovalOutcome, WhatWasLearntOfAKeptApprovalIsNotToldOnceItStoppedBeingTrue) {
    {
        WireRelay wire(*env);
        ASSERT_NO_FATAL_FAILURE(pushPayment());
        ASSERT_NO_FATAL_FAILURE(
            confirmWithTheAnswerLost(wire, WireRelay::Fault::DropBeforeTheService));
    }
    const std::string payment = requestId;
    ASSERT_TRUE(KeptApprovalOutcomes::holds(holder(), payment));
    ASSERT_NO_FATAL_FAILURE(restartLoggedIn());
    ASSERT_TRUE(waitFor([&] {
        const auto popup = harness->shownPopup();
        return popup &&
               popup->message == "Du har en ventende oppdrag. Ønsker du å fullføre den nå?";
    })) << "waited for the start's offer: "
        << testing::PrintToString(chain()) << " " << popupText();
    // The start's look-up of what was kept has had its answer too.
    ASSERT_TRUE(
        harness->waitUntil([] { return !QXSRequest::hasUnfinishedRequests(); }, kEventBound));
    ASSERT_TRUE(harness->pressPopupButton("Ja"));
    ASSERT_TRUE(waitFor([&] {
        const auto form = shownForm();
        return form && form->signRequest() && !QXSRequest::hasUnfinishedRequests();
    })) << "waited for the payment to open: "
        << testing::PrintToString(chain());
    settle();
    ASSERT_NO_FATAL_FAILURE(pushPaymentOf(11111));
    EXPECT_EQ(env->service().assignment(payment)->state, devserver::Assignment::State::Cancelled);
    Sayings sayings;
    ASSERT_TRUE(waitFor([&] {
        sayings.look(*harness);
        return harness->shownPopup().has_value();
    }));
    EXPECT_EQ(popupText(), DazodozRozodeVazAppDelegate::kOpenRequestEndedText);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();
    ASSERT_NO_FATAL_FAILURE(pinAndConfirm());
    ASSERT_NO_FATAL_FAILURE(approvedThenHome());
    ASSERT_TRUE(waitFor([&] {
        sayings.look(*harness);
        return !QXSRequest::hasUnfinishedRequests();
    }));
    harness->advance(3.0);
    settle();
    sayings.look(*harness);
    EXPECT_FALSE(sayings.saidAnything("Den åpnes igjen")) << testing::PrintToString(sayings.said);
    EXPECT_EQ(top(), "HomeVC") << testing::PrintToString(chain());
    EXPECT_FALSE(KeptApprovalOutcomes::holds(holder(), payment));
    EXPECT_EQ(env->service().assignment(requestId)->state, devserver::Assignment::State::Approved);
}

// A push ends the open payment, and the cancel's answer is lost, after the service took it or
// before it reached it. The window says that it could not confirm the cancel; the cancel is
// kept, and once the person is home from the newer request it is looked up and told, naming
// the payment, in the push's words, once: a cancel the service never saw goes again then,
// and the words are true of what the service holds.
TEST_F(ApprovalOutcome, APushsCancelWhoseAnswerIsLostIsToldLaterAsTheServiceHoldsIt) {
    for (const auto lost :
         {WireRelay::Fault::DropAfterTheService, WireRelay::Fault::DropBeforeTheService}) {
        SCOPED_TRACE(nameOf(lost));
        ASSERT_NO_FATAL_FAILURE(pushPayment());
        const std::string payment = requestId;
        Sayings sayings;
        {
            WireRelay wire(*env);
            wire.fault(lost, {"", devserver::SimulatedService::kBinaryServicePath});
            devserver::AssignmentOrder order;
            order.text = "Logg inn hos Banken";
            const auto next = env->service().createAssignment(kHolderId, order);
            ASSERT_TRUE(next);
            requestId = next->requestId;
            harness->application().handleRemoteNotification({{"cc2request", next->payload}});
            ASSERT_TRUE(waitFor([&] {
                sayings.look(*harness);
                return harness->shownPopup().has_value();
            })) << "waited for the push's end of the payment to be told";
            EXPECT_EQ(popupText(), InterruptedApproval::kCancelUnconfirmedText);
            EXPECT_EQ(wire.faultsWaiting(), 0u);
            ASSERT_TRUE(harness->pressPopupButton("OK"));
            ASSERT_TRUE(waitFor([&] {
                const auto form = shownForm();
                return form && form->signRequest() && !QXSRequest::hasUnfinishedRequests();
            })) << "waited for the newer request: "
                << testing::PrintToString(chain());
            settle();
        }
        EXPECT_TRUE(KeptApprovalOutcomes::holds(holder(), payment));
        ASSERT_NO_FATAL_FAILURE(pinAndConfirm());
        ASSERT_NO_FATAL_FAILURE(approvedThenHome());
        const std::string told =
            paymentTold("125,50", " ble avbrutt fordi et nytt oppdrag kom inn.");
        ASSERT_TRUE(waitFor([&] {
            sayings.look(*harness);
            return harness->shownPopup() && harness->shownPopup()->message == told;
        })) << "waited for the cancel to be told: "
            << testing::PrintToString(sayings.said);
        EXPECT_EQ(env->service().assignment(payment)->state,
                  devserver::Assignment::State::Cancelled);
        ASSERT_TRUE(harness->pressPopupButton("OK"));
        ASSERT_TRUE(
            harness->waitUntil([] { return !QXSRequest::hasUnfinishedRequests(); }, kEventBound));
        harness->advance(3.0);
        settle();
        sayings.look(*harness);
        EXPECT_EQ(std::count(sayings.said.begin(), sayings.said.end(), told), 1)
            << testing::PrintToString(sayings.said);
        EXPECT_FALSE(harness->shownPopup()) << popupText();
        EXPECT_FALSE(KeptApprovalOutcomes::holds(holder(), payment));
    }
}

// A pushed payment's approval is lost before the service and the window closed; a second
// payment is assigned meanwhile. The next start offers the second one, the holder's pending
// assignment, and the person says "Nei": that answers the second one only. The first, still
// waiting at the service, is told as such and opens again, and the PIN approves it.
TEST_F(ApprovalOutcome, NeiAnswersOnlyTheAssignmentOffered) {
    {
        WireRelay wire(*env);
        devserver::AssignmentOrder order;
        order.type = devserver::Assignment::kPayment;
        order.amount = 13101;
        const auto issued = env->service().createAssignment(kHolderId, order);
        ASSERT_TRUE(issued);
        requestId = issued->requestId;
        harness->application().handleRemoteNotification({{"cc2request", issued->payload}});
        ASSERT_TRUE(waitFor([&] {
            const auto form = shownForm();
            return form && form->signRequest() != nullptr;
        })) << "waited for the payment to come";
        settle();
        ASSERT_NO_FATAL_FAILURE(
            confirmWithTheAnswerLost(wire, WireRelay::Fault::DropBeforeTheService));
    }
    const std::string first = requestId;
    const auto second = assignPayment(*env, 13102);
    ASSERT_NO_FATAL_FAILURE(restartLoggedIn());
    ASSERT_TRUE(waitFor([&] {
        const auto popup = harness->shownPopup();
        return popup &&
               popup->message == "Du har en ventende oppdrag. Ønsker du å fullføre den nå?";
    })) << "waited for the start's offer: "
        << testing::PrintToString(chain()) << " " << popupText();
    ASSERT_TRUE(harness->pressPopupButton("Nei"));
    const std::string told =
        paymentTold("131,01", " ble ikke godkjent. Den åpnes igjen, så du kan svare på den.");
    Sayings sayings;
    ASSERT_TRUE(waitFor([&] {
        sayings.look(*harness);
        return harness->shownPopup() && harness->shownPopup()->message == told;
    })) << "waited for the first payment to be told: "
        << testing::PrintToString(sayings.said) << testing::PrintToString(chain());
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    std::shared_ptr<IdentificationVC> form;
    ASSERT_TRUE(waitFor([&] {
        form = shownForm();
        return form && form->signRequest() && !QXSRequest::hasUnfinishedRequests();
    })) << "waited for the first payment to open again: "
        << testing::PrintToString(chain());
    settle();
    EXPECT_EQ(form->signRequest()->amount, 13101);
    ASSERT_NO_FATAL_FAILURE(pinAndConfirm());
    ASSERT_TRUE(waitFor([&] { return top() == "IdSuccessVC"; })) << testing::PrintToString(chain());
    harness->advance(3.0);
    ASSERT_TRUE(harness->tap("Lukk"));
    // The router the first payment opened through checks the enrolment again, and offers the
    // second one, still waiting, as it offers any: "Nei" again leads home.
    ASSERT_TRUE(waitFor([&] {
        const auto popup = harness->shownPopup();
        return popup &&
               popup->message == "Du har en ventende oppdrag. Ønsker du å fullføre den nå?";
    })) << testing::PrintToString(chain())
        << " " << popupText();
    ASSERT_TRUE(harness->pressPopupButton("Nei"));
    EXPECT_TRUE(waitForChain({"HomeVC"})) << testing::PrintToString(chain());
    EXPECT_EQ(env->service().assignment(first)->state, devserver::Assignment::State::Approved);
    EXPECT_EQ(env->service().assignment(second.requestId)->state,
              devserver::Assignment::State::Pending);
    EXPECT_EQ(approvals(), 1);
}

// What was learnt of a kept request is forgotten once it has been told, but not a newer
// keeping of the same request made since (its answer gone again meanwhile): that one stays
// to be heard of.
TEST_F(ApprovalOutcome, ToldForgetsTheKeepingItWasLearntOfAndNoNewerOne) {
    KeptApprovalOutcomes::Outcome kept;
    kept.person = holder();
    kept.requestId = "KEPT-1";
    kept.kind = KeptApprovalOutcomes::Kind::Pushed;
    kept.payload = "00";
    kept.approvalMayHaveGone = true;
    ASSERT_TRUE(KeptApprovalOutcomes::keep(kept));
    InterruptedApproval::EndedRequest learnt;
    learnt.person = holder();
    learnt.requestId = kept.requestId;
    learnt.keptVersion = KeptApprovalOutcomes::find(holder(), kept.requestId)->version;
    EXPECT_TRUE(InterruptedApproval::stillToTell(learnt));

    kept.cancelMayHaveGone = true;
    ASSERT_TRUE(KeptApprovalOutcomes::keep(kept));
    EXPECT_FALSE(InterruptedApproval::stillToTell(learnt));
    InterruptedApproval::told(learnt);
    EXPECT_TRUE(KeptApprovalOutcomes::holds(holder(), kept.requestId));

    learnt.keptVersion = KeptApprovalOutcomes::find(holder(), kept.requestId)->version;
    InterruptedApproval::told(learnt);
    EXPECT_FALSE(KeptApprovalOutcomes::holds(holder(), kept.requestId));
    KeptApprovalOutcomes::resetForTesting();
    EXPECT_FALSE(KeptApprovalOutcomes::holds(holder(), kept.requestId)) << "still on the disk";
}

// The person's own "Avbryt" closes the flow at once; the cancel's answer, held until the home
// has come and looked for what is kept, is then lost after the service took it. The home
// waits for that exchange, looks the cancel up once it has ended, and tells it there, once,
// as the service holds it.
TEST_F(ApprovalOutcome, AnOwnCancelLostAfterTheHomeCameIsToldThere) {
    ASSERT_NO_FATAL_FAILURE(pushPaymentOf(12550));
    const std::string payment = requestId;
    {
        HeldReplies held(*env, "vaza.dazodoz.no");
        ASSERT_TRUE(harness->tap("Avbryt"));
        ASSERT_TRUE(waitFor([&] { return top() == "HomeVC" && held.held() > 0; }))
            << "waited for the home, with the cancel on its way: "
            << testing::PrintToString(chain());
        harness->advance(2.0);
        settle();
        ASSERT_TRUE(held.drop(0, HeldReplies::Lost::AfterTheService));
        held.release();
    }
    const std::string told = paymentTold("125,50", " ble avbrutt.");
    Sayings sayings;
    ASSERT_TRUE(waitFor([&] {
        sayings.look(*harness);
        // Other words (that the cancel was not confirmed, as it went) are answered, and
        // their fade let end, so that the next words can show.
        if (harness->shownPopup() && harness->shownPopup()->message != told) {
            harness->pressPopupButton("OK");
            harness->advance(1.0);
            settle();
        }
        return harness->shownPopup() && harness->shownPopup()->message == told;
    })) << "waited for the cancel to be told at home: "
        << testing::PrintToString(sayings.said);
    sayings.look(*harness);
    EXPECT_EQ(env->service().assignment(payment)->state, devserver::Assignment::State::Cancelled);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    ASSERT_TRUE(
        harness->waitUntil([] { return !QXSRequest::hasUnfinishedRequests(); }, kEventBound));
    harness->advance(3.0);
    settle();
    sayings.look(*harness);
    EXPECT_EQ(std::count(sayings.said.begin(), sayings.said.end(), told), 1)
        << testing::PrintToString(sayings.said);
    EXPECT_FALSE(KeptApprovalOutcomes::holds(holder(), payment));
}

// A pushed payment's approval reaches the service and its answer is lost; the window is
// closed on it. At the next start its home tells that it was approved; before the person
// has read it, a push of another payment opens that payment's form, and the words go with
// the home. Back home after cancelling the new payment, the person is told the first one's
// outcome again, once, and only then is it forgotten.
TEST_F(ApprovalOutcome, LearntWordsTakenAwayUnreadAreToldAgainAtHome) {
    {
        WireRelay wire(*env);
        ASSERT_NO_FATAL_FAILURE(pushPayment());
        ASSERT_NO_FATAL_FAILURE(
            confirmWithTheAnswerLost(wire, WireRelay::Fault::DropAfterTheService));
    }
    const std::string payment = requestId;
    ASSERT_EQ(env->service().assignment(payment)->state, devserver::Assignment::State::Approved);
    ASSERT_TRUE(KeptApprovalOutcomes::holds(holder(), payment));
    ASSERT_NO_FATAL_FAILURE(restartLoggedIn());
    const std::string told = paymentTold("125,50", " ble godkjent.");
    Sayings sayings;
    ASSERT_TRUE(waitFor([&] {
        sayings.look(*harness);
        return top() == "HomeVC" && harness->shownPopup() && harness->shownPopup()->message == told;
    })) << "waited for the outcome at home: "
        << testing::PrintToString(sayings.said) << " " << testing::PrintToString(chain());

    ASSERT_NO_FATAL_FAILURE(pushPaymentOf(22222));
    EXPECT_NE(popupText(), told) << "words of the home stayed over the new payment's form";
    EXPECT_TRUE(KeptApprovalOutcomes::holds(holder(), payment)) << "forgotten unread";
    ASSERT_TRUE(harness->tap("Avbryt"));
    ASSERT_TRUE(waitFor([&] {
        sayings.look(*harness);
        if (const auto popup = harness->shownPopup(); popup && popup->message != told) {
            harness->pressPopupButton(popup->buttons.front());
            harness->advance(1.0);
            settle();
        }
        return top() == "HomeVC" && harness->shownPopup() && harness->shownPopup()->message == told;
    })) << "waited for the outcome to be told again at home: "
        << testing::PrintToString(sayings.said) << " " << testing::PrintToString(chain());
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    harness->advance(3.0);
    settle();
    sayings.look(*harness);
    EXPECT_FALSE(harness->shownPopup()) << popupText();
    EXPECT_FALSE(KeptApprovalOutcomes::holds(holder(), payment));
    EXPECT_EQ(env->service().assignment(requestId)->state, devserver::Assignment::State::Cancelled);
}
