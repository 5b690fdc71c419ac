/*
 * Builds and takes down the fixture the approval tests share: an enrolled phone on whose home
 * screen identification screens open, either from a pushed payload or through the home screen's
 * own fetch. restartOn installs process-wide fakes and storyboards, which TearDown removes once
 * open exchanges have ended. Both openers leave the assignment's id in lastRequestId, from which
 * lastAssignment reads the service's state. The waiting helpers mix real time, which the service
 * needs, with steps of the harness's virtual clock.
 */
#include "ApprovalTest.h"

#include <filesystem>

#include "ActivationStoryboard.h"
#include "Application.h"
#include "Base64.h"
#include "BiometricPrompt.h"
#include "EventWait.h"
#include "FingerprintToken.h"
#include "Hexify.h"
#include "HttpClient.h"
#include "Keychain.h"
#include "NavigationController.h"
#include "QXAnotherDeviceActivatedVC.h"
#include "QXKeychainUtils.h"
#include "QXSRequest.h"
#include "QXUIUtil.h"
#include "RequestInstance.h"
#include "ResourceNames.h"
#include "SettingsManager.h"
#include "Storyboard.h"
#include "URLLauncher.h"
#include "UserManager.h"
#include "View.h"
#include "Window.h"

using namespace std::chrono_literals;

namespace {

// The no-connection service screen as the shell defines it.
class QXNoConnectionViewController : public ui::ViewController {
  public:
    // topName reports this string, so waitForTop has to be given exactly the same spelling.
    std::string className() const override { return "QXNoConnectionViewController"; }
    void loadView() override {
        auto* view = ui::make<QWidget>(nullptr);
        view->resize(375, 667);
        ui::setBackgroundColor(view, QColor(0xf2, 0xf2, 0xf2));
        setView(view);
    }
};

}  // namespace

void ApprovalHomeScreen::loadView() {
    auto* view = ui::make<QWidget>(nullptr);
    view->resize(375, 667);
    ui::setBackgroundColor(view, QColor(0xf2, 0xf2, 0xf2));
    setView(view);
}

void ApprovalTest::SetUp() {
    EnrolledDeviceTest::SetUp();
    // Copied before the first window is built; skip_existing keeps images already in the folder,
    // where a plain copy would throw.
    std::filesystem::copy(
        VAZ_IMAGES_DIR, env.resourceFolder() / "images",
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing);
    restartOn(UiHarness::phone());
}

void ApprovalTest::restartOn(const DeviceProfile& profile, std::optional<QRect> desktopArea) {
    // The old screens and harness go first: assigning the new harness directly would construct it
    // while the old one still lived.
    home.reset();
    homeNavigation.reset();
    ui.reset();
    ui = std::make_unique<UiHarness>(profile);
    // Set before showRoot, so the home screen is first shown within the limited area.
    if (desktopArea) ui::Application::shared().window().setAvailableDesktopArea(*desktopArea);
    ui::BiometricPrompt::setShared(biometrics);
    URLLauncher::setShared(launcher);
    SettingsManager::sharedSettings().setSecureManager(manager);
    SettingsManager::setTouchIdEnabled(true);
    defineActivationStoryboard();
    ui::Storyboard::define(QXUIUtil::kServiceScreensStoryboard)
        ->scene<QXNoConnectionViewController>(names::scene::kNoConnectionViewController)
        .scene<QXAnotherDeviceActivatedVC>(names::scene::kAnotherDeviceActivatedVC);
    // The listener captures the fixture, so TearDown must clear it before the fixture is
    // destroyed.
    IdentificationVC::setAssignmentCancelledListener(
        [this] { cancelledNotices.push_back("cancelled"); });
    home = std::make_shared<ApprovalHomeScreen>();
    home->setSecureManager(manager);
    homeNavigation = ui::NavigationController::withRoot(home);
    ui->showRoot(homeNavigation);
}

void ApprovalTest::TearDown() {
    // An exchange still on its way (an assignment cancelled after the screen went, on a
    // loaded machine) holds its request and the request it; its reply ends that.
    if (ui) {
        // EXPECT rather than ASSERT: a timeout fails the test, yet the cleanup below still runs.
        EXPECT_TRUE(ui->waitUntil(
            [] { return HttpClient::shared().openExchangeCountForTesting() == 0; }, kEventBound))
            << "every exchange of the test ended";
    }
    IdentificationVC::setAssignmentCancelledListener({});
    home.reset();
    homeNavigation.reset();
    ui.reset();
    QXSRequest::resetQueueForTesting();
    SettingsManager::sharedSettings().setSecureManager(nullptr);
    ui::BiometricPrompt::setShared(nullptr);
    URLLauncher::setShared(nullptr);
    ui::Storyboard::resetForTesting();
    EnrolledDeviceTest::TearDown();
}

void ApprovalTest::present(const std::shared_ptr<IdentificationBaseVC>& screen) {
    auto navigation = ui::NavigationController::withRoot(screen);
    screen->setSecureManager(manager);
    screen->setDismissWhenFinished(true);
    homeNavigation->presentViewController(navigation, true);
    settle(0.5);
}

std::shared_ptr<IdentificationVC> ApprovalTest::openPushed(
    const devserver::AssignmentOrder& order) {
    // A non-void function cannot use ASSERT, so a failed order is recorded and null returned;
    // callers must check for it.
    const auto issued = env.service().createAssignment(kIdNumber, order);
    EXPECT_TRUE(issued);
    if (!issued) return nullptr;
    lastRequestId = issued->requestId;
    // A push carries the payload in base64; the application hands it on as hexadecimal text.
    const auto bytes = dataFromBase64EncodedString(issued->payload);
    EXPECT_TRUE(bytes);
    auto screen = std::make_shared<IdentificationVC>();
    screen->setIdentificationType(IdentificationBaseVC::kType2ccPayload);
    screen->setCc2RequestString(stringByHexifyingData(bytes.value_or(Bytes())));
    present(screen);
    return screen;
}

std::shared_ptr<IdentificationVC> ApprovalTest::openPending(
    const devserver::AssignmentOrder& order) {
    const auto issued = env.service().createAssignment(kIdNumber, order);
    EXPECT_TRUE(issued);
    if (!issued) return nullptr;
    lastRequestId = issued->requestId;
    // The assignment must exist by now, since this fetch is what finds it.
    home->sendPassive2ccRequest();
    EXPECT_TRUE(waitForTop("IdentificationVC"));
    auto navigation = ui->visibleNavigationController();
    // Null when no navigation controller is visible or its top screen is of another class.
    return navigation ? std::dynamic_pointer_cast<IdentificationVC>(navigation->topViewController())
                      : nullptr;
}

// Gives a default Assignment when the service has none under the id.
devserver::Assignment ApprovalTest::lastAssignment() {
    return env.service().assignment(lastRequestId).value_or(devserver::Assignment{});
}

// A failed ASSERT leaves only this function; the caller needs ASSERT_NO_FATAL_FAILURE to stop as
// well.
void ApprovalTest::storeFingerprintToken() {
    const auto token = env.service().issueFingerprintToken(kIdNumber);
    ASSERT_TRUE(token);
    // As the holder's "Aktiver" stores it: their token, and fingerprint login turned on.
    ASSERT_TRUE(FingerprintToken::store(*token));
}

// Each turn waits up to 50 ms of real time, then moves the virtual clock 0.1 s. With a bound of 1
// s and full waits that is about 20 turns, or 2 virtual seconds. The condition runs many times, so
// it should have no side effects.
bool ApprovalTest::waitFor(const std::function<bool()>& condition,
                           std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        if (ui->waitUntil(condition, 50ms)) return true;
        ui->advance(0.1);
        ui->settle();
        if (condition()) return true;
    }
    // One last look, and the only one when the bound is zero.
    return condition();
}

bool ApprovalTest::waitForTop(const std::string& screen) {
    // The result is fixed before settling, which moves the clock another virtual second whether or
    // not the screen came.
    const bool reached = waitFor([&] { return topName() == screen; });
    settle();
    return reached;
}

void ApprovalTest::settle(double seconds) {
    // Settling first lets queued work start its timers before the clock moves; settling again
    // handles what those timers set off.
    ui->settle();
    ui->advance(seconds);
    ui->settle();
}

// Falls back to the last name in the presented chain when no navigation controller has a top
// screen, and to "(none)" when that chain is empty.
std::string ApprovalTest::topName() const {
    auto navigation = ui->visibleNavigationController();
    auto top = navigation ? navigation->topViewController() : nullptr;
    if (!top) {
        const auto chain = ui->presentedChain();
        return chain.empty() ? "(none)" : chain.back();
    }
    return top->className();
}

void ApprovalTest::snapshot(const std::string& name) {
    ui->snapshot("approval-" + name);
}

// Returns right after the tap without waiting for the outcome, which is left to the caller.
void ApprovalTest::approveWithPin(const std::string& pin) {
    ASSERT_TRUE(ui->type(pin));
    settle(0.3);
    ASSERT_TRUE(ui->tap("Bekreft"));
}
