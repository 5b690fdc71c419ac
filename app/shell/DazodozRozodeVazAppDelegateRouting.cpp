// The choice of the first screen by launch type, and every replacement of the window's
// root screen.

#include <algorithm>

#include "Application.h"
#include "BarButtonItem.h"
#include "CDUser.h"
#include "CardUtil.h"
#include "DazodozRozodeVazAppDelegate.h"
#include "HomeVC.h"
#include "LaunchType.h"
#include "LoginVC.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "QXAnalytic.h"
#include "QXBaseActivationVC.h"
#include "QXDeviceInfo.h"
#include "QXLinkSentActivationVC.h"
#include "QXPlaceholderViewController.h"
#include "QXSDazodozSecureManager.h"
#include "QXSignRequestVC.h"
#include "QXUIUtil.h"
#include "QXiPadRootViewController.h"
#include "RequestInstance.h"
#include "ResourceNames.h"
#include "ShellRoutes.h"
#include "StartupVC.h"
#include "Storyboard.h"
#include "URLOpener.h"
#include "UserManager.h"
#include "UsersVC.h"
#include "VAZLogger.h"
#include "Window.h"

namespace {

constexpr const char* kNo2ccWithoutEnrolmentText =
    "Du må aktivere Roduvov før du kan bruke den. Etter du har gjort dette kan du avbryte "
    "identifiseringen i nettleseren og forsøke på nytt.";

std::size_t enrolledUsers() {
    const auto users = UserManager::sharedManager();
    return users ? users->numberOfUsers() : 0;
}

void makeSingleUserCurrent() {
    const auto users = UserManager::sharedManager();
    users->setCurrentUser(users->getSingleUser());
}

// The top screen of a navigation controller, as `T`, or null.
template <class T>
std::shared_ptr<T> topAs(const std::shared_ptr<ui::ViewController>& screen) {
    auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(screen);
    return navigation ? std::dynamic_pointer_cast<T>(navigation->topViewController()) : nullptr;
}

}  // namespace

void DazodozRozodeVazAppDelegate::performLaunchWitURLType(LaunchType type) {
    switch (type) {
        case LaunchType::Normal:
            launchActivationOrHomeScreen(std::nullopt);
            break;
        case LaunchType::ActivationLink:
            launchActivationUI();
            break;
        case LaunchType::SignRequest:
            launchSignRequestUI();
            break;
        case LaunchType::RemoteStart: {
            QXAnalytic::logEvent("StartedFromRemote");
            loadHomeScreenWithBlackRoot(false, ui::Transition::None);
            const auto self = shared_from_this();
            if (QXDeviceInfo::isIPadUI()) {
                if (auto pad =
                        std::dynamic_pointer_cast<QXiPadRootViewController>(rootViewController())) {
                    std::weak_ptr<DazodozRozodeVazAppDelegate> weak = self;
                    pad->enableBackButtonWithTarget([weak] {
                        if (auto delegate = weak.lock()) delegate->remoteStartBackButtonPressed();
                    });
                }
            }
            if (enrolledUsers() == 0) {
                secureManager_->addActivationListener(self);
                presentActivationController();
            } else if (const auto home = navController();
                       remoteStartReturnURL_ && !QXDeviceInfo::isIPadUI() && home) {
                // The home just made, never one an earlier root left behind.
                if (auto top = home->topViewController()) {
                    auto back = std::make_shared<ui::BarButtonItem>(
                        "Tilbake", ui::BarButtonItem::Style::Plain,
                        ui::bindAction<ui::BarButtonItem>(
                            self, &DazodozRozodeVazAppDelegate::remoteStartBackButtonPressed));
                    top->navigationItem().setLeftBarButtonItem(back, true);
                }
            }
            break;
        }
        case LaunchType::SessionConfirm: {
            loadHomeScreenWithBlackRoot(false, ui::Transition::None);
            // A pad others share shows its picker: no home is made to present over until a
            // person is picked.
            const auto home = rootViewController();
            if (!home) break;
            auto approval = QXSignRequestVC::initWithSmsKey(smsKey_.value_or(""), secureManager_);
            approval->setControlsGlobalRotation(true);
            home->presentViewController(ui::NavigationController::withRoot(approval), true);
            break;
        }
        case LaunchType::Cc2Payload:
            if (enrolledUsers() == 0) {
                startingURLType_ = LaunchType::Normal;
                launchActivationOrHomeScreen(kNo2ccWithoutEnrolmentText);
            } else {
                loadStartupScreenWith2ccPayload(cc2Payload_);
            }
            break;
        case LaunchType::SmartCardSign:
            performLaunchWitURLType(LaunchType::Normal);
            break;
        case LaunchType::CardCheckReturn:
            loadHomeScreen(ui::Transition::None, openScreen_);
            break;
        default:
            break;
    }
}

void DazodozRozodeVazAppDelegate::animateTo(const std::shared_ptr<ui::ViewController>& screen,
                                            ui::Transition transition) {
    window().transitionToRootViewController(screen, transition, kRootTransitionDuration);
}

std::shared_ptr<StartupVC> DazodozRozodeVazAppDelegate::loadStartupScreen(
    const std::function<void(StartupVC&)>& prepare) {
    auto storyboard = ui::Storyboard::storyboardWithName(names::storyboard::kStartup);
    auto navigation =
        storyboard ? storyboard->instantiateViewControllerWithIdentifier(names::scene::kStartupNVC)
                   : nullptr;
    auto router = topAs<StartupVC>(navigation);
    if (!router) {
        VAZLogger::error("The start-up router cannot be made.");
        return nullptr;
    }
    router->setSecureManager(secureManager_);
    router->setStartingURLType(startingURLType_);
    // What the router routes by is in place before it appears: on the pad it hands over at
    // once.
    if (prepare) prepare(*router);
    rootViewController_ = navigation;
    window().setRootViewController(navigation);
    return router;
}

std::shared_ptr<StartupVC> DazodozRozodeVazAppDelegate::loadStartupScreenWith2ccPayload(
    const std::optional<std::string>& payload) {
    // A web page's or another app's request that the start brought, and that the router has
    // not shown yet, waits behind the push instead of going with the router it replaces.
    std::optional<std::string> signRequest;
    std::optional<AppToAppParams> appParams;
    if (const auto previous = topAs<StartupVC>(rootViewController());
        previous && previous->signRequestWaits()) {
        signRequest = previous->signRequestString;
        appParams = previous->appToAppParams;
    }
    return loadStartupScreen([&](StartupVC& router) {
        router.setCc2Payload(payload);
        router.setOpenedFromPushMessage(true);
        router.setSignRequestString(std::move(signRequest));
        router.setAppToAppParams(std::move(appParams));
    });
}

std::shared_ptr<StartupVC> DazodozRozodeVazAppDelegate::loadStartupScreenWithSignRequest(
    const std::optional<std::string>& request) {
    return loadStartupScreen(
        [&request](StartupVC& router) { router.setSignRequestString(request); });
}

std::shared_ptr<StartupVC> DazodozRozodeVazAppDelegate::loadStartupScreenWithAppParams(
    const AppToAppParams& params) {
    return loadStartupScreen([&params](StartupVC& router) { router.setAppToAppParams(params); });
}

void DazodozRozodeVazAppDelegate::loadHomeScreen(ui::Transition transition) {
    loadHomeScreenWithBlackRoot(false, transition, std::nullopt);
}

void DazodozRozodeVazAppDelegate::loadHomeScreen(ui::Transition transition,
                                                 const std::optional<std::string>& screen) {
    loadHomeScreenWithBlackRoot(false, transition, screen);
}

void DazodozRozodeVazAppDelegate::loadHomeScreenWithBlackRoot(bool black,
                                                              ui::Transition transition) {
    loadHomeScreenWithBlackRoot(black, transition, std::nullopt);
}

void DazodozRozodeVazAppDelegate::loadHomeScreenWithBlackRoot(
    bool black, ui::Transition transition, const std::optional<std::string>& screen) {
    if (black) {
        auto placeholder = std::make_shared<QXPlaceholderViewController>();
        placeholder->view();
        indicator_ = placeholder->activityIndicator();
        rootViewController_ = placeholder;
        animateTo(placeholder, transition);
        return;
    }
    if (!QXDeviceInfo::isIPadUI()) {
        showHomeView(transition, screen);
        return;
    }
    // A card check's way back returns to the person who started the check, whose home opens
    // the screen it names (after their login, where their session is not open); the picker
    // would leave that screen behind. Whoever else is current (the person enrolled last, at a
    // start; whoever is logged in now) is not who it is for. Without such a person, the
    // picker.
    std::shared_ptr<CDUser> starter;
    if (screen) {
        for (const auto& person : UserManager::sharedManager()->getAllUsers().value_or(
                 std::vector<std::shared_ptr<CDUser>>{})) {
            if (person && person->midSerialNumber &&
                CardUtil::checkStartedBy(*person->midSerialNumber))
                starter = person;
        }
    }
    if (enrolledUsers() >= 2 && starter) UserManager::sharedManager()->setCurrentUser(starter);
    if (enrolledUsers() >= 2 && !starter) {
        // The picked person's home is made when they are picked.
        auto picker = std::make_shared<UsersVC>();
        // The picked user's home signs in through this manager.
        picker->setSecureManager(secureManager_);
        picker->setRemoteStartReturnURL(remoteStartReturnURL_);
        animateTo(picker, transition);
        return;
    }
    if (enrolledUsers() < 2) makeSingleUserCurrent();
    auto pad = std::make_shared<QXiPadRootViewController>(secureManager_, true);
    pad->setStartingURLType(startingURLType_);
    pad->setTransitionScreen(screen);
    rootViewController_ = pad;
    animateTo(pad, transition);
}

void DazodozRozodeVazAppDelegate::showHomeView(ui::Transition transition,
                                               const std::optional<std::string>& screen) {
    makeSingleUserCurrent();
    navController_.reset();
    auto storyboard = ui::Storyboard::storyboardWithName(names::storyboard::kHome);
    auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(
        storyboard ? storyboard->instantiateViewControllerWithIdentifier(names::scene::kHomeNVC)
                   : nullptr);
    auto home = topAs<HomeVC>(navigation);
    if (!home) {
        VAZLogger::error("The home screen cannot be made.");
        return;
    }
    home->setSecureManager(secureManager_);
    home->setIsRootMenu(true);
    home->setStartingURLType(startingURLType_);
    home->setRemoteStartReturnUrl(remoteStartReturnURL_);
    home->setTransitionScreen(screen);
    // Not started through the router: the home asks the service how the session stands
    // before it offers a login or the screen the card check named.
    if (startingURLType_ == LaunchType::CardCheckReturn) home->setShouldCallVerifyMid(true);
    rootViewController_ = home;
    navController_ = navigation;
    animateTo(navigation, transition);
}

void DazodozRozodeVazAppDelegate::animateToHomeScreen(ui::Transition transition) {
    if (QXDeviceInfo::isIPadUI() && enrolledUsers() >= 2) {
        auto picker = std::make_shared<UsersVC>();
        picker->setSecureManager(secureManager_);
        animateTo(picker, transition);
        return;
    }
    makeSingleUserCurrent();
    if (const auto root = rootViewController()) {
        animateTo(root, transition);
        return;
    }
    // The root made last has gone with the window's root: the home is made anew.
    loadHomeScreen(transition);
}

void DazodozRozodeVazAppDelegate::gotoUserSelectionScreen(ui::Transition) {
    auto picker = std::make_shared<UsersVC>();
    picker->setSecureManager(secureManager_);
    animateTo(picker, ui::Transition::FlipFromRight);
}

void DazodozRozodeVazAppDelegate::leaveBlockedPerson() {
    startingURLType_ = LaunchType::Normal;
    if (QXDeviceInfo::isIPadUI() && enrolledUsers() >= 2) {
        // Another person may use the pad meanwhile; the blocked person is told again when
        // picked.
        RequestInstance::sharedInstance().setIsLoggedIn(false);
        gotoUserSelectionScreen(ui::Transition::FlipFromRight);
        return;
    }
    loadStartupScreen([](StartupVC& router) { router.setLeftBlockedPinSelfService(); });
}

void DazodozRozodeVazAppDelegate::holdForBlockedPerson(const CDUser& person,
                                                       WaitingRequest request) {
    heldForBlocked_.push_back({person.objectID(), person.midSerialNumber, std::move(request)});
}

std::optional<DazodozRozodeVazAppDelegate::WaitingRequest>
DazodozRozodeVazAppDelegate::takeHeldRequestFor(const CDUser& person) {
    const auto found =
        std::find_if(heldForBlocked_.begin(), heldForBlocked_.end(), [&](const HeldRequest& held) {
            return held.row == person.objectID() && held.serial == person.midSerialNumber;
        });
    if (found == heldForBlocked_.end()) return std::nullopt;
    WaitingRequest request = std::move(found->request);
    heldForBlocked_.erase(found);
    return request;
}

bool DazodozRozodeVazAppDelegate::routeHeldRequestFor(const std::shared_ptr<CDUser>& person) {
    if (!person) return false;
    auto request = takeHeldRequestFor(*person);
    if (!request) return false;
    VAZLogger::info("A request kept for the person picked, whose PIN was blocked, is taken up.");
    UserManager::sharedManager()->setCurrentUser(person);
    startingURLType_ = LaunchType::Normal;
    loadStartupScreen([&request](StartupVC& router) { router.takeUpHeldRequest(*request); });
    return true;
}

void DazodozRozodeVazAppDelegate::offerActivationAgain() {
    // The window's: the service no longer knows the device, which is true whatever shows,
    // and often said as a road ends and its screens go; its one way on acts the same
    // wherever it shows. On a pad that others share only one person's activation ended:
    // the words are about that person and go with the screen in front of them (the picker
    // asking another person to answer a request is no place for them); that person's next
    // login is refused again, and says so again.
    showActivateAgainAlert(false, names::alertTag::kAppDelegateActivateAgain, weak_from_this(),
                           padSharedWithOthers() ? ui::Speaker::screenInFront()
                                                 : ui::Speaker::window());
}

void DazodozRozodeVazAppDelegate::activateAgain() {
    if (!removeRefusedUser(secureManager_)) {
        // The person stays: an enrolment beside the record kept would leave two. They stay
        // at the login they were at.
        QXUIUtil::showAlertWithTitle(std::nullopt, std::string(QXUIUtil::kRemovalFailedText),
                                     ui::Speaker::screenInFront());
        return;
    }
    RequestInstance::sharedInstance().setIsLoggedIn(false);
    if (QXDeviceInfo::isIPadUI() && enrolledUsers() > 0) {
        auto picker = std::make_shared<UsersVC>();
        picker->setSecureManager(secureManager_);
        const std::weak_ptr<UsersVC> weak = picker;
        window().transitionToRootViewController(picker, ui::Transition::FlipFromRight,
                                                kRootTransitionDuration, [weak] {
                                                    if (auto shown = weak.lock())
                                                        shown->showActivationScreen();
                                                });
        return;
    }
    startingURLType_ = LaunchType::Normal;
    if (auto router = loadStartupScreen()) router->gotoReactivationUI();
}

void DazodozRozodeVazAppDelegate::gotoLoginView() {
    auto login = std::make_shared<LoginVC>(secureManager_);
    auto navigation = ui::NavigationController::withRoot(login);
    navigation->view();
    navigation->navigationBarView()->setTintColor(QXUIUtil::navBarTintColor());
    navigation->setModalTransitionStyle(ui::ModalTransitionStyle::FlipHorizontal);
    if (const auto root = rootViewController()) root->presentViewController(navigation, true);
}

void DazodozRozodeVazAppDelegate::launchActivationOrHomeScreen(
    const std::optional<std::string>& text) {
    loadStartupScreen();
    if (enrolledUsers() == 0) {
        secureManager_->addActivationListener(shared_from_this());
        presentActivationControllerWithAlert(text);
    }
}

void DazodozRozodeVazAppDelegate::presentActivationController() {
    presentActivationControllerWithAlert(std::nullopt);
}

void DazodozRozodeVazAppDelegate::presentActivationControllerWithAlert(
    const std::optional<std::string>&) {
    if (startingURLType_ == LaunchType::RemoteStart) {
        presentActivationControllerWithMerchantId(merchantId_, skinId_);
        return;
    }
    presentActivation(newActivationController());
}

void DazodozRozodeVazAppDelegate::presentActivationControllerWithMerchantId(std::int64_t merchantId,
                                                                            std::int64_t) {
    auto activation = newActivationController();
    if (auto first = topAs<QXBaseActivationVC>(activation)) first->setMerchantID(merchantId);
    presentActivation(activation);
}

std::shared_ptr<ui::ViewController> DazodozRozodeVazAppDelegate::newActivationController() {
    auto storyboard = ui::Storyboard::storyboardWithName(names::storyboard::kActivation);
    return storyboard ? storyboard->instantiateInitialViewController() : nullptr;
}

std::shared_ptr<ui::ViewController> DazodozRozodeVazAppDelegate::presenterForActivation() const {
    if (doubleModal_ && signRequestVC_) return signRequestVC_;
    return rootViewController();
}

bool DazodozRozodeVazAppDelegate::waitsForActivationLink() const {
    if (enrolledUsers() > 0 || !secureManager_) return false;
    const auto presenter = presenterForActivation();
    return presenter && topAs<QXLinkSentActivationVC>(presenter->presentedViewController());
}

void DazodozRozodeVazAppDelegate::presentActivation(
    const std::shared_ptr<ui::ViewController>& activation) {
    auto presenter = presenterForActivation();
    if (!activation || !presenter) return;
    presenter->presentViewController(activation, true);
}

void DazodozRozodeVazAppDelegate::activationStateUpdated(std::int64_t state) {
    if (state != QXSActivationStateActivated) return;
    if (startingURLType_ != LaunchType::ActivationLink && QXDeviceInfo::canSendSMS()) return;
    if (auto presenter = presenterForActivation()) presenter->dismissViewController(true);
}

void DazodozRozodeVazAppDelegate::remoteStartBackButtonPressed() {
    URLOpener opener(remoteStartReturnURL_);
    opener.openURL();
}
