#include "StartupVC.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "Application.h"
#include "BarButtonItem.h"
#include "CDUser.h"
#include "DazodozRozodeVazAppDelegate.h"
#include "HomeVC.h"
#include "IdentificationAppToAppVC.h"
#include "IdentificationBaseVC.h"
#include "IdentificationVC.h"
#include "IdentificationWebVC.h"
#include "InterruptedApproval.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "QXDeviceInfo.h"
#include "QXSDazodozSecureManager.h"
#include "QXSRequest.h"
#include "QXUIUtil.h"
#include "QXiPadRootViewController.h"
#include "QxidUtils.h"
#include "RequestInstance.h"
#include "ResourceNames.h"
#include "SelfServiceVC.h"
#include "ServerErrorCode.h"
#include "SettingsManager.h"
#include "ShellRoutes.h"
#include "Storyboard.h"
#include "UserManager.h"
#include "UsersVC.h"
#include "VAZLogger.h"
#include "Window.h"
#include "catalogue/IdentificationMessages.h"

namespace {

constexpr double kRouterTransitionSeconds = 0.5;
constexpr const char* kBlockedPinText =
    "Din PIN-kode er blokkert. Gå til selvbetjening for å opprette ny.";
constexpr const char* kNoAssignmentText = "Du har ingen ventende oppdrag";

std::size_t routerUserCount() {
    const auto users = UserManager::sharedManager();
    return users ? users->numberOfUsers() : 0;
}

}  // namespace

void StartupVC::setSecureManager(std::shared_ptr<QXSDazodozSecureManager> manager) {
    secureManager = manager;
    QXBaseViewController::setSecureManager(std::move(manager));
}

void StartupVC::declareOutlets(ui::Outlets& outlets) {
    QXBaseViewController::declareOutlets(outlets);
    outlets.outlet("actIndicatorView", actIndicatorView);
    outlets.outlet("labelConnection", labelConnection);
}

void StartupVC::viewDidAppear(bool animated) {
    QXBaseViewController::viewDidAppear(animated);
    // Also after a presented screen (login, identification, enrolment) went away.
    checkingAfterSelfService_ = std::exchange(wentToSelfService, false);
    // An enrolment of one more person that was left (or cut short by a push) must not leave
    // the people already here at this screen with nowhere to go.
    if (secureManager) secureManager->leaveUnfinishedActivation();
    if (secureManager && secureManager->activationState() == QXSActivationStateActivated)
        prepareHomeView();
}

void StartupVC::prepareHomeView() {
    // A push that came while the last one was on its way waited behind it: its turn now,
    // asked about afresh (on a pad, whoever answered the last one may not hold this one).
    if (!hasWaitingRequest()) {
        if (const auto application = DazodozRozodeVazAppDelegate::shared()) {
            if (auto next = application->takeQueuedPush()) {
                cc2Payload = std::move(next);
                openedFromPushMessage = true;
                pickedForRequest_ = false;
                refusedByService_.clear();
            }
        }
    }
    // Whoever is on the device, a pushed assignment opens only for its holder: one for
    // nobody here (removed, or never enrolled here) is said to be so before anything opens,
    // and the start goes on as an ordinary one.
    if (waits2ccPayload() && !payloadForSomeoneHere()) {
        VAZLogger::info("The pushed assignment is for nobody enrolled on this device.");
        // Of that request, said as the router goes on: they stay over what it leads to
        // until another request's screen comes.
        const auto about = ui::Speaker::request(QXUIUtil::requestName(cc2Payload, nullptr));
        dropWaitingRequest();
        QXUIUtil::showAlertWithTitle(std::nullopt, kNotForAnyoneHereText, about);
    }
    if (!QXDeviceInfo::isIPadUI()) {
        // The shortcut home after a cancelled request is for that request's router only: a
        // request waiting now (pushed after the cancel) would otherwise be dropped unseen.
        if (std::exchange(is2ccCancelled(), false) && !hasWaitingRequest()) {
            showHomeView();
        } else {
            sendVerifyMidRequest();
        }
        return;
    }
    if (routerUserCount() < 2 || pickedForRequest_) {
        if (!pickedForRequest_) {
            const auto users = UserManager::sharedManager();
            users->setCurrentUser(users->getSingleUser());
        }
        if (checkingAfterSelfService_ && !hasWaitingRequest()) {
            // The only person left self-service with the PIN still blocked: the login says
            // so and takes the PIN made anew; the pad's home follows it.
            checkingAfterSelfService_ = false;
            presentLoginView(*this, true);
            return;
        }
        // A pushed assignment or a merchant's request would otherwise be dropped unseen: the
        // pad's person answers it as on the phone, and the pad's home follows once its screen
        // has closed.
        if (hasWaitingRequest()) {
            sendVerifyMidRequest();
            return;
        }
        showPadHome();
        return;
    }
    if (hasWaitingRequest()) {
        askWhoAnswers();
        return;
    }
    auto picker = std::make_shared<UsersVC>();
    picker->setSecureManager(secureManager);
    ui::Application::shared().window().transitionToRootViewController(picker, ui::Transition::None,
                                                                      kRouterTransitionSeconds);
}

bool StartupVC::waits2ccPayload() const {
    return cc2Payload && (startingURLType == LaunchType::Cc2Payload || openedFromPushMessage);
}

bool StartupVC::hasWaitingRequest() const {
    return waits2ccPayload() || signRequestWaits();
}

void StartupVC::showPadHome() {
    // After a request the pad's home is that of the person who answered it.
    pickedForRequest_ = false;
    auto pad = std::make_shared<QXiPadRootViewController>(secureManager, true);
    // The pad's home becomes the window's root: nothing presented it, so a back button
    // could lead nowhere. Whatever the start (an activation link on a pad in use), it is the
    // home itself, with its logout.
    pad->setStartingURLType(LaunchType::Normal);
    ui::Application::shared().window().setRootViewController(pad);
}

void StartupVC::askWhoAnswers() {
    auto navigation = navigationController();
    // Asked already: the router appears again only once the picker has gone.
    if (!navigation || navigation->presentedViewController()) return;
    VAZLogger::info("A request waits; the picker asks which of %zu people answers it.",
                    routerUserCount());
    auto picker = std::make_shared<UsersVC>();
    picker->setSecureManager(secureManager);
    picker->setDelegate(std::dynamic_pointer_cast<UsersVCDelegate>(shared_from_this()));
    picker->setRequestName(
        QXUIUtil::requestName(waits2ccPayload() ? cc2Payload : std::nullopt, nullptr));
    navigation->presentViewController(picker, true);
}

std::vector<std::shared_ptr<CDUser>> StartupVC::payloadHolders() const {
    if (!cc2Payload || !secureManager) return {};
    // Weighed against everyone here: the payload may open by chance under someone else's
    // keys too.
    auto holders =
        secureManager->holdersOf2ccPayload(UserManager::sharedManager()->getAllUsers().value_or(
                                               std::vector<std::shared_ptr<CDUser>>{}),
                                           *cc2Payload);
    std::erase_if(holders, [this](const std::shared_ptr<CDUser>& user) {
        return std::find(refusedByService_.begin(), refusedByService_.end(), user) !=
               refusedByService_.end();
    });
    return holders;
}

bool StartupVC::requestWaitsFor(const CDUser& user) const {
    const auto among = [&user](const std::vector<std::shared_ptr<CDUser>>& holders) {
        return std::any_of(
            holders.begin(), holders.end(), [&user](const std::shared_ptr<CDUser>& holder) {
                return holder.get() == &user ||
                       (holder->midSerialNumber && holder->midSerialNumber == user.midSerialNumber);
            });
    };
    if (waits2ccPayload() && among(payloadHolders())) return true;
    // A push that waits behind the one asked about is as much this person's to answer.
    const auto application = DazodozRozodeVazAppDelegate::shared();
    if (!application || !secureManager) return false;
    const auto everyone = UserManager::sharedManager()->getAllUsers().value_or(
        std::vector<std::shared_ptr<CDUser>>{});
    return std::any_of(application->queuedPushes().begin(), application->queuedPushes().end(),
                       [&](const std::string& payload) {
                           return among(secureManager->holdersOf2ccPayload(everyone, payload));
                       });
}

bool StartupVC::refusedForPickedPerson(const std::string& payload, ui::ViewController& screen) {
    const auto person = UserManager::sharedManager()->currentUser();
    if (!person) return false;
    cc2Payload = payload;
    refusedByService_.push_back(person);
    if (payloadHolders().empty()) {
        cc2Payload.reset();
        return false;
    }
    VAZLogger::info(
        "The service refused the pushed assignment for the person picked; the "
        "picker asks again.");
    openedFromPushMessage = true;
    pickedForRequest_ = false;
    // Of the request, said as its screen goes: they stay over the picker that asks again
    // who answers it.
    QXUIUtil::showAlertWithTitle(std::nullopt,
                                 "Oppdraget gjelder ikke " +
                                     person->commonName.value_or("denne brukeren") +
                                     ". Velg brukeren det gjelder.",
                                 ui::Speaker::request(QXUIUtil::requestName(payload, nullptr)));
    // The router appears again once the identification has gone, and asks who answers.
    screen.dismissViewController(true);
    return true;
}

bool StartupVC::payloadForSomeoneHere() const {
    return !payloadHolders().empty();
}

void StartupVC::dropWaitingRequest() {
    const auto dropped = waits2ccPayload() ? cc2Payload : std::nullopt;
    startingURLType = LaunchType::Normal;
    cc2Payload.reset();
    openedFromPushMessage = false;
    signRequestString.reset();
    appToAppParams.reset();
    // Told once this router no longer holds it: while it does, the push's notification stays.
    if (dropped) {
        if (const auto application = DazodozRozodeVazAppDelegate::shared())
            application->pushedRequestEnded(*dropped);
    }
}

void StartupVC::userViewController(UsersVC& picker, const std::shared_ptr<CDUser>& user) {
    if (!user) return;
    // Only its holder can open an assignment: someone else is told at once, and picks again.
    const auto holders = payloadHolders();
    if (waits2ccPayload() && secureManager &&
        std::find(holders.begin(), holders.end(), user) == holders.end()) {
        QXUIUtil::showAlertWithTitle(std::nullopt,
                                     "Oppdraget gjelder ikke " +
                                         user->commonName.value_or("denne brukeren") +
                                         ". Velg brukeren det gjelder.",
                                     ui::Speaker::screen(picker));
        return;
    }
    UserManager::sharedManager()->setCurrentUser(user);
    pickedForRequest_ = true;
    // The router appears again once the picker has gone, and checks the enrolment of the
    // person picked before the request's screen opens.
    picker.dismissViewController(true);
}

void StartupVC::userViewControllerDidCancel(UsersVC& picker) {
    VAZLogger::info("Nobody was picked to answer the request; it is left unanswered.");
    dropWaitingRequest();
    // The router appears again and, with no request, hands over to the ordinary picker.
    picker.dismissViewController(true);
}

// --- Requests ---------------------------------------------------------------------------

void StartupVC::requestStarted() {
    if (actIndicatorView) actIndicatorView->startAnimating();
    if (labelConnection) ui::setHidden(labelConnection, false);
}

void StartupVC::requestFinished() {
    if (actIndicatorView) actIndicatorView->stopAnimating();
    if (labelConnection) ui::setHidden(labelConnection, true);
}

void StartupVC::sendVerifyMidRequest() {
    if (!secureManager) return;
    requestStarted();
    secureManager->createVerifyMidRequestWithDelegate(
        std::dynamic_pointer_cast<QXSRequestDelegate>(shared_from_this()));
}

void StartupVC::sendPassive2ccRequest() {
    if (!secureManager) return;
    requestStarted();
    secureManager->createPassive2ccRequestWithDelegate(
        std::dynamic_pointer_cast<QXSRequestDelegate>(shared_from_this()));
}

void StartupVC::sendGetIdRequest() {
    if (!secureManager) return;
    requestStarted();
    secureManager->createGetIdInfoRequestWithDelegate(
        std::dynamic_pointer_cast<QXSRequestDelegate>(shared_from_this()));
}

// --- Replies ----------------------------------------------------------------------------

void StartupVC::verifyMidRequestCallback(const std::shared_ptr<VazaMsg>&) {
    const RequestInstance& facts = RequestInstance::sharedInstance();
    userType = facts.hasQxAccount() ? UserType::AccountHolder : UserType::IdentityUser;
    SettingsManager::setLastUserType(static_cast<std::int32_t>(userType));
    const bool afterSelfService = std::exchange(checkingAfterSelfService_, false);
    if (facts.isPinBlocked()) {
        // Self-service left with the PIN still blocked: the same alert again would lead
        // only back to it. The login takes a PIN and offers self-service again.
        if (!afterSelfService) {
            showBlockedPinAlert();
            return;
        }
        // The others on the pad must not wait behind this person's new PIN.
        if (padSharedWithOthers()) {
            leaveBlockedPersonForOthers();
            return;
        }
        presentLoginView(*this, true);
        // The pushed assignment stays with this router, which opens it once the login with
        // a new PIN has closed: until then the person must know it waits, and how to reach it.
        if (waits2ccPayload())
            QXUIUtil::showAlertWithTitle(std::nullopt, kRequestWaitsForNewPinText,
                                         ui::Speaker::screenInFront());
        return;
    }
    // A payload pushed while the application runs keeps the launch type of the start; the
    // push itself is what asks for the identification screen.
    if (waits2ccPayload()) {
        showIdentification2cc();
    } else if (facts.assignmentJson()) {
        promptForPassive2cc();
    } else if (startingURLType == LaunchType::SignRequest) {
        if (signRequestString) {
            showWebappIdentification();
        } else if (appToAppParams) {
            showAppToAppIdentification();
        } else {
            sendGetIdRequest();
        }
    } else if (facts.isLoggedIn()) {
        sendGetIdRequest();
    } else {
        gotoLoginView();
    }
}

void StartupVC::requestCallBack(const std::shared_ptr<VazaMsg>& reply) {
    auto info = std::dynamic_pointer_cast<VazaMid2GetIdInfoRespMsg>(reply);
    if (!info) return;
    userIdLevel = info->idLevel;
    if (userIdLevel != SettingsManager::getLastUserIdLevel())
        SettingsManager::setLastUserIdLevel(userIdLevel);
    showHomeView();
}

void StartupVC::passive2ccRequest(const std::shared_ptr<QXSRequest>& request,
                                  const std::shared_ptr<QXSignRequest>& signRequest) {
    requestFinished();
    gotoIdentificationWith2cc(request, signRequest);
}

void StartupVC::responseError(const std::optional<std::string>& error,
                              const std::optional<std::string>& errorMsg, std::int32_t errorCode) {
    requestFinished();
    // Keys that can never be read again sign nothing: only a new activation leads on. The
    // store stays as it is until the person has chosen it.
    if (error == QXSRequest::kUserKeysMissingError &&
        UserManager::sharedManager()->concernedUserKeysLost()) {
        VAZLogger::info(
            "The person's keys are lost with the keychain's data key; "
            "activation is offered again.");
        showActivateAgainAlert(
            true, kActivateAgainAlertTag,
            std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()));
        return;
    }
    switch (static_cast<ServerErrorCode>(errorCode)) {
        case ServerErrorCode::UserNotFound:
            showActivateAgainAlert(
                false, kActivateAgainAlertTag,
                std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()));
            break;
        case ServerErrorCode::ClientSignatureVerificationFailed:
        case ServerErrorCode::PinSequenceError:
        case ServerErrorCode::SequenceError: {
            QxidUtils::getAndIncreaseWrongPinCounter();
            QXUIUtil::showAlertWithTitle(
                "Bekreft din identitet", "Du må bekrefte din identitet for å gå videre",
                kConfirmIdentityAlertTag,
                std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()));
            break;
        }
        case ServerErrorCode::IdInactive:
            if (startingURLType != LaunchType::ActivationLink)
                QXUIUtil::showServiceControllerWithIdentifier(
                    names::scene::kAnotherDeviceActivatedVC);
            break;
        case ServerErrorCode::NoPendingAssignment:
            QXUIUtil::showAlertWithTitle(
                std::nullopt, kNoAssignmentText, kNoAssignmentAlertTag,
                std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()));
            break;
        case ServerErrorCode::AssignmentExpired:
            QXUIUtil::showAlertWithTitle(
                std::nullopt, IdentificationVC::kExpiredText, kAssignmentExpiredAlertTag,
                std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()));
            break;
        case ServerErrorCode::FingerprintTokenRejected:
            QXBaseViewController::responseError(error, errorMsg, errorCode);
            break;
        default:
            // Nothing was sent: a check made again would fail the same way.
            if (error == QXSRequest::kUserKeysMissingError) {
                QXBaseViewController::responseError(error, errorMsg, errorCode);
                break;
            }
            // Said as the service said it; its OK makes the start's check again, the router
            // having nothing else to offer.
            QXUIUtil::showAlertWithTitle(
                std::nullopt, errorMsg.value_or(""), kStartCheckFailedAlertTag,
                std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()));
            break;
    }
}

void StartupVC::requestFailed() {
    requestFinished();
    QXUIUtil::showServiceControllerWithIdentifier(names::scene::kNoConnectionViewController);
}

void StartupVC::alertButtonClicked(ui::AlertView& alert, int index) {
    switch (alert.tag()) {
        case kConfirmIdentityAlertTag:
        case kActivateAgainAlertTag:
            if (alert.tag() == kActivateAgainAlertTag && index == alert.cancelButtonIndex()) {
                // Declined, on a pad others share: the person stays as they were, and the
                // router asks again who answers, or shows the picker.
                pickedForRequest_ = false;
                UserManager::sharedManager()->setCurrentUser(nullptr);
                prepareHomeView();
                break;
            }
            reactivateBesideOthers_ = padSharedWithOthers();
            if (!removeRefusedUser(secureManager)) {
                // The person stays: an enrolment beside the record kept would leave two.
                QXUIUtil::showAlertWithTitle(
                    std::nullopt, std::string(QXUIUtil::kRemovalFailedText), kRemovalFailedAlertTag,
                    std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()));
                break;
            }
            gotoReactivationUI();
            break;
        case kRemovalFailedAlertTag:
            gotoLoginView();
            break;
        case kPinBlockedAlertTag:
            if (index == alert.cancelButtonIndex()) {
                leaveBlockedPersonForOthers();
                break;
            }
            gotoSelfServiceView(SelfServiceVC::kForgottenPin);
            break;
        case kPendingAssignmentAlertTag:
            if (index == alert.cancelButtonIndex()) {
                InterruptedApproval::waitingDeclined(RequestInstance::sharedInstance().requestId());
                handlePassive2ccDenied();
            } else {
                sendPassive2ccRequest();
            }
            break;
        case kNoAssignmentAlertTag:
            // A web page's or another app's request the start brought still waits for its
            // answer; a home would leave it unseen.
            if (signRequestWaits()) {
                handlePassive2ccDenied();
            } else {
                showHomeView();
            }
            break;
        case kAssignmentExpiredAlertTag:
            // As after a "Nei": nothing is left to answer of the assignment.
            handlePassive2ccDenied();
            break;
        case kStartCheckFailedAlertTag:
            prepareHomeView();
            break;
        default:
            break;
    }
}

void StartupVC::activationStateUpdated(std::int64_t state) {
    if (state == QXSActivationStateServerError) {
        QXUIUtil::showAlertWithTitle(std::nullopt, "Feil i aktiverering",
                                     ui::Speaker::screen(*this));
    } else if (state == QXSActivationStateActivated) {
        gotoLoginView();
        // Said over the login that came.
        QXUIUtil::showAlertWithTitle(
            "Aktivert", "Denne applikasjonen er nå aktivert mot ditt kundeforhold hos Dazodoz",
            ui::Speaker::screenInFront());
    }
}

// --- Roads ------------------------------------------------------------------------------

void StartupVC::showBlockedPinAlert() {
    // A pushed assignment that came meanwhile is told of here: nothing else shows it until
    // the PIN is made anew.
    // On a pad shared with others the person may also leave it to them for now.
    auto alert = ui::AlertView::create(
        "", waits2ccPayload() ? kBlockedPinWithRequestText : kBlockedPinText,
        std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()),
        padSharedWithOthers() ? std::optional<std::string>("Avbryt") : std::nullopt, {"Fortsett"});
    alert->setTag(kPinBlockedAlertTag);
    alert->show();
}

void StartupVC::leaveBlockedPersonForOthers() {
    const auto application = DazodozRozodeVazAppDelegate::shared();
    const auto person = UserManager::sharedManager()->currentUser();
    if (!application || !person) {
        // Nothing to keep the request or show the picker: the login says the PIN is blocked.
        presentLoginView(*this, true);
        return;
    }
    const bool assignment = waits2ccPayload();
    // Of the request kept for the person, said as the picker comes.
    const auto about = ui::Speaker::request(
        QXUIUtil::requestName(assignment ? cc2Payload : std::nullopt, nullptr));
    if (hasWaitingRequest()) {
        VAZLogger::info("The request waits for the person picked while their PIN is blocked.");
        application->holdForBlockedPerson(*person,
                                          {assignment ? cc2Payload : std::nullopt,
                                           signRequestWaits() ? signRequestString : std::nullopt,
                                           signRequestWaits() ? appToAppParams : std::nullopt});
    }
    dropWaitingRequest();
    pickedForRequest_ = false;
    application->leaveBlockedPerson();
    if (assignment) QXUIUtil::showAlertWithTitle(std::nullopt, kRequestWaitsForPickText, about);
}

void StartupVC::takeUpHeldRequest(const DazodozRozodeVazAppDelegate::WaitingRequest& request) {
    cc2Payload = request.cc2Payload;
    openedFromPushMessage = request.cc2Payload.has_value();
    signRequestString = request.signRequest;
    appToAppParams = request.appToAppParams;
    if (signRequestString || appToAppParams) startingURLType = LaunchType::SignRequest;
    refusedByService_.clear();
    pickedForRequest_ = true;
}

void StartupVC::promptForPassive2cc() {
    auto alert = ui::AlertView::create(
        "Bekreft oppdrag", "Du har en ventende oppdrag. Ønsker du å fullføre den nå?",
        std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()), "Nei", {"Ja"});
    alert->setTag(kPendingAssignmentAlertTag);
    alert->show();
}

bool StartupVC::signRequestWaits() const {
    return startingURLType == LaunchType::SignRequest && (signRequestString || appToAppParams);
}

void StartupVC::handlePassive2ccDenied() {
    const RequestInstance& facts = RequestInstance::sharedInstance();
    if (facts.isPinBlocked()) {
        showBlockedPinAlert();
    } else if (signRequestWaits()) {
        // The enrolment was checked for the request the start brought, which goes on now: a
        // home would drop it unseen (the phone), or only check again and ask about the
        // assignment once more (the pad).
        if (signRequestString) {
            showWebappIdentification();
        } else {
            showAppToAppIdentification();
        }
    } else if (facts.isLoggedIn()) {
        sendGetIdRequest();
    } else {
        gotoLoginView();
    }
}

void StartupVC::showHomeView() {
    // The pad's home is its own shell, which the router hands over to.
    if (QXDeviceInfo::isIPadUI()) {
        prepareHomeView();
        return;
    }
    auto storyboard = ui::Storyboard::storyboardWithName(names::storyboard::kHome);
    auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(
        storyboard ? storyboard->instantiateViewControllerWithIdentifier(names::scene::kHomeNVC)
                   : nullptr);
    auto home =
        navigation ? std::dynamic_pointer_cast<HomeVC>(navigation->topViewController()) : nullptr;
    if (!home) return;
    home->setSecureManager(secureManager);
    home->setIsRootMenu(true);
    home->setUserIdLevel(userIdLevel);
    home->setUserType(userType);
    ui::Application::shared().window().setRootViewController(navigation);
}

void StartupVC::presentIdentification(const std::shared_ptr<ui::ViewController>& identification) {
    auto navigation = ui::NavigationController::withRoot(identification);
    if (auto own = navigationController()) own->presentViewController(navigation, true);
}

void StartupVC::showIdentification2cc() {
    auto identification = std::make_shared<IdentificationVC>();
    identification->setSecureManager(secureManager);
    identification->setDismissWhenFinished(true);
    identification->setIdentificationType(IdentificationBaseVC::kType2ccPayload);
    identification->setCc2RequestString(cc2Payload);
    if (const auto application = DazodozRozodeVazAppDelegate::shared(); application && cc2Payload)
        identification->setOfferedAgain(application->offeredAgain(*cc2Payload));
    if (cc2Payload) {
        identification->setWhenEnded([payload = *cc2Payload] {
            if (const auto application = DazodozRozodeVazAppDelegate::shared())
                application->pushedRequestEnded(payload);
        });
    }
    // Opened under several people's keys, the payload may be someone else's than the
    // person's picked: only the service can tell.
    if (cc2Payload && payloadHolders().size() > 1) {
        const std::weak_ptr<StartupVC> weak =
            std::static_pointer_cast<StartupVC>(shared_from_this());
        const std::weak_ptr<IdentificationVC> weakScreen = identification;
        identification->setRefusedForPickedPerson([weak, weakScreen, payload = *cc2Payload] {
            auto self = weak.lock();
            auto screen = weakScreen.lock();
            return self && screen && self->refusedForPickedPerson(payload, *screen);
        });
    }
    presentIdentification(identification);
    // A web page's or another app's request that waited behind the push comes next.
    startingURLType =
        signRequestString || appToAppParams ? LaunchType::SignRequest : LaunchType::Normal;
    cc2Payload.reset();
}

void StartupVC::showWebappIdentification() {
    auto identification = std::make_shared<IdentificationWebVC>();
    identification->setSecureManager(secureManager);
    identification->setDismissWhenFinished(true);
    identification->setIdentificationType(IdentificationBaseVC::kTypeWebRequest);
    identification->setSignRequestString(signRequestString);
    presentIdentification(identification);
    startingURLType = LaunchType::Normal;
    signRequestString.reset();
}

void StartupVC::showAppToAppIdentification() {
    auto identification = std::make_shared<IdentificationAppToAppVC>();
    identification->setSecureManager(secureManager);
    identification->setDismissWhenFinished(true);
    identification->setIdentificationType(IdentificationBaseVC::kTypeAppToApp);
    identification->setAppToAppParams(
        appToAppParams ? std::make_shared<const AppToAppParams>(*appToAppParams) : nullptr);
    presentIdentification(identification);
    startingURLType = LaunchType::Normal;
    appToAppParams.reset();
}

void StartupVC::gotoLoginView() {
    presentLoginView(*this);
}

void StartupVC::gotoReactivationUI() {
    // The people who stay on a pad are reached again from the enrolment's "Avbryt", through
    // the picker this router shows when it appears.
    pickedForRequest_ = false;
    presentReactivationUI(*this, std::exchange(reactivateBesideOthers_, false));
}

void StartupVC::gotoSelfServiceView(std::uint64_t functionType) {
    if (!pushSelfServiceView(*this, secureManager, functionType)) return;
    wentToSelfService = true;
}
