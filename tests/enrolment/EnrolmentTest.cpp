/*
 * Sets up an enrolment test from end to end and walks it through the screens by typing and tapping
 * as a person would. SetUp builds the simulated service, the UI harness and the manager, then
 * shows a plain root; the walking helpers present the enrolment over it and build on one another,
 * each starting on the screen where the one before stopped. Harness time is virtual while the
 * service answers in real time, so waitFor moves both, and settle only the virtual clock. A failed
 * ASSERT leaves only the helper it stands in, so a caller that must stop wraps the call in
 * ASSERT_NO_FATAL_FAILURE.
 */
#include "EnrolmentTest.h"

#include <QCoreApplication>
#include <filesystem>

#include "ActivationStoryboard.h"
#include "Application.h"
#include "BiometricPrompt.h"
#include "MainLoop.h"
#include "NavigationController.h"
#include "QXMakePINActivationVC.h"
#include "QXSRequest.h"
#include "RequestInstance.h"
#include "ResourceNames.h"
#include "SettingsManager.h"
#include "Storyboard.h"
#include "UnseenSessions.h"
#include "UserManager.h"
#include "View.h"
#include "Window.h"

namespace {

// The plain screen the enrolment is presented over.
class RootScreen : public ui::ViewController {
  public:
    std::string className() const override { return "RootScreen"; }
    void loadView() override {
        auto* view = ui::make<QWidget>(nullptr);
        view->resize(375, 667);
        ui::setBackgroundColor(view, QColor(0xf2, 0xf2, 0xf2));
        setView(view);
    }
};

// The no-connection service screen as the shell defines it.
class QXNoConnectionViewController : public RootScreen {
  public:
    // Tests compare this string with the last entry of presentedChain(), so it must differ from
    // the name inherited from RootScreen.
    std::string className() const override { return "QXNoConnectionViewController"; }
};

}  // namespace

// SetUp calls this through virtual dispatch, so a derived fixture can take this profile and change
// one value, as the fixture for system 9.0 does.
DeviceProfile EnrolmentTest::profile() const {
    DeviceProfile phone = UiHarness::phone();
    phone.canSendText = false;
    return phone;
}

// State shared by the whole process is cleared first, so nothing queued or remembered by an
// earlier test reaches this one. The storyboards are defined and the desktop area is set before
// the root is shown.
void EnrolmentTest::SetUp() {
    QXSRequest::resetQueueForTesting();
    RequestInstance::sharedInstance().resetForTesting();
    UnseenSessions::resetForTesting();
    UserManager::setupUsesCoreData(true);
    env = std::make_unique<TestServiceEnvironment>();
    // The environment's resource folder holds its deployment; the images join it.
    std::filesystem::copy(
        VAZ_IMAGES_DIR, env->resourceFolder() / "images",
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing);
    ui = std::make_unique<UiHarness>(profile());
    ui::BiometricPrompt::setShared(biometrics);
    manager = std::make_shared<QXSDazodozSecureManager>(
        Environment(TestServiceEnvironment::kEnvironment));
    SettingsManager::sharedSettings().setSecureManager(manager);
    // As the first start leaves it.
    SettingsManager::setTouchIdEnabled(true);
    defineActivationStoryboard();
    ui::Storyboard::define(names::storyboard::kServiceScreens)
        ->scene<QXNoConnectionViewController>(names::scene::kNoConnectionViewController);
    root = std::make_shared<RootScreen>();
    if (const auto area = desktopArea())
        ui::Application::shared().window().setAvailableDesktopArea(*area);
    ui->showRoot(root);
}

// The screens and the harness go first, while the manager and the service they may use still
// exist. The shared settings and the biometric prompt outlive the test, so they are given null in
// place of this test's objects.
void EnrolmentTest::TearDown() {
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

void EnrolmentTest::presentEnrolment() {
    auto storyboard = ui::Storyboard::storyboardWithName(names::storyboard::kActivation);
    ASSERT_TRUE(storyboard);
    auto enrolment = storyboard->instantiateInitialViewController();
    ASSERT_TRUE(enrolment);
    root->presentViewController(enrolment, true);
    settle();
}

std::shared_ptr<ui::ViewController> EnrolmentTest::top() const {
    auto navigation = ui->visibleNavigationController();
    return navigation ? navigation->topViewController() : nullptr;
}

std::string EnrolmentTest::topName() const {
    auto screen = top();
    return screen ? screen->className() : "(none)";
}

// Each pass waits up to 50 ms of real time, then advances the virtual clock by 0.1 s. With a bound
// of 1000 ms and passes that use their full wait, that is about 20 passes, or 2 virtual seconds.
// The condition runs many times, so it must be harmless to repeat; the last check runs even with a
// bound of zero.
bool EnrolmentTest::waitFor(const std::function<bool()>& condition,
                            std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        if (ui->waitUntil(condition, std::chrono::milliseconds(50))) return true;
        ui->advance(0.1);
        ui->settle();
        if (condition()) return true;
    }
    return condition();
}

// The result is taken before settling, and the settling happens after a failed wait too, so each
// call moves the virtual clock at least one more second.
bool EnrolmentTest::waitForTop(const std::string& screen) {
    const bool reached = waitFor([&] { return topName() == screen; });
    settle();
    return reached;
}

void EnrolmentTest::settle(double seconds) {
    ui->settle();
    ui->advance(seconds);
    ui->settle();
}

void EnrolmentTest::snapshot(const std::string& name) {
    ui->snapshot("enrolment-" + name);
}

// Compares two pixels of one column near the right edge: one at the line's top, one 5 pixels lower
// as background. For a screen 375 wide starting at x 0, the column is 373.
void EnrolmentTest::expectLineUnderTheBarAcross() {
    QWidget* progress = ui->find("progressView");
    ASSERT_TRUE(progress) << "no line under the bar";
    const auto* screen = top() ? top()->view() : nullptr;
    ASSERT_TRUE(screen);
    QWidget& window = ui::Application::shared().window();
    const QPoint start = progress->mapTo(&window, QPoint(0, 0));
    const int right = screen->mapTo(&window, QPoint(screen->width() - 2, 0)).x();
    const QImage shot = ui->screenshot();
    const QColor background = shot.pixelColor(right, start.y() + 5);
    const QColor edge = shot.pixelColor(right, start.y());
    EXPECT_NE(edge, background) << "the line under the bar stops short of the screen's edge";
}

void EnrolmentTest::walkToTypedMobile(const std::string& mobile) {
    presentEnrolment();
    // Also stops the walk if presentEnrolment failed, since its own ASSERTs return only from
    // there.
    ASSERT_EQ(topName(), "QXFirstActivationVC");
    ASSERT_TRUE(ui->tap("Aktiver"));
    ASSERT_TRUE(waitForTop("QXPrivacyPolicyActivationVC"));
    ASSERT_TRUE(ui->tap("Godta"));
    ASSERT_TRUE(waitForTop("QXFNRActivationVC"));
    ASSERT_TRUE(ui->type(kIdNumber));
    settle(0.1);
    ASSERT_TRUE(ui->tap("Neste"));
    ASSERT_TRUE(waitForTop("QXPhoneActivationVC"));
    ASSERT_TRUE(ui->type(mobile));
    settle(0.1);
}

void EnrolmentTest::walkToCodeEntry(const std::string& mobile) {
    ASSERT_NO_FATAL_FAILURE(walkToTypedMobile(mobile));
    ASSERT_TRUE(ui->tap("Send kode"));
    ASSERT_TRUE(waitForTop("QXCodeSentActivationVC"));
}

void EnrolmentTest::chooseNewPin() {
    ASSERT_TRUE(ui->type(kPin));
    // Waiting 0.1 s beyond the delay makes sure the step has turned to the repeated entry before
    // the second PIN is typed.
    settle(QXMakePINActivationVC::kSecondEntryDelay + 0.1);
    ASSERT_TRUE(ui->type(kPin));
    settle(0.3);
    ASSERT_TRUE(ui->tap("Opprett PIN"));
}

// Returns right after the last tap without waiting for an outcome, so the caller can await either
// the alert or the Touch ID step.
void EnrolmentTest::enterCodeAndChoosePin(const std::string& code) {
    ASSERT_TRUE(ui->type(code));
    settle(0.1);
    ASSERT_TRUE(ui->tap("Neste"));
    ASSERT_TRUE(waitForTop("QXMakePINActivationVC"));
    ASSERT_NO_FATAL_FAILURE(chooseNewPin());
}

// Doesn't use chooseNewPin, which would press the button, and doesn't settle after the last digit.
void EnrolmentTest::walkToRepeatedPin() {
    ASSERT_NO_FATAL_FAILURE(walkToCodeEntry());
    ASSERT_TRUE(ui->type(lastShortCode()));
    settle(0.1);
    ASSERT_TRUE(ui->tap("Neste"));
    ASSERT_TRUE(waitForTop("QXMakePINActivationVC"));
    ASSERT_TRUE(ui->type(kPin));
    settle(QXMakePINActivationVC::kSecondEntryDelay + 0.1);
    ASSERT_TRUE(ui->type(kPin));
}

std::string EnrolmentTest::lastShortCode() const {
    const auto sms = env->service().sentSms();
    return sms.empty() ? std::string() : sms.back().shortCode;
}
