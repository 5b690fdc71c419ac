/*
 * Carries the application from launch to its first screen and answers the lifecycle calls after
 * that. didFinishLaunching runs its steps in a fixed order: callbacks first, then the first-run
 * and reactivation checks, the import of the older store and the secure manager, and last the
 * launch URL or push, whose recorded launch type decides the routing. Push registration runs
 * beside this over several callbacks, and each way it can end goes through registrationEnded. The
 * reachability monitor made at launch runs only while the application is active.
 */
#include "DazodozRozodeVazAppDelegate.h"

#include <cstdlib>
#include <system_error>

#include "AppVersion.h"
#include "Application.h"
#include "ApprovalScreensInstall.h"
#include "CVC.h"
#include "CommonUtil.h"
#include "DataBaseManager.h"
#include "DeviceProfile.h"
#include "FileIO.h"
#include "FingerprintLogin.h"
#include "Font.h"
#include "Hexify.h"
#include "HomeVC.h"
#include "IDManager.h"
#include "IdentificationVC.h"
#include "MigrationAssistant.h"
#include "NavigationBar.h"
#include "NavigationController.h"
#include "NotificationCenter.h"
#include "PushRegistration.h"
#include "QXAnalytic.h"
#include "QXDeviceInfo.h"
#include "QXSDazodozSecureManager.h"
#include "QXSRequest.h"
#include "QXSignRequest.h"
#include "QXUIUtil.h"
#include "QXiPadRootViewController.h"
#include "QxidUtils.h"
#include "Reachability.h"
#include "RequestInstance.h"
#include "ResourceFolder.h"
#include "ResourceNames.h"
#include "SandboxFolders.h"
#include "SettingsManager.h"
#include "StartupVC.h"
#include "TextEncoding.h"
#include "TransferWatch.h"
#include "UserManager.h"
#include "VAZLogger.h"
#include "Window.h"

namespace {

constexpr const char* kThresholdFile = "reactivationThreshold.txt";

// Held weakly, so this static does not keep the delegate alive: shared() gives null before
// didFinishLaunching has run and again once the delegate is gone.
std::weak_ptr<DazodozRozodeVazAppDelegate>& sharedDelegate() {
    static std::weak_ptr<DazodozRozodeVazAppDelegate> delegate;
    return delegate;
}

// None when the file cannot be read. checkAndForceReactivation treats that differently for its two
// files: a missing threshold counts as an empty version, a missing installed version forces the
// reset.
std::optional<std::string> readLatin1File(const std::filesystem::path& path) {
    const auto bytes = FileIO::readFile(path);
    if (!bytes) return std::nullopt;
    return textFromLatin1(*bytes);
}

}  // namespace

// The screen libraries below the approval screens open them through what this installs.
DazodozRozodeVazAppDelegate::DazodozRozodeVazAppDelegate() {
    installApprovalScreens();
    // A transfer's outcome learnt after its screen went (a push took it away, say) is told
    // at the person's home, not over a request being answered or the login.
    TransferWatch::shared().setHomeInFront(&DazodozRozodeVazAppDelegate::homeInFront);
}

// The phone's home sits inside a navigation controller, so the top of that stack is what counts: a
// screen pushed over the home makes this false. The pad's root is matched directly.
bool DazodozRozodeVazAppDelegate::homeInFront() {
    if (!RequestInstance::sharedInstance().isLoggedIn()) return false;
    auto shown = QXUIUtil::visibleScreen();
    if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(shown))
        shown = navigation->topViewController();
    return std::dynamic_pointer_cast<HomeVC>(shown) != nullptr ||
           std::dynamic_pointer_cast<QXiPadRootViewController>(shown) != nullptr;
}
DazodozRozodeVazAppDelegate::~DazodozRozodeVazAppDelegate() = default;

std::shared_ptr<DazodozRozodeVazAppDelegate> DazodozRozodeVazAppDelegate::shared() {
    return sharedDelegate().lock();
}

ui::Window& DazodozRozodeVazAppDelegate::window() {
    return ui::Application::shared().window();
}

std::filesystem::path DazodozRozodeVazAppDelegate::documentsPath() {
    return SandboxFolders::documents();
}

bool DazodozRozodeVazAppDelegate::didFinishLaunching(
    ui::Application& application, const std::optional<ui::LaunchOptions>& options) {
    // Set before the other steps, so that code they call can already reach the delegate through
    // shared(). It needs the delegate to be owned by a shared_ptr; otherwise the weak pointer
    // stays empty.
    sharedDelegate() = weak_from_this();
    if (!options) QXAnalytic::logEvent("StartedFromDesktop");

    application.window().makeKeyAndVisible();
    // A push's notification a killed window left on the desktop leads to this one, which
    // checks what still waits, and goes once it has been seen.
    application.window().takeOverLeftOverAttention();
    configTopBar();
    // A 2cc assignment cancelled in its identification screen spares the router's next
    // home preparation the enrolment check.
    IdentificationVC::setAssignmentCancelledListener([] { StartupVC::setIs2ccCancelled(true); });
    // The stored callback holds the delegate weakly: it neither prolongs its life nor calls into
    // it after it has gone.
    std::weak_ptr<DazodozRozodeVazAppDelegate> weak = weak_from_this();
    InterruptedApproval::setOfferAgain([weak](const std::optional<std::string>& payload) {
        if (const auto self = weak.lock()) self->offerAgain(payload);
    });

    IDManager::setUseMD5(true);
    UserManager::setupUsesCoreData(true);

    if (QXDeviceInfo::shallHavePush()) {
        registerForPushNotification();
    } else {
        VAZLogger::info("Push message is not supported on this device type!");
    }

    doFirstTimeSetup();
    // Has to come before performDBMigrationIfNecessary(): a reset made after the import would drop
    // the store that had just been filled.
    checkAndForceReactivation();

    rootViewController_.reset();
    activationShortCode_.reset();
    // The launch state is cleared before the URL or push is read below, so a start with neither is
    // routed as Normal.
    startingURLType_ = LaunchType::Normal;
    doubleModal_ = false;

    // May be null, which is why the lifecycle methods test reach_ before they use it. Nothing is
    // monitored until didBecomeActive starts the notifier.
    reach_ = Reachability::reachabilityForConfiguredHost();
    if (reach_) {
        // The monitor reports on the main loop already.
        reach_->setUnreachableBlock([](Reachability&) {
            QXUIUtil::showServiceControllerWithIdentifier(
                names::scene::kNoConnectionViewController);
        });
        reach_->setReachableBlock([](Reachability&) {
            QXUIUtil::hideServiceControllerWithIdentifier(
                names::scene::kNoConnectionViewController);
        });
    }

    performDBMigrationIfNecessary();
    // A removal killed after its commit left the removed person's session marks.
    UserManager::sharedManager()->forgetSessionMarksOfPeopleGone();

    // Made before the launch data is handled and routed, and shared through the settings, so that
    // the first screen finds it there.
    secureManager_ = std::make_shared<QXSDazodozSecureManager>(QxidUtils::createEnvironment());
    SettingsManager::sharedSettings().setSecureManager(secureManager_);

    // Only a URL can turn the answer to false. A URL also goes before a push when both are given,
    // and the routing below runs whatever the answer is.
    bool answer = true;
    if (options && options->url) {
        answer = handleUrl(options->url);
    } else if (options && options->remoteNotification) {
        // A push without this entry is passed on as no payload, which records nothing, so the
        // start stays Normal.
        const auto found = options->remoteNotification->find("cc2request");
        handleRemoteNotificationWithPayload(found == options->remoteNotification->end()
                                                ? std::nullopt
                                                : std::optional<std::string>(found->second));
    }

    performLaunchWitURLType(startingURLType_);
    return answer;
}

void DazodozRozodeVazAppDelegate::configTopBar() {
    ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::LightContent);
    ui::NavigationBar::Appearance& look = ui::NavigationBar::appearance();
    look.tintColor = Qt::white;
    look.barTintColor = QXUIUtil::profileColorMain();
    look.titleColor = QColor::fromRgbF(1.0, 1.0, 1.0, 1.0);
    look.titleShadowColor = QColor::fromRgbF(0.0, 0.0, 0.0, 0.8);
    look.titleShadowOffset = QPointF(0, -1);
    look.titleFont = ui::Font::withName("HelveticaNeue-Bold", 17);
}

void DazodozRozodeVazAppDelegate::registerForPushNotification() {
    // Raised before the request goes out: a reply that came at once would clear it, and raising it
    // afterwards would leave it set.
    SettingsManager::sharedSettings().setWaitingForRemoteNotificationsRegistration(true);
    // Parsing stops at a second dot, so "8.4.1" becomes 8.4. Compared as a number, 10.2 is above
    // 8.0, where a comparison of text would put it below. Text with no leading number gives 0 and
    // takes the older road.
    const double systemVersion =
        std::strtod(DeviceProfile::current().systemVersion.c_str(), nullptr);
    constexpr unsigned kAllTypes =
        ui::PushRegistration::Badge | ui::PushRegistration::Sound | ui::PushRegistration::Alert;
    // From 8.0 the person's permission is asked first, and didRegisterUserNotificationSettings
    // goes on to fetch the token; before that, one call covers both.
    if (systemVersion >= 8.0) {
        ui::Application::shared().registerUserNotificationSettings(kAllTypes);
    } else {
        ui::Application::shared().registerForRemoteNotifications();
    }
}

void DazodozRozodeVazAppDelegate::registrationEnded() {
    // Lowered before the notification is posted, so that an observer reading the setting no longer
    // finds a registration pending.
    SettingsManager::sharedSettings().setWaitingForRemoteNotificationsRegistration(false);
    NotificationCenter::defaultCenter().post(kRegistrationCompletedNotification);
}

void DazodozRozodeVazAppDelegate::didRegisterUserNotificationSettings(ui::Application& application,
                                                                      unsigned types) {
    // No notification type was allowed, so no token is requested and no later callback would end
    // the wait; it ends here.
    if (types == 0) {
        registrationEnded();
        return;
    }
    application.registerForRemoteNotifications();
}

void DazodozRozodeVazAppDelegate::didRegisterForRemoteNotifications(
    ui::Application&, const std::vector<std::uint8_t>& token) {
    // The token is stored before registrationEnded() posts, so whoever waits for the notification
    // can already use it.
    if (secureManager_) secureManager_->setClientDeviceToken(stringByHexifyingData(token));
    registrationEnded();
}

void DazodozRozodeVazAppDelegate::didFailToRegisterForRemoteNotifications(
    ui::Application&, const std::string& error) {
    VAZLogger::error("Failed to register for remote notification: %s", error.c_str());
    registrationEnded();
}

void DazodozRozodeVazAppDelegate::doFirstTimeSetup() {
    if (!SettingsManager::firstTimeRun()) return;
    // Errors are of no interest: on a first run there is normally no token at all.
    FingerprintLogin::removeAllTokens();
    SettingsManager::setFirstTimeRun("NO");
    SettingsManager::setTouchIdEnabled(true);
}

void DazodozRozodeVazAppDelegate::checkAndForceReactivation() {
    const auto thresholdText = readLatin1File(ResourceFolder::file(kThresholdFile));
    const std::filesystem::path installedFile = documentsPath() / kInstalledVersionFile;
    const auto installedText = readLatin1File(installedFile);

    // A missing part reads as 0, so "3" is 3.0.
    const AppVersion threshold(thresholdText.value_or(""));
    // Only the major and minor parts are compared. With a threshold of 3.2, an installed 3.2 or
    // 4.0 returns here, while 3.1 or 2.9 goes on to the reset. So does a documents folder without
    // the version file, as on a new installation.
    if (installedText) {
        const AppVersion installed(*installedText);
        if (installed.majorVersion > threshold.majorVersion ||
            (installed.majorVersion == threshold.majorVersion &&
             installed.minorVersion >= threshold.minorVersion)) {
            return;
        }
    }

    VAZLogger::info("Forced re-enrolment: the documents folder is emptied.");
    std::error_code error;
    // A folder that cannot be opened gives an empty loop, and an entry that cannot be removed is
    // passed over, so the remaining steps still run.
    for (const auto& entry : std::filesystem::directory_iterator(documentsPath(), error)) {
        std::error_code ignored;
        std::filesystem::remove_all(entry.path(), ignored);
    }
    DataBaseManager::resetManager();
    // The remembered card codes belong to the enrolment that is reset.
    CVC::removeAllStoredCVCs();
    // Written after the loop, which also deletes the old version file. The next start compares
    // this version with the threshold.
    const std::string version = CommonUtil::getVersionInfoFromPlist().value_or("");
    // The file is read back as Latin-1, so it is written that way; a version that does not fit
    // that encoding is stored as its bytes stand.
    const Bytes bytes = latin1FromText(version).value_or(Bytes(version.begin(), version.end()));
    if (!FileIO::writeFile(installedFile, bytes, FileIO::WriteMode::InPlace)) {
        VAZLogger::error("The installed version could not be written.");
    }
}

void DazodozRozodeVazAppDelegate::performDBMigrationIfNecessary() {
    MigrationAssistant::importOlderRecordStore(*UserManager::sharedManager());
}

void DazodozRozodeVazAppDelegate::didBecomeActive(ui::Application&) {
    QXAnalytic::resume();
    QXAnalytic::upload();
    // Paired with willResignActive, which stops the monitor, so the no-connection screen is not
    // raised or hidden by it while the application is inactive.
    if (reach_) reach_->startNotifier();
}

void DazodozRozodeVazAppDelegate::willResignActive(ui::Application&) {
    if (reach_) reach_->stopNotifier();
}

void DazodozRozodeVazAppDelegate::willEnterForeground(ui::Application&) {
    QXAnalytic::resume();
    QXAnalytic::upload();
}

// The window is asked for only after hasWindow(), since termination may come when there is none.
void DazodozRozodeVazAppDelegate::willTerminate(ui::Application&) {
    QXAnalytic::stopLogging();
    // A window closed mid-exchange: no screen is left to hear the answer.
    QXSRequest::abandonQueue();
    // A notification left on the desktop would lead to no window.
    if (ui::Application::shared().hasWindow()) window().withdrawAttention();
}
