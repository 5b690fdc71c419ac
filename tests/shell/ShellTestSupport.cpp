/*
 * Builds a simulated run of the application for a test and takes it down again. startOver() calls
 * finish(), then sets up a sandbox, a window harness, resources, a deployment and shared fakes;
 * launch() puts a delegate into that window. closeWindow() and openWindow() renew the window on
 * the same sandbox, so data on disk carries over. The waits combine real time, in which the
 * service answers, with the harness's virtual clock, on which transitions end. A failed ASSERT_ in
 * a helper returns from that helper alone, so callers must check for fatal failures themselves.
 */
#include "ShellTestSupport.h"

#include <sqlite3.h>

#include <algorithm>

#include "Application.h"
#include "CommonUtil.h"
#include "DataBaseManager.h"
#include "DeploymentSetup.h"
#include "EnrolledDeviceTest.h"
#include "EventWait.h"
#include "FMDatabase.h"
#include "FileIO.h"
#include "HeldReplies.h"
#include "HttpClient.h"
#include "InterruptedApproval.h"
#include "NavigationController.h"
#include "NotificationCenter.h"
#include "QXMakePINActivationVC.h"
#include "QXSDazodozSecureManager.h"
#include "QXSRequest.h"
#include "QxidUtils.h"
#include "RequestInstance.h"
#include "ResourceFolder.h"
#include "SettingsManager.h"
#include "ShellStoryboards.h"
#include "StartupVC.h"
#include "StorageSpace.h"
#include "Storyboard.h"
#include "TestServiceEnvironment.h"
#include "TransferWatch.h"
#include "URLLauncher.h"
#include "UnseenSessions.h"
#include "UserManager.h"
#include "Window.h"

namespace {

// Every production host goes to a port on which nothing listens: a load fails at once.
constexpr const char* kClosedDeployment = R"({
  "reachabilityHost": "localhost",
  "environments": {
    "PROD": { "connectTo": [
      { "host": "vaza.dazodoz.no", "port": 443, "address": "127.0.0.1", "addressPort": 1 },
      { "host": "id.dazodoz.no", "port": 443, "address": "127.0.0.1", "addressPort": 1 } ] }
  }
})";

// A navigation controller is named by its top screen; one with an empty stack falls through to its
// own class name.
std::string screenName(const std::shared_ptr<ui::ViewController>& screen) {
    if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(screen)) {
        if (auto top = navigation->topViewController()) return top->className();
    }
    return screen ? screen->className() : "(none)";
}

}  // namespace

void copyShippedPictures(const std::filesystem::path& folder) {
    // The recursive copy below creates "images" itself but not its parent, so the folder has to
    // exist first. Existing files are overwritten, so a second call on the same folder works.
    std::filesystem::create_directories(folder);
    std::filesystem::copy(VAZ_SOURCE_DIR "/resources/images", folder / "images",
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    for (const char* page : {"infopage-template.html", "infopage_main.html"}) {
        std::filesystem::copy_file(std::filesystem::path(VAZ_SOURCE_DIR "/resources") / page,
                                   folder / page,
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

void ShellTest::SetUp() {
    startOver(false);
}

void ShellTest::TearDown() {
    finish();
}

// The order matters: resources() lies under the sandbox's root, so the sandbox comes first, and
// the folder must exist before the threshold is written and the deployment is read. No delegate
// exists afterwards, so a test can still change files or fakes before launch().
void ShellTest::startOver(bool pad) {
    finish();
    sandbox = std::make_unique<TemporarySandbox>();
    harness = std::make_unique<UiHarness>(pad ? UiHarness::pad() : UiHarness::phone());
    defineShellStoryboards();
    std::filesystem::create_directories(resources());
    ResourceFolder::setPath(resources());
    setThreshold("1.0");
    const auto configuration = DeploymentConfiguration::fromJson(kClosedDeployment, resources());
    ASSERT_TRUE(configuration);
    DeploymentSetup::apply(*configuration, "PROD");
    ui::PushRegistration::setShared(push);
    ui::WindowAttention::setShared(attention);
    URLLauncher::setShared(launcher);
    // This flag is static and finish() does not touch it, so a value set by an earlier test would
    // otherwise reach this one.
    StartupVC::setIs2ccCancelled(false);
}

// Has to run before finish(), which drops the harness this waits on; without a harness it checks
// nothing. A failure is not fatal, so the teardown after it still runs.
void ShellTest::expectNoExchangeLeftOpen(const char* when) {
    if (!harness) return;
    EXPECT_TRUE(harness->waitUntil(
        [] { return HttpClient::shared().openExchangeCountForTesting() == 0; }, kEventBound))
        << "an exchange with the service was still open at " << when;
}

// May be called repeatedly, and before any start: each pointer may already be null. The delegate
// and the window go first, while the state they use still stands; the sandbox goes last, after the
// resource path that points into it is reset.
void ShellTest::finish() {
    delegate.reset();
    harness.reset();
    QXSRequest::resetQueueForTesting();
    RequestInstance::sharedInstance().resetForTesting();
    UnseenSessions::resetForTesting();
    InterruptedApproval::resetForTesting();
    ui::Storyboard::resetForTesting();
    ui::PushRegistration::setShared(nullptr);
    ui::WindowAttention::setShared(nullptr);
    URLLauncher::setShared(nullptr);
    DeploymentSetup::resetForTesting();
    ResourceFolder::resetPath();
    sandbox.reset();
}

void ShellTest::relaunch(bool pad, std::optional<ui::LaunchOptions> options) {
    closeWindow();
    openWindow(pad, std::move(options));
}

// Leaves the sandbox, the deployment, the resource path and the shared fakes in place for the next
// run. The harness is null until openWindow(), so settle() and the waits must not be called in
// between.
void ShellTest::closeWindow() {
    delegate.reset();
    harness.reset();
    QXSRequest::resetQueueForTesting();
    RequestInstance::sharedInstance().resetForTesting();
    UnseenSessions::resetForTesting();
    // What the run kept beside the disk goes with it.
    InterruptedApproval::resetForTesting();
    TransferWatch::resetForTesting();
}

void ShellTest::openWindow(bool pad, std::optional<ui::LaunchOptions> options) {
    // Drops the objects that live in memory before the new window is made, so the next run starts
    // from what was saved and not from the last run's state.
    sandbox->resetSingletons();
    harness = std::make_unique<UiHarness>(pad ? UiHarness::pad() : UiHarness::phone());
    defineShellStoryboards();
    launch(std::move(options));
}

// Writes users straight to the store without any service: enrol(2) gives "Bruker 1" and "Bruker
// 2". Only the name is set, so a test that needs a serial number adds it and saves again. A second
// call numbers from 1 again.
void ShellTest::enrol(int count) {
    UserManager::setupUsesCoreData(true);
    auto manager = UserManager::sharedManager();
    for (int i = 0; i < count; ++i) {
        auto user = manager->addUserInCoreData();
        user->commonName = "Bruker " + std::to_string(i + 1);
    }
    ASSERT_TRUE(manager->save());
    // A device with users has started before.
    markStartedBefore();
}

void ShellTest::markStartedBefore() {
    // The start compares this version with the threshold, "1.0" by default, and wipes the
    // documents when it is lower. A missing version would be written as an empty file, which
    // counts as 0.0.
    const std::string version = CommonUtil::getVersionInfoFromPlist().value_or("");
    ASSERT_TRUE(FileIO::writeFile(DazodozRozodeVazAppDelegate::documentsPath() /
                                      DazodozRozodeVazAppDelegate::kInstalledVersionFile,
                                  Bytes(version.begin(), version.end()),
                                  FileIO::WriteMode::InPlace));
}

void ShellTest::setThreshold(const std::optional<std::string>& text) {
    const auto file = resources() / "reactivationThreshold.txt";
    if (!text) {
        // Removing a file that is not there is no error, so this also works when no threshold was
        // written.
        std::filesystem::remove(file);
        return;
    }
    ASSERT_TRUE(
        FileIO::writeFile(file, Bytes(text->begin(), text->end()), FileIO::WriteMode::InPlace));
}

// The answer of the application's own launch is dropped and the transitions have already ended on
// return. A test that needs that answer, or the state in between, calls
// harness->application().launch() itself.
std::shared_ptr<DazodozRozodeVazAppDelegate> ShellTest::launch(
    std::optional<ui::LaunchOptions> options) {
    delegate = std::make_shared<DazodozRozodeVazAppDelegate>();
    harness->application().launch(delegate, std::move(options));
    settle();
    return delegate;
}

ui::LaunchOptions ShellTest::withUrl(const std::string& url) {
    return ui::LaunchOptions{url, {}, std::nullopt};
}

ui::LaunchOptions ShellTest::withPush(const std::string& base64) {
    return ui::LaunchOptions{std::nullopt, {}, ui::PushPayload{{"cc2request", base64}}};
}

std::vector<std::string> ShellTest::chain() const {
    std::vector<std::string> names;
    if (!ui::Application::shared().hasWindow()) return names;
    for (const auto& screen : ui::Application::shared().window().presentationChain())
        names.push_back(screenName(screen));
    return names;
}

// Returns the controller as presented: a navigation controller comes back itself, not its top
// screen as in chain(), so a caller after the inner screen has to unwrap it.
std::shared_ptr<ui::ViewController> ShellTest::topScreen() const {
    if (!ui::Application::shared().hasWindow()) return nullptr;
    const auto screens = ui::Application::shared().window().presentationChain();
    return screens.empty() ? nullptr : screens.back();
}

void ShellTest::settle() {
    // The first pass starts what is due, the clock then moves one virtual second, and the second
    // pass runs what the ended transitions queued. Timers due within that second fire too.
    harness->settle();
    // Transitions and presentations end on the virtual clock.
    harness->advance(1.0);
    harness->settle();
}

// The deadline is in real time. Each round waits up to 50 ms for the service and then moves the
// virtual clock by a second, so a 60-second timeout in the application can fire after about 3 real
// seconds. The condition is called many times and must have no side effects.
bool ShellTest::waitFor(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + kEventBound;
    while (std::chrono::steady_clock::now() < end) {
        if (harness->waitUntil(condition, std::chrono::milliseconds(50))) return true;
        settle();
        if (condition()) return true;
    }
    return condition();
}

std::string ShellTest::top() const {
    auto navigation = harness->visibleNavigationController();
    auto screen = navigation ? navigation->topViewController() : nullptr;
    return screen ? screen->className() : "(none)";
}

bool ShellTest::waitForTop(const std::string& screen) {
    // The result is taken before settling, so true means the screen was reached, even if settling
    // then moves past it.
    const bool reached = waitFor([&] { return top() == screen; });
    settle();
    return reached;
}

bool ShellTest::waitForChain(const std::vector<std::string>& expected) {
    const bool reached = waitFor([&] { return chain() == expected; });
    settle();
    return reached;
}

void ShellTest::releaseNewestFirst(HeldReplies& replies, const std::function<bool()>& done,
                                   const std::string& awaited, std::size_t& mostAtOnce) {
    const auto allCome = [&] {
        // Equal counts mean that no open exchange is still on its way to the holder: with 3 open
        // and 2 held, the wait goes on. The check for more than zero keeps 0 == 0 from passing and
        // held() - 1 from wrapping below.
        return done() || (replies.held() > 0 &&
                          replies.held() == HttpClient::shared().openExchangeCountForTesting());
    };
    mostAtOnce = 0;
    while (!done()) {
        ASSERT_TRUE(waitFor(allCome)) << "waited for " << awaited;
        // The wait also ends when `done` holds, possibly with nothing held to release.
        if (done()) break;
        mostAtOnce = std::max(mostAtOnce, replies.held());
        // The last index is the newest. With A, B and C held, C goes first; if its answer starts
        // D, D goes before B and A.
        ASSERT_TRUE(replies.releaseOne(replies.held() - 1));
    }
}

void ShellTest::enrolUpToTheCode(const std::string& id, const std::string& mobile) {
    ASSERT_TRUE(harness->tap("Aktiver"));
    ASSERT_TRUE(waitForTop("QXPrivacyPolicyActivationVC"));
    ASSERT_TRUE(harness->tap("Godta"));
    ASSERT_TRUE(waitForTop("QXFNRActivationVC"));
    // No field is tapped first, so the text goes to whatever has the focus when the step appears.
    ASSERT_TRUE(harness->type(id));
    settle();
    ASSERT_TRUE(harness->tap("Neste"));
    ASSERT_TRUE(waitForTop("QXPhoneActivationVC"));
    ASSERT_TRUE(harness->type(mobile));
    settle();
    ASSERT_TRUE(harness->tap("Send kode"));
}

void ShellTest::makePinAndSkipFingerprint(const std::string& pin) {
    ASSERT_TRUE(harness->type(pin));
    // The second entry opens after a delay on the virtual clock; the extra 0.1 puts the clock past
    // that moment, or the repeated PIN would come too early.
    harness->advance(QXMakePINActivationVC::kSecondEntryDelay + 0.1);
    settle();
    ASSERT_TRUE(harness->type(pin));
    settle();
    ASSERT_TRUE(harness->tap("Opprett PIN"));
    ASSERT_TRUE(waitForTop("QXTouchIDActivationVC"));
    ASSERT_TRUE(harness->tap("Senere"));
}

namespace {

// Keeps just the latest state, so a wait should name one at which the enrolment rests; a state
// replaced between two looks is missed. -1 stands until the first state arrives.
class EnrolmentStates : public QXSActivationListener {
  public:
    void activationStateUpdated(std::int64_t state) override { last = state; }
    std::int64_t last = -1;
};

}  // namespace

void ShellTest::enrolAndLogIn(TestServiceEnvironment& env, const std::string& id,
                              const std::string& mobile, const std::string& pin) {
    auto manager = std::make_shared<QXSDazodozSecureManager>(QxidUtils::createEnvironment());
    auto states = std::make_shared<EnrolmentStates>();
    manager->activateWithPhoneNumber(mobile, id, 0, states);
    ASSERT_TRUE(waitFor([&] { return states->last == QXSActivationStateShortCodeReceived; }))
        << states->last;
    // The newest SMS belongs to this enrolment, also when another person was enrolled before; the
    // wait above ensures that it has been sent.
    manager->continueActivationWithShortcode(env.service().sentSms().back().shortCode, pin, 0,
                                             states);
    ASSERT_TRUE(waitFor([&] { return states->last == QXSActivationStateActivated; }))
        << states->last;
    auto screen = std::make_shared<RecordingScreen>();
    manager->createLoginRequestWithDelegate(screen, pin);
    ASSERT_TRUE(waitFor([&] { return screen->finished > 0; })) << "waited for the login";
    // A finished request may still have failed, so the login counts only when no error code was
    // recorded.
    ASSERT_EQ(screen->codes.size(), 0u) << screen->firstError();
    markStartedBefore();
}

void ShellTest::enrolWith(QXSDazodozSecureManager& manager, TestServiceEnvironment& env,
                          const std::string& id, const std::string& mobile,
                          const std::string& pin) {
    auto states = std::make_shared<EnrolmentStates>();
    manager.activateWithPhoneNumber(mobile, id, 2, states);
    // Waits on the harness directly, because waitFor() would move the virtual clock and fire
    // timers of a window already running.
    ASSERT_TRUE(harness->waitUntil(
        [&] { return states->last == QXSActivationStateShortCodeReceived; }, kEventBound))
        << "waited for the enrolment's code";
    manager.continueActivationWithShortcode(env.service().sentSms().back().shortCode, pin, 2,
                                            states);
    ASSERT_TRUE(harness->waitUntil([&] { return states->last == QXSActivationStateActivated; },
                                   kEventBound))
        << "waited for the enrolment";
}

namespace {

sqlite3* userStoreHandle() {
    const auto store = DataBaseManager::sharedInstance()->persistentStoreCoordinator();
    return store ? store->sqliteHandle() : nullptr;
}

}  // namespace

FullDisk::FullDisk() {
    // A commit hook that returns non-zero makes SQLite turn the commit into a rollback, while
    // reads go on working. The hook belongs to one open connection: the store must be open here,
    // and a connection opened later in the scope does not have it.
    sqlite3_commit_hook(
        userStoreHandle(), [](void*) { return 1; }, nullptr);
    StorageSpace::setFullForTesting(true);
}

FullDisk::~FullDisk() {
    // The handle is looked up again, since the store may have been closed or reopened meanwhile. A
    // connection has one hook, so the end of a nested FullDisk also ends the outer one's effect.
    if (sqlite3* handle = userStoreHandle()) sqlite3_commit_hook(handle, nullptr, nullptr);
    StorageSpace::setFullForTesting(std::nullopt);
}
