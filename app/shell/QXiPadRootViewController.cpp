#include "QXiPadRootViewController.h"

#include <QLabel>
#include <utility>

#include "Application.h"
#include "ApprovalScreens.h"
#include "DazodozRozodeVazAppDelegate.h"
#include "EndedSessions.h"
#include "Image.h"
#include "InterruptedApproval.h"
#include "MainLoop.h"
#include "NavigationController.h"
#include "QXAnalytic.h"
#include "QXBaseActivationVC.h"
#include "QXInfoViewController.h"
#include "QXSDazodozSecureManager.h"
#include "QXSRequest.h"
#include "QXUIUtil.h"
#include "QXiPadBackgroundView.h"
#include "QXiPadMenuScreens.h"
#include "QxidUtils.h"
#include "RequestInstance.h"
#include "ResourceNames.h"
#include "Resources.h"
#include "SelfServiceVC.h"
#include "ServerErrorCode.h"
#include "ShellRoutes.h"
#include "Storyboard.h"
#include "TransferWatch.h"
#include "UnseenSessions.h"
#include "UserManager.h"
#include "UsersVC.h"
#include "VAZLogger.h"
#include "Window.h"
#include "catalogue/SessionMessages.h"

namespace {

// A push that waited behind another whose road ended here (not through the router) is
// asked about now; on the next turn, as this screen is still being shown.
void routeWaitingPushSoon() {
    MainLoop::main().post([] {
        if (const auto application = DazodozRozodeVazAppDelegate::shared())
            application->routeQueuedPush();
    });
}

constexpr const char* kBlockedPinText =
    "Din PIN-kode er blokkert. Gå til selvbetjening for å opprette ny.";

// The shipped information page with the version filled in and, where asked for, the own
// account's number. Values are text, never markup.
std::string padInfoPageHtml(const std::shared_ptr<QXSDazodozSecureManager>& manager,
                            bool withAccountNumber) {
    const auto text = ui::Resources::text(names::resource::kInfopageMain, "html");
    if (!text) return {};
    QString page = QString::fromStdString(*text);
    const std::string version = QxidUtils::versionInfoWithEnv(
        manager ? std::optional<std::string>(manager->environment().env()) : std::nullopt);
    page.replace(QStringLiteral("$VERSION$"), QString::fromStdString(version).toHtmlEscaped());
    if (withAccountNumber) {
        const auto& account = RequestInstance::sharedInstance().qxAccount();
        page.replace(QStringLiteral("$NPS_ACCOUNT_NUMBER$"),
                     account && account->accountNumber
                         ? QString::fromStdString(*account->accountNumber).toHtmlEscaped()
                         : QStringLiteral("(Fant ikke)"));
    }
    return page.toStdString();
}

}  // namespace

QXiPadRootViewController::QXiPadRootViewController(std::shared_ptr<QXSDazodozSecureManager> manager,
                                                   bool isRootMenu)
    : QXiPadNavigationController(std::move(manager)), isRoot_(isRootMenu) {
    menu_.reserve(3);
}

QXiPadRootViewController::~QXiPadRootViewController() = default;

void QXiPadRootViewController::viewDidLoad() {
    QXiPadNavigationController::viewDidLoad();
    // Registered once the screen is owned; the manager holds its listeners weakly.
    if (secureManager())
        secureManager()->addActivationListener(
            std::dynamic_pointer_cast<QXSActivationListener>(shared_from_this()));
    if (startingURLType_ != LaunchType::Normal && startingURLType_ != LaunchType::CardCheckReturn) {
        const std::weak_ptr<ViewController> weak = weak_from_this();
        enableBackButtonWithTarget([weak] {
            if (auto self = std::static_pointer_cast<QXiPadRootViewController>(weak.lock()))
                self->backPressed();
        });
        if (logoutButton()) ui::setHidden(logoutButton(), true);
    } else if (logoutButton()) {
        ui::setHidden(logoutButton(), false);
        const std::weak_ptr<ViewController> weak = weak_from_this();
        logoutButton()->addTarget(
            [weak](QWidget*) {
                if (auto self = std::static_pointer_cast<QXiPadRootViewController>(weak.lock()))
                    self->didPressLogoutButton();
            },
            ui::ControlEventTouchUpInside);
    }
    setDataSource(std::dynamic_pointer_cast<QXiPadMenuDataSource>(shared_from_this()));
}

void QXiPadRootViewController::viewDidAppear(bool animated) {
    QXiPadNavigationController::viewDidAppear(animated);
    QXAnalytic::logScreen("Home");
    // A home opened after another person's enrolment was left half-way is this person's.
    if (secureManager()) secureManager()->leaveUnfinishedActivation();
    routeWaitingPushSoon();
    if (auto selfService = std::exchange(blockedPinSelfService_, nullptr)) {
        // Self-service closed, with a new PIN or cancelled: checking again would meet the
        // same alert while the PIN stays blocked, and nothing else could be reached.
        leaveBlockedPerson(!selfService->taskCompleted());
        return;
    }
    if (secureManager() && secureManager()->activationState() == QXSActivationStateActivated &&
        shouldCallVerifyMid_) {
        disableInput();
        sendVerifyMidRequest();
    }
}

void QXiPadRootViewController::sendVerifyMidRequest() {
    if (!secureManager()) return;
    checkInFlight_ = true;
    secureManager()->createVerifyMidRequestWithDelegate(
        std::dynamic_pointer_cast<QXSRequestDelegate>(shared_from_this()));
}

// --- Menu ----------------------------------------------------------------------------------

void QXiPadRootViewController::addToMenu(const std::string& text, const std::string& imageFile,
                                         PadMenuAction action) {
    QXiPadMenuButton* tile =
        QXiPadMenuButton::menuButtonWithText(text, imageFile, static_cast<std::int64_t>(action),
                                             static_cast<std::int64_t>(menu_.size()));
    // Set after the label was made, so the label keeps its own size.
    tile->setFontSize(11);
    menu_.emplace_back(tile);
}

void QXiPadRootViewController::setupMenu() {
    for (auto& tile : menu_) {
        if (tile) ui::removeFromSuperview(tile.get());
    }
    menu_.clear();
    const RequestInstance& session = RequestInstance::sharedInstance();
    const bool q = session.hasQxAccount();
    const bool z = session.hasDivoAccount();
    if (z && !q) {
        addToMenu("Kontooversikt", "transactions-ipad", PadMenuAction::DivoAccountTransactions);
        addToMenu("Betalingskort", "BetKortiPad", PadMenuAction::RegisterCard);
    }
    if (q && !z)
        addToMenu("Kontooversikt", "transactions-ipad", PadMenuAction::OwnAccountTransactions);
    if (q && z) addToMenu("Kontooversikt", "transactions-ipad", PadMenuAction::AccountOverview);
    if (q) {
        addToMenu("Hente Penger", "transfer-ipad", PadMenuAction::FetchFunds);
        addToMenu("Tilbakeføre Penger", "deposit-ipad", PadMenuAction::Deposit);
    }
    addToMenu("Glemt PIN-kode", "BlokkertPINiPad", PadMenuAction::ForgottenPin);
    addToMenu("Endre PIN-kode", "EndrePINiPad", PadMenuAction::ChangePin);
    addToMenu("Endre mobilnummer", "change-mobile", PadMenuAction::ChangeMobileNumber);
    if (q || z) addToMenu("Abonnement", "avtaler-ipad", PadMenuAction::RecurringPayments);
    updateButtons();
    if (transitionScreen_) {
        const std::string screen = *transitionScreen_;
        transitionScreen_.reset();
        transitToScreen(screen);
    }
}

std::vector<QXiPadMenuButton*> QXiPadRootViewController::menu() const {
    std::vector<QXiPadMenuButton*> tiles;
    for (const auto& tile : menu_) tiles.push_back(tile.get());
    return tiles;
}

std::int64_t QXiPadRootViewController::numberOfButtons() {
    return static_cast<std::int64_t>(menu_.size());
}

QXiPadMenuButton* QXiPadRootViewController::buttonForMenuElement(std::int64_t position) {
    if (position < 0 || position >= numberOfButtons()) return nullptr;
    return menu_[static_cast<std::size_t>(position)].get();
}

QXiPadMenuButton* QXiPadRootViewController::buttonForActionIndex(PadMenuAction action) const {
    for (const auto& tile : menu_) {
        if (tile && tile->action() == static_cast<std::int64_t>(action)) return tile.get();
    }
    return nullptr;
}

std::shared_ptr<ui::ViewController> QXiPadRootViewController::viewControllerForMenuElement(
    std::int64_t actionNumber) {
    const auto action = static_cast<PadMenuAction>(actionNumber);
    QXiPadMenuScreenInputs inputs;
    inputs.secureManager = secureManager();
    inputs.customNavigator = customNavigator();
    inputs.maskedAccountNumber = maskedAccountNumber_;
    if (action == PadMenuAction::InfoPage)
        inputs.infoPageHtml = padInfoPageHtml(secureManager(), false);
    return padMenuScreenForAction(action, inputs);
}

void QXiPadRootViewController::transitToScreen(const std::string& name) {
    std::optional<PadMenuAction> action;
    if (name == "accountoverview") action = PadMenuAction::AccountOverview;
    if (name == "fetchfund") action = PadMenuAction::FetchFunds;
    if (!action) return;
    if (QXiPadMenuButton* tile = buttonForActionIndex(*action)) buttonPressed(tile);
}

// --- Requests ------------------------------------------------------------------------------

void QXiPadRootViewController::requestCallBack(const std::shared_ptr<VazaMsg>& reply) {
    if (std::dynamic_pointer_cast<VazaMid2AppLogoutRespMsg>(reply)) {
        takeLogoutInFlight();
        logoutRequestCallback();
        return;
    }
    QXiPadNavigationController::requestCallBack(reply);
}

void QXiPadRootViewController::verifyMidRequestCallback(const std::shared_ptr<VazaMsg>&) {
    checkInFlight_ = false;
    enableInput();
    const RequestInstance& session = RequestInstance::sharedInstance();
    if (session.isPinBlocked()) {
        // The others on the pad must not have to go through this person's self-service to
        // reach the picker.
        const bool shared = UserManager::sharedManager()->numberOfUsers() >= 2;
        auto alert = ui::AlertView::create(
            "", kBlockedPinText,
            std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()),
            shared ? std::optional<std::string>("Avbryt") : std::nullopt, {"OK"});
        alert->setTag(kPinBlockedAlertTag);
        alert->show();
        return;
    }
    // A session whose login was answered after its screen had gone was never seen open by
    // anyone: the PIN is asked again.
    const auto user = UserManager::sharedManager()->currentUser();
    const bool unseen = user && UnseenSessions::take(user->objectID(), user->midSerialNumber);
    if (session.isLoggedIn() && !unseen) {
        if (balanceLabel() && secureManager())
            balanceLabel()->setText(
                QString::fromStdString(secureManager()->commonName().value_or("")));
        if (menu_.empty()) setupMenu();
        // An approval a push ended whose outcome is kept unknown for this person is looked
        // up, once what starts now (a pending assignment offered) has ended.
        MainLoop::main().post([] {
            if (const auto application = DazodozRozodeVazAppDelegate::shared())
                application->lookUpUnknownOutcomesWhenFree();
        });
        // An assignment pushed while the window was closed, or left when it closed, waits
        // with the service; the pad has no other way to fetch it.
        if (session.assignmentJson()) {
            offerPendingAssignment();
        } else {
            // A transfer of the person not told yet (a push took its form away, or the
            // window closed before its answer) is told, or looked up, here.
            TransferWatch::shared().atHome(secureManager());
        }
        return;
    }
    // The session the service holds open counts as ended here until the PIN opens it anew,
    // also for the picks after this one and after the window is closed.
    if (unseen) {
        RequestInstance::sharedInstance().setIsLoggedIn(false);
        if (user->midSerialNumber) EndedSessions::add(*user->midSerialNumber);
    }
    gotoLoginView();
}

void QXiPadRootViewController::offerPendingAssignment() {
    auto alert = ui::AlertView::create(
        "Bekreft oppdrag", "Du har en ventende oppdrag. Ønsker du å fullføre den nå?",
        std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()), "Nei", {"Ja"});
    alert->setTag(kPendingAssignmentAlertTag);
    alert->show();
}

void QXiPadRootViewController::gotoIdentificationWith2cc(
    const std::shared_ptr<QXSRequest>& request, const std::shared_ptr<QXSignRequest>& signRequest) {
    const auto& screens = ApprovalScreens::installed();
    if (!screens) return;
    auto identification = screens->passive2ccIdentification(request, signRequest, secureManager());
    presentViewController(ui::NavigationController::withRoot(identification), true);
}

void QXiPadRootViewController::responseError(const std::optional<std::string>& error,
                                             const std::optional<std::string>& errorMsg,
                                             std::int32_t errorCode) {
    // "Logg ut" ends the session on the pad whatever became of the request (the storage may
    // be too full to count it): the next person must never find this one's session, which
    // the logout marked as ended before it was sent (EndedSessions). Why the service was not
    // told is said.
    if (takeLogoutInFlight()) {
        logoutRequestCallback();
        // Said over the picker, or the login, that came.
        if (errorMsg)
            QXUIUtil::showAlertWithTitle(std::nullopt, errorMsg, ui::Speaker::screenInFront());
        return;
    }
    const bool check = std::exchange(checkInFlight_, false);
    // Only the person in use goes, once they have chosen it: the others stay as they are,
    // and the person may decline and go back to them.
    if (errorCode == ServerErrorCode::UserNotFound ||
        (error == QXSRequest::kUserKeysMissingError &&
         UserManager::sharedManager()->concernedUserKeysLost())) {
        showActivateAgainAlert(
            errorCode != ServerErrorCode::UserNotFound, kActivateAgainAlertTag,
            std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()));
        return;
    }
    if (errorCode == ServerErrorCode::ClientSignatureVerificationFailed ||
        errorCode == ServerErrorCode::PinSequenceError ||
        errorCode == ServerErrorCode::SequenceError) {
        auto alert = ui::AlertView::create(
            "Bekreft din identitet", "Du må bekrefte din identitet for å gå videre",
            std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()), std::nullopt,
            {"OK"});
        alert->setTag(kConfirmIdentityAlertTag);
        alert->show();
        return;
    }
    // The check could not be made here (a full disk kept its counters from being saved), or
    // its answer was spoilt on the way: the home stays shut, and after the words the person
    // is back at the picker, or the login, to try again, rather than on a home with nothing
    // in it, which never learnt whose session it holds nor what waits for them there.
    if (check) {
        QXUIUtil::showAlertWithTitle(
            std::nullopt, errorMsg.value_or(QXSRequest::kRequestFailedText), kCheckNotMadeAlertTag,
            std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()));
        return;
    }
    QXiPadNavigationController::responseError(error, errorMsg, errorCode);
}

void QXiPadRootViewController::requestFailed() {
    if (takeLogoutInFlight()) {
        logoutRequestCallback();
        return;
    }
    // The identity check found no service: as when it could not be made here, the home
    // stays shut, and after the words the person is back at the picker, or the login, to
    // try again once the service answers.
    if (std::exchange(checkInFlight_, false)) {
        QXUIUtil::showAlertWithTitle(
            std::string("Feil!"), std::string("Ikke tilgang til tjenester."), kCheckNotMadeAlertTag,
            std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()));
        return;
    }
    QXiPadNavigationController::requestFailed();
}

void QXiPadRootViewController::showUserPicker(bool withEnrolment) {
    auto picker = std::make_shared<UsersVC>();
    picker->setSecureManager(secureManager());
    if (!ui::Application::shared().hasWindow()) return;
    const std::weak_ptr<UsersVC> weak = picker;
    ui::Application::shared().window().transitionToRootViewController(
        picker, ui::Transition::FlipFromRight, 0.5, [weak, withEnrolment] {
            if (auto shown = weak.lock(); shown && withEnrolment) shown->showActivationScreen();
        });
}

void QXiPadRootViewController::logoutRequestCallback() {
    RequestInstance::sharedInstance().setIsLoggedIn(false);
    shouldCallVerifyMid_ = true;
    if (UserManager::sharedManager()->numberOfUsers() < 2) {
        gotoLoginView();
        return;
    }
    showUserPicker();
}

void QXiPadRootViewController::leaveBlockedPerson(bool stillBlocked) {
    if (UserManager::sharedManager()->numberOfUsers() >= 2) {
        gotoUserScreen();
        return;
    }
    RequestInstance::sharedInstance().setIsLoggedIn(false);
    shouldCallVerifyMid_ = true;
    presentLoginView(*this, stillBlocked);
}

void QXiPadRootViewController::gotoUserScreen() {
    RequestInstance::sharedInstance().setIsLoggedIn(false);
    shouldCallVerifyMid_ = true;
    if (UserManager::sharedManager()->numberOfUsers() < 2) return;
    showUserPicker();
}

void QXiPadRootViewController::activationStateUpdated(std::int64_t state) {
    if (state != QXSActivationStateActivated) return;
    // What follows waits for the enrolment screens to have gone: a screen cannot be
    // presented while the one before is still leaving.
    const std::weak_ptr<ViewController> weak = weak_from_this();
    dismissViewController(true, [weak] {
        auto self = std::static_pointer_cast<QXiPadRootViewController>(weak.lock());
        if (!self) return;
        const auto manager = self->secureManager();
        if (QxidUtils::openSmartAppBannerPage(manager ? manager->getQXServerDomain() : "")) return;
        self->gotoLoginView();
    });
}

// --- Bar, alerts and pages -----------------------------------------------------------------

void QXiPadRootViewController::didPressLogoutButton() {
    if (!inputEnabled()) return;
    auto alert =
        ui::AlertView::create("Logge ut?", "Er du sikker på at du vil logge ut?",
                              std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()),
                              std::string("Avbryt"), {"OK"});
    alert->setTag(kLogoutAlertTag);
    alert->show();
}

void QXiPadRootViewController::alertButtonClicked(ui::AlertView& alert, int index) {
    switch (alert.tag()) {
        case kConfirmIdentityAlertTag:
        case kActivateAgainAlertTag: {
            if (alert.tag() == kActivateAgainAlertTag && index == alert.cancelButtonIndex()) {
                // Declined: the person stays as they were, and the others can be picked.
                gotoUserScreen();
                break;
            }
            auto users = UserManager::sharedManager();
            // Only the signed-in user goes; the other people enrolled on the device stay.
            if (users->currentUser() && !users->deleteUser(users->currentUser())) {
                // The person stays: an enrolment beside the record kept would leave two of
                // them. Said, and then the person is logged out as after "Logg ut".
                QXUIUtil::showAlertWithTitle(
                    std::nullopt, std::string(QXUIUtil::kRemovalFailedText), kRemovalFailedAlertTag,
                    std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()));
                break;
            }
            users->setCurrentUser(nullptr);
            RequestInstance::sharedInstance().setIsLoggedIn(false);
            if (users->numberOfUsers() > 0) {
                // The others stay reachable: the enrolment opens over the picker, as "Ny
                // bruker" does, and its "Avbryt" leads back to them.
                showUserPicker(true);
                break;
            }
            if (secureManager())
                secureManager()->addActivationListener(
                    std::dynamic_pointer_cast<QXSActivationListener>(shared_from_this()));
            auto storyboard = ui::Storyboard::storyboardWithName(names::storyboard::kActivation);
            if (auto activation =
                    storyboard ? storyboard->instantiateInitialViewController() : nullptr)
                presentViewController(activation, true);
            break;
        }
        case kLogoutAlertTag:
            if (index != alert.cancelButtonIndex()) sendLogoutRequest();
            break;
        case kRemovalFailedAlertTag:
            logoutRequestCallback();
            break;
        case kCheckNotMadeAlertTag:
            shouldCallVerifyMid_ = true;
            if (UserManager::sharedManager()->numberOfUsers() >= 2) {
                showUserPicker();
            } else {
                gotoLoginView();
            }
            break;
        case kUserScreenAlertTag:
            gotoUserScreen();
            break;
        case kPinBlockedAlertTag:
            if (index == alert.cancelButtonIndex()) {
                if (const auto application = DazodozRozodeVazAppDelegate::shared())
                    application->leaveBlockedPerson();
                break;
            }
            gotoSelfService();
            break;
        case kPendingAssignmentAlertTag:
            if (index != alert.cancelButtonIndex()) {
                sendPassive2ccRequest();
                break;
            }
            // "Nei" answers the assignment offered: what is kept of it is neither told nor
            // opened again in this run.
            InterruptedApproval::waitingDeclined(RequestInstance::sharedInstance().requestId());
            // The home stays: a transfer of the person not told yet, which the question
            // held back, is told, or looked up, now.
            TransferWatch::shared().atHome(secureManager());
            break;
        default:
            break;
    }
}

void QXiPadRootViewController::gotoSelfService() {
    auto selfService =
        SelfServiceVC::createSelfServiceVC(secureManager(), SelfServiceVC::kForgottenPin);
    if (!selfService) return;
    selfService->setCustomNavigator(customNavigator());
    auto navigation = ui::NavigationController::withRoot(selfService);
    navigation->view();
    if (auto* background = navigation->view()) showPadPicture(background, "Bakgrunn");
    navigation->navigationBarView()->setBarTintColor(QXUIUtil::navBarTintColor());
    blockedPinSelfService_ = selfService;
    presentViewController(navigation, true);
}

void QXiPadRootViewController::infoPressed() {
    QXAnalytic::logScreen("Info");
    shouldCallVerifyMid_ = false;
    // The information page under its own bar, whose back item closes it.
    auto info = QXInfoViewController::initWithHtmlText(padInfoPageHtml(secureManager(), true),
                                                       nullptr, true);
    infoVC_ = info;
    presentViewController(info, true);
}

bool QXiPadRootViewController::shouldPopItem(ui::NavigationBar&, ui::NavigationItem&) {
    if (infoVC_) infoVC_->dismissViewController(true);
    infoVC_.reset();
    fixOrientation();
    return false;
}

void QXiPadRootViewController::backPressed() {
    dismissViewController(true);
}
