/*
 * Drives the home screen: it shows the user's level, name, photo and menu, and decides at every
 * appearance whether to verify the session, open the login or report a transfer's outcome. The
 * flag shouldCallVerifyMid carries that decision between appearances, so code that leaves this
 * screen sets or clears it first. Requests start the spinner and disable the controls, and the
 * reply and failure callbacks undo both before they act on the answer. Alerts and sheets come back
 * through shared handlers that tell them apart by tag. Level and user type are read from the
 * settings at load, then corrected and stored again when replies arrive.
 */
#include "HomeVC.h"

#include <QBuffer>
#include <QString>
#include <utility>

#include "Animator.h"
#include "Application.h"
#include "DazodozRozodeVazAppDelegate.h"
#include "ErrorHandler.h"
#include "IdMenuVC.h"
#include "Layer.h"
#include "MainLoop.h"
#include "MenuContainerVC.h"
#include "NavigationBar.h"
#include "NavigationItem.h"
#include "PaymentMenuVC.h"
#include "QXColors.h"
#include "QXSDazodozSecureManager.h"
#include "QXUIUtil.h"
#include "QXURLOpenerVC.h"
#include "QXWebVC.h"
#include "QxidUtils.h"
#include "RequestInstance.h"
#include "ResourceNames.h"
#include "Resources.h"
#include "SelfServiceVC.h"
#include "ServerErrorCode.h"
#include "SettingsManager.h"
#include "ShellRoutes.h"
#include "Storyboard.h"
#include "TransferWatch.h"
#include "UIUtil.h"
#include "UserManager.h"
#include "VAZLogger.h"
#include "View.h"
#include "WalletNavigation.h"
#include "catalogue/IdentificationMessages.h"
#include "catalogue/SessionMessages.h"

namespace {

// Segue identifiers that prepareForSegue compares against; showAbout also performs the first one,
// so a change here must match the storyboard's own identifiers.
constexpr const char* kShowWebview = "showWebview";
constexpr const char* kEmbeddedSegue = "embeddedSegue";

// The look of a level: its pictures and its text colour.
struct LevelLook {
    // Text for the level label, decoded as UTF-8 when set; the remaining fields are image names
    // passed to ui::Image::named.
    const char* text;
    const char* card;
    const char* assignment;
    const char* more;
    const char* acceptance;
    const char* eid;
};

// Has an answer for levels 3 and 4 alone. For another value, say 2, the empty result makes
// configGUIForId return before it touches a widget.
std::optional<LevelLook> lookOfLevel(std::int32_t level) {
    if (level == 3)
        return LevelLook{"3 av 4",
                         "card_id3",
                         "get_assignment_dark",
                         "horizontal_dots_id3",
                         "acceptance_mark_id3",
                         "eid_id3"};
    if (level == 4)
        return LevelLook{"4 av 4",
                         "card_id4",
                         "get_assignment_light",
                         "horizontal_dots_id4",
                         "acceptance_mark_id4",
                         "eid_id4"};
    return std::nullopt;
}

// Bar items and buttons may recolour their pictures with the tint colour; the original rendering
// mode keeps the colours drawn in the picture.
ui::Image untinted(const char* name) {
    return ui::Image::named(name).withRenderingMode(ui::ImageRenderingMode::AlwaysOriginal);
}

// Changes one role in a copy of the label's palette and sets the copy back, so the other colours
// stay. A missing outlet is skipped.
void paintLabel(QLabel* label, const QColor& colour) {
    if (!label) return;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// Turns markup characters into entities, so "<b>" becomes "&lt;b&gt;" and shows as typed in the
// about page.
QString htmlEscaped(const std::string& text) {
    return QString::fromStdString(text).toHtmlEscaped();
}

}  // namespace

// Keeps a copy for this class before the pointer is moved on to the base; in the reverse order the
// member here would be left null.
void HomeVC::setSecureManager(std::shared_ptr<QXSDazodozSecureManager> manager) {
    secureManager = manager;
    QXBaseViewController::setSecureManager(std::move(manager));
}

// Ties storyboard names to members and actions. The strings are the link, so renaming a member is
// harmless while renaming a string breaks the connection. Outlets may stay null, which is why the
// rest of the code tests them before use.
void HomeVC::declareOutlets(ui::Outlets& outlets) {
    QXBaseViewController::declareOutlets(outlets);
    outlets.outlet("containerView", containerView);
    outlets.outlet("btGetAssignment", btGetAssignment);
    outlets.outlet("labelIdLevel", labelIdLevel);
    outlets.outlet("labelUserName", labelUserName);
    outlets.outlet("viewProgressTop3", viewProgressTop3);
    outlets.outlet("viewProgressTop4", viewProgressTop4);
    outlets.outlet("viewProgressBase", viewProgressBase);
    outlets.outlet("viewProgressContainer", viewProgressContainer);
    outlets.outlet("imageViewIdLevel", imageViewIdLevel);
    outlets.outlet("imageViewUser", imageViewUser);
    outlets.outlet("imageViewCamera", imageViewCamera);
    outlets.outlet("imageViewAcceptanceMark", imageViewAcceptanceMark);
    outlets.outlet("imageViewEid", imageViewEid);
    outlets.outlet("btReadMore", btReadMore);
    outlets.outlet("btRightArrow", btRightArrow);
    outlets.action("didPressGetAssignment", [this](QObject*) { didPressGetAssignment(); });
    // The photo answers a tap through a clear button over it.
    outlets.action("didTapOnUserImage", [this](QObject*) { didTapOnUserImage(); });
}

// --- Life cycle ---------------------------------------------------------------------------

void HomeVC::viewDidLoad() {
    QXBaseViewController::viewDidLoad();
    // Being the navigation controller's delegate is what brings willShowViewController here, where
    // the bar is recoloured for the screen about to show.
    if (auto navigation = navigationController())
        navigation->setDelegate(
            std::dynamic_pointer_cast<ui::NavigationControllerDelegate>(shared_from_this()));
    makeTransparentNavBar();
    setupUI();
}

void HomeVC::makeTransparentNavBar() {
    // Set before the bar is looked up, so the back title applies even when there is no navigation
    // controller yet.
    navigationItem().setBackBarButtonItem(std::make_shared<ui::BarButtonItem>("Tilbake"));
    auto navigation = navigationController();
    ui::NavigationBar* bar = navigation ? navigation->navigationBarView() : nullptr;
    if (!bar) return;
    // Only the background goes: the bar keeps its tint, which an opaque bar on a screen
    // pushed above fills itself with.
    bar->setBackgroundImage(QImage());
    bar->setShadowImage(QImage());
    bar->setTranslucent(true);
}

// The order matters. The corner radius, the level, the photo state and btMore must all be in place
// before configGuiForIdLevel runs, because the gradient, the camera icon and the dots picture are
// drawn from them.
void HomeVC::setupUI() {
    progressCornerRadius = kProgressCornerRadius;
    userIdLevel = SettingsManager::getLastUserIdLevel();
    // Zero is taken as no stored level and falls back to 3, so that a look can be chosen before
    // the first identity reply corrects it.
    if (userIdLevel == 0) userIdLevel = 3;
    userType = static_cast<UserType>(SettingsManager::getLastUserType());
    // configMenuForUserType shows nothing for None, so an unknown type starts with the identity
    // menu until a verify reply settles it.
    if (userType == UserType::None) userType = UserType::IdentityUser;
    setupUserImage();
    if (labelUserName) {
        const auto user = UserManager::sharedManager()->currentUser();
        labelUserName->setText(
            QString::fromStdString(user && user->commonName ? *user->commonName : ""));
    }
    if (viewProgressBase) ui::Layer::of(viewProgressBase)->setCornerRadius(progressCornerRadius);
    if (viewProgressContainer) {
        ui::Layer* layer = ui::Layer::of(viewProgressContainer);
        // The shadow lies outside the view's bounds, here 2 down with a radius of 4, and would be
        // cut off if the layer clipped to them.
        layer->setMasksToBounds(false);
        layer->setShadowOffset(QPointF(0, 2));
        layer->setShadowRadius(4.0);
        layer->setShadowOpacity(0.48);
    }
    auto* spinner =
        ui::make<ui::ActivityIndicatorView>(nullptr, ui::ActivityIndicatorView::Style::Gray);
    // The spinner sits in the bar permanently, so hiding it when stopped is what makes it visible
    // during requests alone.
    spinner->setHidesWhenStopped(true);
    setActivityIndicatorView(spinner);
    btActivityIndicator = ui::BarButtonItem::withCustomView(spinner);
    auto self = std::static_pointer_cast<HomeVC>(shared_from_this());
    // The level 3 dots are a starting picture; configGUIForId below replaces them with those of
    // the actual level.
    btMore = ui::BarButtonItem::withImage(untinted("horizontal_dots_id3"),
                                          ui::BarButtonItem::Style::Plain);
    btMore->setObjectName(QStringLiteral("btMore"));
    btMore->setTitle("Mer");
    btMore->setAction(ui::bindAction<ui::BarButtonItem>(self, &HomeVC::didPressMoreButton));
    // Both items must be in this list, since enableUI and disableUI reach them by walking the
    // bar's items.
    navigationItem().setRightBarButtonItems({btMore, btActivityIndicator});
    configGuiForIdLevel(userIdLevel);
    configMenuForUserType();
}

// Falls back in two cases: no photo is stored, or the stored bytes do not decode. Then
// usingUserImage is not set, and that flag later decides the camera icon and which rows the photo
// sheet offers.
void HomeVC::setupUserImage() {
    if (!imageViewUser) return;
    if (const auto picture = SettingsManager::getUserImage()) {
        const ui::Image image = ui::Image::fromData(*picture);
        if (!image.isNull()) {
            imageViewUser->setImage(image);
            usingUserImage = true;
        }
    }
    if (!usingUserImage) imageViewUser->setImage(ui::Image::named("user_neutral"));
    ui::Layer* layer = ui::Layer::of(imageViewUser);
    // Half the height rounds the corners into a circle when the view is square: 80 by 80 gets a
    // radius of 40. The height is read once, so a later resize does not adjust it.
    layer->setCornerRadius(imageViewUser->height() / 2.0);
    layer->setMasksToBounds(true);
    // Plain gray stands in if the hex string yields no colour.
    layer->setBorderColor(QXUIUtil::colorWithHexString("BDBDBD").value_or(Qt::gray));
    layer->setBorderWidth(1.0);
}

void HomeVC::viewWillAppear(bool animated) {
    QXBaseViewController::viewWillAppear(animated);
    if (auto navigation = navigationController()) {
        // A screen pushed above may have made the shared bar opaque, so translucency is set again
        // on each return.
        if (ui::NavigationBar* bar = navigation->navigationBarView()) bar->setTranslucent(true);
    }
    updateStatusBar();
}

// Reads the name anew, since the current user may have changed since load. The branches below run
// for an activated device alone and exclude one another, the first match winning; the system
// message at the end is shown in every activation state.
void HomeVC::viewDidAppear(bool animated) {
    QXBaseViewController::viewDidAppear(animated);
    if (labelUserName) {
        const auto user = UserManager::sharedManager()->currentUser();
        labelUserName->setText(
            QString::fromStdString(user && user->commonName ? *user->commonName : ""));
    }
    if (secureManager && secureManager->activationState() == QXSActivationStateActivated) {
        lookUpUnknownOutcomesSoon();
        // A start with this payload goes to the identity menu and neither verifies nor opens the
        // login. shouldCallVerifyMid is left as it was.
        if (startingURLType == LaunchType::Cc2Payload) {
            if (menuContainerVC) menuContainerVC->showIdUserMenu();
        } else if (shouldCallVerifyMid) {
            if (containerView) containerView->setEnabled(false);
            sendVerifyMidRequest();
            // Cleared once the request is out, so coming back from another screen does not verify
            // again unless something has set the flag in between.
            shouldCallVerifyMid = false;
        } else if (RequestInstance::sharedInstance().isLoggedIn()) {
            tellTransferOutcomeSoon();
        } else {
            // After what the appearance's caller presents in the same turn (a request to
            // approve, say): that one stays, and the login waits for the next appearance.
            std::weak_ptr<ui::ViewController> weak = weak_from_this();
            MainLoop::main().post([weak] {
                auto self = std::static_pointer_cast<HomeVC>(weak.lock());
                // Checked when the posted task runs, not when it is queued: by then the home may
                // be gone, covered, or presenting something else.
                if (self && self->isVisible() && !self->presentedViewController())
                    self->gotoLoginView();
            });
        }
    }
    if (pendingSystemMessage()) showSystemMessage();
}

void HomeVC::lookUpUnknownOutcomesSoon() {
    // After what the appearance's caller starts in the same turn: the enrolment check, or a
    // request to approve, goes first, and the look-up waits for it.
    MainLoop::main().post([] {
        // The application delegate is fetched inside the task and may be null by then, in which
        // case the look-up is dropped.
        if (const auto application = DazodozRozodeVazAppDelegate::shared())
            application->lookUpUnknownOutcomesWhenFree();
    });
}

void HomeVC::tellTransferOutcomeSoon() {
    // After what the appearance's caller presents in the same turn: a request to approve
    // goes first, and the outcome waits for the home's next appearance.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    MainLoop::main().post([weak] {
        // The weak pointer keeps the queued task from prolonging the home's life; if the home has
        // gone, nothing is told on this occasion.
        if (auto self = std::static_pointer_cast<HomeVC>(weak.lock()))
            TransferWatch::shared().atHome(self->secureManager);
    });
}

// Hands the destination what it needs before it shows. The identifier picks the first two cases,
// while the read-more case goes by the button that was pressed, so it applies whatever the segue
// is called.
void HomeVC::prepareForSegue(ui::StoryboardSegue& segue, QObject* sender) {
    QXBaseViewController::prepareForSegue(segue, sender);
    const auto& destination = segue.destinationViewController();
    if (segue.identifier() == kEmbeddedSegue) {
        // Until this embed segue has run, menuContainerVC is null and configMenuForUserType does
        // nothing. A destination of another class also leaves it null.
        menuContainerVC = std::dynamic_pointer_cast<MenuContainerVC>(destination);
        if (menuContainerVC) {
            menuContainerVC->setSecureManager(secureManager);
            menuContainerVC->setHomeVC(std::static_pointer_cast<HomeVC>(shared_from_this()));
        }
    } else if (segue.identifier() == kShowWebview) {
        // The web screen is wrapped in a navigation controller, so the text goes to the controller
        // on top of it, not to the destination itself.
        auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(destination);
        if (auto web = navigation
                           ? std::dynamic_pointer_cast<QXWebVC>(navigation->topViewController())
                           : nullptr)
            web->setHtmlText(createHtmlInfoText());
    }
    if (sender && (sender == btReadMore.data() || sender == btRightArrow.data())) {
        // Reading more leaves the session alone, so returning from the page should not start a new
        // verification.
        shouldCallVerifyMid = false;
        auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(destination);
        // Accepts the opener either wrapped in a navigation controller or as the destination
        // itself.
        auto opener = std::dynamic_pointer_cast<QXURLOpenerVC>(
            navigation ? navigation->topViewController() : destination);
        if (opener) opener->setUrlToOpen(std::string(kReadMoreUrl));
    }
}

// --- Requests -----------------------------------------------------------------------------

void HomeVC::sendVerifyMidRequest() {
    if (!secureManager) return;
    if (activityIndicatorView()) activityIndicatorView()->startAnimating();
    disableUI();
    secureManager->createVerifyMidRequestWithDelegate(
        std::dynamic_pointer_cast<QXSRequestDelegate>(shared_from_this()));
}

// The answer arrives in requestCallBack, recognised there by its message type, and carries the
// level to draw and store.
void HomeVC::sendGetIdRequest() {
    if (!secureManager) return;
    if (activityIndicatorView()) activityIndicatorView()->startAnimating();
    disableUI();
    secureManager->createGetIdInfoRequestWithDelegate(
        std::dynamic_pointer_cast<QXSRequestDelegate>(shared_from_this()));
}

void HomeVC::sendLogoutRequest() {
    if (!secureManager) return;
    if (activityIndicatorView()) activityIndicatorView()->startAnimating();
    disableUI();
    // Raised before the request is created, so that a failure reported during the call itself is
    // already treated as the end of the session.
    logoutInFlight_ = true;
    secureManager->createLogoutRequestWithDelegate(
        std::dynamic_pointer_cast<QXSRequestDelegate>(shared_from_this()));
}

void HomeVC::stopSpinner() {
    if (activityIndicatorView()) activityIndicatorView()->stopAnimating();
}

// Not counted: one call releases the controls however many times disableUI ran before. Null
// entries in the item lists are skipped.
void HomeVC::enableUI() {
    for (const auto* items :
         {&navigationItem().leftBarButtonItems(), &navigationItem().rightBarButtonItems()})
        for (const auto& item : *items)
            if (item) item->setEnabled(true);
    if (containerView) containerView->setEnabled(true);
}

// Covers the bar items and the embedded menu, so no second request starts from them while one is
// under way. Any path that calls this needs a callback that calls enableUI, or the screen stays
// locked.
void HomeVC::disableUI() {
    for (const auto* items :
         {&navigationItem().leftBarButtonItems(), &navigationItem().rightBarButtonItems()})
        for (const auto& item : *items)
            if (item) item->setEnabled(false);
    if (containerView) containerView->setEnabled(false);
}

// The message itself is not read; the results are taken from RequestInstance, which must be up to
// date before this is called. The checks go by rank: a blocked PIN comes before a waiting
// assignment, and both come before an open session.
void HomeVC::verifyMidRequestCallback(const std::shared_ptr<VazaMsg>&) {
    stopSpinner();
    enableUI();
    const RequestInstance& facts = RequestInstance::sharedInstance();
    const UserType type = facts.hasQxAccount() ? UserType::AccountHolder : UserType::IdentityUser;
    // The menu is rebuilt and the setting written on a change alone. For example, a stored
    // IdentityUser with an account in the facts becomes AccountHolder, gets the payment menu and
    // is stored as such for the next load.
    if (userType != type) {
        userType = type;
        configMenuForUserType();
        SettingsManager::setLastUserType(static_cast<std::int32_t>(userType));
    }
    if (facts.isPinBlocked()) {
        // The alert leads to self-service, and the next appearance must ask again whether the PIN
        // is still blocked.
        shouldCallVerifyMid = true;
        auto alert = ui::AlertView::create(
            "", kBlockedPinText,
            std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()), std::nullopt,
            {"Fortsett"});
        // The tag is how alertButtonClicked recognises this alert and opens the forgotten-PIN
        // page.
        alert->setTag(names::alertTag::kHomePinBlocked);
        alert->show();
    } else if (facts.assignmentJson()) {
        sendPassive2ccRequest();
    } else if (facts.isLoggedIn()) {
        // The balance the menu shows came with these facts.
        if (menuContainerVC) menuContainerVC->reloadMenus();
        // Disables the controls again just after enableUI released them; they come back with the
        // identity reply or its failure.
        sendGetIdRequest();
        openTransitionScreen();
        tellTransferOutcomeSoon();
    } else {
        gotoLoginView();
    }
}

// Opens a screen asked for earlier, once the session is known to be open. The request is used up
// even if no screen can be made for the name or there is no navigation controller.
void HomeVC::openTransitionScreen() {
    if (!transitionScreen) return;
    // Copied because reset destroys the stored string, and the name is still needed to build the
    // screen.
    const std::string name = *transitionScreen;
    transitionScreen.reset();
    auto navigation = navigationController();
    auto screen = cardCheckReturnScreen(name, secureManager);
    if (navigation && screen) navigation->pushViewController(screen, true);
}

// The reply's dynamic type selects the action; a type not handled here just releases the spinner
// and the controls.
void HomeVC::requestCallBack(const std::shared_ptr<VazaMsg>& reply) {
    stopSpinner();
    enableUI();
    if (std::dynamic_pointer_cast<VazaMid2AppLogoutRespMsg>(reply)) {
        logoutInFlight_ = false;
        endSession();
    } else if (auto info = std::dynamic_pointer_cast<VazaMid2GetIdInfoRespMsg>(reply)) {
        // Set before drawing, since the bar and status bar colours are read from the member, not
        // from the argument. A level such as 2 would be stored but would leave the card's pictures
        // as they are.
        userIdLevel = info->idLevel;
        configGuiForIdLevel(userIdLevel);
        SettingsManager::setLastUserIdLevel(userIdLevel);
    }
}

void HomeVC::endSession() {
    // Must come before the login: with the flag still set, a later appearance could take the
    // session for open and skip the login.
    RequestInstance::sharedInstance().setIsLoggedIn(false);
    gotoLoginView();
}

void HomeVC::requestFailed() {
    stopSpinner();
    enableUI();
    // The service may still hold the session open: the logout was marked here before it
    // was sent (EndedSessions), so the session stays ended until the PIN opens it anew.
    if (std::exchange(logoutInFlight_, false)) {
        endSession();
        return;
    }
    QXUIUtil::showServiceControllerWithIdentifier(names::scene::kNoConnectionViewController);
}

void HomeVC::responseError(const std::optional<std::string>& error,
                           const std::optional<std::string>& errorMsg, std::int32_t errorCode) {
    stopSpinner();
    enableUI();
    // "Logg ut" ends the session on the device whatever became of the request (the storage
    // may be too full to count it), marked as before; why the service was not told is said.
    if (std::exchange(logoutInFlight_, false)) {
        endSession();
        // Said over the login that came.
        if (errorMsg)
            QXUIUtil::showAlertWithTitle(std::nullopt, errorMsg, ui::Speaker::screenInFront());
        return;
    }
    // The service does not know this user, so the only way on is a new activation, reached through
    // the alert's tag in alertButtonClicked.
    if (errorCode == ServerErrorCode::UserNotFound) {
        QXUIUtil::showActivateAgainAlert(
            QXUIUtil::kDeviceUnknownText, names::alertTag::kHomeActivateAgain,
            std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()));
        return;
    }
    // These three refusals share one path: the wrong-PIN counter goes up, and the alert that
    // follows leads to removing the user and activating again.
    if (errorCode == ServerErrorCode::ClientSignatureVerificationFailed ||
        errorCode == ServerErrorCode::PinSequenceError ||
        errorCode == ServerErrorCode::SequenceError) {
        QxidUtils::getAndIncreaseWrongPinCounter();
        showConfirmIdentityAlert();
        return;
    }
    // Codes not handled above, outside a logout, are left to the base class.
    QXBaseViewController::responseError(error, errorMsg, errorCode);
}

// Has a single button, and pressing it makes alertButtonClicked remove the user before
// reactivation starts.
void HomeVC::showConfirmIdentityAlert() {
    auto alert = ui::AlertView::create(
        "Bekreft din identitet", "Du må bekrefte din identitet for å gå videre",
        std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()), std::nullopt, {"OK"});
    alert->setTag(names::alertTag::kHomeConfirmIdentity);
    alert->show();
}

void HomeVC::passive2ccRequest(const std::shared_ptr<QXSRequest>& request,
                               const std::shared_ptr<QXSignRequest>& signRequest) {
    stopSpinner();
    enableUI();
    QXBaseViewController::passive2ccRequest(request, signRequest);
    // Dealing with a request can change what the service reports, so the next appearance verifies
    // again.
    shouldCallVerifyMid = true;
}

// Acts on a server error and on success; other states pass without effect.
void HomeVC::activationStateUpdated(std::int64_t state) {
    if (state == QXSActivationStateServerError) {
        QXUIUtil::showAlertWithTitle(std::nullopt, "Feil i aktiverering",
                                     ui::Speaker::screen(*this));
    } else if (state == QXSActivationStateActivated) {
        // The name is taken straight from the manager here, whereas the other places read it from
        // UserManager. A missing name clears the label.
        if (labelUserName && secureManager)
            labelUserName->setText(
                QString::fromStdString(secureManager->commonName().value_or("")));
        gotoLoginView();
        // Said over the login that came.
        QXUIUtil::showAlertWithTitle(
            "Aktivert", "Denne applikasjonen er nå aktivert mot ditt kundeforhold hos Dazodoz",
            ui::Speaker::screenInFront());
    }
}

// --- Alerts and sheets ----------------------------------------------------------------------

void HomeVC::alertButtonClicked(ui::AlertView& alert, int index) {
    switch (alert.tag()) {
        case names::alertTag::kHomeLogoutPrompt:
            // Compared with the alert's own cancel index instead of a fixed number, so the order
            // of the buttons does not matter.
            if (index != alert.cancelButtonIndex()) sendLogoutRequest();
            break;
        // Both alerts end in a new enrolment, which may start only after the old user's record has
        // been removed.
        case names::alertTag::kHomeConfirmIdentity:
        case names::alertTag::kHomeActivateAgain:
            if (!removeRefusedUser(secureManager)) {
                // The person stays: an enrolment beside the record kept would leave two.
                QXUIUtil::showAlertWithTitle(
                    std::nullopt, std::string(QXUIUtil::kRemovalFailedText),
                    names::alertTag::kHomeRemovalFailed,
                    std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()));
                break;
            }
            gotoReactivationUI();
            break;
        case names::alertTag::kHomeRemovalFailed:
            // With the record still in place the user can carry on with the existing enrolment, so
            // the login is offered instead.
            gotoLoginView();
            break;
        case names::alertTag::kHomePinBlocked:
            gotoSelfServiceView(SelfServiceVC::kForgottenPin);
            break;
        case names::alertTag::kHomePhotoAccess:
            // The desktop offers no settings page to open.
            break;
        default:
            break;
    }
}

// actionSheetButtonClicked relies on this order of rows: 0 logs out and 1 opens the about page.
void HomeVC::didPressMoreButton() {
    auto sheet = ui::ActionSheet::create(
        "", std::dynamic_pointer_cast<ui::ActionSheetDelegate>(shared_from_this()), "Avbryt",
        "Logg ut", {"Om Roduvov"});
    sheet->setTag(names::actionSheetTag::kHomeMore);
    // With no view loaded, the sheet is shown without a parent view.
    sheet->showInView(isViewLoaded() ? view() : nullptr);
}

// The answer returns to alertButtonClicked under this tag, and the logout is sent there unless the
// cancel button was chosen.
void HomeVC::showLogoutPrompt() {
    auto alert = ui::AlertView::create(
        "Logge ut?", "Er du sikker på at du vil logge ut?",
        std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()), "Avbryt", {"OK"});
    alert->setTag(names::alertTag::kHomeLogoutPrompt);
    alert->show();
}

void HomeVC::didPressGetAssignment() {
    sendPassive2ccRequest();
}

// The two sheets are read differently: the "more" sheet has fixed rows and goes by index, the
// photo sheet has varying rows and goes by title.
void HomeVC::actionSheetButtonClicked(ui::ActionSheet& sheet, int index) {
    if (sheet.tag() == names::actionSheetTag::kHomeMore) {
        if (index == 0) {
            sendLogoutRequest();
        } else if (index == 1) {
            showAbout();
        }
        return;
    }
    if (sheet.tag() != names::actionSheetTag::kHomeUserImage || index == sheet.cancelButtonIndex())
        return;
    // The same index can mean different rows: 0 is "Ta bilde" when there is a camera but "Velg
    // bilde" when there is none. The titles compared here must match those built in
    // didTapOnUserImage exactly.
    const std::string title = sheet.buttonTitleAtIndex(index);
    if (title == "Ta bilde" || title == "Ta nytt bilde") {
        didPressTakePicture();
    } else if (title == "Velg bilde") {
        didPressChoosePicture();
    } else if (title == "Fjern eksisterende bilde") {
        didPressDeletePicture();
    }
}

// --- Navigation -------------------------------------------------------------------------------

void HomeVC::gotoLoginView() {
    // Set even when a login is already showing, so the appearance that follows it verifies the
    // session and fetches fresh facts.
    shouldCallVerifyMid = true;
    // One login at a time: a second appearance while it shows asks for none.
    if (presentedViewController()) return;
    presentLoginView(*this);
}

void HomeVC::gotoSelfServiceView(std::uint64_t functionType) {
    // What is done in self-service, such as renewing a PIN, can change the session's facts, so
    // they are asked for again on return.
    shouldCallVerifyMid = true;
    pushSelfServiceView(*this, secureManager, functionType);
}

void HomeVC::gotoReactivationUI() {
    presentReactivationUI(*this);
}

void HomeVC::showAbout() {
    // The about page changes nothing in the session. The segue then passes through
    // prepareForSegue, which fills in the text.
    shouldCallVerifyMid = false;
    performSegueWithIdentifier(kShowWebview);
}

// Fills the placeholders of a bundled page. A missing page gives an empty string, and without a
// manager the version placeholder stays in the text.
std::string HomeVC::createHtmlInfoText() const {
    auto text = ui::Resources::text(names::resource::kInfopageMain, "html");
    if (!text) return {};
    QString html = QString::fromStdString(*text);
    // Values from the server are text, not markup.
    if (secureManager)
        html.replace(
            QStringLiteral("$VERSION$"),
            htmlEscaped(QxidUtils::versionInfoWithEnv(secureManager->environment().env())));
    const auto& account = RequestInstance::sharedInstance().qxAccount();
    // Both the account and its number are optional; if either is missing the page says "(Fant
    // ikke)".
    html.replace(QStringLiteral("$NPS_ACCOUNT_NUMBER$"), account && account->accountNumber
                                                             ? htmlEscaped(*account->accountNumber)
                                                             : QStringLiteral("(Fant ikke)"));
    return html.toStdString();
}

// Called before a screen of this navigation controller shows, to match bar and status bar to it.
// The two menu screens are left as they are, and the home restores its own colours.
void HomeVC::willShowViewController(ui::NavigationController&, ui::ViewController& screen, bool) {
    if (dynamic_cast<IdMenuVC*>(&screen) || dynamic_cast<PaymentMenuVC*>(&screen)) return;
    if (&screen == this) {
        // A screen pushed from here before (the fingerprint offer, its PIN confirmation)
        // may have filled the bar white: the next screen pushed from here would get a white
        // bar under the white title of level 3, and no title to read.
        if (auto navigation = navigationController())
            if (ui::NavigationBar* bar = navigation->navigationBarView())
                bar->setBarTintColor(ui::NavigationBar::appearance().barTintColor);
        updateNavigationBarColor();
        updateStatusBar();
        return;
    }
    // Level 3 gives the home a dark blue title, so other screens need it switched to white. At
    // level 4 the home has already set a white title and light status bar content, and nothing
    // needs changing.
    if (userIdLevel == 3) {
        if (auto navigation = navigationController())
            if (ui::NavigationBar* bar = navigation->navigationBarView())
                bar->setTitleTextAttributes(Qt::white, std::nullopt);
        ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::LightContent);
    }
}

// --- Look -------------------------------------------------------------------------------------

void HomeVC::configGuiForIdLevel(std::int32_t level) {
    // Other levels leave the last look standing instead of blanking the card.
    if (level == 3 || level == 4) configGUIForId(level);
}

// Draws the card from the argument, but the bar and status bar helpers read userIdLevel. Callers
// must therefore set the member to the same level first, as setupUI and requestCallBack do.
void HomeVC::configGUIForId(std::int32_t level) {
    const auto look = lookOfLevel(level);
    if (!look) return;
    const QColor text = level == 3 ? UIUtil::qxDarkBlue() : QColor(Qt::white);
    if (labelIdLevel) labelIdLevel->setText(QString::fromUtf8(look->text));
    if (imageViewIdLevel) imageViewIdLevel->setImage(ui::Image::named(look->card));
    if (btGetAssignment) btGetAssignment->setImage(untinted(look->assignment));
    if (btMore) btMore->setImage(untinted(look->more));
    if (imageViewAcceptanceMark)
        imageViewAcceptanceMark->setImage(ui::Image::named(look->acceptance));
    if (imageViewEid) imageViewEid->setImage(ui::Image::named(look->eid));
    paintLabel(labelUserName, text);
    paintLabel(labelIdLevel, text);
    // The read-more buttons stand on the card too.
    for (ui::Button* button : {btReadMore.data(), btRightArrow.data()})
        if (button) button->setTitleColor(level == 3 ? QXColors::qxBlueColor() : QColor(Qt::white));
    updateNavigationBarColor();
    updateStatusBar();
    // The two bands are alternatives: at level 3 the first is shown and the other hidden, at level
    // 4 the reverse. The gradient then goes on the visible one.
    QWidget* shown = level == 3 ? viewProgressTop3.data() : viewProgressTop4.data();
    QWidget* hidden = level == 3 ? viewProgressTop4.data() : viewProgressTop3.data();
    if (shown) ui::setHidden(shown, false);
    if (hidden) ui::setHidden(hidden, true);
    createGradientLayerOnView(shown);
    updateCameraIconForIdLevel(level);
}

// The end points run from (0, 0.5) to (1, 0.5), so the colour shifts from light blue at the left
// to dark blue at the right. It uses progressCornerRadius, which setupUI must have set.
void HomeVC::createGradientLayerOnView(QWidget* band) {
    if (!band) return;
    ui::Layer* layer = ui::Layer::of(band);
    layer->setCornerRadius(progressCornerRadius);
    layer->setGradient({UIUtil::qxLightBlue(), UIUtil::qxDarkBlue()}, QPointF(0, 0.5),
                       QPointF(1, 0.5));
}

void HomeVC::updateNavigationBarColor() {
    auto navigation = navigationController();
    ui::NavigationBar* bar = navigation ? navigation->navigationBarView() : nullptr;
    if (!bar) return;
    // Anything but level 4 gets dark blue, so an unexpected level still has a defined colour here,
    // while updateStatusBar leaves its style untouched.
    const QColor colour = userIdLevel == 4 ? QColor(Qt::white) : UIUtil::qxDarkBlue();
    bar->setTitleTextAttributes(colour, std::nullopt);
    bar->setTintColor(colour);
}

void HomeVC::updateStatusBar() {
    if (userIdLevel == 3)
        ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::Default);
    else if (userIdLevel == 4)
        ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::LightContent);
}

// A chosen photo takes precedence over the level: an empty image removes the icon. Callers must
// update usingUserImage first.
void HomeVC::updateCameraIconForIdLevel(std::int32_t level) {
    if (!imageViewCamera) return;
    if (usingUserImage) {
        imageViewCamera->setImage(ui::Image());
    } else if (level == 3 || level == 4) {
        imageViewCamera->setImage(ui::Image::named("camera_light"));
    }
}

void HomeVC::configMenuForUserType() {
    if (!menuContainerVC) return;
    if (userType == UserType::IdentityUser) {
        menuContainerVC->showIdUserMenu();
    } else if (userType == UserType::AccountHolder) {
        // At load the type comes from the settings, so the account handed over may still be unset
        // until a verify reply brings it.
        menuContainerVC->showPaymentUserMenu(RequestInstance::sharedInstance().qxAccount());
    }
}

// --- Photo --------------------------------------------------------------------------------------

void HomeVC::didTapOnUserImage() {
    auto library = ui::PhotoLibrary::shared();
    const bool camera = library && library->isSourceTypeAvailable(ui::PhotoLibrary::Source::Camera);
    std::vector<std::string> buttons;
    if (camera) buttons.push_back(usingUserImage ? "Ta nytt bilde" : "Ta bilde");
    buttons.push_back("Velg bilde");
    if (usingUserImage) buttons.push_back("Fjern eksisterende bilde");
    auto sheet = ui::ActionSheet::create(
        "", std::dynamic_pointer_cast<ui::ActionSheetDelegate>(shared_from_this()), "Avbryt",
        std::nullopt, buttons);
    sheet->setTag(names::actionSheetTag::kHomeUserImage);
    sheet->showInView(isViewLoaded() ? view() : nullptr);
}

void HomeVC::didPressTakePicture() {
    checkCameraPermission();
}

void HomeVC::didPressChoosePicture() {
    checkPhotoLibPermission();
}

// Undetermined access is asked for first, granted access goes straight to the camera, and any
// other status shows the hint about settings. A refusal given to the question itself is logged and
// shows no dialog.
void HomeVC::checkCameraPermission() {
    auto library = ui::PhotoLibrary::shared();
    if (!library) return;
    using Authorization = ui::PhotoLibrary::Authorization;
    const Authorization status = library->cameraAuthorization();
    if (status == Authorization::NotDetermined) {
        VAZLogger::info("Camera access not determined. Ask for permission.");
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        library->requestCameraAccess([weak](bool granted) {
            if (!granted) {
                VAZLogger::info("Not granted access to camera");
                return;
            }
            VAZLogger::info("Granted access to camera");
            // The question may stay open for long; if the home has gone by the time it is
            // answered, the answer is dropped.
            if (auto self = std::static_pointer_cast<HomeVC>(weak.lock()))
                self->choosePhoto(ui::PhotoLibrary::Source::Camera);
        });
    } else if (status == Authorization::Authorized) {
        choosePhoto(ui::PhotoLibrary::Source::Camera);
    } else {
        showPhotoAccessDialog(ui::PhotoLibrary::Source::Camera);
    }
}

// Follows the same three ways as the camera check, but the answer comes as an authorization value,
// and anything other than Authorized counts as a refusal.
void HomeVC::checkPhotoLibPermission() {
    auto library = ui::PhotoLibrary::shared();
    if (!library) return;
    using Authorization = ui::PhotoLibrary::Authorization;
    const Authorization status = library->photoLibraryAuthorization();
    if (status == Authorization::NotDetermined) {
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        library->requestPhotoLibraryAuthorization([weak](Authorization answer) {
            if (answer != Authorization::Authorized) {
                VAZLogger::info("Photo lib access denied. ");
                return;
            }
            if (auto self = std::static_pointer_cast<HomeVC>(weak.lock()))
                self->choosePhoto(ui::PhotoLibrary::Source::PhotoLibrary);
        });
    } else if (status == Authorization::Authorized) {
        choosePhoto(ui::PhotoLibrary::Source::PhotoLibrary);
    } else {
        showPhotoAccessDialog(ui::PhotoLibrary::Source::PhotoLibrary);
    }
}

void HomeVC::choosePhoto(ui::PhotoLibrary::Source source) {
    // Picking a photo covers the home for a while, and its return should not set off a new
    // verification.
    shouldCallVerifyMid = false;
    auto library = ui::PhotoLibrary::shared();
    if (!library) return;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    library->pickPhoto(source, true, [weak](std::optional<ui::Image> image) {
        if (auto self = std::static_pointer_cast<HomeVC>(weak.lock())) self->photoPicked(image);
    });
}

// An empty or null image, as when nothing was picked, keeps the present photo and the stored one.
// The bar colours are set again in either case.
void HomeVC::photoPicked(const std::optional<ui::Image>& image) {
    if (image && !image->isNull()) {
        if (imageViewUser) imageViewUser->setImage(*image);
        if (imageViewCamera) imageViewCamera->setImage(ui::Image());
        usingUserImage = true;
        // The buffer writes into this array, so the array is declared first and outlives it. The
        // view given to saveUserImage points at the same bytes and is valid only while the array
        // exists and is unchanged.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image->pixels().save(&buffer, "PNG");
        SettingsManager::saveUserImage(
            ByteView(reinterpret_cast<const std::uint8_t*>(png.constData()),
                     static_cast<std::size_t>(png.size())));
    }
    updateNavigationBarColor();
}

void HomeVC::didPressDeletePicture() {
    SettingsManager::deleteUserImage();
    if (imageViewUser) imageViewUser->setImage(ui::Image::named("user_neutral"));
    // Cleared before the icon is updated; with the flag still true, updateCameraIconForIdLevel
    // would blank the icon instead of bringing the camera back.
    usingUserImage = false;
    updateCameraIconForIdLevel(userIdLevel);
}

void HomeVC::showPhotoAccessDialog(ui::PhotoLibrary::Source source) {
    // Completes the sentence below with the name of the setting to switch on.
    const std::string what = source == ui::PhotoLibrary::Source::Camera ? "Kamera" : "Bilder";
    // The desktop has no settings page for the application to open: the plain alert.
    QXUIUtil::showAlertWithTitle(std::nullopt,
                                 "I iPhone-innstillinger trykker du på Roduvov og slå på " + what,
                                 ui::Speaker::screen(*this));
}

// --- Banner -------------------------------------------------------------------------------------

MessageView* HomeVC::createMessageView(std::uint64_t iconPosition) {
    MessageView* banner = MessageView::fromNib(iconPosition == 1 ? names::nib::kMessageViewLeft
                                                                 : names::nib::kMessageViewRight);
    if (banner)
        banner->setDelegate(std::dynamic_pointer_cast<MessageViewDelegate>(shared_from_this()));
    return banner;
}

// Shows the waiting message and takes it off the shared slot only once it is on screen. If the
// view is not loaded or no banner can be made, it stays pending for a later try.
void HomeVC::showSystemMessage() {
    auto& pending = pendingSystemMessage();
    if (!pending || !isViewLoaded()) return;
    // The banner is reused while the icon side stays the same. With one at position 1 and a
    // message for position 2, the old banner is removed and another layout is loaded.
    if (!messageView || !messageView->systemMessage() ||
        messageView->systemMessage()->iconPosition != pending->iconPosition) {
        if (messageView) ui::removeFromSuperview(messageView);
        messageView = createMessageView(pending->iconPosition);
    }
    if (!messageView) return;
    messageView->resize(view()->width(), messageView->height());
    messageView->setSystemMessage(*pending);
    // A reused banner is already in the view, so it is added just when its parent differs.
    if (messageView->parentWidget() != view()) ui::addSubview(view(), messageView);
    // Brings the banner above its siblings, which might otherwise cover it when it is reused.
    messageView->raise();
    messageView->slideIn(topLayoutGuideLength(), true, "system message slides in");
    // The name is a reference to the shared slot, so this keeps the next appearance from showing
    // the message again. It has to follow setSystemMessage, which reads the value.
    pending.reset();
}

void HomeVC::hideMessageView() {
    // The pointer is not cleared here; showSystemMessage decides later whether the same banner can
    // be used again.
    if (messageView) messageView->slideOut(topLayoutGuideLength(), "system message slides out");
}

// Close and try again both just dismiss the banner; other button ids have no effect on this
// screen.
void HomeVC::didPressButtonWithId(MessageView&, std::int64_t buttonId) {
    if (buttonId == MessageViewDelegate::kCloseButton ||
        buttonId == MessageViewDelegate::kTryAgainButton)
        hideMessageView();
}
