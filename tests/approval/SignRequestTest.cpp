#include "SignRequestTest.h"

#include <filesystem>

#include "Application.h"
#include "BiometricPrompt.h"
#include "EventWait.h"
#include "HttpClient.h"
#include "InterruptedApproval.h"
#include "MainLoop.h"
#include "NavigationController.h"
#include "PushRegistration.h"
#include "QXMakePINActivationVC.h"
#include "QXRozodeVazSkin.h"
#include "QXSActivationListener.h"
#include "QXSRequest.h"
#include "QXSignRequestVC.h"
#include "RequestInstance.h"
#include "SettingsManager.h"
#include "ShellStoryboards.h"
#include "StartupVC.h"
#include "Storyboard.h"
#include "URLLauncher.h"
#include "UnseenSessions.h"
#include "UserManager.h"
#include "WebForms.h"
#include "Window.h"

namespace {

class EnrolmentStates : public QXSActivationListener {
  public:
    void activationStateUpdated(std::int64_t state) override { states.push_back(state); }
    // Only the newest state counts, so one enrolment can use the same listener for both its steps:
    // the earlier short code state can't pass for activation. A state overtaken between two polls
    // is missed, which is why failures print the whole history.
    bool reached(std::int64_t state) const { return !states.empty() && states.back() == state; }
    std::vector<std::int64_t> states;
};

// A navigation controller is reported as the screen on top of its stack; an empty one falls
// through to its own class name.
std::string screenName(const std::shared_ptr<ui::ViewController>& screen) {
    if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(screen)) {
        if (auto top = navigation->topViewController()) return top->className();
    }
    return screen ? screen->className() : "(none)";
}

}  // namespace

void SignRequestTest::SetUp() {
    QXSRequest::resetQueueForTesting();
    RequestInstance::sharedInstance().resetForTesting();
    UnseenSessions::resetForTesting();
    UserManager::setupUsesCoreData(true);
    env = std::make_unique<TestServiceEnvironment>("PROD");
    // The images go into this test's own resource folder, so the environment has to exist first.
    // Without skip_existing the copy would throw on a file already there.
    std::filesystem::copy(
        VAZ_IMAGES_DIR, env->resourceFolder() / "images",
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing);
    launcher->installedSchemes.insert("butikkapp");
    URLLauncher::setShared(launcher);
    ui::PushRegistration::setShared(push);
    ui::BiometricPrompt::setShared(biometrics);
    StartupVC::setIs2ccCancelled(false);
    newWindow(false);
}

void SignRequestTest::TearDown() {
    // A request whose reply is still on its way holds its transport and the transport it;
    // the reply ends that. On a loaded machine a test can end before it comes.
    if (harness) {
        // EXPECT, not ASSERT: a timeout here must still let the cleanup below run, or the next
        // test would inherit this one's shared state.
        EXPECT_TRUE(harness->waitUntil(
            [] { return HttpClient::shared().openExchangeCountForTesting() == 0; }, kEventBound))
            << "an exchange with the service was still open at the test's end";
    }
    root.reset();
    manager.reset();
    delegate.reset();
    harness.reset();
    QXSRequest::resetQueueForTesting();
    RequestInstance::sharedInstance().resetForTesting();
    UnseenSessions::resetForTesting();
    InterruptedApproval::resetForTesting();
    ui::Storyboard::resetForTesting();
    ui::BiometricPrompt::setShared(nullptr);
    ui::PushRegistration::setShared(nullptr);
    URLLauncher::setShared(nullptr);
    SettingsManager::sharedSettings().setSecureManager(nullptr);
    // The service goes last, after the objects that talk to it have been let go.
    env.reset();
}

namespace {

// The plain screen the enrolled phone shows under what its openers present.
class PlainRoot : public ui::ViewController {
  public:
    std::string className() const override { return "PlainRoot"; }
    void loadView() override {
        auto* view = ui::make<QWidget>(nullptr);
        view->resize(375, 667);
        setView(view);
    }
};

}  // namespace

void SignRequestTest::showEnrolledPhone() {
    manager = std::make_shared<QXSDazodozSecureManager>(Environment("PROD"));
    SettingsManager::sharedSettings().setSecureManager(manager);
    // A fatal assertion inside a helper only returns from that helper; the macro is what stops
    // this method from showing a root for a phone that failed to enrol.
    ASSERT_NO_FATAL_FAILURE(enrolWith(manager));
    root = std::make_shared<PlainRoot>();
    harness->showRoot(root);
    settle();
}

// Acts as a restart of the application within one test: the process-wide state is cleared and the
// harness rebuilt, while the service, the launcher and the manager stay. A request parked for SMS
// confirmation is therefore still found by the next launch. The delegate is dropped before the
// harness it was launched in.
void SignRequestTest::newWindow(bool canSendText) {
    delegate.reset();
    harness.reset();
    QXSRequest::resetQueueForTesting();
    RequestInstance::sharedInstance().resetForTesting();
    UnseenSessions::resetForTesting();
    InterruptedApproval::resetForTesting();
    ui::Storyboard::resetForTesting();
    DeviceProfile phone = UiHarness::phone();
    phone.canSendText = canSendText;
    harness = std::make_unique<UiHarness>(phone);
    defineShellStoryboards();
}

// With nullopt the application starts without launch options, as when opened by hand rather than
// by a link.
void SignRequestTest::launch(const std::optional<std::string>& url) {
    delegate = std::make_shared<DazodozRozodeVazAppDelegate>();
    std::optional<ui::LaunchOptions> options;
    if (url) options = ui::LaunchOptions{*url, {}, std::nullopt};
    harness->application().launch(delegate, std::move(options));
    settle();
}

// Enrols without any screen, in two steps: the first makes the service send the short code, the
// second hands it back with the PIN. The parameter hides the member of the same name.
void SignRequestTest::enrolWith(const std::shared_ptr<QXSDazodozSecureManager>& manager) {
    auto states = std::make_shared<EnrolmentStates>();
    manager->activateWithPhoneNumber(kMobile, kIdNumber, 2, states);
    ASSERT_TRUE(waitFor([&] { return states->reached(QXSActivationStateShortCodeReceived); }))
        << testing::PrintToString(states->states);
    const auto sms = env->service().sentSms();
    ASSERT_FALSE(sms.empty());
    manager->continueActivationWithShortcode(sms.back().shortCode, kPin, 2, states);
    ASSERT_TRUE(waitFor([&] { return states->reached(QXSActivationStateActivated); }))
        << testing::PrintToString(states->states) << " " << manager->lastErrorMessage();
    settle();
}

void SignRequestTest::walkEnrolment() {
    // Settles after the wait, so the tap or typing that follows meets a screen at rest.
    const auto onTop = [&](const std::string& name) {
        const bool reached = waitFor([&] {
            const auto names = chain();
            return !names.empty() && names.back() == name;
        });
        settle();
        return reached;
    };
    ASSERT_TRUE(onTop("QXFirstActivationVC")) << testing::PrintToString(chain());
    ASSERT_TRUE(harness->tap("Aktiver"));
    ASSERT_TRUE(onTop("QXPrivacyPolicyActivationVC"));
    ASSERT_TRUE(harness->tap("Godta"));
    ASSERT_TRUE(onTop("QXFNRActivationVC"));
    ASSERT_TRUE(harness->type(kIdNumber));
    settle(0.1);
    ASSERT_TRUE(harness->tap("Neste"));
    ASSERT_TRUE(onTop("QXPhoneActivationVC"));
    ASSERT_TRUE(harness->type(kMobile));
    settle(0.1);
    ASSERT_TRUE(harness->tap("Send kode"));
    ASSERT_TRUE(onTop("QXCodeSentActivationVC")) << testing::PrintToString(chain());
    const auto sms = env->service().sentSms();
    ASSERT_FALSE(sms.empty());
    ASSERT_TRUE(harness->type(sms.back().shortCode));
    settle(0.1);
    ASSERT_TRUE(harness->tap("Neste"));
    ASSERT_TRUE(onTop("QXMakePINActivationVC"));
    ASSERT_TRUE(harness->type(kPin));
    // The PIN is entered twice, and the second entry must wait until the screen's own delay has
    // passed, with 0.1 to spare.
    settle(QXMakePINActivationVC::kSecondEntryDelay + 0.1);
    ASSERT_TRUE(harness->type(kPin));
    settle(0.3);
    ASSERT_TRUE(harness->tap("Opprett PIN"));
    // Enrolled; Touch ID another time, and the enrolment screens close.
    ASSERT_TRUE(onTop("QXTouchIDActivationVC")) << testing::PrintToString(chain());
    ASSERT_TRUE(harness->tap("Senere"));
    settle(1.5);
}

// Each round gives the condition up to 50 ms of real time for replies from the service, then
// advances the application by 0.1 for its timers. The bound is checked between rounds, so a call
// can overrun it by about one round; with a zero bound the condition is still checked once. The
// condition runs many times and must not change anything.
bool SignRequestTest::waitFor(const std::function<bool()>& condition,
                              std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        if (harness->waitUntil(condition, std::chrono::milliseconds(50))) return true;
        harness->advance(0.1);
        harness->settle();
        if (condition()) return true;
    }
    return condition();
}

void SignRequestTest::settle(double seconds) {
    harness->settle();
    harness->advance(seconds);
    harness->settle();
}

// Names run from the root to the topmost screen, so back() is what the person sees. Without a
// window the list is empty, and back() must not be called on it.
std::vector<std::string> SignRequestTest::chain() const {
    std::vector<std::string> names;
    if (!ui::Application::shared().hasWindow()) return names;
    for (const auto& screen : ui::Application::shared().window().presentationChain())
        names.push_back(screenName(screen));
    return names;
}

// Searches whole navigation stacks, not just their tops, so the approval is found even while
// enrolment or another screen covers it.
std::shared_ptr<QXSignRequestVC> SignRequestTest::approval() const {
    if (!ui::Application::shared().hasWindow()) return nullptr;
    for (const auto& screen : ui::Application::shared().window().presentationChain()) {
        if (auto found = std::dynamic_pointer_cast<QXSignRequestVC>(screen)) return found;
        if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(screen)) {
            for (const auto& inside : navigation->viewControllers()) {
                if (auto found = std::dynamic_pointer_cast<QXSignRequestVC>(inside)) return found;
            }
        }
    }
    return nullptr;
}

// Ready means the request and skin are loaded, the view shows the same non-zero type as the
// screen, and neither a placeholder nor a presented screen is in the way. The null checks come
// first because the later terms dereference what they test.
bool SignRequestTest::waitForForm() {
    const bool shown = waitFor([&] {
        const auto screen = approval();
        return screen && screen->spView() && screen->signRequest() && screen->skin() &&
               screen->skin()->loaded() && screen->signRequestType() != 0 &&
               screen->spView()->signRequestType() == screen->signRequestType() &&
               !screen->placeholderView() && !screen->presentedViewController();
    });
    settle();
    return shown;
}

void SignRequestTest::typeInto(const std::string& field, const std::string& text) {
    ASSERT_TRUE(harness->tap(field));
    harness->settle();
    ASSERT_TRUE(harness->type(text));
    harness->settle();
}

void SignRequestTest::snapshot(const std::string& name) {
    harness->snapshot("approval-" + name);
}

std::string SignRequestTest::appToAppLink(const devserver::AppToAppValues& values,
                                          const std::string& respurl,
                                          const std::string& cancelurl) {
    // Percent escapes are resolved once before the values are read: each value is escaped
    // once, so that its own escapes and "+" survive.
    const auto escaped = [](const std::string& text) { return devserver::percentEncoded(text); };
    // For example, a value holding "%2F" travels as "%252F", and the single decoding gives "%2F"
    // back.
    return "ridizavodurirav://sign/?pse=" + escaped(values.pse) + "&e=" + escaped(values.e) +
           "&m=" + escaped(values.m) + "&op=" + escaped(values.op) +
           "&respurl=" + escaped(respurl) + "&cancelurl=" + escaped(cancelurl);
}
