#include <gtest/gtest.h>

#include <filesystem>

#include "ActivationStoryboard.h"
#include "BiometricPrompt.h"
#include "EnrolledDeviceTest.h"
#include "EventWait.h"
#include "FakePlatformServices.h"
#include "FingerprintToken.h"
#include "HeldReplies.h"
#include "LoginVC.h"
#include "NavigationController.h"
#include "QXKeychainUtils.h"
#include "QXSRequest.h"
#include "QXUnblockViewController.h"
#include "RequestInstance.h"
#include "ResourceNames.h"
#include "SelfServiceVC.h"
#include "SettingsManager.h"
#include "ShellTestSupport.h"
#include "Storyboard.h"
#include "TemporarySandbox.h"
#include "TestServiceEnvironment.h"
#include "TextField.h"
#include "UiHarness.h"
#include "UnseenSessions.h"
#include "UserManager.h"
#include "View.h"
#include "catalogue/SessionMessages.h"

namespace {

constexpr const char* kLoginIdNumber = "15057010077";
constexpr const char* kLoginMobile = "91234567";
constexpr const char* kLoginPin = "2580";

class PlainRoot : public ui::ViewController {
  public:
    std::string className() const override { return "PlainRoot"; }
    void loadView() override {
        auto* view = ui::make<QWidget>(nullptr);
        view->resize(375, 667);
        ui::setBackgroundColor(view, QColor(0xf2, 0xf2, 0xf2));
        setView(view);
    }
};

class NoConnectionScreen : public PlainRoot {
  public:
    std::string className() const override { return "QXNoConnectionViewController"; }
};

class EnrolmentStates : public QXSActivationListener {
  public:
    void activationStateUpdated(std::int64_t state) override { last = state; }
    std::int64_t last = 0;
};

// The enrolled person's own token.
bool tokenStored() {
    return FingerprintToken::stored().has_value();
}

// The wallet road's login on a phone enrolled with the simulated service; Touch ID is a
// fake the test answers.
class LoginScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QXSRequest::resetQueueForTesting();
        RequestInstance::sharedInstance().resetForTesting();
        UnseenSessions::resetForTesting();
        UserManager::setupUsesCoreData(true);
        env = std::make_unique<TestServiceEnvironment>();
        std::filesystem::copy(VAZ_SOURCE_DIR "/resources/images", env->resourceFolder() / "images",
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::skip_existing);
        ui = std::make_unique<UiHarness>(UiHarness::phone());
        ui::BiometricPrompt::setShared(biometrics);
        manager = std::make_shared<QXSDazodozSecureManager>(
            Environment(TestServiceEnvironment::kEnvironment));
        SettingsManager::sharedSettings().setSecureManager(manager);
        SettingsManager::setTouchIdEnabled(true);
        defineActivationStoryboard();
        ui::Storyboard::define(names::storyboard::kServiceScreens)
            ->scene<NoConnectionScreen>(names::scene::kNoConnectionViewController);
        root = std::make_shared<PlainRoot>();
        ui->showRoot(root);

        auto states = std::make_shared<EnrolmentStates>();
        manager->activateWithPhoneNumber(kLoginMobile, kLoginIdNumber, 2, states);
        ASSERT_TRUE(waitFor([&] { return states->last == QXSActivationStateShortCodeReceived; }));
        manager->continueActivationWithShortcode(env->service().sentSms().back().shortCode,
                                                 kLoginPin, 2, states);
        ASSERT_TRUE(waitFor([&] { return states->last == QXSActivationStateActivated; }));
        ASSERT_TRUE(waitFor([] { return !QXSRequest::hasUnfinishedRequests(); }));
    }
    void TearDown() override {
        login.reset();
        root.reset();
        ui.reset();
        QXSRequest::resetQueueForTesting();
        SettingsManager::sharedSettings().setSecureManager(nullptr);
        manager.reset();
        ui::BiometricPrompt::setShared(nullptr);
        ui::Storyboard::resetForTesting();
        env.reset();
        RequestInstance::sharedInstance().resetForTesting();
        UnseenSessions::resetForTesting();
    }

    bool waitFor(const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + kEventBound;
        while (std::chrono::steady_clock::now() < end) {
            if (ui->waitUntil(condition, std::chrono::milliseconds(50))) return true;
            ui->advance(0.1);
            ui->settle();
            if (condition()) return true;
        }
        return condition();
    }
    void settle(double seconds = 1.0) {
        ui->settle();
        ui->advance(seconds);
        ui->settle();
    }
    // Shows the login as the application delegate does: the root of a presented
    // navigation controller.
    void showLogin() {
        login = std::make_shared<LoginVC>(manager);
        root->presentViewController(ui::NavigationController::withRoot(login), true);
        settle();
    }
    bool loginShown() { return ui->presentedChain().size() > 1; }
    std::string waitForAlert() {
        if (!waitFor([&] { return ui->shownPopup().has_value(); })) return "";
        settle(0.3);
        return ui->shownPopup()->message;
    }
    bool answer(const std::string& button) {
        const bool pressed = ui->pressPopupButton(button);
        settle();
        return pressed;
    }
    std::size_t logins() {
        std::size_t count = 0;
        for (const auto& operation : env->service().verifiedOperations())
            count += operation.type == VazaMid2AppLoginReqMsg::kType ? 1 : 0;
        return count;
    }
    bool typePin(const std::string& pin) {
        if (!ui->tap(login->pinCodeField()->textField())) return false;
        settle(0.1);
        return ui->type(pin);
    }

    TemporarySandbox sandbox;
    std::unique_ptr<TestServiceEnvironment> env;
    std::unique_ptr<UiHarness> ui;
    std::shared_ptr<FakeBiometricPrompt> biometrics = std::make_shared<FakeBiometricPrompt>();
    std::shared_ptr<QXSDazodozSecureManager> manager;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<LoginVC> login;
};

}  // namespace

// A PIN login on a device with Touch ID and no token: the offer, "Ja", the fingerprint,
// the activation with the PIN (which is then wiped), the token kept, a Touch ID login,
// and the screen closes. The next time the fingerprint alone logs in.
TEST_F(LoginScreenTest, APinLoginOffersTouchIdAndTheNextLoginUsesIt) {
    showLogin();
    EXPECT_TRUE(login->pinCodeField()->textField()->isFirstResponder());
    ASSERT_TRUE(ui->type(kLoginPin));
    ui->snapshot("login-code-built");
    // OK acts on the touch itself: the login is on its way, and OK disabled, before the
    // finger lifts. The replies wait, so that none enables OK again before the test looks.
    const std::size_t before = logins();
    HeldReplies replies(*env);
    ASSERT_TRUE(ui->touchDown("okButton"));
    ASSERT_TRUE(waitFor([&] { return replies.held() > 0; }))
        << "waited for the login to reach the service";
    EXPECT_FALSE(login->okButton()->isEnabled());
    ASSERT_TRUE(ui->touchUp("okButton"));
    replies.release();

    EXPECT_EQ(waitForAlert(), "Ønsker du å aktivere pålogging med fingeravtrykk?");
    EXPECT_EQ(ui->shownPopup()->tag, LoginVC::kOfferTouchIdTag);
    EXPECT_EQ(logins(), before + 1);
    ui->snapshot("login-touch-id-offer");
    ASSERT_TRUE(answer("Ja"));
    ASSERT_TRUE(biometrics->hasPendingEvaluation());
    EXPECT_EQ(biometrics->reasons.back(), "Logg inn med fingeravtrykk");
    biometrics->answer(true);
    ASSERT_TRUE(waitFor([&] { return !loginShown(); }));
    EXPECT_TRUE(tokenStored());
    EXPECT_FALSE(login->holdsPinCode());
    EXPECT_EQ(logins(), before + 2);

    // Next time: no PIN typed.
    showLogin();
    ASSERT_TRUE(biometrics->hasPendingEvaluation());
    biometrics->answer(true);
    ASSERT_TRUE(waitFor([&] { return !loginShown(); }));
    EXPECT_EQ(logins(), before + 3);
}

// "Nei" to the offer switches Touch ID off and the screen closes.
TEST_F(LoginScreenTest, DecliningTouchIdSwitchesItOff) {
    showLogin();
    ASSERT_TRUE(typePin(kLoginPin));
    ASSERT_TRUE(ui->tap("okButton"));
    EXPECT_EQ(waitForAlert(), "Ønsker du å aktivere pålogging med fingeravtrykk?");
    ASSERT_TRUE(answer("Nei"));
    EXPECT_EQ(FingerprintToken::choice(), false);
    EXPECT_FALSE(loginShown());
    EXPECT_FALSE(tokenStored());
}

// With a token but no usable Touch ID, answering the alert switches Touch ID off and the
// holder stays on the PIN field: nothing logged in, nothing closes.
TEST_F(LoginScreenTest, TouchIdThatCannotBeAskedLeavesThePinField) {
    const Bytes token(16, 0x5A);
    ASSERT_TRUE(QXKeychainUtils::storeData(ByteView(token), names::keychain::kTouchIdAccount,
                                           names::keychain::kTouchIdService, true));
    biometrics->availability = {false, ui::BiometricPrompt::NotEnrolled, "not enrolled"};
    showLogin();
    EXPECT_EQ(waitForAlert(), "TouchID is not enrolled");
    ASSERT_TRUE(answer("OK"));
    EXPECT_EQ(FingerprintToken::choice(), false);
    EXPECT_TRUE(loginShown());
    EXPECT_TRUE(login->pinCodeField()->textField()->isFirstResponder());
}

// What the PIN field takes and what a wrong or blocked PIN gives.
TEST_F(LoginScreenTest, AShortWrongOrBlockedPinIsTold) {
    SettingsManager::setTouchIdEnabled(false);
    showLogin();
    ASSERT_TRUE(ui->type("12a345"));
    EXPECT_EQ(login->pinCodeField()->textField()->textValue(), "1234");
    login->pinCodeField()->textField()->setTextValue("12");
    const std::size_t before = logins();
    ASSERT_TRUE(ui->tap("okButton"));
    EXPECT_EQ(waitForAlert(), "Tast inn din PIN-kode");
    ASSERT_TRUE(answer("OK"));
    EXPECT_EQ(logins(), before);

    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        login->pinCodeField()->textField()->setTextValue("");
        ASSERT_TRUE(typePin("0000"));
        ASSERT_TRUE(ui->tap("okButton"));
        const std::string message = waitForAlert();
        if (attempt < 3) {
            EXPECT_EQ(message, "Feil PIN-kode. Prøv igjen.");
            ASSERT_TRUE(answer("OK"));
            EXPECT_EQ(login->pinCodeField()->textField()->textValue(), "");
        } else {
            EXPECT_EQ(message, "Din PIN-kode er blokkert. Gå til selvbetjening for å opprette ny.");
            ASSERT_TRUE(answer("Fortsett"));
        }
    }
    ASSERT_EQ(ui->navigationStack().back(), "SelfServiceVC");
    auto selfService = std::dynamic_pointer_cast<SelfServiceVC>(
        ui->visibleNavigationController()->topViewController());
    ASSERT_TRUE(selfService);
    EXPECT_EQ(selfService->functionType(), SelfServiceVC::kForgottenPin);
}

// A Touch ID token the service refuses (137) is deleted without an alert; the next OK
// activates Touch ID anew with the typed PIN and ends in a Touch ID login.
TEST_F(LoginScreenTest, ARefusedTouchIdTokenIsReplacedWithTheNextPin) {
    const Bytes stale(16, 0x5A);
    ASSERT_TRUE(QXKeychainUtils::storeData(ByteView(stale), names::keychain::kTouchIdAccount,
                                           names::keychain::kTouchIdService, true));
    env->service().failNext(VazaMid2AppLoginReqMsg::kType, 137, "Token rejected",
                            "Fingeravtrykk må aktiveres på nytt.");
    showLogin();
    ASSERT_TRUE(biometrics->hasPendingEvaluation());
    biometrics->answer(true);
    ASSERT_TRUE(waitFor([&] { return login->isFingerPrintActivationNeeded(); }));
    settle();
    EXPECT_FALSE(ui->shownPopup());
    EXPECT_FALSE(tokenStored());

    ASSERT_TRUE(typePin(kLoginPin));
    ASSERT_TRUE(ui->tap("okButton"));
    ASSERT_TRUE(waitFor([&] { return !loginShown(); }));
    EXPECT_TRUE(tokenStored());
    EXPECT_FALSE(login->isFingerPrintActivationNeeded());
    EXPECT_FALSE(login->holdsPinCode());
}

// The phone's bar button asks the service for a pending assignment; without one the
// holder is told so and the screen stays usable.
TEST_F(LoginScreenTest, FetchingAnAssignmentWhenNoneWaits) {
    SettingsManager::setTouchIdEnabled(false);
    showLogin();
    ASSERT_TRUE(ui->tap("henteOppdrag"));
    EXPECT_EQ(waitForAlert(), "Du har ingen ventende oppdrag");
    ASSERT_TRUE(answer("OK"));
    EXPECT_TRUE(loginShown());
    EXPECT_TRUE(login->okButton()->isEnabled());
}

// On a pad with several users, cancelling the unblocking that a blocked PIN opened puts
// the user list in the window's root, through the application delegate.
TEST_F(ShellTest, CancellingAMultiUserUnblockingReturnsToTheUserList) {
    startOver(true);
    enrol(2);
    launch(std::nullopt);
    auto unblock = std::make_shared<QXUnblockViewController>(nullptr, false, true);
    unblock->setShownAsModal(true);
    unblock->setLoadedFromMultiUserPinBlocked(true);
    topScreen()->presentViewController(ui::NavigationController::withRoot(unblock), true);
    settle();
    ASSERT_EQ(chain().back(), "QXUnblockViewController");
    ASSERT_TRUE(harness->tap("Avbryt"));
    settle();
    EXPECT_EQ(chain(), (std::vector<std::string>{"UsersVC"}));
}
