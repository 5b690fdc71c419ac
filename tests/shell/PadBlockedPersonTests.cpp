// A pad shared by two people, one of whom has a blocked PIN when a payment is pushed for
// them: every alert and page of that person's road leads back to the picker, where the
// other person uses the pad, and the payment waits for its holder, who answers it once the
// PIN is made anew. On a pad with one person the road ends at the login, which says so.

#include <QLabel>
#include <filesystem>

#include "AlertView.h"
#include "Application.h"
#include "BiometricPrompt.h"
#include "CDUser.h"
#include "EnrolledDeviceTest.h"
#include "EventWait.h"
#include "HttpClient.h"
#include "IdentificationVC.h"
#include "MainLoop.h"
#include "NavigationController.h"
#include "QXLoginActivationVC.h"
#include "QXSDazodozSecureManager.h"
#include "QXSRequest.h"
#include "QXSignRequest.h"
#include "QXiPadRootViewController.h"
#include "QxidUtils.h"
#include "RecordingWebBackend.h"
#include "RequestInstance.h"
#include "SelfServiceApi.h"
#include "SelfServiceVC.h"
#include "ServicePages.h"
#include "ShellTestSupport.h"
#include "StartupVC.h"
#include "TestServiceEnvironment.h"
#include "UserManager.h"
#include "UsersVC.h"
#include "Window.h"

namespace {

class PadBlockedPerson : public ShellTest {
  protected:
    static constexpr const char* kFirstId = "15057010077";
    static constexpr const char* kFirstMobile = "91234567";
    static constexpr const char* kSecondId = "01017012343";
    static constexpr const char* kSecondMobile = "41234567";
    static constexpr const char* kPin = "2580";
    static constexpr const char* kNewPin = "1357";
    // What the pad's home says when the person picked has a blocked PIN.
    static constexpr const char* kHomeBlockedText =
        "Din PIN-kode er blokkert. Gå til selvbetjening for å opprette ny.";

    void SetUp() override {
        ShellTest::SetUp();
        startOver(true);
        env = std::make_unique<TestServiceEnvironment>("PROD");
        // The pictures are only for the snapshots, which show the picker as a person sees it.
        copyShippedPictures(env->resourceFolder());
        ui::BiometricPrompt::setShared(biometrics);
        UserManager::setupUsesCoreData(true);
        RecordingWebBackend::install();
    }
    void TearDown() override {
        finish();
        RecordingWebBackend::uninstall();
        ui::BiometricPrompt::setShared(nullptr);
        env.reset();
    }

    // The people enrolled with kPin and logged in, in the order of `ids`; the first one's
    // PIN then blocked by three wrong ones at the service, as at the pad's login.
    void enrolAndBlockTheFirst(const std::vector<std::string>& ids,
                               const std::vector<std::string>& mobiles) {
        for (std::size_t i = 0; i < ids.size(); ++i)
            ASSERT_NO_FATAL_FAILURE(enrolAndLogIn(*env, ids[i], mobiles[i], kPin));
        people = UserManager::sharedManager()->getAllUsers().value_or(
            std::vector<std::shared_ptr<CDUser>>{});
        ASSERT_EQ(people.size(), ids.size());
        UserManager::sharedManager()->setCurrentUser(people[0]);
        auto manager = std::make_shared<QXSDazodozSecureManager>(QxidUtils::createEnvironment());
        for (int attempt = 0; attempt < 3; ++attempt) {
            auto screen = std::make_shared<RecordingScreen>();
            manager->createLoginRequestWithDelegate(screen, "0000");
            ASSERT_TRUE(waitFor([&] { return screen->finished > 0; })) << "wrong PIN " << attempt;
        }
        ASSERT_EQ(env->service().enrolledUser(ids[0])->pinTries, 3);
        UserManager::sharedManager()->setCurrentUser(nullptr);
    }

    std::string nameOf(std::size_t person) const {
        return people.at(person)->commonName.value_or("");
    }
    std::shared_ptr<UsersVC> rootPicker() const {
        return std::dynamic_pointer_cast<UsersVC>(
            ui::Application::shared().window().rootViewController());
    }
    // The ordinary picker as the window's root, with nothing over it and nothing on its way.
    bool waitForOrdinaryPicker() {
        const bool shown = waitFor([&] {
            auto picker = rootPicker();
            return picker && !picker->choosesForDelegate() && chain().size() == 1 &&
                   !QXSRequest::hasUnfinishedRequests();
        });
        settle();
        return shown;
    }
    bool waitForAskingPicker() {
        const bool shown = waitFor([&] {
            for (const auto& screen : ui::Application::shared().window().presentationChain()) {
                auto picker = std::dynamic_pointer_cast<UsersVC>(screen);
                if (picker && picker->choosesForDelegate()) return true;
            }
            return false;
        });
        settle();
        return shown;
    }
    // Waits for an alert that says `message` (one going away may still show).
    ::testing::AssertionResult alertSays(const std::string& message) {
        if (waitFor(
                [&] { return harness->shownPopup() && harness->shownPopup()->message == message; }))
            return ::testing::AssertionSuccess();
        if (!harness->shownPopup())
            return ::testing::AssertionFailure()
                   << "no alert came; the window shows " << testing::PrintToString(chain());
        return ::testing::AssertionFailure() << "the alert says " << harness->shownPopup()->message;
    }
    // A payment that only `holder`'s keys open, pushed.
    std::optional<devserver::IssuedAssignment> pushPaymentFor(const std::string& holder) {
        devserver::AssignmentOrder payment;
        payment.type = devserver::Assignment::kPayment;
        payment.amount = 12550;
        auto issued = env->assignmentForHolderAlone(holder, payment);
        if (issued)
            harness->application().handleRemoteNotification({{"cc2request", issued->payload}});
        return issued;
    }
    devserver::Assignment::State stateOf(const devserver::IssuedAssignment& issued) {
        return env->service().assignment(issued.requestId)->state;
    }
    // The identification of a pushed request shown, loaded and ready for the PIN.
    std::shared_ptr<IdentificationVC> waitForIdentification() {
        std::shared_ptr<IdentificationVC> identification;
        const bool shown = waitFor([&] {
            auto navigation = harness->visibleNavigationController();
            identification =
                navigation
                    ? std::dynamic_pointer_cast<IdentificationVC>(navigation->topViewController())
                    : nullptr;
            return identification && identification->signRequest() != nullptr &&
                   !QXSRequest::hasUnfinishedRequests();
        });
        settle();
        return shown ? identification : nullptr;
    }
    // Approves the identification shown with `pin`, and closes its result.
    void approveShownRequest(const devserver::IssuedAssignment& issued, const std::string& pin) {
        ASSERT_TRUE(harness->type(pin));
        settle();
        ASSERT_TRUE(harness->tap("Bekreft"));
        ASSERT_TRUE(waitFor([&] {
            return stateOf(issued) == devserver::Assignment::State::Approved;
        })) << "waited for the service to record the approval: "
            << testing::PrintToString(chain());
        ASSERT_TRUE(waitFor([&] { return chain().back() == "IdSuccessVC"; }))
            << testing::PrintToString(chain());
        harness->advance(3.0);
        ASSERT_TRUE(harness->tap("Lukk"));
    }
    bool waitForSelfService() {
        const bool shown = waitFor([&] { return chain().back() == "SelfServiceVC"; });
        settle();
        return shown;
    }
    // The self-service page shown, as the person's browser reads it.
    struct Page {
        RecordingWebBackend* web = nullptr;
        std::string entry;
        std::string form;
    };
    void readThePage(Page& page) {
        ASSERT_TRUE(waitFor([] {
            return !RecordingWebBackend::created().empty() &&
                   !RecordingWebBackend::created().back()->loads().empty();
        })) << "the self-service entry was not loaded";
        page.web = RecordingWebBackend::created().back();
        page.entry = page.web->loads().back().url;
        const auto form = browse(page.entry);
        ASSERT_TRUE(form) << page.entry;
        page.form = *form;
        page.web->finish("Selvbetjening");
        settle();
    }
    // On the self-service page shown, a new PIN saved, and the page's way back taken: the
    // window says the PIN changed, and its "OK" is pressed.
    void makeTheNewPin() {
        Page page;
        ASSERT_NO_FATAL_FAILURE(readThePage(page));
        const std::string ticket = attributeAfter(page.form, "name=\"ticket\"", "value");
        const std::string pinPage = page.entry.substr(0, page.entry.find("/selfservice-api/")) +
                                    devserver::SelfServiceApi::kPinPath;
        const auto saved =
            browse(pinPage, "ticket=" + ticket + "&pin=" + kNewPin + "&pinAgain=" + kNewPin);
        ASSERT_TRUE(saved);
        const std::string back = attributeAfter(*saved, "id=\"return\"", "href");
        ASSERT_EQ(back, SelfServiceVC::kCompleteUrl) << *saved;
        EXPECT_FALSE(page.web->tapLink(back));
        ASSERT_TRUE(alertSays("Din PIN-kode er blitt endret"));
        ASSERT_TRUE(harness->pressPopupButton("OK"));
    }
    // The page's own "Avbryt og gå tilbake til appen": the window says the PIN could not be
    // changed, and its "OK" is pressed.
    void leaveByThePagesCancel() {
        Page page;
        ASSERT_NO_FATAL_FAILURE(readThePage(page));
        const std::string cancel = attributeAfter(page.form, "id=\"cancel\"", "href");
        ASSERT_FALSE(cancel.empty()) << page.form;
        EXPECT_FALSE(page.web->tapLink(cancel));
        ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }));
        EXPECT_EQ(harness->shownPopup()->title, "Kunne ikke endre PIN-kode");
        ASSERT_TRUE(harness->pressPopupButton("OK"));
    }

    // The window minimised, a payment for `holder` pushed, and the desktop's notification of it
    // clicked: the window in front again.
    std::optional<devserver::IssuedAssignment> pushWhileMinimisedAndClick(
        const std::string& holder) {
        ui::Window& window = harness->window();
        window.showMinimized();
        if (!harness->waitUntil([&] { return window.isMinimized(); }, kEventBound)) {
            ADD_FAILURE() << "waited for the window to be minimised";
            return std::nullopt;
        }
        attention->asked.clear();
        auto issued = pushPaymentFor(holder);
        if (!issued || attention->asked.size() != 1 || !attention->asked[0].bringBack) {
            ADD_FAILURE() << "the push asked for no attention";
            return std::nullopt;
        }
        attention->asked[0].bringBack();
        if (!harness->waitUntil([&] { return !window.isMinimized(); }, kEventBound)) {
            ADD_FAILURE() << "waited for the click to bring the window back";
            return std::nullopt;
        }
        return issued;
    }
    // No alert shows or waits that says `message`.
    ::testing::AssertionResult nothingSays(const std::string& message) {
        settle();
        const auto shown = harness->shownPopup();
        if (shown && shown->message == message)
            return ::testing::AssertionFailure()
                   << "the alert still shows over " << testing::PrintToString(chain());
        for (const auto& waiting : ui::PopupQueue::shared().waiting()) {
            const auto alert = std::dynamic_pointer_cast<ui::AlertView>(waiting);
            if (alert && alert->message() == message)
                return ::testing::AssertionFailure() << "the alert waits to show";
        }
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<TestServiceEnvironment> env;
    std::shared_ptr<FakeBiometricPrompt> biometrics = std::make_shared<FakeBiometricPrompt>();
    std::vector<std::shared_ptr<CDUser>> people;
};

// The first person's PIN is blocked when their payment is pushed. Picked for it, they are
// told, and the alert's "Avbryt" (Escape), and self-service left by Escape, by its bar's
// "Avbryt" or by the page's own cancel each lead back to the picker, saying that the payment still
// waits. Meanwhile the second person answers a payment of their own. The first person,
// picked again, is told of the payment once more, makes a new PIN, and approves it with it.
TEST_F(PadBlockedPerson, ThePadStaysOpenToTheOthersAndThePaymentWaitsForItsHolder) {
    ASSERT_NO_FATAL_FAILURE(
        enrolAndBlockTheFirst({kFirstId, kSecondId}, {kFirstMobile, kSecondMobile}));
    launch(std::nullopt);
    ASSERT_TRUE(waitForOrdinaryPicker()) << testing::PrintToString(chain());

    const auto first = pushPaymentFor(kFirstId);
    ASSERT_TRUE(first);
    ASSERT_TRUE(waitForAskingPicker()) << testing::PrintToString(chain());
    ASSERT_TRUE(harness->tap(nameOf(0)));
    ASSERT_TRUE(alertSays(StartupVC::kBlockedPinWithRequestText));
    EXPECT_EQ(harness->shownPopup()->buttons, (std::vector<std::string>{"Avbryt", "Fortsett"}));
    harness->snapshot("pad-blocked-pin-with-request");

    // Each way out of the first person's road: the picker, where the payment is said to wait.
    const auto backAtThePicker = [&](const char* way) {
        SCOPED_TRACE(way);
        ASSERT_TRUE(alertSays(StartupVC::kRequestWaitsForPickText));
        ASSERT_TRUE(waitForOrdinaryPicker()) << testing::PrintToString(chain());
        settle();
        harness->snapshot("pad-blocked-picker-request-waits");
        EXPECT_FALSE(RequestInstance::sharedInstance().isLoggedIn());
        EXPECT_EQ(stateOf(*first), devserver::Assignment::State::Pending);
        ASSERT_TRUE(harness->pressPopupButton("OK"));
        settle();
    };
    const auto pickTheFirstAgain = [&] {
        ASSERT_TRUE(harness->tap(nameOf(0)));
        ASSERT_TRUE(alertSays(StartupVC::kBlockedPinWithRequestText));
    };

    ASSERT_TRUE(harness->pressPopupButton("Fortsett"));
    ASSERT_TRUE(waitForSelfService()) << testing::PrintToString(chain());
    harness->pressKey(Qt::Key_Escape);
    ASSERT_NO_FATAL_FAILURE(backAtThePicker("self-service left by Escape"));

    // The second person answers a payment of their own while the first PIN stays blocked.
    ASSERT_TRUE(harness->tap(nameOf(1)));
    ASSERT_TRUE(waitFor([&] {
        return chain() == std::vector<std::string>{"QXiPadRootViewController"} &&
               !QXSRequest::hasUnfinishedRequests();
    })) << testing::PrintToString(chain());
    settle();
    const auto second = pushPaymentFor(kSecondId);
    ASSERT_TRUE(second);
    ASSERT_TRUE(waitForAskingPicker()) << testing::PrintToString(chain());
    ASSERT_TRUE(harness->tap(nameOf(1)));
    ASSERT_TRUE(waitForIdentification()) << testing::PrintToString(chain());
    ASSERT_NO_FATAL_FAILURE(approveShownRequest(*second, kPin));
    ASSERT_TRUE(waitFor([&] {
        return chain() == std::vector<std::string>{"QXiPadRootViewController"} &&
               UserManager::sharedManager()->currentUser() == people[1] &&
               !QXSRequest::hasUnfinishedRequests();
    })) << testing::PrintToString(chain());
    settle();
    ASSERT_TRUE(harness->tap("Logg ut"));
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    ASSERT_TRUE(waitForOrdinaryPicker()) << testing::PrintToString(chain());
    EXPECT_EQ(stateOf(*first), devserver::Assignment::State::Pending);

    ASSERT_NO_FATAL_FAILURE(pickTheFirstAgain());
    harness->pressKey(Qt::Key_Escape);
    ASSERT_NO_FATAL_FAILURE(backAtThePicker("the alert's cancel by Escape"));

    ASSERT_NO_FATAL_FAILURE(pickTheFirstAgain());
    ASSERT_TRUE(harness->pressPopupButton("Fortsett"));
    ASSERT_TRUE(waitForSelfService()) << testing::PrintToString(chain());
    ASSERT_TRUE(harness->tap("Avbryt"));
    ASSERT_NO_FATAL_FAILURE(backAtThePicker("self-service left by its bar's Avbryt"));

    ASSERT_NO_FATAL_FAILURE(pickTheFirstAgain());
    ASSERT_TRUE(harness->pressPopupButton("Fortsett"));
    ASSERT_TRUE(waitForSelfService()) << testing::PrintToString(chain());
    ASSERT_NO_FATAL_FAILURE(leaveByThePagesCancel());
    ASSERT_NO_FATAL_FAILURE(backAtThePicker("self-service left by the page's own cancel"));

    ASSERT_NO_FATAL_FAILURE(pickTheFirstAgain());
    ASSERT_TRUE(harness->pressPopupButton("Fortsett"));
    ASSERT_TRUE(waitForSelfService()) << testing::PrintToString(chain());
    ASSERT_NO_FATAL_FAILURE(makeTheNewPin());
    auto identification = waitForIdentification();
    ASSERT_TRUE(identification) << testing::PrintToString(chain());
    EXPECT_EQ(UserManager::sharedManager()->currentUser(), people[0]);
    ASSERT_NO_FATAL_FAILURE(approveShownRequest(*first, kNewPin));
    EXPECT_TRUE(waitFor([&] {
        return std::dynamic_pointer_cast<QXiPadRootViewController>(
                   ui::Application::shared().window().rootViewController()) &&
               UserManager::sharedManager()->currentUser() == people[0];
    })) << testing::PrintToString(chain());
}

// The first person's PIN is blocked and their home says so; the window is minimised and a
// payment is pushed for the second person. Brought back by the notification, the picker asks
// who answers it, with the blocked person's alert gone with their home: its buttons would act
// for a home that is no longer there. The second person answers the payment; the first, picked
// again, is told again, and the alert's "OK" leads to self-service.
TEST_F(PadBlockedPerson, TheBlockedPinsAlertGoesWithItsHomeWhenAPushBringsThePicker) {
    ASSERT_NO_FATAL_FAILURE(
        enrolAndBlockTheFirst({kFirstId, kSecondId}, {kFirstMobile, kSecondMobile}));
    launch(std::nullopt);
    ASSERT_TRUE(waitForOrdinaryPicker()) << testing::PrintToString(chain());
    ASSERT_TRUE(harness->tap(nameOf(0)));
    ASSERT_TRUE(alertSays(kHomeBlockedText));
    ASSERT_EQ(harness->shownPopup()->buttons, (std::vector<std::string>{"Avbryt", "OK"}));

    const auto second = pushWhileMinimisedAndClick(kSecondId);
    ASSERT_TRUE(second);
    ASSERT_TRUE(waitForAskingPicker()) << testing::PrintToString(chain());
    EXPECT_TRUE(nothingSays(kHomeBlockedText));
    ASSERT_TRUE(harness->tap(nameOf(1)));
    ASSERT_TRUE(waitForIdentification()) << testing::PrintToString(chain());
    ASSERT_NO_FATAL_FAILURE(approveShownRequest(*second, kPin));

    ASSERT_TRUE(waitFor([&] {
        return chain() == std::vector<std::string>{"QXiPadRootViewController"} &&
               UserManager::sharedManager()->currentUser() == people[1] &&
               !QXSRequest::hasUnfinishedRequests();
    })) << testing::PrintToString(chain());
    settle();
    ASSERT_TRUE(harness->tap("Logg ut"));
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    ASSERT_TRUE(waitForOrdinaryPicker()) << testing::PrintToString(chain());
    ASSERT_TRUE(harness->tap(nameOf(0)));
    ASSERT_TRUE(alertSays(kHomeBlockedText));
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    EXPECT_TRUE(waitForSelfService()) << testing::PrintToString(chain());
}

// The only person on a pad, with a blocked PIN, leaves the self-service that the pushed
// payment's alert opened: the login says the PIN is blocked and the window says the payment
// waits, instead of the same alert again.
TEST_F(PadBlockedPerson, AloneOnThePadThePersonLeavingSelfServiceReachesTheLogin) {
    ASSERT_NO_FATAL_FAILURE(enrolAndBlockTheFirst({kFirstId}, {kFirstMobile}));
    devserver::AssignmentOrder payment;
    payment.type = devserver::Assignment::kPayment;
    payment.amount = 12550;
    const auto issued = env->assignmentForHolderAlone(kFirstId, payment);
    ASSERT_TRUE(issued);
    launch(withPush(issued->payload));
    ASSERT_TRUE(alertSays(StartupVC::kBlockedPinWithRequestText));
    EXPECT_EQ(harness->shownPopup()->buttons, std::vector<std::string>{"Fortsett"});
    ASSERT_TRUE(harness->pressPopupButton("Fortsett"));
    ASSERT_TRUE(waitForSelfService()) << testing::PrintToString(chain());
    harness->pressKey(Qt::Key_Escape);
    ASSERT_TRUE(alertSays(StartupVC::kRequestWaitsForNewPinText));
    ASSERT_TRUE(waitFor([&] { return top() == "QXLoginActivationVC"; }))
        << testing::PrintToString(chain());
    auto navigation = harness->visibleNavigationController();
    auto login = std::dynamic_pointer_cast<QXLoginActivationVC>(
        navigation ? navigation->topViewController() : nullptr);
    ASSERT_TRUE(login && login->helpLabel);
    EXPECT_EQ(login->helpLabel->text().toStdString(), QXLoginActivationVC::kBlockedText);
    EXPECT_EQ(stateOf(*issued), devserver::Assignment::State::Pending);
}

}  // namespace
