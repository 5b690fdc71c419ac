// Everyday use of an enrolled phone, walked in the application against the simulated
// service: the start-up router's roads, the PIN and Touch ID login with its error table on
// the virtual clock, and the home screen with its menus.

#include <QApplication>
#include <QLabel>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

#include "ActivityIndicatorView.h"
#include "Application.h"
#include "BiometricPrompt.h"
#include "CommonUtil.h"
#include "DataBaseManager.h"
#include "DataProtection.h"
#include "EventWait.h"
#include "FakeKeychain.h"
#include "FileIO.h"
#include "FingerprintToken.h"
#include "HeldReplies.h"
#include "HomeVC.h"
#include "HttpClient.h"
#include "IdMenuVC.h"
#include "IdentificationBaseVC.h"
#include "IdentificationVC.h"
#include "IdentificationWebVC.h"
#include "InterruptedApproval.h"
#include "Keychain.h"
#include "LogCapture.h"
#include "MainLoop.h"
#include "MenuContainerVC.h"
#include "NavigationBar.h"
#include "NavigationController.h"
#include "NewFilesRefused.h"
#include "PaymentMenuVC.h"
#include "PhotoLibrary.h"
#include "QXKeychainUtils.h"
#include "QXLoginActivationVC.h"
#include "QXMakePINActivationVC.h"
#include "QXNoConnectionViewController.h"
#include "QXPasscodeField.h"
#include "QXSDazodozSecureManager.h"
#include "QXSRequest.h"
#include "QXUIUtil.h"
#include "QXURLOpenerVC.h"
#include "QxidUtils.h"
#include "RecordingWebBackend.h"
#include "RequestInstance.h"
#include "ResourceNames.h"
#include "SelfServiceApi.h"
#include "SelfServiceVC.h"
#include "ServiceEnvelope.h"
#include "ServicePages.h"
#include "SettingsManager.h"
#include "ShellStoryboards.h"
#include "ShellTestSupport.h"
#include "StartupVC.h"
#include "Switch.h"
#include "TableView.h"
#include "TableViewCell.h"
#include "TestServiceEnvironment.h"
#include "UnseenSessions.h"
#include "UserManager.h"
#include "View.h"
#include "Window.h"
#include "WireRelay.h"
#include "catalogue/IdentificationMessages.h"
#include "catalogue/SessionMessages.h"

namespace {

constexpr const char* kIdNumber = "15057010077";
constexpr const char* kMobile = "91234567";
constexpr const char* kPin = "2580";
constexpr const char* kWrongPin = "1111";

class PinReplies : public QXSRequestDelegate {
  public:
    void requestCallBack(const std::shared_ptr<VazaMsg>&) override { ++replies; }
    void responseError(const std::optional<std::string>&, const std::optional<std::string>&,
                       std::int32_t code) override {
        codes.push_back(code);
    }
    void requestFailed() override { ++failed; }
    bool implementsRequestFailed() const override { return true; }
    int replies = 0;
    int failed = 0;
    std::vector<std::int32_t> codes;
};

// A phone on which the holder kIdNumber enrolled with the PIN kPin, through the secure
// manager, against the application's own environment served by the simulated service.
class EverydayUse : public ShellTest {
  protected:
    // A wrong PIN on the approval's form, told on the form; the field has shaken and is
    // still again.
    void typeAWrongPin() {
        ASSERT_TRUE(harness->type(kWrongPin));
        settle();
        ASSERT_TRUE(harness->tap("Bekreft"));
        ASSERT_TRUE(waitFor([&] {
            const auto* told = qobject_cast<QLabel*>(harness->find("errorMessageLabel"));
            return told && told->text() == "Feil PIN-kode. Prøv igjen.";
        })) << "waited for the wrong PIN to be told";
        harness->advance(IdentificationVC::kErrorFeedbackDelay + IdentificationVC::kShakeSeconds +
                         0.5);
        settle();
    }
    void SetUp() override {
        ShellTest::SetUp();
        env = std::make_unique<TestServiceEnvironment>("PROD");
        std::filesystem::copy(VAZ_SOURCE_DIR "/resources/images", env->resourceFolder() / "images",
                              std::filesystem::copy_options::recursive);
        std::filesystem::copy(VAZ_SOURCE_DIR "/resources/infopage_main.html",
                              env->resourceFolder() / "infopage_main.html");
        ui::BiometricPrompt::setShared(biometrics);
        ui::PhotoLibrary::setShared(photos);
        if (keychainBeforeEnrolment) sandbox->useKeychain(keychainBeforeEnrolment);
        ASSERT_NO_FATAL_FAILURE(enrolHolder());
    }
    void TearDown() override {
        finish();
        ui::BiometricPrompt::setShared(nullptr);
        ui::PhotoLibrary::setShared(nullptr);
        HomeVC::setSystemMessage(std::nullopt);
        RecordingWebBackend::uninstall();
        env.reset();
    }

    void enrolHolder() {
        UserManager::setupUsesCoreData(true);
        auto manager = std::make_shared<QXSDazodozSecureManager>(Environment("PROD"));
        ASSERT_NO_FATAL_FAILURE(enrolWith(*manager, *env, kIdNumber, kMobile, kPin));
        enrolling = manager;
        // A device with a user has started before.
        ASSERT_NO_FATAL_FAILURE(markStartedBefore());
    }

    // Logs in (or tries to) with `pin` before the application starts; the codes it heard.
    // A login that had no answer fails the test, and gives a code no service sends, so that
    // a caller that expects no code fails where it stands too.
    static constexpr std::int32_t kNoAnswer = -1;
    std::vector<std::int32_t> loginBeforeStart(const std::string& pin) {
        auto replies = std::make_shared<PinReplies>();
        enrolling->createLoginRequestWithDelegate(replies, pin);
        const bool answered = harness->waitUntil(
            [&] { return replies->replies + replies->codes.size() + replies->failed > 0; },
            kEventBound);
        if (!answered || replies->failed > 0) {
            ADD_FAILURE() << (answered ? "the login before the start failed without an answer"
                                       : "waited for the answer to the login before the start");
            return {kNoAnswer};
        }
        return replies->codes;
    }

    template <class T>
    std::shared_ptr<T> topAs() const {
        auto navigation = harness->visibleNavigationController();
        return std::dynamic_pointer_cast<T>(navigation ? navigation->topViewController() : nullptr);
    }
    // Waits, without moving the virtual clock, until no request is left.
    bool drained() {
        return harness->waitUntil([] { return !QXSRequest::hasUnfinishedRequests(); }, kEventBound);
    }
    // Whether the no-connection screen shows, moving the virtual clock on in small steps
    // only, so that it is seen before it asks the service on its own.
    bool noConnectionShows() {
        const auto screen = [&] {
            return std::dynamic_pointer_cast<QXNoConnectionViewController>(topScreen());
        };
        const auto shows = [&] {
            const auto shown = screen();
            return shown && shown->isVisible();
        };
        // Far enough for a presentation to end, short of the screen's own check. Counted
        // apart before and after the presentation begins: a failure learnt late, as on a
        // busy machine, must still find the clock moving for its screen to appear.
        constexpr double kSteps = 2.0;
        double movedBefore = 0;
        std::optional<double> presentedAt;
        const auto end = std::chrono::steady_clock::now() + kEventBound;
        while (std::chrono::steady_clock::now() < end) {
            if (harness->waitUntil(shows, std::chrono::milliseconds(50))) return true;
            if (!presentedAt && screen()) presentedAt = harness->clock().elapsed();
            const double moved =
                presentedAt ? harness->clock().elapsed() - *presentedAt : movedBefore;
            if (moved < kSteps) {
                harness->advance(0.1);
                if (!presentedAt) movedBefore += 0.1;
            }
        }
        return shows();
    }
    std::shared_ptr<QXLoginActivationVC> login() const { return topAs<QXLoginActivationVC>(); }
    // The holder logged in at home, with nothing left on its way.
    void homeLoggedIn() {
        ASSERT_TRUE(loginBeforeStart(kPin).empty());
        launch(std::nullopt);
        ASSERT_TRUE(waitForChain({"HomeVC"}));
        EXPECT_TRUE(drained());
        settle();
    }
    // Presses "Prøv igjen" on the no-connection screen (`press`), then waits, with the
    // virtual clock standing still, until the check it sends has reached the service's host
    // and ended: the screen's own check, due every few seconds of that clock, cannot stand in
    // for a press that sent nothing.
    ::testing::AssertionResult tryAgainChecks(const std::function<void()>& press) {
        const auto checks = [&] {
            const auto requests = env->server().requests();
            return std::count_if(requests.begin(), requests.end(),
                                 [](const auto& request) { return request.method == "GET"; });
        };
        const auto before = checks();
        press();
        if (!harness->waitUntil(
                [&] {
                    return checks() > before &&
                           HttpClient::shared().openExchangeCountForTesting() == 0;
                },
                kEventBound)) {
            return ::testing::AssertionFailure()
                   << "waited for the check that \"Prøv igjen\" sends to reach the service";
        }
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult tryAgainChecks() {
        return tryAgainChecks(
            [&] { EXPECT_TRUE(harness->tap(QXNoConnectionViewController::kTryAgainTitle)); });
    }
    // The self-service page the window loaded, read as the person's browser would.
    struct SelfServiceForm {
        RecordingWebBackend* page = nullptr;
        // The address it was entered by: its first load, or its latest.
        std::string entry;
        std::string form;
        std::string ticket;
        // The page that saves a new PIN.
        std::string pinPage;
    };
    void readSelfServiceForm(SelfServiceForm& read, bool latestLoad) {
        ASSERT_TRUE(waitFor([] {
            return !RecordingWebBackend::created().empty() &&
                   !RecordingWebBackend::created().back()->loads().empty();
        })) << "the self-service entry was not loaded";
        read.page = RecordingWebBackend::created().back();
        read.entry = latestLoad ? read.page->loads().back().url : read.page->loads().front().url;
        const auto form = browse(read.entry);
        ASSERT_TRUE(form) << read.entry;
        read.form = *form;
        read.ticket = attributeAfter(read.form, "name=\"ticket\"", "value");
        read.pinPage = read.entry.substr(0, read.entry.find("/selfservice-api/")) +
                       devserver::SelfServiceApi::kPinPath;
    }
    // `pin` saved twice on the page read, and the page's way back taken: the window says
    // that the PIN changed, and its "OK" is pressed.
    void saveThePinAndGoBack(const SelfServiceForm& read, const std::string& pin) {
        const auto saved =
            browse(read.pinPage, "ticket=" + read.ticket + "&pin=" + pin + "&pinAgain=" + pin);
        ASSERT_TRUE(saved);
        const std::string back = attributeAfter(*saved, "id=\"return\"", "href");
        ASSERT_EQ(back, SelfServiceVC::kCompleteUrl) << *saved;
        read.page->finish("Selvbetjening");
        settle();
        EXPECT_FALSE(read.page->tapLink(back));
        ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }));
        EXPECT_EQ(harness->shownPopup()->message, "Din PIN-kode er blitt endret");
        ASSERT_TRUE(harness->pressPopupButton("OK"));
    }
    // `issued` pushed: its identification, once the service has handed the request over
    // (none if it never came).
    std::shared_ptr<IdentificationVC> pushAndOpen(const devserver::IssuedAssignment& issued) {
        harness->application().handleRemoteNotification({{"cc2request", issued.payload}});
        if (!waitForChain({"StartupVC", "IdentificationVC"})) return nullptr;
        auto identification = topAs<IdentificationVC>();
        if (!identification || !waitFor([&] { return identification->signRequest() != nullptr; }))
            return nullptr;
        settle();
        return identification;
    }
    // A request of `order` pushed, opened and approved with the PIN; `loseTheAnswer`, called
    // before "Bekreft", has the approval's answer lost after the service took it. The window
    // says at once that it does not know yet whether the approval was taken (`whenLost` then
    // runs), never that the network failed, and offers "Prøv igjen"; its look-up learns that
    // the service took the approval and says so, and "Lukk" leads home.
    void approvalLostThenTold(const devserver::AssignmentOrder& order,
                              const std::function<void()>& loseTheAnswer,
                              const std::function<void()>& whenLost = {}) {
        const auto issued = env->service().createAssignment(kIdNumber, order);
        ASSERT_TRUE(issued);
        auto identification = pushAndOpen(*issued);
        ASSERT_TRUE(identification) << testing::PrintToString(chain());
        ASSERT_TRUE(harness->type(kPin));
        settle();
        loseTheAnswer();
        ASSERT_TRUE(harness->tap("Bekreft"));
        ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
            << "waited for the lost answer to be told: " << testing::PrintToString(chain());
        EXPECT_EQ(harness->shownPopup()->message, IdentificationVC::kOutcomeNotKnownYetText);
        EXPECT_EQ(top(), "IdentificationVC");
        EXPECT_EQ(env->service().assignment(issued->requestId)->state,
                  devserver::Assignment::State::Approved);
        if (whenLost) {
            ASSERT_NO_FATAL_FAILURE(whenLost());
        }
        harness->snapshot("service-gone-outcome-not-known");

        ASSERT_TRUE(harness->pressPopupButton(IdentificationVC::kTryAgainButton));
        ASSERT_TRUE(waitFor([&] { return top() == "IdSuccessVC"; }))
            << testing::PrintToString(chain());
        EXPECT_EQ(chain(), (std::vector<std::string>{"StartupVC", "IdSuccessVC"}));
        EXPECT_EQ(env->service().assignment(issued->requestId)->state,
                  devserver::Assignment::State::Approved);
        harness->advance(3.0);
        ASSERT_TRUE(harness->tap("Lukk"));
        EXPECT_TRUE(waitForChain({"HomeVC"}));
    }
    // Starts the application again on the same data, as the next run on the device.
    void relaunch() { ShellTest::relaunch(false); }
    // The service begins afresh, as its data folder moved away would have it: a new
    // certificate and store, with nobody enrolled; the device learns of it at its next start.
    void renewService() {
        env.reset();
        env = std::make_unique<TestServiceEnvironment>("PROD");
        std::filesystem::copy(VAZ_SOURCE_DIR "/resources/images", env->resourceFolder() / "images",
                              std::filesystem::copy_options::recursive);
        std::filesystem::copy(VAZ_SOURCE_DIR "/resources/infopage_main.html",
                              env->resourceFolder() / "infopage_main.html");
        ASSERT_TRUE(env->service().enrolledUsers().empty());
    }
    // From the welcome shown, the holder's enrolment through every screen, as a person makes
    // it, until the home screen shows.
    void activateToHome() {
        SettingsManager::setTouchIdEnabled(false);
        ASSERT_TRUE(harness->tap("Aktiver"));
        ASSERT_TRUE(waitForTop("QXPrivacyPolicyActivationVC")) << top();
        ASSERT_TRUE(harness->tap("Godta"));
        ASSERT_TRUE(waitForTop("QXFNRActivationVC")) << top();
        ASSERT_TRUE(harness->type(kIdNumber));
        settle();
        ASSERT_TRUE(harness->tap("Neste"));
        ASSERT_TRUE(waitForTop("QXPhoneActivationVC")) << top();
        const std::size_t sent = env->service().sentSms().size();
        ASSERT_TRUE(harness->type(kMobile));
        settle();
        ASSERT_TRUE(harness->tap("Send kode"));
        ASSERT_TRUE(waitFor([&] {
            return top() == "QXLinkSentActivationVC" && env->service().sentSms().size() > sent;
        })) << top();
        settle();
        // The phone's message holds a link, which the desktop hands to the running window.
        ASSERT_TRUE(harness->application().handleOpenURL(
            "ridizavodurirav://activate?shortCode=" + env->service().sentSms().back().shortCode,
            "dazodoz-roduvov"));
        ASSERT_TRUE(waitForTop("QXMakePINActivationVC")) << top();
        ASSERT_NO_FATAL_FAILURE(makePinAndSkipFingerprint(kPin));
        EXPECT_TRUE(waitFor([&] { return chain() == std::vector<std::string>{"HomeVC"}; }))
            << testing::PrintToString(chain()) << " " << top();
        settle();
        EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    }
    std::shared_ptr<HomeVC> home() const {
        auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(
            delegate->window().rootViewController());
        if (!navigation || navigation->viewControllers().empty()) return nullptr;
        return std::dynamic_pointer_cast<HomeVC>(navigation->viewControllers().front());
    }
    std::string menu() const {
        auto screen = home();
        return screen && screen->menuContainerVC ? screen->menuContainerVC->currentSegueIdentifier()
                                                 : std::string();
    }
    std::string helpText() const {
        auto screen = login();
        return screen && screen->helpLabel ? screen->helpLabel->text().toStdString() : "";
    }
    // Launches and waits for the login screen, with Touch ID off so that a login ends at
    // the home screen.
    void launchToLogin() {
        launch(std::nullopt);
        SettingsManager::setTouchIdEnabled(false);
        ASSERT_TRUE(waitForChain({"StartupVC", "QXLoginActivationVC"}));
    }
    void typePinAndLogIn(const std::string& pin) {
        ASSERT_TRUE(harness->type(pin));
        settle();
        ASSERT_TRUE(harness->tap("Logg inn"));
    }

    std::unique_ptr<TestServiceEnvironment> env;
    // The keychain the holder enrols under; none: the sandbox's own.
    std::shared_ptr<Keychain> keychainBeforeEnrolment;
    std::shared_ptr<QXSDazodozSecureManager> enrolling;
    std::shared_ptr<FakeBiometricPrompt> biometrics = std::make_shared<FakeBiometricPrompt>();
    std::shared_ptr<FakePhotoLibrary> photos = std::make_shared<FakePhotoLibrary>();
};

// --- The router ---------------------------------------------------------------------------

TEST_F(EverydayUse, TheRouterSendsAPersonWhoIsNotLoggedInToTheLogin) {
    launch(std::nullopt);
    ASSERT_TRUE(waitForChain({"StartupVC", "QXLoginActivationVC"}));
    auto screen = login();
    ASSERT_TRUE(screen);
    // The name the service gave at enrolment.
    EXPECT_FALSE(screen->userName->text().isEmpty());
    EXPECT_EQ(harness->firstResponder(), "passcodeField");
    // A phone fetches assignments from here; only the pad changes user.
    EXPECT_TRUE(harness->find("Hent oppdrag"));
    EXPECT_FALSE(harness->find("Bytt bruker"));
    harness->snapshot("everyday-01-login");
}

TEST_F(EverydayUse, TheRouterTakesALoggedInPersonHomeWithTheLevelTheServiceHolds) {
    ASSERT_TRUE(env->service().setHolderFacts(kIdNumber, 4, false));
    ASSERT_TRUE(loginBeforeStart(kPin).empty());
    launch(std::nullopt);
    ASSERT_TRUE(waitForChain({"HomeVC"}));
    auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(
        delegate->window().rootViewController());
    ASSERT_TRUE(navigation);
    auto home = std::dynamic_pointer_cast<HomeVC>(navigation->topViewController());
    ASSERT_TRUE(home);
    EXPECT_EQ(home->labelIdLevel->text(), "4 av 4");
    EXPECT_EQ(SettingsManager::getLastUserIdLevel(), 4);
    // No own account: the identity menu, and the type is kept for the next start.
    EXPECT_EQ(SettingsManager::getLastUserType(), 1);
    ASSERT_TRUE(home->menuContainerVC);
    EXPECT_EQ(home->menuContainerVC->currentSegueIdentifier(), MenuContainerVC::kIdMenu);
    EXPECT_TRUE(harness->find("Endre PIN-kode"));
    harness->snapshot("everyday-05-home-level-4");
}

TEST_F(EverydayUse, ABlockedPinWinsOverAPendingAssignment) {
    for (int i = 0; i < 3; ++i) loginBeforeStart(kWrongPin);
    ASSERT_TRUE(env->service().createAssignment(kIdNumber, devserver::AssignmentOrder{}));
    launch(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }));
    auto popup = harness->shownPopup();
    EXPECT_EQ(popup->message, HomeVC::kBlockedPinText);
    EXPECT_EQ(popup->buttons, std::vector<std::string>{"Fortsett"});
    EXPECT_EQ(popup->tag, StartupVC::kPinBlockedAlertTag);
    EXPECT_EQ(harness->waitingPopups(), 0u);
    ASSERT_TRUE(harness->pressPopupButton("Fortsett"));
    EXPECT_TRUE(waitFor([&] { return top() == "SelfServiceVC"; }));
    settle();
    EXPECT_FALSE(harness->shownPopup());
    ASSERT_TRUE(topAs<SelfServiceVC>());
    EXPECT_EQ(topAs<SelfServiceVC>()->functionType(), SelfServiceVC::kForgottenPin);
}

TEST_F(EverydayUse, APushedAssignmentOpensItsIdentificationAndThenTheRouterGoesOn) {
    const auto issued = env->service().createAssignment(kIdNumber, devserver::AssignmentOrder{});
    ASSERT_TRUE(issued);
    launch(withPush(issued->payload));
    ASSERT_TRUE(waitForChain({"StartupVC", "IdentificationVC"}));
    auto identification = topAs<IdentificationVC>();
    ASSERT_TRUE(identification);
    EXPECT_EQ(identification->identificationType(), IdentificationBaseVC::kType2ccPayload);
    EXPECT_TRUE(identification->cc2RequestString().has_value());
    EXPECT_TRUE(identification->dismissWhenFinished());
    auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(
        delegate->window().rootViewController());
    auto router = std::dynamic_pointer_cast<StartupVC>(navigation->topViewController());
    ASSERT_TRUE(router);
    // Used once.
    EXPECT_EQ(router->startingURLType, LaunchType::Normal);
    EXPECT_FALSE(router->cc2Payload);
}

// A person logged in on the home screen: the service pushes an assignment, and its
// identification comes at once (not the question about a pending one); approved with the
// PIN, its result closes back to the home screen.
TEST_F(EverydayUse, AnAssignmentPushedWhileHomeShowsOpensItsIdentificationAtOnce) {
    ASSERT_NO_FATAL_FAILURE(homeLoggedIn());
    const auto issued = env->service().createAssignment(kIdNumber, devserver::AssignmentOrder{});
    ASSERT_TRUE(issued);
    harness->application().handleRemoteNotification({{"cc2request", issued->payload}});
    ASSERT_TRUE(waitForChain({"StartupVC", "IdentificationVC"}));
    EXPECT_FALSE(harness->shownPopup());
    auto identification = topAs<IdentificationVC>();
    ASSERT_TRUE(identification);
    EXPECT_EQ(identification->identificationType(), IdentificationBaseVC::kType2ccPayload);
    EXPECT_TRUE(identification->dismissWhenFinished());
    // The PIN once the service has handed the request over.
    ASSERT_TRUE(waitFor([&] { return identification->signRequest() != nullptr; }));
    settle();
    ASSERT_TRUE(harness->type(kPin));
    settle();
    ASSERT_TRUE(harness->tap("Bekreft"));
    ASSERT_TRUE(waitFor([&] { return top() == "IdSuccessVC"; }));
    const auto answered = env->service().assignment(issued->requestId);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->state, devserver::Assignment::State::Approved);
    harness->advance(3.0);
    ASSERT_TRUE(harness->tap("Lukk"));
    EXPECT_TRUE(waitForChain({"HomeVC"}));
}

// An assignment pushed while the person looks at the window asks nothing more of the
// desktop. Pushed while the window is minimised, or while another window is in front, the
// window asks to be looked at, and the assignment is there when the person comes back.
TEST_F(EverydayUse, APushToAWindowNotInFrontAsksForAttention) {
    ASSERT_NO_FATAL_FAILURE(homeLoggedIn());
    ui::Window& window = harness->window();
    QWidget other;
    const struct {
        const char* name;
        std::function<void()> leave;
        std::function<bool()> left;
        bool asks;
        bool minimised;
    } roads[] = {{"in front", [&] { window.activateWindow(); },
                  [&] { return window.isActiveWindow(); }, false, false},
                 {"minimised", [&] { window.showMinimized(); },
                  [&] { return window.isMinimized(); }, true, true},
                 {"covered",
                  [&] {
                      other.show();
                      other.activateWindow();
                  },
                  [&] { return other.isActiveWindow() && !window.isActiveWindow(); }, true, false}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        attention->asked.clear();
        road.leave();
        ASSERT_TRUE(harness->waitUntil(road.left, kEventBound))
            << "waited for the window to be " << road.name;
        const auto issued =
            env->service().createAssignment(kIdNumber, devserver::AssignmentOrder{});
        ASSERT_TRUE(issued);
        harness->application().handleRemoteNotification({{"cc2request", issued->payload}});
        if (road.asks) {
            ASSERT_EQ(attention->asked.size(), 1u);
            EXPECT_EQ(attention->asked[0].window, &window);
            EXPECT_EQ(attention->asked[0].minimised, road.minimised);
            EXPECT_EQ(attention->asked[0].text, DazodozRozodeVazAppDelegate::kPushAttentionText);
        } else {
            EXPECT_TRUE(attention->asked.empty());
        }
        // Back in the window: the assignment, cancelled for the next road.
        other.hide();
        window.showNormal();
        window.activateWindow();
        ASSERT_TRUE(harness->waitUntil([&] { return window.isActiveWindow(); }, kEventBound))
            << "waited for the window to come back";
        ASSERT_TRUE(waitForChain({"StartupVC", "IdentificationVC"}));
        auto identification = topAs<IdentificationVC>();
        ASSERT_TRUE(waitFor([&] { return identification->signRequest() != nullptr; }));
        settle();
        harness->pressKey(Qt::Key_Escape);
        ASSERT_TRUE(waitFor([&] {
            return env->service().assignment(issued->requestId)->state ==
                   devserver::Assignment::State::Cancelled;
        })) << "waited for the cancel";
        ASSERT_TRUE(waitForChain({"HomeVC"}));
    }
}

// A push to a minimised window: a click on the desktop's notification brings the window
// back with the request shown, and the notification stays until the request has ended,
// answered, cancelled or expired, and is withdrawn then. One for nobody here is told in the
// window, and its notification goes at once.
TEST_F(EverydayUse, ThePushsNotificationBringsTheWindowBackAndGoesWhenTheRequestEnds) {
    ASSERT_NO_FATAL_FAILURE(homeLoggedIn());
    ui::Window& window = harness->window();
    const struct {
        const char* name;
        std::function<void(const devserver::IssuedAssignment&)> end;
    } roads[] = {
        {"answered",
         [&](const devserver::IssuedAssignment&) {
             ASSERT_TRUE(harness->type(kPin));
             settle();
             ASSERT_TRUE(harness->tap("Bekreft"));
             ASSERT_TRUE(waitFor([&] { return top() == "IdSuccessVC"; }));
         }},
        {"cancelled",
         [&](const devserver::IssuedAssignment&) { harness->pressKey(Qt::Key_Escape); }},
        {"expired",
         [&](const devserver::IssuedAssignment& issued) {
             ASSERT_TRUE(env->service().expireAssignment(issued.requestId));
             ASSERT_TRUE(harness->type(kPin));
             settle();
             harness->pressKey(Qt::Key_Return);
             ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
                 << "waited for the expiry to be told";
         }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        attention->asked.clear();
        attention->withdrawals = 0;
        window.showMinimized();
        ASSERT_TRUE(harness->waitUntil([&] { return window.isMinimized(); }, kEventBound))
            << "waited for the window to be minimised";
        const auto issued =
            env->service().createAssignment(kIdNumber, devserver::AssignmentOrder{});
        ASSERT_TRUE(issued);
        harness->application().handleRemoteNotification({{"cc2request", issued->payload}});
        ASSERT_EQ(attention->asked.size(), 1u);
        ASSERT_TRUE(attention->asked[0].minimised);
        ASSERT_TRUE(attention->asked[0].bringBack);

        attention->asked[0].bringBack();
        ASSERT_TRUE(harness->waitUntil([&] { return !window.isMinimized(); }, kEventBound))
            << "waited for the click to bring the window back";
        ASSERT_TRUE(waitForChain({"StartupVC", "IdentificationVC"}));
        auto identification = topAs<IdentificationVC>();
        ASSERT_TRUE(waitFor([&] { return identification->signRequest() != nullptr; }))
            << "waited for the request to show";
        settle();
        EXPECT_EQ(attention->withdrawals, 0) << "withdrawn while the request waits";

        ASSERT_NO_FATAL_FAILURE(road.end(*issued));
        EXPECT_TRUE(harness->waitUntil([&] { return attention->withdrawals == 1; }, kEventBound))
            << "waited for the notification to be withdrawn";
        // Home again for the next road.
        if (harness->shownPopup()) {
            ASSERT_TRUE(harness->pressPopupButton("OK"));
        }
        if (top() == "IdSuccessVC") {
            harness->advance(3.0);
            ASSERT_TRUE(harness->tap("Lukk"));
        }
        ASSERT_TRUE(waitForChain({"HomeVC"})) << testing::PrintToString(chain());
        EXPECT_EQ(attention->withdrawals, 1);
    }

    // The answered assignment pushed again: the window tells that it does not open, and the
    // notification goes as it does.
    const auto answered = env->service().createAssignment(kIdNumber, devserver::AssignmentOrder{});
    ASSERT_TRUE(answered);
    ASSERT_TRUE(pushAndOpen(*answered));
    ASSERT_TRUE(harness->type(kPin));
    settle();
    ASSERT_TRUE(harness->tap("Bekreft"));
    ASSERT_TRUE(waitFor([&] { return top() == "IdSuccessVC"; }));
    harness->advance(3.0);
    ASSERT_TRUE(harness->tap("Lukk"));
    ASSERT_TRUE(waitForChain({"HomeVC"}));
    attention->asked.clear();
    attention->withdrawals = 0;
    window.showMinimized();
    ASSERT_TRUE(harness->waitUntil([&] { return window.isMinimized(); }, kEventBound));
    harness->application().handleRemoteNotification({{"cc2request", answered->payload}});
    ASSERT_EQ(attention->asked.size(), 1u);
    attention->asked[0].bringBack();
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the window to tell that the request does not open";
    EXPECT_EQ(harness->shownPopup()->message, "Du har ingen ventende oppdrag");
    EXPECT_TRUE(harness->waitUntil([&] { return attention->withdrawals == 1; }, kEventBound))
        << "waited for the notification to be withdrawn";
    // The form behind the words has nothing to answer: its button, pressed as a pointer past
    // the alert would, sends nothing and says nothing more.
    const auto operations = env->service().verifiedOperations().size();
    if (const auto navigation = harness->visibleNavigationController()) {
        if (const auto form =
                std::dynamic_pointer_cast<IdentificationVC>(navigation->topViewController()))
            form->didPressActionButton();
    }
    settle();
    EXPECT_FALSE(QXSRequest::hasUnfinishedRequests()) << "the empty form sent something";
    EXPECT_EQ(env->service().verifiedOperations().size(), operations);
    // The words' own OK closes the flow.
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    ASSERT_TRUE(waitForChain({"HomeVC"})) << testing::PrintToString(chain());
    EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    EXPECT_EQ(attention->withdrawals, 1);

    attention->asked.clear();
    attention->withdrawals = 0;
    window.showMinimized();
    ASSERT_TRUE(harness->waitUntil([&] { return window.isMinimized(); }, kEventBound));
    // Bytes that open under nobody's keys here: why nothing opens is said on the minimised
    // window, where nobody sees it, so the notification stays until the window is in front.
    harness->application().handleRemoteNotification({{"cc2request", "AQIDBA=="}});
    ASSERT_EQ(attention->asked.size(), 1u);
    settle();
    EXPECT_EQ(attention->withdrawals, 0) << "withdrawn before anyone saw the window";
    attention->asked[0].bringBack();
    EXPECT_TRUE(harness->waitUntil([&] { return attention->withdrawals == 1; }, kEventBound))
        << "waited for the notification to go once the window was in front";
    ASSERT_TRUE(harness->shownPopup());
    EXPECT_EQ(harness->shownPopup()->message, StartupVC::kNotForAnyoneHereText);
}

// The login on its way to the service: the screen shows that it waits, where the person
// looks, until the answer has come.
TEST_F(EverydayUse, TheLoginShowsThatItWaitsForTheService) {
    ASSERT_NO_FATAL_FAILURE(launchToLogin());
    {
        HeldReplies replies(*env, "vaza.dazodoz.no");
        ASSERT_NO_FATAL_FAILURE(typePinAndLogIn(kPin));
        ASSERT_TRUE(harness->waitUntil([&] { return replies.held() > 0; }, kEventBound))
            << "waited for the login to reach the service";
        harness->settle();
        auto* spinner = qobject_cast<ui::ActivityIndicatorView*>(harness->find("waitingIndicator"));
        ASSERT_TRUE(spinner);
        EXPECT_TRUE(spinner->isAnimating());
        EXPECT_TRUE(harness->seenWhole(spinner));
        EXPECT_GE(spinner->width(), 30);
        harness->snapshot("everyday-login-waiting");
    }
    EXPECT_TRUE(waitForChain({"HomeVC"}));
}

// --- The service gone in the middle of a road -----------------------------------------------

// A pushed identification whose approval reaches the service and whose answer is lost: the
// window says that it does not know yet and offers "Prøv igjen"; once the service answers,
// the window learns that the service took the approval and says so, with the way home.
TEST_F(EverydayUse, AnApprovalWhoseAnswerWasLostIsToldOnceTheServiceAnswersAgain) {
    ASSERT_NO_FATAL_FAILURE(homeLoggedIn());
    ASSERT_NO_FATAL_FAILURE(approvalLostThenTold(devserver::AssignmentOrder{}, [&] {
        devserver::Fault lost;
        lost.kind = devserver::Fault::Kind::DropConnection;
        env->server().injectFault(lost);
    }));
}

// The same for a pushed payment whose answer the network loses while the service stays up:
// the approval went out once, over the connection the request's fetch left open, and the
// window tells the approval the service recorded.
TEST_F(EverydayUse, APaymentWhoseAnswerWasLostOnTheWireWentOutOnceAndIsToldAsApproved) {
    ASSERT_NO_FATAL_FAILURE(homeLoggedIn());
    WireRelay wire(*env);
    devserver::AssignmentOrder payment;
    payment.type = devserver::Assignment::kPayment;
    payment.amount = 12550;
    std::size_t before = 0;
    ASSERT_NO_FATAL_FAILURE(approvalLostThenTold(
        payment,
        [&] {
            before = wire.exchanges().size();
            wire.fault(WireRelay::Fault::DropAfterTheService,
                       {"", devserver::SimulatedService::kBinaryServicePath});
        },
        [&] {
            const auto seen = wire.exchanges();
            ASSERT_EQ(seen.size(), before + 1) << "the approval went out more than once";
            EXPECT_EQ(seen.back().fault, WireRelay::Fault::DropAfterTheService);
            EXPECT_TRUE(seen.back().overAKeptConnection);
        }));
}

// The bar's "Avbryt" on a pushed identification while the network fails: the flow closes at
// once, as ever, and once the cancel has failed the window says, naming the request, that
// the cancel was not confirmed, which holds whether the service never saw it (the
// assignment still waits) or took it and its answer was lost (cancelled there): neither
// "avbrutt" nor "kunne ikke avbrytes" would be true of both. After a wrong PIN the
// assignment is fetched again before it is cancelled: lost on that fetch, nothing was
// cancelled, and the window says so; the assignment, still waiting, opens again, and its
// "Avbryt" then cancels it. A cancel whose answer is lost is kept, looked up once the person
// is at home (one the service never saw goes again, as the assignment still waits), and told
// there once, in the words of the person's own cancel.
TEST_F(EverydayUse, ACancelWhoseAnswerNeverCameIsToldAsUnconfirmed) {
    const struct {
        bool wrongPinFirst;
        // The exchanges let through before the one lost: after a wrong PIN, the fetch.
        int through;
        HeldReplies::Lost where;
        // The words after the request's name; it could not be cancelled when none.
        const char* told;
        devserver::Assignment::State recorded;
    } roads[] = {{false, 0, HeldReplies::Lost::BeforeTheService, " ble avbrutt.",
                  devserver::Assignment::State::Pending},
                 {false, 0, HeldReplies::Lost::AfterTheService, " ble avbrutt.",
                  devserver::Assignment::State::Cancelled},
                 {true, 0, HeldReplies::Lost::BeforeTheService, nullptr,
                  devserver::Assignment::State::Pending},
                 {true, 1, HeldReplies::Lost::AfterTheService, " ble avbrutt.",
                  devserver::Assignment::State::Cancelled}};
    ASSERT_NO_FATAL_FAILURE(homeLoggedIn());
    int round = 0;
    for (const auto& road : roads) {
        SCOPED_TRACE(++round);
        devserver::AssignmentOrder order;
        order.text = "Logg inn hos Banken " + std::to_string(round);
        const auto issued = env->service().createAssignment(kIdNumber, order);
        ASSERT_TRUE(issued);
        auto identification = pushAndOpen(*issued);
        ASSERT_TRUE(identification) << testing::PrintToString(chain());
        if (road.wrongPinFirst) {
            const int tries = env->service().enrolledUser(kIdNumber)->pinTries;
            ASSERT_TRUE(harness->type(kWrongPin));
            settle();
            ASSERT_TRUE(harness->tap("Bekreft"));
            // Told on the screen, which offers its "Avbryt" again.
            ASSERT_TRUE(waitFor([&] {
                return env->service().enrolledUser(kIdNumber)->pinTries == tries + 1 &&
                       harness->find("Feil PIN-kode. Prøv igjen.") &&
                       harness->find("Avbryt")->isEnabled();
            })) << "waited for the wrong PIN to be refused and told";
            settle();
            ASSERT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
        }

        auto replies = std::make_unique<HeldReplies>(*env, "vaza.dazodoz.no");
        ASSERT_TRUE(harness->tap("Avbryt"));
        for (int let = 0; let < road.through; ++let) {
            ASSERT_TRUE(waitFor([&] { return replies->held() > 0; }))
                << "waited for the fetch to be sent";
            ASSERT_TRUE(replies->releaseOne(0));
        }
        ASSERT_TRUE(waitFor([&] { return replies->held() > 0; }))
            << "waited for the cancel to be sent";
        ASSERT_TRUE(replies->drop(0, road.where));
        replies->release();
        ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
            << "waited for the failed cancel to be told: " << testing::PrintToString(chain());
        EXPECT_EQ(harness->shownPopup()->message,
                  road.told
                      ? "Vi fikk ikke bekreftet at forespørselen «" + order.text + "»" + road.told
                      : "Forespørselen «" + order.text +
                            "» kunne ikke avbrytes. Den åpnes igjen, så du kan svare på "
                            "den.");
        // A cancel the service never saw may already be on its way again, sent by the
        // home's look-up of what is kept.
        if (!road.told || road.where == HeldReplies::Lost::AfterTheService) {
            EXPECT_EQ(env->service().assignment(issued->requestId)->state, road.recorded);
        }
        ASSERT_TRUE(harness->pressPopupButton("OK"));
        replies.reset();
        if (!road.told) {
            ASSERT_TRUE(waitForChain({"StartupVC", "IdentificationVC"}))
                << testing::PrintToString(chain());
            std::shared_ptr<IdentificationVC> again;
            ASSERT_TRUE(waitFor([&] {
                again = topAs<IdentificationVC>();
                return again && again->signRequest() != nullptr;
            })) << testing::PrintToString(chain());
            settle();
            EXPECT_EQ(again->signRequest()->text, order.text);
            settle();
            ASSERT_TRUE(harness->tap("Avbryt"));
            EXPECT_TRUE(waitFor([&] {
                return env->service().assignment(issued->requestId)->state ==
                       devserver::Assignment::State::Cancelled;
            })) << "waited for the service to record the cancel";
        }
        EXPECT_TRUE(waitForChain({"HomeVC"})) << testing::PrintToString(chain());
        if (road.told) {
            // Kept, the cancel is looked up at home and told as the service recorded it, in
            // its own words, once: one the service never saw is sent again by the look-up,
            // which finds the assignment still waiting.
            ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
                << "waited for the cancel to be told as learnt";
            EXPECT_EQ(harness->shownPopup()->message,
                      "Forespørselen «" + order.text + "» ble avbrutt.");
            EXPECT_EQ(env->service().assignment(issued->requestId)->state,
                      devserver::Assignment::State::Cancelled);
            ASSERT_TRUE(harness->pressPopupButton("OK"));
            EXPECT_TRUE(drained());
            settle();
        }
        EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    }
}

// The bar's "Avbryt" on a pushed payment while the service is slow, and another assignment
// pushed while the cancel is on its way, whose router checks the enrolment: however the
// service orders what reaches it together, the check goes only after the cancel's answer.
// The service takes both: the payment ends cancelled, nothing is said of it, and the new
// assignment opens.
TEST_F(EverydayUse, ACancelOnItsWayReachesTheServiceBeforeTheCheckOfTheNextPush) {
    ASSERT_NO_FATAL_FAILURE(homeLoggedIn());
    devserver::AssignmentOrder payment;
    payment.type = devserver::Assignment::kPayment;
    payment.amount = 12550;
    payment.text = "Betal til Butikken";
    const auto open = env->service().createAssignment(kIdNumber, payment);
    ASSERT_TRUE(open);
    ASSERT_TRUE(pushAndOpen(*open)) << testing::PrintToString(chain());

    auto replies = std::make_unique<HeldReplies>(*env, "vaza.dazodoz.no");
    ASSERT_TRUE(harness->tap("Avbryt"));
    ASSERT_TRUE(waitFor([&] { return replies->held() > 0 && chain().size() == 1; }))
        << "waited for the cancel to be sent and the flow to close: "
        << testing::PrintToString(chain());
    settle();
    devserver::AssignmentOrder next;
    next.text = "Logg inn hos Banken";
    const auto pushed = env->service().createAssignment(kIdNumber, next);
    ASSERT_TRUE(pushed);
    harness->application().handleRemoteNotification({{"cc2request", pushed->payload}});
    settle();
    // The cancel answered, or a refusal told, and the next assignment shown.
    const auto done = [&] {
        const auto identification = topAs<IdentificationVC>();
        return (env->service().assignment(open->requestId)->state !=
                    devserver::Assignment::State::Pending ||
                harness->shownPopup().has_value()) &&
               identification && identification->signRequest();
    };
    std::size_t mostAtOnce = 0;
    ASSERT_NO_FATAL_FAILURE(releaseNewestFirst(
        *replies, done, "the cancel, the check and the fetch to be answered", mostAtOnce));
    replies.reset();
    settle();
    EXPECT_EQ(mostAtOnce, 1u);
    EXPECT_EQ(env->service().assignment(open->requestId)->state,
              devserver::Assignment::State::Cancelled);
    EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    EXPECT_EQ(topAs<IdentificationVC>()->signRequest()->text, next.text);
}

namespace {

// What becomes of a pushed payment's approval that is answered with an empty body, as a
// failing proxy answers: whether the service had acted on it, and what the person does
// once the window has said that the answer could not be read.
struct EmptyAnswer {
    bool serviceTookIt;
    bool thenCancels;
    const char* name;
};

class EmptyAnswerToAnApproval : public EverydayUse,
                                public testing::WithParamInterface<EmptyAnswer> {};

}  // namespace

// The approval's answer comes back empty: the window says that it does not know yet whether
// the request was approved, and the assignment stays answerable while the service waits for it. The
// PIN typed again is sent and approves it; "Avbryt" cancels it at the service. Where the service
// had taken the approval, the PIN again leads to the approved result without a second approval, and
// "Avbryt" says that it had been approved. Each road ends at home, with the window and the
// service in agreement.
TEST_P(EmptyAnswerToAnApproval, LeavesTheRequestAnswerableWhileTheServiceWaits) {
    const EmptyAnswer road = GetParam();
    ASSERT_NO_FATAL_FAILURE(homeLoggedIn());
    devserver::AssignmentOrder order;
    order.type = devserver::Assignment::kPayment;
    order.amount = 12550;
    const auto issued = env->service().createAssignment(kIdNumber, order);
    ASSERT_TRUE(issued);
    auto identification = pushAndOpen(*issued);
    ASSERT_TRUE(identification) << testing::PrintToString(chain());
    const auto recorded = [&] { return env->service().assignment(issued->requestId)->state; };
    const auto approvals = [&] {
        const auto operations = env->service().verifiedOperations();
        return std::count_if(operations.begin(), operations.end(), [](const auto& operation) {
            return operation.type == VazaMid2Commit2ccReqMsg::kType;
        });
    };

    // The first approval is answered empty, after the service acted on it or in its place.
    auto emptied = std::make_shared<std::atomic<bool>>(false);
    env->server().route(
        "vaza.dazodoz.no", devserver::SimulatedService::kBinaryServicePath,
        [emptied, service = &env->service(), took = road.serviceTookIt](const RecordedRequest& r) {
            const auto frame = devserver::envelope::parseFrame(r.body);
            if (!frame || frame->type != VazaMid2Commit2ccReqMsg::kType || emptied->exchange(true))
                return service->handleBinaryRequest(r);
            if (took) service->handleBinaryRequest(r);
            return TestReply{};
        });
    ASSERT_TRUE(harness->type(kPin));
    settle();
    ASSERT_TRUE(harness->tap("Bekreft"));
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the empty answer to be told: " << testing::PrintToString(chain());
    EXPECT_EQ(harness->shownPopup()->message, IdentificationVC::kOutcomeNotKnownYetText);
    EXPECT_EQ(recorded(), road.serviceTookIt ? devserver::Assignment::State::Approved
                                             : devserver::Assignment::State::Pending);
    harness->snapshot(std::string("empty-answer-") + road.name);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();

    if (road.thenCancels) {
        ASSERT_TRUE(harness->tap("Avbryt"));
        if (road.serviceTookIt) {
            ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
                << "waited for the approval to be told: " << testing::PrintToString(chain());
            EXPECT_EQ(harness->shownPopup()->message,
                      "Betalingen «" + identification->signRequest()->text.value_or("") +
                          "» på NOK 125,50 ble godkjent før den kunne avbrytes.");
            EXPECT_EQ(recorded(), devserver::Assignment::State::Approved);
            ASSERT_TRUE(harness->pressPopupButton("OK"));
        } else {
            ASSERT_TRUE(waitFor([&] {
                return recorded() == devserver::Assignment::State::Cancelled && drained();
            })) << "waited for the service to record the cancel";
            settle();
            EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
        }
    } else {
        ASSERT_TRUE(harness->type(kPin));
        settle();
        ASSERT_TRUE(harness->tap("Bekreft"));
        ASSERT_TRUE(waitFor([&] { return top() == "IdSuccessVC"; }))
            << testing::PrintToString(chain());
        EXPECT_EQ(recorded(), devserver::Assignment::State::Approved);
        EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
        harness->advance(3.0);
        ASSERT_TRUE(harness->tap("Lukk"));
    }
    EXPECT_EQ(approvals(), 1);
    EXPECT_TRUE(waitForChain({"HomeVC"})) << testing::PrintToString(chain());
}

INSTANTIATE_TEST_SUITE_P(Roads, EmptyAnswerToAnApproval,
                         testing::Values(EmptyAnswer{false, false, "unseen_then_the_pin_again"},
                                         EmptyAnswer{false, true, "unseen_then_cancelled"},
                                         EmptyAnswer{true, false, "taken_then_the_pin_again"},
                                         EmptyAnswer{true, true, "taken_then_cancelled"}),
                         [](const testing::TestParamInfo<EmptyAnswer>& info) {
                             return std::string(info.param.name);
                         });

namespace {

// Where an assignment that expired while its form was open is met: at the approval, or at
// the fetch again that a wrong PIN before it calls for.
struct ExpiredRoad {
    bool fetched;
    bool wrongPinFirst;
    const char* name;
};

class ExpiredWhileOpen : public EverydayUse, public testing::WithParamInterface<ExpiredRoad> {};

}  // namespace

// The assignment expires at the service while its form is open (pushed, or fetched with
// "Hent oppdrag"). The PIN and Enter tell that it expired, not that there is nothing to
// answer, and the alert's OK closes the form and leads home; the service holds the
// assignment unanswered, as expired.
TEST_P(ExpiredWhileOpen, ThePinTellsThatTheRequestExpiredAndTheFormCloses) {
    const ExpiredRoad road = GetParam();
    ASSERT_NO_FATAL_FAILURE(homeLoggedIn());
    devserver::AssignmentOrder order;
    order.type = devserver::Assignment::kPayment;
    order.amount = 12550;
    const auto issued = env->service().createAssignment(kIdNumber, order);
    ASSERT_TRUE(issued);
    std::shared_ptr<IdentificationVC> identification;
    if (road.fetched) {
        ASSERT_TRUE(harness->tap("Hent oppdrag"));
        ASSERT_TRUE(waitFor([&] {
            identification = topAs<IdentificationVC>();
            return identification && identification->signRequest() != nullptr;
        })) << testing::PrintToString(chain());
        settle();
    } else {
        identification = pushAndOpen(*issued);
        ASSERT_TRUE(identification) << testing::PrintToString(chain());
    }
    if (road.wrongPinFirst) {
        ASSERT_NO_FATAL_FAILURE(typeAWrongPin());
        EXPECT_EQ(env->service().enrolledUser(kIdNumber)->pinTries, 1);
        EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    }
    ASSERT_TRUE(env->service().expireAssignment(issued->requestId));

    ASSERT_TRUE(harness->type(kPin));
    settle();
    harness->pressKey(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the expiry to be told: " << testing::PrintToString(chain());
    EXPECT_EQ(harness->shownPopup()->message, IdentificationVC::kExpiredText);
    EXPECT_EQ(env->service().assignment(issued->requestId)->state,
              devserver::Assignment::State::Expired);
    harness->snapshot(std::string("expired-") + road.name);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    EXPECT_TRUE(waitForChain({"HomeVC"})) << testing::PrintToString(chain());
    EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    EXPECT_EQ(env->service().assignment(issued->requestId)->state,
              devserver::Assignment::State::Expired);
}

INSTANTIATE_TEST_SUITE_P(Roads, ExpiredWhileOpen,
                         testing::Values(ExpiredRoad{false, false, "pushed"},
                                         ExpiredRoad{true, true, "fetched_after_a_wrong_pin"}),
                         [](const testing::TestParamInfo<ExpiredRoad>& info) {
                             return std::string(info.param.name);
                         });

// The router's enrolment check finds no service at start: the no-connection screen stays
// while the service does not answer its own checks, goes once it does, and the router goes
// on to the login.
TEST_F(EverydayUse, AStartWithoutTheServiceGoesOnOnceTheServiceAnswersAgain) {
    devserver::Fault gone;
    gone.kind = devserver::Fault::Kind::DropConnection;
    env->server().injectFault(gone);
    launch(std::nullopt);
    SettingsManager::setTouchIdEnabled(false);
    ASSERT_TRUE(noConnectionShows()) << testing::PrintToString(chain());

    // Still gone at the screen's first check.
    env->server().injectFault(gone);
    harness->advance(QXNoConnectionViewController::kCheckSeconds);
    ASSERT_TRUE(harness->waitUntil(
        [] { return HttpClient::shared().openExchangeCountForTesting() == 0; }, kEventBound))
        << "waited for the check";
    harness->settle();
    EXPECT_EQ(chain(), (std::vector<std::string>{"StartupVC", "QXNoConnectionViewController"}));

    // Back at the next one.
    harness->advance(QXNoConnectionViewController::kCheckSeconds);
    EXPECT_TRUE(waitForChain({"StartupVC", "QXLoginActivationVC"}))
        << testing::PrintToString(chain());
}

namespace {

// How the login's exchange with the service goes wrong.
enum class LoginLoss {
    // Lost on its way: the service never saw it.
    BeforeTheService,
    // The service logged the person in, and its answer was lost.
    AfterTheService,
    // The service is gone until it is started again.
    Killed,
};

struct LostLogin {
    LoginLoss loss;
    const char* name;
};

class LoginAnswerLost : public EverydayUse, public testing::WithParamInterface<LostLogin> {};

}  // namespace

// The PIN sent to log in, and the exchange lost. The no-connection screen tells it and
// offers "Prøv igjen", which works once the service answers; the login then takes the same
// PIN, no PIN try is counted against the person, and the road ends at home.
TEST_P(LoginAnswerLost, IsToldAndTheNextPinLogsInOnceTheServiceAnswers) {
    const LoginLoss loss = GetParam().loss;
    ASSERT_NO_FATAL_FAILURE(launchToLogin());
    EXPECT_TRUE(drained());
    const auto logins = [&] {
        const auto operations = env->service().verifiedOperations();
        return std::count_if(operations.begin(), operations.end(), [](const auto& operation) {
            return operation.challengeText == "Login";
        });
    };
    const auto before = logins();
    const int takenEarlier = loss == LoginLoss::AfterTheService ? 1 : 0;
    auto replies = std::make_unique<HeldReplies>(*env, "vaza.dazodoz.no");
    if (loss == LoginLoss::Killed) replies->kill();
    ASSERT_NO_FATAL_FAILURE(typePinAndLogIn(kPin));
    if (loss != LoginLoss::Killed) {
        ASSERT_TRUE(waitFor([&] { return replies->held() > 0; }))
            << "waited for the session to be asked for";
        if (loss == LoginLoss::AfterTheService) {
            // The session's challenge comes back; the signed login is what gets lost.
            ASSERT_TRUE(replies->releaseOne(0));
            ASSERT_TRUE(waitFor([&] { return replies->held() > 0; }))
                << "waited for the login to reach the service";
        }
        ASSERT_TRUE(replies->drop(0, loss == LoginLoss::AfterTheService
                                         ? HeldReplies::Lost::AfterTheService
                                         : HeldReplies::Lost::BeforeTheService));
    }
    ASSERT_TRUE(noConnectionShows()) << testing::PrintToString(chain());
    EXPECT_EQ(logins(), before + takenEarlier);
    harness->snapshot(std::string("login-lost-") + GetParam().name);

    if (loss == LoginLoss::Killed) {
        // Tried while the service is still gone: the screen stays, with its way on.
        ASSERT_TRUE(tryAgainChecks());
        settle();
        ASSERT_TRUE(noConnectionShows()) << testing::PrintToString(chain());
        replies->restart();
    }
    replies.reset();
    ASSERT_TRUE(tryAgainChecks());
    ASSERT_TRUE(waitForChain({"StartupVC", "QXLoginActivationVC"}))
        << testing::PrintToString(chain());
    ASSERT_NO_FATAL_FAILURE(typePinAndLogIn(kPin));
    ASSERT_TRUE(waitForChain({"HomeVC"})) << testing::PrintToString(chain());
    EXPECT_EQ(env->service().enrolledUser(kIdNumber)->pinTries, 0);
    EXPECT_EQ(logins(), before + takenEarlier + 1);
}

// The login on its way when an assignment is pushed: the assignment opens once the login has
// its answer, is approved with the PIN, and the road ends at home, logged in, with the
// service recording the approval.
TEST_F(EverydayUse, AnAssignmentPushedWhileTheLoginIsOnItsWayOpensAndIsAnswered) {
    ASSERT_NO_FATAL_FAILURE(launchToLogin());
    EXPECT_TRUE(drained());
    auto replies = std::make_unique<HeldReplies>(*env, "vaza.dazodoz.no");
    ASSERT_NO_FATAL_FAILURE(typePinAndLogIn(kPin));
    ASSERT_TRUE(waitFor([&] { return replies->held() > 0; }))
        << "waited for the login to reach the service";
    const auto issued = env->service().createAssignment(kIdNumber, devserver::AssignmentOrder{});
    ASSERT_TRUE(issued);
    harness->application().handleRemoteNotification({{"cc2request", issued->payload}});
    harness->advance(0.5);
    replies.reset();

    ASSERT_TRUE(waitForChain({"StartupVC", "IdentificationVC"})) << testing::PrintToString(chain());
    auto identification = topAs<IdentificationVC>();
    ASSERT_TRUE(identification);
    ASSERT_TRUE(waitFor([&] { return identification->signRequest() != nullptr; }));
    settle();
    ASSERT_TRUE(harness->type(kPin));
    settle();
    ASSERT_TRUE(harness->tap("Bekreft"));
    ASSERT_TRUE(waitFor([&] { return top() == "IdSuccessVC"; })) << testing::PrintToString(chain());
    EXPECT_EQ(env->service().assignment(issued->requestId)->state,
              devserver::Assignment::State::Approved);
    harness->advance(3.0);
    ASSERT_TRUE(harness->tap("Lukk"));
    EXPECT_TRUE(waitForChain({"HomeVC"})) << testing::PrintToString(chain());
    EXPECT_EQ(env->service().enrolledUser(kIdNumber)->pinTries, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, LoginAnswerLost,
    testing::Values(LostLogin{LoginLoss::BeforeTheService, "before_the_service"},
                    LostLogin{LoginLoss::AfterTheService, "after_the_service"},
                    LostLogin{LoginLoss::Killed, "killed_then_restarted"}),
    [](const testing::TestParamInfo<LostLogin>& info) { return std::string(info.param.name); });

// An assignment fetched on the home screen and cancelled there leaves the router's
// shortcut home behind it; the next pushed assignment must still open, not be dropped for
// the home screen while it waits unanswered with the service.
TEST_F(EverydayUse, AnAssignmentPushedAfterACancelledOneStillOpens) {
    ASSERT_NO_FATAL_FAILURE(homeLoggedIn());
    const auto fetched = env->service().createAssignment(kIdNumber, devserver::AssignmentOrder{});
    ASSERT_TRUE(fetched);
    ASSERT_TRUE(harness->tap("Hent oppdrag"));
    ASSERT_TRUE(waitFor([&] { return top() == "IdentificationVC"; }));
    ASSERT_TRUE(waitFor([&] { return topAs<IdentificationVC>()->signRequest() != nullptr; }));
    settle();
    ASSERT_TRUE(harness->tap("Avbryt"));
    ASSERT_TRUE(waitForChain({"HomeVC"}));
    // The flow closes as the cancel goes out, and a busy machine may not have sent it yet:
    // the service is asked only once it has answered.
    EXPECT_TRUE(drained());
    settle();
    const auto cancelled = env->service().assignment(fetched->requestId);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->state, devserver::Assignment::State::Cancelled);
    const auto issued = env->service().createAssignment(kIdNumber, devserver::AssignmentOrder{});
    ASSERT_TRUE(issued);
    harness->application().handleRemoteNotification({{"cc2request", issued->payload}});
    ASSERT_TRUE(waitForChain({"StartupVC", "IdentificationVC"}));
    auto identification = topAs<IdentificationVC>();
    ASSERT_TRUE(identification);
    EXPECT_EQ(identification->identificationType(), IdentificationBaseVC::kType2ccPayload);
    EXPECT_FALSE(StartupVC::is2ccCancelled());
}

// The push of an assignment comes late, after the person has fetched that very assignment
// at home ("Hent oppdrag"), and perhaps typed a wrong PIN on it: the push names the
// assignment on the form, which is not cancelled for it. Nothing says the request was
// cancelled; the assignment opens again for its push, still waiting at the service, and the
// PIN approves it there.
class FetchedThenItsLatePush : public EverydayUse, public ::testing::WithParamInterface<bool> {};

TEST_P(FetchedThenItsLatePush, DoesNotCancelTheAssignment) {
    const bool wrongPinFirst = GetParam();
    ASSERT_NO_FATAL_FAILURE(homeLoggedIn());
    devserver::AssignmentOrder order;
    order.text = "Logg inn hos Banken";
    const auto issued = env->service().createAssignment(kIdNumber, order);
    ASSERT_TRUE(issued);
    ASSERT_TRUE(harness->tap("Hent oppdrag"));
    ASSERT_TRUE(waitFor([&] {
        const auto fetched = topAs<IdentificationVC>();
        return fetched && fetched->signRequest() != nullptr;
    })) << testing::PrintToString(chain());
    EXPECT_EQ(topAs<IdentificationVC>()->identificationType(),
              IdentificationBaseVC::kTypePassive2cc);
    settle();
    if (wrongPinFirst) {
        ASSERT_NO_FATAL_FAILURE(typeAWrongPin());
        ASSERT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    }

    const auto identification = pushAndOpen(*issued);
    ASSERT_TRUE(identification) << testing::PrintToString(chain());
    EXPECT_TRUE(drained());
    settle();
    EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    EXPECT_EQ(identification->signRequest()->text, order.text);
    EXPECT_EQ(env->service().assignment(issued->requestId)->state,
              devserver::Assignment::State::Pending);
    const auto commits = [&] {
        const auto operations = env->service().verifiedOperations();
        return std::count_if(operations.begin(), operations.end(), [](const auto& operation) {
            return operation.type == VazaMid2Commit2ccReqMsg::kType;
        });
    };
    EXPECT_EQ(commits(), 0) << "something was sent on the assignment before the PIN";

    ASSERT_TRUE(harness->type(kPin));
    settle();
    ASSERT_TRUE(harness->tap("Bekreft"));
    ASSERT_TRUE(waitFor([&] { return top() == "IdSuccessVC"; }))
        << testing::PrintToString(chain())
        << (harness->shownPopup() ? harness->shownPopup()->message : std::string());
    EXPECT_EQ(env->service().assignment(issued->requestId)->state,
              devserver::Assignment::State::Approved);
    EXPECT_EQ(commits(), 1);
    harness->advance(3.0);
    ASSERT_TRUE(harness->tap("Lukk"));
    EXPECT_TRUE(waitForChain({"HomeVC"})) << testing::PrintToString(chain());
    EXPECT_TRUE(drained());
    settle();
    EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
}

INSTANTIATE_TEST_SUITE_P(Roads, FetchedThenItsLatePush, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "AfterAWrongPin" : "Untouched");
                         });

// The service ends the device's activation while a pushed payment is open, and then refuses
// the payment's cancel because it no longer knows the device: the person's own "Avbryt", or
// the cancel a new push sends. The window says that the device is unknown and offers the new
// activation, the only way on; it never says that the payment could not be cancelled and
// opens again, which on a device the service no longer knows nothing could answer.
class CancelOnAForgottenDevice : public EverydayUse, public ::testing::WithParamInterface<bool> {};

TEST_P(CancelOnAForgottenDevice, IsToldAsTheDeviceUnknown) {
    const bool byPush = GetParam();
    ASSERT_NO_FATAL_FAILURE(homeLoggedIn());
    devserver::AssignmentOrder order;
    order.type = devserver::Assignment::kPayment;
    order.amount = 12550;
    order.text = "Betal til Butikken";
    const auto payment = env->service().createAssignment(kIdNumber, order);
    ASSERT_TRUE(payment);
    ASSERT_TRUE(pushAndOpen(*payment)) << testing::PrintToString(chain());
    // Made while the service still knew the holder, pushed once it no longer does.
    const auto next = env->service().createAssignment(kIdNumber, devserver::AssignmentOrder{});
    ASSERT_TRUE(next);
    ASSERT_TRUE(env->service().endActivation(kIdNumber));
    if (byPush) {
        harness->application().handleRemoteNotification({{"cc2request", next->payload}});
    } else {
        ASSERT_TRUE(harness->tap("Avbryt"));
    }
    // Every word said until the activation is offered, and once nothing is left on its way.
    std::vector<std::string> said;
    const auto hear = [&] {
        const auto shown = harness->shownPopup();
        if (shown && (said.empty() || said.back() != shown->message))
            said.push_back(shown->message);
        return shown && shown->message == QXUIUtil::kDeviceUnknownText;
    };
    ASSERT_TRUE(waitFor(hear)) << "waited for the device to be told unknown: "
                               << testing::PrintToString(chain()) << testing::PrintToString(said);
    EXPECT_EQ(harness->shownPopup()->buttons, std::vector<std::string>{"Aktiver på nytt"});
    EXPECT_TRUE(drained());
    settle();
    hear();
    for (const auto& words : said) EXPECT_EQ(words, QXUIUtil::kDeviceUnknownText);
    EXPECT_EQ(env->service().assignment(payment->requestId)->state,
              devserver::Assignment::State::Pending);
    ASSERT_TRUE(harness->pressPopupButton("Aktiver på nytt"));
    EXPECT_TRUE(waitFor([&] { return chain().back() == "QXFirstActivationVC"; }))
        << testing::PrintToString(chain());
}

INSTANTIATE_TEST_SUITE_P(Roads, CancelOnAForgottenDevice, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "by_a_push" : "by_the_person";
                         });

TEST_F(EverydayUse, APendingAssignmentIsOfferedAndANoLeadsToTheLogin) {
    ASSERT_TRUE(env->service().createAssignment(kIdNumber, devserver::AssignmentOrder{}));
    launch(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }));
    EXPECT_EQ(harness->shownPopup()->title, "Bekreft oppdrag");
    EXPECT_EQ(harness->shownPopup()->buttons, (std::vector<std::string>{"Nei", "Ja"}));
    ASSERT_TRUE(harness->pressPopupButton("Nei"));
    EXPECT_TRUE(waitForChain({"StartupVC", "QXLoginActivationVC"}));
}

// A start with a web page's request while an assignment waits: "Nei" to the assignment goes
// on to the web page's request, logged in or not, instead of a home or a login that drops
// it unseen while the shop waits.
class NoToAPendingAssignment : public EverydayUse, public ::testing::WithParamInterface<bool> {};

TEST_P(NoToAPendingAssignment, GoesOnToTheRequestTheStartBrought) {
    if (GetParam()) {
        ASSERT_TRUE(loginBeforeStart(kPin).empty());
    }
    const auto waiting = env->service().createAssignment(kIdNumber, {});
    ASSERT_TRUE(waiting);
    devserver::SignRequestOrder order;
    order.type = 2;
    order.text = "Identifiser deg hos Butikken";
    const std::string payload =
        env->service().identification().placeWebRequest("id.dazodoz.no", order);
    launch(withUrl("ridizavodurirav://sign?request=" + payload));
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }));
    EXPECT_EQ(harness->shownPopup()->title, "Bekreft oppdrag");
    ASSERT_TRUE(harness->pressPopupButton("Nei"));
    EXPECT_TRUE(waitFor([&] {
        const auto web = topAs<IdentificationWebVC>();
        return web && web->signRequest() && web->signRequest()->text == order.text;
    })) << testing::PrintToString(chain());
    EXPECT_EQ(env->service().assignment(waiting->requestId)->state,
              devserver::Assignment::State::Pending);
}

INSTANTIATE_TEST_SUITE_P(Roads, NoToAPendingAssignment, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "logged_in" : "logged_out";
                         });

// Both sequence errors at the start ask the person to confirm their identity, never show
// the server's text.
class SequenceErrorAtStart : public EverydayUse,
                             public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(SequenceErrorAtStart, RemovesOnlyItsUserAndStartsTheEnrolment) {
    env->service().failNext(VazaMid2VerifyMidReqMsg::kType, GetParam(), "sequence", "Sekvensfeil");
    // A second user on the device, whom the error does not concern.
    auto users = UserManager::sharedManager();
    auto other = users->addUserInCoreData();
    other->commonName = "Annen Bruker";
    ASSERT_TRUE(users->save());
    ASSERT_EQ(users->numberOfUsers(), 2u);
    launch(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }));
    EXPECT_EQ(harness->shownPopup()->title, "Bekreft din identitet");
    EXPECT_EQ(harness->shownPopup()->message, "Du må bekrefte din identitet for å gå videre");
    // The wrong-PIN counter went up once.
    EXPECT_EQ(QxidUtils::getAndIncreaseWrongPinCounter(), 2);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    EXPECT_TRUE(waitForChain({"StartupVC", "QXFirstActivationVC"}));
    ASSERT_EQ(UserManager::sharedManager()->numberOfUsers(), 1u);
    auto left = UserManager::sharedManager()->getAllUsers();
    ASSERT_TRUE(left && left->size() == 1);
    EXPECT_EQ(left->front()->commonName, "Annen Bruker");
}

INSTANTIATE_TEST_SUITE_P(Codes, SequenceErrorAtStart, ::testing::Values(8, 46));

// The service no longer knows the device (its activation ended there, or the service began
// afresh): the person is told so in those words, and nothing is removed until they choose
// the new activation, which takes away only that person and starts the enrolment.
TEST_F(EverydayUse, ADeviceTheServiceNoLongerKnowsIsOfferedActivationAgain) {
    auto users = UserManager::sharedManager();
    auto other = users->addUserInCoreData();
    other->commonName = "Annen Bruker";
    ASSERT_TRUE(users->save());
    env->service().failNext(VazaMid2VerifyMidReqMsg::kType, 1, "MID2ERR_USER_NOT_FOUND",
                            "Vi finner ikke denne enheten. Aktiver den på nytt.");
    launch(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }));
    EXPECT_EQ(harness->shownPopup()->message, QXUIUtil::kDeviceUnknownText);
    EXPECT_EQ(harness->shownPopup()->buttons, std::vector<std::string>{"Aktiver på nytt"});
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 2u);
    harness->snapshot("device-unknown");
    ASSERT_TRUE(harness->pressPopupButton("Aktiver på nytt"));
    EXPECT_TRUE(waitForChain({"StartupVC", "QXFirstActivationVC"}))
        << testing::PrintToString(chain());
    const auto left = UserManager::sharedManager()->getAllUsers();
    ASSERT_TRUE(left && left->size() == 1);
    EXPECT_EQ(left->front()->commonName, "Annen Bruker");
}

// The same, walked to its end on a phone of one person: its activation ended at the service
// (which still holds the person's other records), or the service began afresh (a new
// certificate, no one enrolled). The new activation leads through the enrolment to home, as
// a first one does.
struct ForgottenDeviceRoad {
    const char* name;
    // The service starts afresh before the start, instead of ending this one activation.
    bool serviceAfresh;
};

void PrintTo(const ForgottenDeviceRoad& road, std::ostream* out) {
    *out << road.name;
}

class ForgottenDevice : public EverydayUse,
                        public ::testing::WithParamInterface<ForgottenDeviceRoad> {};

TEST_P(ForgottenDevice, IsOfferedActivationAgainAndReachesHome) {
    if (GetParam().serviceAfresh) {
        ASSERT_NO_FATAL_FAILURE(renewService());
    } else {
        env->service().failNext(VazaMid2VerifyMidReqMsg::kType, 1, "MID2ERR_USER_NOT_FOUND",
                                "Vi finner ikke denne enheten. Aktiver den på nytt.");
    }
    launch(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }));
    EXPECT_EQ(harness->shownPopup()->message, QXUIUtil::kDeviceUnknownText);
    EXPECT_EQ(harness->shownPopup()->buttons, std::vector<std::string>{"Aktiver på nytt"});
    ASSERT_TRUE(harness->pressPopupButton("Aktiver på nytt"));
    EXPECT_TRUE(waitForChain({"StartupVC", "QXFirstActivationVC"}))
        << testing::PrintToString(chain());
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 0u);

    ASSERT_NO_FATAL_FAILURE(activateToHome());
    const auto enrolled = env->service().enrolledUser(kIdNumber);
    ASSERT_TRUE(enrolled);
    EXPECT_EQ(enrolled->pin, kPin);
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 1u);
    const auto person = UserManager::sharedManager()->currentUser();
    ASSERT_TRUE(person);
    EXPECT_EQ(person->commonName, enrolled->commonName);
    EXPECT_TRUE(RequestInstance::sharedInstance().isLoggedIn());
}

// The service ends the activation while home shows: "Logg ut" meets it and leads to the
// login, and the PIN there meets it too. The login offers activation again as the start
// does, instead of taking PINs that can never open anything: the person is removed, and
// the enrolment opens over a new start.
TEST_F(EverydayUse, TheLoginOffersActivationAgainWhenTheServiceNoLongerKnowsTheDevice) {
    SettingsManager::setFirstTimeRun("NO");
    SettingsManager::setTouchIdEnabled(false);
    ASSERT_NO_FATAL_FAILURE(homeLoggedIn());
    for (const std::uint8_t type : {VazaMid2AppLogoutReqMsg::kType, VazaMid2AppLoginReqMsg::kType})
        env->service().failNext(type, 1, "MID2ERR_USER_NOT_FOUND",
                                "Vi finner ikke denne enheten. Aktiver den på nytt.");
    ASSERT_TRUE(harness->tap("Mer"));
    settle();
    ASSERT_TRUE(harness->pressPopupButton("Logg ut"));
    ASSERT_TRUE(waitForChain({"HomeVC", "QXLoginActivationVC"})) << chain().back();
    ASSERT_TRUE(drained());
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();

    ASSERT_TRUE(harness->type(kPin));
    settle();
    harness->pressKey(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the login's answer";
    EXPECT_EQ(harness->shownPopup()->message, QXUIUtil::kDeviceUnknownText);
    EXPECT_EQ(harness->shownPopup()->buttons, std::vector<std::string>{"Aktiver på nytt"});
    ASSERT_TRUE(harness->pressPopupButton("Aktiver på nytt"));
    EXPECT_TRUE(waitForChain({"StartupVC", "QXFirstActivationVC"}))
        << testing::PrintToString(chain());
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 0u);
    ASSERT_NO_FATAL_FAILURE(activateToHome());
    EXPECT_TRUE(RequestInstance::sharedInstance().isLoggedIn());
}

INSTANTIATE_TEST_SUITE_P(Roads, ForgottenDevice,
                         ::testing::Values(ForgottenDeviceRoad{"ActivationEnded", false},
                                           ForgottenDeviceRoad{"ServiceAfresh", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A phone enrolled while the keychain kept a data key, started again after the keyring was
// replaced by a new, empty one: its keys can never be read again. The person is told so, the
// store stays as it is until they choose the new activation, which then starts.
class EverydayUseWithLostDataKey : public EverydayUse {
  protected:
    void SetUp() override {
        keychain->setProtectsSecrets(true);
        keychainBeforeEnrolment = keychain;
        EverydayUse::SetUp();
    }
    std::shared_ptr<FakeKeychain> keychain = std::make_shared<FakeKeychain>();
};

TEST_F(EverydayUseWithLostDataKey, IsToldAndOfferedActivationAgain) {
    ASSERT_TRUE(keychain->item(DataProtection::kKeyAccount, DataProtection::kKeyService));
    ASSERT_EQ(keychain->remove({DataProtection::kKeyAccount, DataProtection::kKeyService}),
              KeychainStatus::kSuccess);
    enrolling.reset();
    sandbox->resetSingletons();
    UserManager::setupUsesCoreData(true);
    const std::size_t items = keychain->itemCount();
    const auto storeBefore = FileIO::readFile(DataBaseManager::storePath());
    ASSERT_TRUE(storeBefore);
    launch(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }));
    EXPECT_EQ(harness->shownPopup()->message, QXUIUtil::kKeysLostText);
    EXPECT_EQ(harness->shownPopup()->buttons, std::vector<std::string>{"Aktiver på nytt"});
    // Nothing of the store changed before the choice.
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 1u);
    EXPECT_EQ(keychain->itemCount(), items);
    EXPECT_EQ(FileIO::readFile(DataBaseManager::storePath()), storeBefore);
    harness->snapshot("keys-lost");
    ASSERT_TRUE(harness->pressPopupButton("Aktiver på nytt"));
    EXPECT_TRUE(waitForChain({"StartupVC", "QXFirstActivationVC"}))
        << testing::PrintToString(chain());
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 0u);
    // The new activation keeps its keys under a new data key, and ends at home.
    ASSERT_NO_FATAL_FAILURE(activateToHome());
    EXPECT_TRUE(keychain->item(DataProtection::kKeyAccount, DataProtection::kKeyService));
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 1u);
    EXPECT_FALSE(UserManager::sharedManager()->concernedUserKeysLost());
    EXPECT_TRUE(RequestInstance::sharedInstance().isLoggedIn());
    EXPECT_EQ(env->service().enrolledUser(kIdNumber)->pin, kPin);
}

// The enrolment of the person in use moved to another device: "Aktiver på nytt" removes
// that person only, and the enrolment starts.
TEST_F(EverydayUse, AnotherDeviceShowsItsScreenAndRemovesOnlyItsUser) {
    env->service().failNext(VazaMid2VerifyMidReqMsg::kType, 62, "inactive", "Ikke aktiv");
    launch(std::nullopt);
    ASSERT_TRUE(waitForChain({"StartupVC", "QXAnotherDeviceActivatedVC"}));
    auto users = UserManager::sharedManager();
    auto concerned = users->currentUser();
    ASSERT_TRUE(concerned);
    auto other = users->addUserInCoreData();
    other->commonName = "Annen Bruker";
    ASSERT_TRUE(users->save());
    ASSERT_TRUE(harness->tap("resetButton"));
    settle();
    auto left = UserManager::sharedManager()->getAllUsers();
    ASSERT_TRUE(left && left->size() == 1);
    EXPECT_EQ(left->front()->commonName, "Annen Bruker");
    EXPECT_EQ(chain().back(), "QXFirstActivationVC");
}

// Each road that removes the person for a new enrolment, with the removal refused by the
// store (the record of the scrub that must follow it cannot be written): the person is
// told and stays, no enrolment starts beside the record kept, and the road goes on from
// where the person was left once the store can write again.
struct RefusedRemovalRoad {
    const char* name;
    // The service's refusal: the error code of the start's enrolment check.
    std::int32_t code;
    // From the home screen's own check instead of the start's.
    bool fromHome;
    // Where the person is left after the alert.
    std::vector<std::string> left;
};

void PrintTo(const RefusedRemovalRoad& road, std::ostream* out) {
    *out << road.name;
}

class RefusedRemoval : public EverydayUse,
                       public ::testing::WithParamInterface<RefusedRemovalRoad> {};

TEST_P(RefusedRemoval, IsSaidStartsNoEnrolmentAndLeavesAWayOn) {
    const RefusedRemovalRoad& road = GetParam();
    if (road.fromHome) {
        ASSERT_TRUE(env->service().setHolderFacts(kIdNumber, 3, false));
        ASSERT_TRUE(loginBeforeStart(kPin).empty());
        launch(std::nullopt);
        ASSERT_TRUE(waitForChain({"HomeVC"}));
        EXPECT_TRUE(drained());
        settle();
        env->service().failNext(VazaMid2VerifyMidReqMsg::kType, road.code, "sequence",
                                "Sekvensfeil");
        ASSERT_TRUE(harness->tap("Endre PIN-kode"));
        ASSERT_TRUE(waitForTop("QXSetPinViewController"));
        harness->pressKey(Qt::Key_Escape);
    } else {
        env->service().failNext(VazaMid2VerifyMidReqMsg::kType, road.code, "refused", "Avvist");
        launch(std::nullopt);
    }
    const std::filesystem::path record = DataBaseManager::storePath().string() + "-scrub";
    ASSERT_TRUE(std::filesystem::create_directory(record));
    if (road.code == 62) {
        ASSERT_TRUE(waitForChain({"StartupVC", "QXAnotherDeviceActivatedVC"}));
        ASSERT_TRUE(harness->tap("resetButton"));
    } else {
        ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }));
        EXPECT_EQ(harness->shownPopup()->title, "Bekreft din identitet");
        ASSERT_TRUE(harness->pressPopupButton("OK"));
    }
    settle();
    ASSERT_TRUE(harness->shownPopup()) << "the failed removal was not said";
    EXPECT_EQ(harness->shownPopup()->message, QXUIUtil::kRemovalFailedText);
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 1u);
    EXPECT_TRUE(UserManager::sharedManager()->currentUser());
    harness->snapshot(std::string("removal-refused-") + road.name);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    EXPECT_TRUE(waitForChain(road.left)) << testing::PrintToString(chain());
    EXPECT_FALSE(harness->shownPopup());
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 1u);

    // The store writes again: the way the person was left on leads on.
    ASSERT_TRUE(std::filesystem::remove(record));
    if (road.code == 62) {
        ASSERT_TRUE(harness->tap("resetButton"));
        EXPECT_TRUE(waitFor([&] { return chain().back() == "QXFirstActivationVC"; }))
            << testing::PrintToString(chain());
        EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 0u);
    } else {
        SettingsManager::setTouchIdEnabled(false);
        ASSERT_NO_FATAL_FAILURE(typePinAndLogIn(kPin));
        EXPECT_TRUE(waitForChain({"HomeVC"})) << testing::PrintToString(chain());
        EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Roads, RefusedRemoval,
    ::testing::Values(RefusedRemovalRoad{"start", 46, false, {"StartupVC", "QXLoginActivationVC"}},
                      RefusedRemovalRoad{"home", 8, true, {"HomeVC", "QXLoginActivationVC"}},
                      RefusedRemovalRoad{"another-device",
                                         62,
                                         false,
                                         {"StartupVC", "QXAnotherDeviceActivatedVC"}}),
    [](const ::testing::TestParamInfo<RefusedRemovalRoad>& info) {
        std::string name = info.param.name;
        std::erase(name, '-');
        return name;
    });

TEST_F(EverydayUse, AnotherDeviceOnAnActivationLinkShowsNothing) {
    env->service().failNext(VazaMid2VerifyMidReqMsg::kType, 62, "inactive", "Ikke aktiv");
    launch(withUrl("ridizavodurirav://activate?shortCode=AB12&pin=1"));
    EXPECT_TRUE(drained());
    settle();
    EXPECT_EQ(chain(), std::vector<std::string>{"StartupVC"});
    // Only the application's word that the device is enrolled already.
    ASSERT_TRUE(harness->shownPopup());
    EXPECT_EQ(harness->shownPopup()->title, "Aktivering utført");
    EXPECT_EQ(harness->waitingPopups(), 0u);
    EXPECT_EQ(env->service().verifiedOperations().size(), 0u);
}

TEST_F(EverydayUse, ACancelled2ccRequestGoesHomeWithoutAskingTheService) {
    const auto before = env->service().verifiedOperations().size();
    StartupVC::setIs2ccCancelled(true);
    launch(std::nullopt);
    // Not logged in: the home screen asks for the login.
    ASSERT_TRUE(waitForChain({"HomeVC", "QXLoginActivationVC"}));
    EXPECT_TRUE(drained());
    EXPECT_EQ(env->service().verifiedOperations().size(), before);
    EXPECT_FALSE(StartupVC::is2ccCancelled());
}

// --- The login screen ----------------------------------------------------------------------

TEST_F(EverydayUse, ThePinLogsInAndTheRouterGoesOnToTheHomeScreen) {
    ASSERT_NO_FATAL_FAILURE(launchToLogin());
    ASSERT_NO_FATAL_FAILURE(typePinAndLogIn(kPin));
    ASSERT_TRUE(waitForChain({"HomeVC"}));
    EXPECT_TRUE(harness->find("3 av 4"));
    harness->snapshot("everyday-02-home");
    // The own account's holder gets the payment menu.
    EXPECT_EQ(menu(), MenuContainerVC::kPaymentMenu);
    EXPECT_EQ(SettingsManager::getLastUserType(), 2);
}

TEST_F(EverydayUse, AWrongPinShakesTheFieldAndEmptiesItOnlyAfterTheShake) {
    ASSERT_NO_FATAL_FAILURE(launchToLogin());
    auto screen = login();
    ASSERT_TRUE(screen);
    ASSERT_NO_FATAL_FAILURE(typePinAndLogIn(kWrongPin));
    ASSERT_TRUE(harness->waitUntil([&] { return !helpText().empty(); }, kEventBound));
    EXPECT_EQ(ui::alpha(screen->helpLabel), 1.0);
    // The shake starts 0.1 s after the answer and lasts 0.75 s: the digits stay till then.
    harness->advance(QXLoginActivationVC::kShakeDelay + 0.05);
    harness->settle();
    EXPECT_EQ(screen->passcodeField->passcode(), kWrongPin);
    harness->advance(QXLoginActivationVC::kShakeSeconds);
    harness->settle();
    EXPECT_EQ(screen->passcodeField->passcode(), "");
    // Typing again clears the message and keeps the digit.
    ASSERT_TRUE(harness->type("5"));
    settle();
    EXPECT_EQ(screen->passcodeField->passcode(), "5");
    EXPECT_EQ(helpText(), "");
    EXPECT_FALSE(screen->pinCode() && screen->pinCode()->size() == 4);
}

// Leaving the self-service of a blocked PIN unchanged leads to the login, which says the PIN
// is still blocked, where a PIN can be tried and self-service asked for again, instead of
// the blocked-PIN alert once more.
TEST_F(EverydayUse, LeavingTheSelfServiceOfABlockedPinLeadsToTheLogin) {
    RecordingWebBackend::install();
    for (int i = 0; i < 3; ++i) loginBeforeStart(kWrongPin);
    launch(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "no alert about the blocked PIN";
    ASSERT_TRUE(harness->pressPopupButton("Fortsett"));
    ASSERT_TRUE(waitForTop("SelfServiceVC")) << top();
    // Escape presses the back button, which reads "Avbryt".
    ASSERT_TRUE(harness->find("Avbryt"));
    harness->pressKey(Qt::Key_Escape);
    ASSERT_TRUE(waitForChain({"StartupVC", "QXLoginActivationVC"})) << chain().back();
    ASSERT_TRUE(waitFor([] { return !QXSRequest::hasUnfinishedRequests(); }))
        << "the enrolment check did not end";
    settle();
    EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    EXPECT_EQ(harness->firstResponder(), "passcodeField");
    EXPECT_EQ(helpText(), QXLoginActivationVC::kBlockedText);

    // Still blocked: the login's PIN leads to self-service again.
    ASSERT_NO_FATAL_FAILURE(typePinAndLogIn(kPin));
    // Without moving the virtual clock: the text stands only until the self-service delay.
    ASSERT_TRUE(harness->waitUntil([&] { return !helpText().empty(); }, kEventBound))
        << "the login did not answer the PIN";
    EXPECT_EQ(helpText(), QXLoginActivationVC::kBlockedText);
}

// A shop's web payment; three wrong PINs block the PIN; its self-service is left by the bar,
// the payment ends ("Betaling avbrutt") and "Lukk" leads to the login, which says the PIN is
// blocked. Its "Glemt?" opens self-service again, and an assignment is pushed there: the
// router takes over and says it came and the PIN is blocked, its self-service makes the PIN anew,
// and the assignment opens then and is answered with the new PIN.
TEST_F(EverydayUse, AnAssignmentPushedOverTheLoginsSelfServiceIsToldAndAnswered) {
    RecordingWebBackend::install();
    ASSERT_TRUE(loginBeforeStart(kPin).empty());
    devserver::SignRequestOrder order;
    order.type = 1;
    order.text = "Betal 125,50 kr til Butikken";
    order.amount = 12550;
    const std::string payload =
        env->service().identification().placeWebRequest("id.dazodoz.no", order);
    launch(withUrl("ridizavodurirav://sign?request=" + payload));
    ASSERT_TRUE(waitFor([&] { return harness->find("pinTextField") != nullptr; }))
        << testing::PrintToString(chain()) << " " << top();
    settle();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(harness->tap("pinTextField"));
        ASSERT_TRUE(harness->type(kWrongPin));
        settle();
        ASSERT_TRUE(harness->tap(attempt == 1 ? "Betal" : "Prøv igjen"));
        ASSERT_TRUE(waitFor([&] {
            return env->service().enrolledUser(kIdNumber)->pinTries == attempt &&
                   !QXSRequest::hasUnfinishedRequests() && harness->shownPopup().has_value();
        })) << testing::PrintToString(chain())
            << " " << top();
        if (attempt < 3) {
            ASSERT_TRUE(harness->pressPopupButton("OK"));
            harness->advance(1.5);
            settle();
        }
    }
    ASSERT_TRUE(harness->pressPopupButton("Fortsett"));
    ASSERT_TRUE(waitForTop("SelfServiceVC")) << top();
    harness->pressKey(Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return harness->find("Lukk") != nullptr; }))
        << testing::PrintToString(chain()) << " " << top();
    harness->advance(3.0);
    settle();
    ASSERT_TRUE(harness->tap("Lukk"));
    ASSERT_TRUE(waitFor([&] { return top() == "QXLoginActivationVC" && drained(); }))
        << testing::PrintToString(chain()) << " " << top();
    settle();
    EXPECT_EQ(helpText(), QXLoginActivationVC::kBlockedText);
    ASSERT_TRUE(harness->tap("Glemt?"));
    ASSERT_TRUE(waitForTop("SelfServiceVC")) << top();

    const auto issued = env->service().createAssignment(kIdNumber, devserver::AssignmentOrder{});
    ASSERT_TRUE(issued);
    harness->application().handleRemoteNotification({{"cc2request", issued->payload}});
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the push to be told: " << testing::PrintToString(chain()) << " " << top();
    EXPECT_EQ(harness->shownPopup()->message, StartupVC::kBlockedPinWithRequestText);
    ASSERT_TRUE(harness->pressPopupButton("Fortsett"));
    ASSERT_TRUE(waitFor([&] { return top() == "SelfServiceVC"; })) << top();
    SelfServiceForm read;
    ASSERT_NO_FATAL_FAILURE(readSelfServiceForm(read, /*latestLoad=*/true));
    constexpr const char* kNewPin = "1357";
    ASSERT_NO_FATAL_FAILURE(saveThePinAndGoBack(read, kNewPin));
    ASSERT_TRUE(waitForChain({"StartupVC", "IdentificationVC"}))
        << testing::PrintToString(chain()) << " " << top();
    auto identification = topAs<IdentificationVC>();
    ASSERT_TRUE(waitFor([&] { return identification->signRequest() != nullptr; }));
    settle();
    ASSERT_TRUE(harness->type(kNewPin));
    settle();
    ASSERT_TRUE(harness->tap("Bekreft"));
    ASSERT_TRUE(waitFor([&] {
        return env->service().assignment(issued->requestId)->state ==
               devserver::Assignment::State::Approved;
    })) << "waited for the service to record the approval";
    ASSERT_TRUE(waitFor([&] { return top() == "IdSuccessVC"; })) << top();
}

// Three wrong PINs at the login open the self-service page, and a payment is pushed there.
// The blocked PIN's alert tells of it. Its self-service left without a new PIN, the login says
// the PIN is blocked and the window says that the payment still waits, and how to answer it:
// a new PIN made through "Glemt?" and the login with it open the payment, which is approved.
TEST_F(EverydayUse, APushWhileThePinIsBlockedIsToldAndAnsweredOnceThePinIsMadeAnew) {
    constexpr const char* kNewPin = "1357";
    RecordingWebBackend::install();
    loginBeforeStart(kWrongPin);
    loginBeforeStart(kWrongPin);
    ASSERT_NO_FATAL_FAILURE(launchToLogin());
    ASSERT_NO_FATAL_FAILURE(typePinAndLogIn(kWrongPin));
    ASSERT_TRUE(harness->waitUntil([&] { return !helpText().empty(); }, kEventBound));
    harness->advance(QXLoginActivationVC::kSelfServiceDelay + 0.1);
    ASSERT_TRUE(waitFor([&] { return top() == "SelfServiceVC"; })) << top();
    settle();

    devserver::AssignmentOrder payment;
    payment.type = devserver::Assignment::kPayment;
    payment.amount = 12550;
    payment.text = "Betal til Butikken";
    const auto issued = env->service().createAssignment(kIdNumber, payment);
    ASSERT_TRUE(issued);
    harness->application().handleRemoteNotification({{"cc2request", issued->payload}});
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "waited for the push to be told: " << testing::PrintToString(chain());
    EXPECT_EQ(harness->shownPopup()->message, StartupVC::kBlockedPinWithRequestText);
    ASSERT_TRUE(harness->pressPopupButton("Fortsett"));
    ASSERT_TRUE(waitFor([&] { return top() == "SelfServiceVC"; })) << top();
    settle();
    harness->pressKey(Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] {
        return top() == "QXLoginActivationVC" && drained() && harness->shownPopup().has_value();
    })) << "waited for the login to say the payment waits: "
        << testing::PrintToString(chain());
    EXPECT_EQ(harness->shownPopup()->message, StartupVC::kRequestWaitsForNewPinText);
    EXPECT_EQ(helpText(), QXLoginActivationVC::kBlockedText);
    EXPECT_EQ(env->service().assignment(issued->requestId)->state,
              devserver::Assignment::State::Pending);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();

    ASSERT_TRUE(harness->tap("Glemt?"));
    ASSERT_TRUE(waitFor([&] { return top() == "SelfServiceVC"; })) << top();
    SelfServiceForm read;
    ASSERT_NO_FATAL_FAILURE(readSelfServiceForm(read, /*latestLoad=*/true));
    ASSERT_NO_FATAL_FAILURE(saveThePinAndGoBack(read, kNewPin));
    ASSERT_TRUE(waitFor([&] { return top() == "QXLoginActivationVC"; })) << top();
    settle();
    ASSERT_NO_FATAL_FAILURE(typePinAndLogIn(kNewPin));
    ASSERT_TRUE(waitForChain({"StartupVC", "IdentificationVC"})) << testing::PrintToString(chain());
    auto identification = topAs<IdentificationVC>();
    ASSERT_TRUE(waitFor([&] { return identification->signRequest() != nullptr; }));
    settle();
    EXPECT_EQ(identification->signRequest()->text, payment.text);
    ASSERT_TRUE(harness->type(kNewPin));
    settle();
    ASSERT_TRUE(harness->tap("Bekreft"));
    ASSERT_TRUE(waitFor([&] {
        return env->service().assignment(issued->requestId)->state ==
               devserver::Assignment::State::Approved;
    })) << "waited for the service to record the approval";
}

TEST_F(EverydayUse, TheThirdWrongPinLeadsToSelfServiceAfterItsDelay) {
    loginBeforeStart(kWrongPin);
    loginBeforeStart(kWrongPin);
    ASSERT_NO_FATAL_FAILURE(launchToLogin());
    ASSERT_NO_FATAL_FAILURE(typePinAndLogIn(kWrongPin));
    ASSERT_TRUE(harness->waitUntil([&] { return !helpText().empty(); }, kEventBound));
    EXPECT_EQ(helpText(), QXLoginActivationVC::kBlockedText);
    harness->advance(QXLoginActivationVC::kSelfServiceDelay - 0.1);
    harness->settle();
    EXPECT_EQ(top(), "QXLoginActivationVC");
    harness->advance(0.2);
    harness->settle();
    ASSERT_TRUE(waitFor([&] { return top() == "SelfServiceVC"; }));
    EXPECT_EQ(topAs<SelfServiceVC>()->functionType(), SelfServiceVC::kForgottenPin);

    // Left without a new PIN, the login says the PIN is still blocked.
    settle();
    harness->pressKey(Qt::Key_Escape);
    ASSERT_TRUE(waitForTop("QXLoginActivationVC")) << top();
    EXPECT_EQ(helpText(), QXLoginActivationVC::kBlockedText);
    EXPECT_GT(ui::alpha(login()->helpLabel), 0.0);
}

// The blocked PIN is made anew on the service's self-service page: a mistyped repeat is
// refused on the page, the saved one unblocks the holder, the way back says so, and the
// login takes the new PIN.
TEST_F(EverydayUse, ABlockedPinIsMadeAnewOnTheSelfServicePageAndTheNewOneLogsIn) {
    constexpr const char* kNewPin = "1357";
    RecordingWebBackend::install();
    loginBeforeStart(kWrongPin);
    loginBeforeStart(kWrongPin);
    ASSERT_NO_FATAL_FAILURE(launchToLogin());
    ASSERT_NO_FATAL_FAILURE(typePinAndLogIn(kWrongPin));
    ASSERT_TRUE(harness->waitUntil([&] { return !helpText().empty(); }, kEventBound));
    harness->advance(QXLoginActivationVC::kSelfServiceDelay + 0.1);
    ASSERT_TRUE(waitFor([&] { return top() == "SelfServiceVC"; }));
    SelfServiceForm read;
    ASSERT_NO_FATAL_FAILURE(readSelfServiceForm(read, /*latestLoad=*/false));
    ASSERT_FALSE(read.ticket.empty()) << read.form;
    EXPECT_NE(attributeAfter(read.form, "id=\"cancel\"", "href").find("error="), std::string::npos)
        << "leaving the page unsaved must not read as a change";
    const auto mistyped =
        browse(read.pinPage, "ticket=" + read.ticket + "&pin=" + kNewPin + "&pinAgain=1358");
    ASSERT_TRUE(mistyped);
    EXPECT_NE(mistyped->find("PIN-kodene er ikke like."), std::string::npos) << *mistyped;
    ASSERT_NO_FATAL_FAILURE(saveThePinAndGoBack(read, kNewPin));
    ASSERT_TRUE(waitForTop("QXLoginActivationVC")) << top();
    ASSERT_NO_FATAL_FAILURE(typePinAndLogIn(kNewPin));
    EXPECT_TRUE(waitForChain({"HomeVC"})) << chain().back();
}

// "Endre mobilnummer" on the home screen opens the service's mobile-number page, which
// shows the number held and takes a new one: saved, the application says the number
// changed and the service holds it; left unsaved, the application says nothing changed.
// "Glemt PIN-kode" on the same menu, left unsaved, says the PIN did not change.
TEST_F(EverydayUse, ANewMobileNumberIsGivenOnTheSelfServicePageOrNothingChanges) {
    RecordingWebBackend::install();
    ASSERT_TRUE(loginBeforeStart(kPin).empty());
    launch(std::nullopt);
    ASSERT_TRUE(waitForChain({"HomeVC"}));
    ASSERT_TRUE(drained());
    settle();

    // Left by the page's cancel, by the bar's "Avbryt", or with a new number saved.
    enum class Leave { PageCancel, BarCancel, Save };
    struct Case {
        std::string row;
        int rowIndex;
        Leave leave;
        std::string alertTitle;
        std::string alertMessage;
        std::string numberHeld;
    };
    const std::vector<Case> cases = {
        {"Endre mobilnummer", 3, Leave::PageCancel, "Kunne ikke oppdatere mobilnummer",
         devserver::SelfServiceApi::kNumberNotChangedText, kMobile},
        {"Endre mobilnummer", 3, Leave::BarCancel, "Kunne ikke oppdatere mobilnummer",
         devserver::SelfServiceApi::kNumberNotChangedText, kMobile},
        {"Endre mobilnummer", 3, Leave::Save, "",
         "Kundeprofilen din er oppdatert med nytt mobilnummer", "98765432"},
        {"Glemt PIN-kode", 1, Leave::PageCancel, "Kunne ikke endre PIN-kode",
         devserver::SelfServiceApi::kPinNotChangedText, "98765432"},
        {"Glemt PIN-kode", 1, Leave::BarCancel, "Kunne ikke endre PIN-kode",
         devserver::SelfServiceApi::kPinNotChangedText, "98765432"},
    };
    const auto before = env->service().enrolledUser(kIdNumber);
    ASSERT_TRUE(before);
    for (const Case& road : cases) {
        SCOPED_TRACE(road.row + (road.leave == Leave::Save        ? ", saved"
                                 : road.leave == Leave::BarCancel ? ", cancelled by the bar"
                                                                  : ", cancelled on the page"));
        const bool numberRow = road.row == "Endre mobilnummer";
        // The row may lie below the window's edge: the person scrolls the menu to it.
        auto* table = qobject_cast<ui::TableView*>(harness->find("paymentMenuTable"));
        ASSERT_TRUE(table);
        table->scrollToRowAtIndexPath({1, road.rowIndex}, ui::TableView::ScrollPosition::Bottom,
                                      false);
        settle();
        ASSERT_TRUE(harness->tap(road.row));
        ASSERT_TRUE(waitFor([&] { return top() == "SelfServiceVC"; })) << top();
        auto screen = topAs<SelfServiceVC>();
        RecordingWebBackend* page = nullptr;
        ASSERT_TRUE(waitFor([&] {
            page = dynamic_cast<RecordingWebBackend*>(screen->webView()->backend());
            return page && !page->loads().empty();
        })) << "the self-service entry was not loaded";
        const std::string entry = page->loads().front().url;
        const auto form = browse(entry);
        ASSERT_TRUE(form) << entry;
        if (numberRow) {
            EXPECT_NE(form->find(">912 34 567</span>"), std::string::npos) << *form;
        }
        const std::string ticket = attributeAfter(*form, "name=\"ticket\"", "value");
        ASSERT_FALSE(ticket.empty()) << *form;

        std::string back = attributeAfter(*form, "id=\"cancel\"", "href");
        if (road.leave == Leave::Save) {
            const std::string numberPage = entry.substr(0, entry.find("/selfservice-api/")) +
                                           devserver::SelfServiceApi::kMobileNumberPath;
            const auto refused = browse(numberPage, "ticket=" + ticket + "&mobileNumber=1234");
            ASSERT_TRUE(refused);
            EXPECT_NE(refused->find("Mobilnummeret må ha åtte sifre."), std::string::npos)
                << *refused;
            const auto saved = browse(numberPage, "ticket=" + ticket + "&mobileNumber=987+65+432");
            ASSERT_TRUE(saved);
            EXPECT_NE(saved->find(">987 65 432</span>"), std::string::npos) << *saved;
            back = attributeAfter(*saved, "id=\"return\"", "href");
            EXPECT_EQ(back, SelfServiceVC::kCompleteUrl) << *saved;
        }
        page->finish("Selvbetjening");
        settle();
        if (road.leave == Leave::BarCancel) {
            ASSERT_TRUE(harness->tap("Avbryt"));
        } else {
            EXPECT_FALSE(page->tapLink(back));
        }
        ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
            << "the way home said nothing";
        EXPECT_EQ(harness->shownPopup()->title, road.alertTitle);
        EXPECT_EQ(harness->shownPopup()->message, road.alertMessage);
        ASSERT_TRUE(harness->pressPopupButton("OK"));
        ASSERT_TRUE(waitFor([&] { return top() == "HomeVC"; })) << top();
        // Home checks the identity again as it appears.
        settle();
        ASSERT_TRUE(drained());
        settle();
        // Said once: the way home tells nothing more.
        EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
        const auto held = env->service().enrolledUser(kIdNumber);
        ASSERT_TRUE(held);
        EXPECT_EQ(held->mobileNumber, road.numberHeld);
        EXPECT_EQ(held->pin, before->pin);
    }
}

TEST_F(EverydayUse, ErrorFortySixOnlyShowsItsText) {
    ASSERT_NO_FATAL_FAILURE(launchToLogin());
    env->service().failNext(VazaMid2AppLoginReqMsg::kType, 46, "sequence", "Sekvensfeil");
    ASSERT_NO_FATAL_FAILURE(typePinAndLogIn(kPin));
    ASSERT_TRUE(harness->waitUntil([&] { return !helpText().empty(); }, kEventBound));
    settle();
    EXPECT_EQ(helpText(), QXLoginActivationVC::kConfirmIdentityText);
    EXPECT_FALSE(harness->shownPopup());
    EXPECT_EQ(top(), "QXLoginActivationVC");
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 1u);
}

TEST_F(EverydayUse, ARefusedTouchIdTokenGoesAndTheNextPinTurnsTouchIdOnAgain) {
    // A token the service does not know: Touch ID starts by itself and is refused (137).
    const Bytes stale(16, 0x5A);
    ASSERT_TRUE(QXKeychainUtils::storeData(ByteView(stale), names::keychain::kTouchIdAccount,
                                           names::keychain::kTouchIdService, true)
                    .success);
    // Not the first start, which removes any token.
    SettingsManager::setFirstTimeRun("NO");
    SettingsManager::setTouchIdEnabled(true);
    launch(std::nullopt);
    ASSERT_TRUE(waitForChain({"StartupVC", "QXLoginActivationVC"}));
    auto screen = login();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(biometrics->hasPendingEvaluation());
    biometrics->answer(true);
    ASSERT_TRUE(waitFor([&] { return screen->isFingerPrintActivationNeeded(); }));
    EXPECT_FALSE(FingerprintToken::stored());
    EXPECT_FALSE(harness->shownPopup());
    // The next PIN turns Touch ID on, and the token it brings logs in.
    ASSERT_NO_FATAL_FAILURE(typePinAndLogIn(kPin));
    ASSERT_TRUE(waitFor([&] { return !screen->isFingerPrintActivationNeeded(); }));
    EXPECT_TRUE(FingerprintToken::stored());
    EXPECT_TRUE(waitForChain({"HomeVC"}));
}

// A phone enrolled before each person had their own fingerprint login keeps it: the token
// and the answer the device kept for everyone are its only person's, the login is by
// fingerprint, and the home's switch shows it on.
TEST_F(EverydayUse, AFingerprintLoginTurnedOnBeforeStaysWithTheOnlyPerson) {
    const auto token = env->service().issueFingerprintToken(kIdNumber);
    ASSERT_TRUE(token);
    ASSERT_TRUE(QXKeychainUtils::storeData(ByteView(*token), names::keychain::kTouchIdAccount,
                                           names::keychain::kTouchIdService, true)
                    .success);
    SettingsManager::setFirstTimeRun("NO");
    SettingsManager::setTouchIdEnabled(true);
    launch(std::nullopt);
    ASSERT_TRUE(waitForChain({"StartupVC", "QXLoginActivationVC"}));
    ASSERT_TRUE(waitFor([&] { return biometrics->hasPendingEvaluation(); }))
        << "the login did not ask for the fingerprint";
    biometrics->answer(true);
    ASSERT_TRUE(waitForChain({"HomeVC"})) << chain().back();
    ASSERT_TRUE(drained());
    settle();
    EXPECT_TRUE(RequestInstance::sharedInstance().isLoggedIn());
    EXPECT_EQ(FingerprintToken::stored(), token);
    EXPECT_FALSE(QXKeychainUtils::getDataForUsername(names::keychain::kTouchIdAccount,
                                                     names::keychain::kTouchIdService)
                     .value);
    auto* toggle = qobject_cast<ui::Switch*>(harness->find("switchTouchId"));
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->isOn());
}

// The login's fingerprint sheet is up when the service pushes an assignment: the login goes
// for the approval and withdraws its sheet, so the fingerprint the person gives next is the
// approval's own and approves it, rather than going to a login that is no more.
TEST_F(EverydayUse, AnAssignmentPushedWhileTheLoginAsksForTheFingerprintIsApprovedByIt) {
    const auto token = env->service().issueFingerprintToken(kIdNumber);
    ASSERT_TRUE(token);
    ASSERT_TRUE(QXKeychainUtils::storeData(ByteView(*token), names::keychain::kTouchIdAccount,
                                           names::keychain::kTouchIdService, true)
                    .success);
    SettingsManager::setFirstTimeRun("NO");
    SettingsManager::setTouchIdEnabled(true);
    launch(std::nullopt);
    ASSERT_TRUE(waitForChain({"StartupVC", "QXLoginActivationVC"}));
    ASSERT_TRUE(waitFor([&] { return biometrics->hasPendingEvaluation(); }))
        << "the login did not ask for the fingerprint";
    const std::string loginReason = biometrics->pendingReasons().front();

    const auto issued = env->service().createAssignment(kIdNumber, devserver::AssignmentOrder{});
    ASSERT_TRUE(issued);
    harness->application().handleRemoteNotification({{"cc2request", issued->payload}});
    ASSERT_TRUE(waitForChain({"StartupVC", "IdentificationVC"}));
    const std::string approvalReason = IdentificationBaseVC::kTouchIdReason;
    ASSERT_TRUE(waitFor([&] {
        const auto waiting = biometrics->pendingReasons();
        return std::find(waiting.begin(), waiting.end(), approvalReason) != waiting.end();
    })) << "the approval did not ask for the fingerprint";
    EXPECT_EQ(biometrics->pendingReasons(), std::vector<std::string>{approvalReason})
        << "the login's ask (" << loginReason << ") outlived its screen";

    biometrics->answer(true);
    ASSERT_TRUE(waitFor([&] { return top() == "IdSuccessVC"; })) << top();
    const auto answered = env->service().assignment(issued->requestId);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->state, devserver::Assignment::State::Approved);
}

// --- The fingerprint switch on the home screen ---------------------------------------------

class FingerprintSwitch : public EverydayUse {
  protected:
    // Home with the payment menu, logged in with the PIN and Touch ID off.
    void launchHome() {
        SettingsManager::setFirstTimeRun("NO");
        SettingsManager::setTouchIdEnabled(false);
        ASSERT_TRUE(loginBeforeStart(kPin).empty());
        launch(std::nullopt);
        ASSERT_TRUE(waitForChain({"HomeVC"}));
        ASSERT_TRUE(drained());
        settle();
        ASSERT_EQ(menu(), MenuContainerVC::kPaymentMenu);
    }
    ui::Switch* touchIdSwitch() const {
        return qobject_cast<ui::Switch*>(harness->find("switchTouchId"));
    }
    // Turns the switch on and waits for the Touch ID offer it opens.
    void openTheOffer() {
        ui::Switch* toggle = touchIdSwitch();
        ASSERT_TRUE(toggle);
        ASSERT_FALSE(toggle->isOn());
        ASSERT_TRUE(harness->tap("switchTouchId"));
        ASSERT_TRUE(waitForTop("QXTouchIDActivationVC")) << top();
        EXPECT_EQ(FingerprintToken::choice(), true);
    }
    bool tokenStored() const { return FingerprintToken::stored().has_value(); }
};

TEST_F(FingerprintSwitch, PutOffFromTheOfferItComesBackHomeWithTheSwitchOff) {
    ASSERT_NO_FATAL_FAILURE(launchHome());
    LogCapture log;
    ASSERT_NO_FATAL_FAILURE(openTheOffer());
    ASSERT_TRUE(harness->tap("Senere"));
    ASSERT_TRUE(waitForTop("HomeVC")) << top();
    EXPECT_FALSE(log.contains("no screen handles")) << log.all();
    ASSERT_TRUE(touchIdSwitch());
    EXPECT_FALSE(touchIdSwitch()->isOn());
    EXPECT_EQ(FingerprintToken::choice(), false);
    EXPECT_FALSE(tokenStored());
    // The offer can be had again.
    ASSERT_NO_FATAL_FAILURE(openTheOffer());
}

// An offer left by closing the window turned nothing on, and the switch says so after the
// next start: the enrolment's offer (the device is left logged in, with Touch ID on as
// after the first run, no answer and no token) and the switch's own.
TEST_F(FingerprintSwitch, AnOfferLeftByClosingTheWindowLeavesTheSwitchOff) {
    SettingsManager::setFirstTimeRun("NO");
    SettingsManager::setTouchIdEnabled(true);
    ASSERT_TRUE(loginBeforeStart(kPin).empty());
    launch(std::nullopt);
    ASSERT_TRUE(waitForChain({"HomeVC"}));
    ASSERT_TRUE(drained());
    settle();
    ASSERT_TRUE(touchIdSwitch());
    EXPECT_FALSE(touchIdSwitch()->isOn());
    harness->snapshot("home-switch-after-unanswered-offer");

    ASSERT_NO_FATAL_FAILURE(openTheOffer());
    relaunch();
    ASSERT_TRUE(waitForChain({"HomeVC"})) << chain().back();
    ASSERT_TRUE(drained());
    settle();
    ASSERT_TRUE(touchIdSwitch());
    EXPECT_FALSE(touchIdSwitch()->isOn());
    EXPECT_FALSE(tokenStored());
}

// The offer fills the home's bar white for itself; a screen pushed from home afterwards
// still has the bar in the application's colour under its white title.
TEST_F(FingerprintSwitch, AfterTheOfferThePinChangeScreenStillHasItsBarColour) {
    ASSERT_NO_FATAL_FAILURE(launchHome());
    ASSERT_NO_FATAL_FAILURE(openTheOffer());
    ASSERT_TRUE(harness->tap("Senere"));
    ASSERT_TRUE(waitForTop("HomeVC")) << top();
    ASSERT_TRUE(harness->tap("Endre PIN-kode"));
    ASSERT_TRUE(waitForTop("QXSetPinViewController")) << top();
    auto navigation = harness->visibleNavigationController();
    ASSERT_TRUE(navigation);
    ui::NavigationBar* bar = navigation->navigationBarView();
    ASSERT_TRUE(bar);
    const QImage shot = harness->screenshot();
    const double scale = shot.width() / static_cast<double>(delegate->window().width());
    const QPoint beside = bar->mapTo(&delegate->window(), QPoint(bar->width() - 60, 30));
    const QColor colour =
        shot.pixelColor(static_cast<int>(beside.x() * scale), static_cast<int>(beside.y() * scale));
    const QColor tint = QXUIUtil::profileColorMain();
    EXPECT_LE(std::abs(colour.red() - tint.red()) + std::abs(colour.green() - tint.green()) +
                  std::abs(colour.blue() - tint.blue()),
              6)
        << colour.name().toStdString();
}

TEST_F(FingerprintSwitch, TurnedOnFromHomeItStaysOnAfterARestartAndTheNextLoginUsesIt) {
    ASSERT_NO_FATAL_FAILURE(launchHome());
    LogCapture log;
    ASSERT_NO_FATAL_FAILURE(openTheOffer());
    ASSERT_TRUE(harness->tap("Aktiver fingeravtrykk"));
    ASSERT_TRUE(biometrics->hasPendingEvaluation());
    biometrics->answer(true);
    ASSERT_TRUE(waitForTop("QXLoginActivationVC")) << top();
    ASSERT_TRUE(harness->find("Bekreft PIN-koden"));
    ASSERT_TRUE(harness->type(kPin));
    settle();
    harness->pressKey(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return top() == "HomeVC"; })) << top();
    ASSERT_TRUE(drained());
    settle();
    EXPECT_FALSE(log.contains("no screen handles")) << log.all();
    ASSERT_TRUE(touchIdSwitch());
    EXPECT_TRUE(touchIdSwitch()->isOn());
    EXPECT_EQ(FingerprintToken::choice(), true);
    EXPECT_TRUE(tokenStored());
    const auto held = env->service().enrolledUser(kIdNumber);
    ASSERT_TRUE(held);
    EXPECT_FALSE(held->fingerprintToken.empty());

    relaunch();
    ASSERT_TRUE(waitForChain({"HomeVC"})) << chain().back();
    ASSERT_TRUE(drained());
    settle();
    ASSERT_TRUE(touchIdSwitch());
    EXPECT_TRUE(touchIdSwitch()->isOn());

    // The next login is by fingerprint.
    ASSERT_TRUE(harness->tap("Mer"));
    settle();
    ASSERT_TRUE(harness->pressPopupButton("Logg ut"));
    ASSERT_TRUE(waitForChain({"HomeVC", "QXLoginActivationVC"})) << chain().back();
    ASSERT_TRUE(waitFor([&] { return biometrics->hasPendingEvaluation(); }))
        << "the login did not ask for the fingerprint";
    biometrics->answer(true);
    ASSERT_TRUE(waitForChain({"HomeVC"})) << chain().back();
    ASSERT_TRUE(drained());
    settle();
    EXPECT_TRUE(RequestInstance::sharedInstance().isLoggedIn());

    // Off again: the token goes with it.
    ASSERT_TRUE(harness->tap("switchTouchId"));
    EXPECT_EQ(FingerprintToken::choice(), false);
    EXPECT_FALSE(tokenStored());
    EXPECT_EQ(top(), "HomeVC");
}

// --- The home screen ------------------------------------------------------------------------

TEST_F(EverydayUse, TheHomeScreensMenusAndTheMoreSheet) {
    ASSERT_TRUE(env->service().setHolderFacts(kIdNumber, 3, false));
    ASSERT_TRUE(loginBeforeStart(kPin).empty());
    launch(std::nullopt);
    ASSERT_TRUE(waitForChain({"HomeVC"}));
    ASSERT_TRUE(harness->find("Logg inn med fingeravtrykk"));
    harness->snapshot("everyday-03-id-menu");

    // The switch changes the setting only.
    const bool before = FingerprintToken::isSwitchedOn();
    ASSERT_TRUE(harness->tap("switchTouchId"));
    EXPECT_EQ(FingerprintToken::choice(), !before);
    EXPECT_FALSE(QXSRequest::hasUnfinishedRequests());

    // Change of PIN: a stand-in for now; back home, the identity is checked again.
    ASSERT_TRUE(harness->tap("Endre PIN-kode"));
    ASSERT_TRUE(waitForTop("QXSetPinViewController"));
    const auto checks = env->service().verifiedOperations().size();
    harness->pressKey(Qt::Key_Escape);
    ASSERT_TRUE(waitForTop("HomeVC"));
    EXPECT_TRUE(drained());
    EXPECT_GT(env->service().verifiedOperations().size(), checks);

    // The holder now has the own account: the next check switches to the payment menu.
    ASSERT_TRUE(env->service().setHolderFacts(kIdNumber, std::nullopt, true));
    ASSERT_TRUE(harness->tap("Glemt PIN-kode"));
    ASSERT_TRUE(waitForTop("SelfServiceVC"));
    // Left by the bar's "Avbryt" before the pages ended: nothing changed, and it says so.
    harness->pressKey(Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }))
        << "the way home said nothing";
    EXPECT_EQ(harness->shownPopup()->title, "Kunne ikke endre PIN-kode");
    EXPECT_EQ(harness->shownPopup()->message, devserver::SelfServiceApi::kPinNotChangedText);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    ASSERT_TRUE(waitFor([&] { return menu() == MenuContainerVC::kPaymentMenu; }));
    EXPECT_EQ(SettingsManager::getLastUserType(), 2);
    // The level follows the check; the bar's buttons wait for it.
    EXPECT_TRUE(drained());
    settle();

    // "Mer": log out at once, then the login screen.
    ASSERT_TRUE(harness->tap("Mer"));
    settle();
    ASSERT_TRUE(harness->shownPopup());
    EXPECT_EQ(harness->shownPopup()->kind, "sheet");
    EXPECT_EQ(harness->shownPopup()->buttons,
              (std::vector<std::string>{"Logg ut", "Om Roduvov", "Avbryt"}));
    harness->snapshot("everyday-04-more-menu");
    ASSERT_TRUE(harness->pressPopupButton("Logg ut"));
    EXPECT_TRUE(waitForChain({"HomeVC", "QXLoginActivationVC"}));
    EXPECT_FALSE(RequestInstance::sharedInstance().isLoggedIn());
}

// On a full disk the logout's counters cannot be saved, so nothing reaches the service: the
// session still ends on the phone, and the person is told that the storage is full.
TEST_F(EverydayUse, LogoutOnAFullDiskStillEndsTheSessionAndSaysWhy) {
    ASSERT_TRUE(loginBeforeStart(kPin).empty());
    SettingsManager::setTouchIdEnabled(false);
    launch(std::nullopt);
    ASSERT_TRUE(waitForChain({"HomeVC"}));
    ASSERT_TRUE(drained());
    settle();
    const auto sent = env->service().verifiedOperations().size();
    const FullDisk full;
    ASSERT_TRUE(harness->tap("Mer"));
    settle();
    ASSERT_TRUE(harness->pressPopupButton("Logg ut"));
    EXPECT_TRUE(waitForChain({"HomeVC", "QXLoginActivationVC"})) << testing::PrintToString(chain());
    EXPECT_FALSE(RequestInstance::sharedInstance().isLoggedIn());
    ASSERT_TRUE(harness->shownPopup());
    EXPECT_EQ(harness->shownPopup()->message, QXSRequest::kStorageFullText);
    EXPECT_EQ(env->service().verifiedOperations().size(), sent);
    harness->snapshot("logout-full-disk");
}

// A "Logg ut" that the service was never told of (a full disk kept its counters from being
// saved, or the service was gone) leaves the session open there: the window closed and the
// application started again once room was made, or the service is back, the session the
// person ended stays ended, and only the PIN opens home again.
TEST_F(EverydayUse, ALogoutTheServiceWasNeverToldOfStaysEndedAfterTheWindowIsClosed) {
    ASSERT_TRUE(loginBeforeStart(kPin).empty());
    SettingsManager::setFirstTimeRun("NO");
    SettingsManager::setTouchIdEnabled(false);
    launch(std::nullopt);
    ASSERT_TRUE(waitForChain({"HomeVC"}));
    ASSERT_TRUE(drained());
    settle();
    const auto logOut = [&] {
        ASSERT_TRUE(harness->tap("Mer"));
        settle();
        ASSERT_TRUE(harness->pressPopupButton("Logg ut"));
        ASSERT_TRUE(waitForChain({"HomeVC", "QXLoginActivationVC"})) << chain().back();
    };
    const std::vector<std::pair<std::string, std::function<void()>>> untoldLogouts = {
        {"a full disk",
         [&] {
             const FullDisk full;
             logOut();
             ASSERT_TRUE(harness->pressPopupButton("OK"));
             settle();
         }},
        {"the service gone",
         [&] {
             HeldReplies replies(*env, "vaza.dazodoz.no");
             replies.kill();
             logOut();
             ASSERT_TRUE(drained());
             replies.restart();
         }},
    };
    for (const auto& [cause, untoldLogout] : untoldLogouts) {
        SCOPED_TRACE(cause);
        ASSERT_NO_FATAL_FAILURE(untoldLogout());
        ASSERT_TRUE(env->service().wallet(kIdNumber)->loggedIn);

        relaunch();
        ASSERT_TRUE(waitForChain({"StartupVC", "QXLoginActivationVC"})) << chain().back();
        ASSERT_TRUE(drained());
        EXPECT_FALSE(RequestInstance::sharedInstance().isLoggedIn());
        ASSERT_TRUE(harness->type(kPin));
        settle();
        harness->pressKey(Qt::Key_Return);
        ASSERT_TRUE(waitForChain({"HomeVC"})) << chain().back();
        ASSERT_TRUE(drained());
        EXPECT_TRUE(RequestInstance::sharedInstance().isLoggedIn());
        settle();
    }

    // Logged in with the PIN, the person finds home at the next start as before.
    relaunch();
    ASSERT_TRUE(waitForChain({"HomeVC"})) << chain().back();
}

// A "Logg ut" the service was never told of, on a disk where no new file can be made: its
// mark is refused. The session still ends here, and at the next start, with the disk
// refusing still, nothing can tell whether a logout went unmarked: the start asks for the
// PIN rather than open the home the service holds open, and the PIN then opens it.
TEST_F(EverydayUse, ALogoutWhoseMarkTheDiskRefusesStillAsksForThePinAtTheNextStart) {
    SettingsManager::setFirstTimeRun("NO");
    SettingsManager::setTouchIdEnabled(false);
    ASSERT_NO_FATAL_FAILURE(homeLoggedIn());
    const NewFilesRefused refused;
    {
        HeldReplies replies(*env, "vaza.dazodoz.no");
        replies.kill();
        ASSERT_TRUE(harness->tap("Mer"));
        settle();
        ASSERT_TRUE(harness->pressPopupButton("Logg ut"));
        ASSERT_TRUE(waitForChain({"HomeVC", "QXLoginActivationVC"})) << chain().back();
        ASSERT_TRUE(drained());
        closeWindow();
    }
    ASSERT_TRUE(env->service().wallet(kIdNumber)->loggedIn);

    openWindow(false);
    ASSERT_TRUE(waitFor([&] { return top() == "QXLoginActivationVC" || top() == "HomeVC"; }))
        << chain().back();
    ASSERT_TRUE(drained());
    settle();
    ASSERT_EQ(chain(), (std::vector<std::string>{"StartupVC", "QXLoginActivationVC"}));
    ASSERT_TRUE(harness->type(kPin));
    settle();
    harness->pressKey(Qt::Key_Return);
    ASSERT_TRUE(waitForChain({"HomeVC"})) << chain().back();
    ASSERT_TRUE(drained());
    settle();
    EXPECT_EQ(chain(), std::vector<std::string>{"HomeVC"});
    EXPECT_TRUE(RequestInstance::sharedInstance().isLoggedIn());
}

// A "Logg ut" the service was never told of, on a disk out of inodes: no file can be made,
// yet the logout is marked. The start with the disk still full asks for the PIN, and so does
// the start once room is made, with the service back and still holding the session open.
TEST_F(EverydayUse, ALogoutOnADiskOutOfInodesStillAsksForThePinOnceRoomIsMade) {
    SettingsManager::setFirstTimeRun("NO");
    SettingsManager::setTouchIdEnabled(false);
    ASSERT_NO_FATAL_FAILURE(homeLoggedIn());
    const auto startsAtTheLogin = [&] {
        openWindow(false);
        // The start's end: the login, or a home that should not have opened.
        EXPECT_TRUE(waitFor([&] { return top() == "QXLoginActivationVC" || top() == "HomeVC"; }))
            << chain().back();
        EXPECT_TRUE(drained());
        settle();
        EXPECT_EQ(chain(), (std::vector<std::string>{"StartupVC", "QXLoginActivationVC"}));
        EXPECT_FALSE(RequestInstance::sharedInstance().isLoggedIn());
    };
    {
        const OutOfInodes full;
        {
            HeldReplies replies(*env, "vaza.dazodoz.no");
            replies.kill();
            ASSERT_TRUE(harness->tap("Mer"));
            settle();
            ASSERT_TRUE(harness->pressPopupButton("Logg ut"));
            ASSERT_TRUE(waitForChain({"HomeVC", "QXLoginActivationVC"})) << chain().back();
            ASSERT_TRUE(drained());
            closeWindow();
        }
        startsAtTheLogin();
        closeWindow();
    }
    ASSERT_TRUE(env->service().wallet(kIdNumber)->loggedIn);
    startsAtTheLogin();
}

// The disk already out of inodes as the session opens with the PIN: no spare mark can be
// kept for its logout, and the logout, which the service is never told of, makes no mark
// either. Once room is made and the service is back, still holding the session open, the
// start asks for the PIN all the same: a session whose logout nothing could keep opens only
// with it.
TEST_F(EverydayUse, ASessionOpenedOnADiskOutOfInodesAsksForThePinOnceRoomIsMade) {
    SettingsManager::setFirstTimeRun("NO");
    SettingsManager::setTouchIdEnabled(false);
    ASSERT_NO_FATAL_FAILURE(homeLoggedIn());
    ASSERT_TRUE(harness->tap("Mer"));
    settle();
    ASSERT_TRUE(harness->pressPopupButton("Logg ut"));
    ASSERT_TRUE(waitForChain({"HomeVC", "QXLoginActivationVC"})) << chain().back();
    ASSERT_TRUE(drained());
    settle();
    ASSERT_FALSE(env->service().wallet(kIdNumber)->loggedIn);
    {
        const OutOfInodes full;
        ASSERT_TRUE(harness->type(kPin));
        settle();
        harness->pressKey(Qt::Key_Return);
        ASSERT_TRUE(waitForChain({"HomeVC"})) << chain().back();
        ASSERT_TRUE(drained());
        settle();
        ASSERT_TRUE(env->service().wallet(kIdNumber)->loggedIn);
        HeldReplies replies(*env, "vaza.dazodoz.no");
        replies.kill();
        ASSERT_TRUE(harness->tap("Mer"));
        settle();
        ASSERT_TRUE(harness->pressPopupButton("Logg ut"));
        ASSERT_TRUE(waitForChain({"HomeVC", "QXLoginActivationVC"})) << chain().back();
        ASSERT_TRUE(drained());
        closeWindow();
    }
    ASSERT_TRUE(env->service().wallet(kIdNumber)->loggedIn);

    openWindow(false);
    // The start's end: the login, or a home that should not have opened.
    ASSERT_TRUE(waitFor([&] { return top() == "QXLoginActivationVC" || top() == "HomeVC"; }))
        << chain().back();
    ASSERT_TRUE(drained());
    settle();
    EXPECT_EQ(chain(), (std::vector<std::string>{"StartupVC", "QXLoginActivationVC"}));
    EXPECT_FALSE(RequestInstance::sharedInstance().isLoggedIn());
    // The PIN opens it, and keeps the spare its next logout needs: the start after opens home.
    ASSERT_TRUE(harness->type(kPin));
    settle();
    harness->pressKey(Qt::Key_Return);
    ASSERT_TRUE(waitForChain({"HomeVC"})) << chain().back();
    ASSERT_TRUE(drained());
    closeWindow();
    openWindow(false);
    ASSERT_TRUE(waitFor([&] { return top() == "QXLoginActivationVC" || top() == "HomeVC"; }))
        << chain().back();
    ASSERT_TRUE(drained());
    settle();
    EXPECT_EQ(chain(), std::vector<std::string>{"HomeVC"});
}

// "Logg ut", and the window closed at once, as people close an app, while the service was
// paused: the logout never reached it, the service was then killed, and it still holds the
// session open. The next start asks for the PIN, wherever the logout stood when the window
// closed.
TEST_F(EverydayUse, ALogoutCutShortByClosingTheWindowStillAsksForThePinAtTheNextStart) {
    SettingsManager::setFirstTimeRun("NO");
    SettingsManager::setTouchIdEnabled(false);
    ASSERT_NO_FATAL_FAILURE(homeLoggedIn());
    // How many of the logout's two exchanges (the session's opening, the logout) reached the
    // service before the window closed.
    const std::vector<std::pair<std::string, std::size_t>> closedWhile = {
        {"the session's opening is held", 0},
        {"the logout itself is held", 1},
    };
    for (const auto& [where, passed] : closedWhile) {
        SCOPED_TRACE(where);
        {
            HeldReplies replies(*env, "vaza.dazodoz.no");
            ASSERT_TRUE(harness->tap("Mer"));
            settle();
            ASSERT_TRUE(harness->pressPopupButton("Logg ut"));
            for (std::size_t step = 0; step <= passed; ++step) {
                ASSERT_TRUE(waitFor([&] { return replies.held() == 1; }))
                    << "waited for exchange " << step << " of the logout to leave";
                if (step < passed) {
                    ASSERT_TRUE(replies.releaseOne(0));
                }
            }
            closeWindow();
            replies.kill();
        }
        ASSERT_TRUE(env->service().wallet(kIdNumber)->loggedIn);

        openWindow(false);
        // The start's end: the login, or a home that should not have opened.
        ASSERT_TRUE(waitFor([&] { return top() == "QXLoginActivationVC" || top() == "HomeVC"; }))
            << chain().back();
        ASSERT_TRUE(drained());
        settle();
        ASSERT_EQ(chain(), (std::vector<std::string>{"StartupVC", "QXLoginActivationVC"}));
        EXPECT_FALSE(RequestInstance::sharedInstance().isLoggedIn());
        // The PIN opens home again, for the next round.
        ASSERT_TRUE(harness->type(kPin));
        settle();
        harness->pressKey(Qt::Key_Return);
        ASSERT_TRUE(waitForChain({"HomeVC"})) << chain().back();
        ASSERT_TRUE(drained());
        settle();
    }
}

// Opened from home, whose bar is clear over its picture, the PIN change screen has an
// opaque bar in the application's bar colour with no black strip, and its button lines
// up with the fields' box.
TEST_F(EverydayUse, ThePinChangeScreenFromHomeHasAnOpaqueBarAndAButtonAsWideAsItsBox) {
    ASSERT_TRUE(env->service().setHolderFacts(kIdNumber, 3, false));
    ASSERT_NO_FATAL_FAILURE(homeLoggedIn());
    ASSERT_TRUE(harness->tap("Endre PIN-kode"));
    ASSERT_TRUE(waitForTop("QXSetPinViewController"));
    harness->snapshot("everyday-05-change-pin");

    auto navigation = harness->visibleNavigationController();
    ASSERT_TRUE(navigation);
    ui::NavigationBar* bar = navigation->navigationBarView();
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->isTranslucent());
    const QImage shot = harness->screenshot();
    const double scale = shot.width() / static_cast<double>(delegate->window().width());
    const QRect barArea(bar->mapTo(&delegate->window(), QPoint()), bar->size());
    // Beside the back button and the title: the bar's own colour.
    for (const QPoint point : {QPoint(barArea.right() - 60, barArea.top() + 30),
                               QPoint(barArea.center().x() - 80, barArea.bottom() - 4)}) {
        const QColor colour = shot.pixelColor(static_cast<int>(point.x() * scale),
                                              static_cast<int>(point.y() * scale));
        const QColor tint = QXUIUtil::profileColorMain();
        EXPECT_LE(std::abs(colour.red() - tint.red()) + std::abs(colour.green() - tint.green()) +
                      std::abs(colour.blue() - tint.blue()),
                  6)
            << point.x() << "," << point.y() << " " << colour.name().toStdString();
    }
    // Nothing dark between the bar and the screen's content.
    QWidget* content = navigation->topViewController()->view();
    EXPECT_EQ(content->mapTo(&delegate->window(), QPoint()).y(), barArea.bottom() + 1);

    // "Lagre" lines up with the fields' box above it.
    QWidget* save = harness->find("saveButton");
    QWidget* row = harness->find("pinFieldNew");
    ASSERT_TRUE(save && row && row->parentWidget());
    QWidget* box = row->parentWidget();
    const QRect boxFrame(box->mapTo(&delegate->window(), QPoint()), box->size());
    const QRect saveFrame(save->mapTo(&delegate->window(), QPoint()), save->size());
    EXPECT_EQ(saveFrame.left(), boxFrame.left());
    EXPECT_EQ(saveFrame.right(), boxFrame.right());
}

// The computer's keyboard reaches every row of the home menu, and Enter opens the row's
// screen as a tap does.
TEST_F(EverydayUse, TabReachesEveryRowOfTheHomeMenuAndEnterOpensIt) {
    ASSERT_TRUE(env->service().setHolderFacts(kIdNumber, 3, false));
    ASSERT_NO_FATAL_FAILURE(homeLoggedIn());
    std::vector<std::string> rows;
    for (int i = 0; i < 12 && rows.size() < 3; ++i) {
        harness->pressKey(Qt::Key_Tab);
        if (auto* cell = qobject_cast<ui::TableViewCell*>(QApplication::focusWidget()))
            rows.push_back(cell->textLabel()->text().toStdString());
    }
    EXPECT_EQ(rows,
              (std::vector<std::string>{"Glemt PIN-kode", "Endre PIN-kode", "Endre mobilnummer"}));
    harness->snapshot("everyday-06-menu-row-focused");
    harness->pressKey(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return top() == "SelfServiceVC"; }));
    EXPECT_EQ(topAs<ui::ViewController>()->title(), "Endre mobilnummer");
}

TEST_F(EverydayUse, ASequenceErrorOnTheHomeScreensCheckStartsTheEnrolmentAgain) {
    ASSERT_TRUE(env->service().setHolderFacts(kIdNumber, 3, false));
    ASSERT_NO_FATAL_FAILURE(homeLoggedIn());
    env->service().failNext(VazaMid2VerifyMidReqMsg::kType, 8, "sequence", "Sekvensfeil");
    ASSERT_TRUE(harness->tap("Endre PIN-kode"));
    ASSERT_TRUE(waitForTop("QXSetPinViewController"));
    harness->pressKey(Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }));
    EXPECT_EQ(harness->shownPopup()->title, "Bekreft din identitet");
    EXPECT_EQ(harness->shownPopup()->tag, names::alertTag::kHomeConfirmIdentity);
    EXPECT_EQ(QxidUtils::getAndIncreaseWrongPinCounter(), 2);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    EXPECT_TRUE(waitForChain({"HomeVC", "QXFirstActivationVC"}));
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 0u);
}

TEST_F(EverydayUse, TheAboutPageShowsTheVersionAndNoAccountAsText) {
    ASSERT_TRUE(loginBeforeStart(kPin).empty());
    launch(std::nullopt);
    ASSERT_TRUE(waitForChain({"HomeVC"}));
    auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(
        delegate->window().rootViewController());
    auto home = std::dynamic_pointer_cast<HomeVC>(navigation->topViewController());
    ASSERT_TRUE(home);
    RequestInstance::sharedInstance().setQxAccount(std::nullopt);
    const std::string none = home->createHtmlInfoText();
    EXPECT_NE(none.find("(Fant ikke)"), std::string::npos);
    QXSAccount account;
    account.accountNumber = "<b>1234</b>";
    RequestInstance::sharedInstance().setQxAccount(account);
    const std::string escaped = home->createHtmlInfoText();
    EXPECT_NE(escaped.find("&lt;b&gt;1234&lt;/b&gt;"), std::string::npos);
    EXPECT_EQ(escaped.find("<b>1234"), std::string::npos);
}

TEST_F(EverydayUse, ReadMoreOpensTheMobileVersionPageWithoutACheckOnTheWayBack) {
    RecordingWebBackend::install();
    ASSERT_NO_FATAL_FAILURE(homeLoggedIn());
    const auto checks = env->service().verifiedOperations().size();
    ASSERT_TRUE(harness->tap("Les mer om Dazodoz ID"));
    ASSERT_TRUE(waitForTop("QXURLOpenerVC"));
    auto opener = topAs<QXURLOpenerVC>();
    ASSERT_TRUE(opener);
    EXPECT_EQ(opener->urlToOpen(), std::string(HomeVC::kReadMoreUrl));
    ASSERT_FALSE(RecordingWebBackend::created().empty());
    EXPECT_EQ(RecordingWebBackend::created().back()->loads().front().url, HomeVC::kReadMoreUrl);
    harness->pressKey(Qt::Key_Escape);
    ASSERT_TRUE(waitForTop("HomeVC"));
    EXPECT_TRUE(drained());
    EXPECT_EQ(env->service().verifiedOperations().size(), checks);
}

TEST_F(EverydayUse, ThePhotoSheetFollowsCameraAndPhoto) {
    ASSERT_TRUE(loginBeforeStart(kPin).empty());
    photos->cameraAvailable = false;
    launch(std::nullopt);
    ASSERT_TRUE(waitForChain({"HomeVC"}));
    ASSERT_TRUE(harness->tap("userImageButton"));
    settle();
    ASSERT_TRUE(harness->shownPopup());
    EXPECT_EQ(harness->shownPopup()->buttons, (std::vector<std::string>{"Velg bilde", "Avbryt"}));
    photos->nextPick = ui::Image(QImage(40, 40, QImage::Format_ARGB32));
    ASSERT_TRUE(harness->pressPopupButton("Velg bilde"));
    settle();
    EXPECT_TRUE(SettingsManager::getUserImage());
    ASSERT_TRUE(harness->tap("userImageButton"));
    settle();
    EXPECT_EQ(harness->shownPopup()->buttons,
              (std::vector<std::string>{"Velg bilde", "Fjern eksisterende bilde", "Avbryt"}));
    ASSERT_TRUE(harness->pressPopupButton("Fjern eksisterende bilde"));
    settle();
    EXPECT_FALSE(SettingsManager::getUserImage());
}

TEST_F(EverydayUse, ASystemMessageSlidesInAndItsButtonTakesItAway) {
    ASSERT_TRUE(loginBeforeStart(kPin).empty());
    HomeVC::setSystemMessage(SystemMessage("Vedlikehold i kveld", 1, 3, 1));
    launch(std::nullopt);
    ASSERT_TRUE(waitForChain({"HomeVC"}));
    ASSERT_TRUE(harness->find("Vedlikehold i kveld"));
    EXPECT_FALSE(HomeVC::pendingSystemMessage());
    ASSERT_TRUE(harness->tap("Lukk"));
    settle();
    EXPECT_FALSE(harness->find("Vedlikehold i kveld"));
}

}  // namespace
