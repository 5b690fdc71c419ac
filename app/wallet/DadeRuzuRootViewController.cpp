/*
 * Runs the wallet's menu: it has the person verified, builds the rows the answer allows and opens
 * the screen behind a chosen row. When the screen appears with an activated manager it normally
 * sends the verify request, whose callback fills the menu and may lead on to a blocked-PIN alert,
 * a pending assignment or the login. Requests answer through the delegate methods, with disableUI
 * before the send and enableUI in the answer. The flag shouldCallVerifyMid_ decides whether the
 * next appearance verifies again. Navigation events are also passed on to registered delegates.
 */
#include "DadeRuzuRootViewController.h"

#include <QLabel>

#include "BarButtonItem.h"
#include "Button.h"
#include "DeviceScreen.h"
#include "ErrorHandler.h"
#include "Image.h"
#include "ImageView.h"
#include "Mid2Request.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "QXAccountsViewController.h"
#include "QXAnalytic.h"
#include "QXDepositViewController.h"
#include "QXDeviceInfo.h"
#include "QXFetchFundsViewController.h"
#include "QXLayout.h"
#include "QXRecurringPaymentsListViewController.h"
#include "QXRozodeVazSkin.h"
#include "QXSDazodozSecureManager.h"
#include "QXSPassive2ccRequest.h"
#include "QXSRequest.h"
#include "QXSVerifyMidRequest.h"
#include "QXSetPinViewController.h"
#include "QXSignRequestVC.h"
#include "QXUIUtil.h"
#include "QxidUtils.h"
#include "RequestInstance.h"
#include "ResourceNames.h"
#include "Resources.h"
#include "SelfServiceVC.h"
#include "ServerErrorCode.h"
#include "Storyboard.h"
#include "TableViewCell.h"
#include "URLOpener.h"
#include "UserManager.h"
#include "View.h"
#include "WalletAlerts.h"
#include "WalletNavigation.h"
#include "WalletViewController.h"
#include "catalogue/SessionMessages.h"

namespace {

constexpr int kMenuRowHeight40 = 40;
// Weak, so that this note does not keep a closed menu alive; current() gives null once the menu is
// gone.
std::weak_ptr<DadeRuzuRootViewController> currentMenu;

std::string replacedAll(std::string text, const std::string& marker, const std::string& value) {
    // The search goes on behind the inserted value, so a value that contains the marker is not
    // replaced again. The marker must not be empty: it would be found at every position and the
    // loop would not end.
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
        text.replace(at, marker.size(), value);
        at += value.size();
    }
    return text;
}

// Wraps a view built beforehand in a rotating view controller. setPageView has to be called before
// the view loads, since loadView hands over whatever pointer is there. The class name reported is
// that of the base class.
class InfoPageScreen : public QXRotatingViewController {
  public:
    std::string className() const override { return "QXRotatingViewController"; }
    void setPageView(QWidget* view) { pageView_ = view; }
    void loadView() override { setView(pageView_); }

  private:
    QWidget* pageView_ = nullptr;
};

}  // namespace

DadeRuzuRootViewController::DadeRuzuRootViewController(
    std::shared_ptr<QXSDazodozSecureManager> manager, bool isRoot)
    : isRoot_(isRoot) {
    setSecureManager(std::move(manager));
}

DadeRuzuRootViewController::~DadeRuzuRootViewController() {
    // The requests get this menu as their delegate, so one still under way is cancelled when the
    // menu goes.
    if (request_) request_->cancel();
}

std::shared_ptr<DadeRuzuRootViewController> DadeRuzuRootViewController::current() {
    return currentMenu.lock();
}

void DadeRuzuRootViewController::addMenu(std::vector<MenuRow>& menu, const std::string& title,
                                         const std::string& image, const std::string& action) {
    // Each row goes in at the front, so the row added last is shown first. Callers therefore add
    // their rows from the bottom of the menu to the top.
    menu.insert(menu.begin(), MenuRow{{"text", title}, {"image", image}, {"action", action}});
}

std::shared_ptr<QXRotatingViewController>
DadeRuzuRootViewController::createInfoViewControllerWithBar(
    bool bar, std::weak_ptr<ui::NavigationBarDelegate> backDelegate, const std::string& version) {
    return createInfoViewControllerWithBar(bar, std::move(backDelegate),
                                           ui::InterfaceOrientation::Portrait, version);
}

std::shared_ptr<QXRotatingViewController>
DadeRuzuRootViewController::createInfoViewControllerWithBar(
    bool bar, std::weak_ptr<ui::NavigationBarDelegate> backDelegate,
    ui::InterfaceOrientation orientation, const std::string& version) {
    QXAnalytic::logScreen("Info");
    // A missing resource gives an empty text, and the page is still built around it.
    std::string html = ui::Resources::text(names::resource::kInfopageMain, "html").value_or("");
    html = replacedAll(html, "$VERSION$", version);
    const auto& own = RequestInstance::sharedInstance().qxAccount();
    // The account and its number can each be absent; the page then shows "(Fant ikke)" in place of
    // the number.
    html = replacedAll(html, "$NPS_ACCOUNT_NUMBER$",
                       own && own->accountNumber ? *own->accountNumber : "(Fant ikke)");
    const bool pad = QXDeviceInfo::isIPadUI();
    auto page = std::make_shared<InfoPageScreen>();
    page->setShouldRotate(pad);
    QSize size = applicationFrameSize();
    // Swaps the sides in landscape, so 320 by 460 becomes 460 by 320. The widths and heights below
    // all build on this size.
    if (QXUIUtil::isLandscape()) size.transpose();
    auto* root = ui::make<QWidget>(nullptr);
    root->resize(size);
    auto* background = QXRozodeVazSkin::backgroundImageView(root->rect());
    background->setParent(root);
    background->show();
    QXLayout layout(root);
    int reserved = 0;
    if (bar) {
        auto* strip = ui::make<QWidget>(nullptr);
        strip->resize(size.width(), 20);
        ui::setBackgroundColor(strip, Qt::black);
        layout.addView(strip);
        page->setEdgesForExtendedLayout(ui::RectEdgeNone);
        auto* navigationBar = ui::make<ui::NavigationBar>(nullptr);
        navigationBar->setObjectName(QStringLiteral("infoNavigationBar"));
        navigationBar->resize(size.width(), 44);
        navigationBar->setTintColor(Qt::white);
        navigationBar->setBarTintColor(QXUIUtil::navBarTintColor());
        // The bar gets two items so that the upper one has something to go back to. This lower one
        // supplies the back button's title, and a press on it is put to the delegate the caller
        // gave.
        navigationBar->pushNavigationItem(std::make_shared<ui::NavigationItem>("Tilbake"), false);
        auto top = std::make_shared<ui::NavigationItem>("Aktivering");
        top->setTitleView(ui::make<ui::ImageView>(nullptr, ui::Image::named("RoRavLogo.png")));
        navigationBar->pushNavigationItem(top, false);
        navigationBar->setDelegate(std::move(backDelegate));
        layout.addView(navigationBar);
        // The strip's 20 and the bar's 44. A change to either height has to be made here too, or
        // the page would slide under the bar or leave a gap. In a frame 460 high the page gets
        // 396.
        reserved = 64;
    } else {
        auto* heading = ui::make<QLabel>(nullptr);
        heading->resize(size.width(), 60);
        heading->setText(QStringLiteral("Informasjon"));
        heading->setFont(QXUIUtil::iPadVCHeadingFont());
        QPalette palette = heading->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        heading->setPalette(palette);
        layout.addViewWithCustomMargin(heading, 29);
        // Read back from the layout, since the heading's margin counts here as well as its height.
        reserved = static_cast<int>(layout.usedHeight());
    }
    QWidget* info = QXUIUtil::infoViewWithText(html, pad, orientation);
    info->setObjectName(QStringLiteral("infoPage"));
    info->setParent(root);
    info->setGeometry(0, reserved, size.width(), size.height() - reserved);
    info->show();
    page->setPageView(root);
    page->setModalTransitionStyle(ui::ModalTransitionStyle::FlipHorizontal);
    return page;
}

std::string DadeRuzuRootViewController::holderName() const {
    return secureManager() ? secureManager()->commonName().value_or("") : "";
}

void DadeRuzuRootViewController::loadView() {
    // Noted here because shared_from_this cannot be used in the constructor. A menu is thus known
    // to current() only once its view is being loaded.
    currentMenu = std::static_pointer_cast<DadeRuzuRootViewController>(shared_from_this());
    const QSize frame = applicationFrameSize();
    auto weak = std::weak_ptr<ui::ViewController>(weak_from_this());
    // Turns a method of the menu into an action for its buttons. The action holds the menu weakly:
    // a strong pointer inside a button that the menu owns would keep both alive. A press after the
    // menu has gone does nothing. The generic parameter lets bar items and plain buttons share the
    // wrapper, although their senders differ in type.
    auto act = [weak](void (DadeRuzuRootViewController::*method)()) {
        return [weak, method](auto*) {
            if (auto self = std::static_pointer_cast<DadeRuzuRootViewController>(weak.lock()))
                ((*self).*method)();
        };
    };
    auto fetch =
        std::make_shared<ui::BarButtonItem>("Hent", ui::BarButtonItem::Style::Plain,
                                            act(&DadeRuzuRootViewController::didPressHenteOppdrag));
    // The text item made above stays in use when the image is missing.
    if (const ui::Image image = ui::Image::named("hente_oppdrag"); !image.isNull()) {
        fetch =
            ui::BarButtonItem::withImage(image, ui::BarButtonItem::Style::Plain,
                                         act(&DadeRuzuRootViewController::didPressHenteOppdrag));
    }
    navigationItem().setRightBarButtonItem(fetch);
    navigationItem().setTitleView(
        ui::make<ui::ImageView>(nullptr, ui::Image::named("RoRavLogo.png")));
    // Names the way back for screens pushed over the menu; pushScreen replaces it before each
    // push, as some screens call for "Avbryt".
    navigationItem().setBackBarButtonItem(
        std::make_shared<ui::BarButtonItem>("Tilbake", ui::BarButtonItem::Style::Bordered));
    // Logging out is offered only by a root menu that has no return URL. In the other cases the
    // left button leads back, and backPressed opens the return URL if there is one. The URL must
    // be set before the view loads to count here.
    if (isRoot_ && !remoteStartReturnUrl_) {
        navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(
            "Logg ut", ui::BarButtonItem::Style::Bordered,
            act(&DadeRuzuRootViewController::didPressLoggOutButton)));
    } else {
        navigationItem().setLeftBarButtonItem(
            std::make_shared<ui::BarButtonItem>("Tilbake", ui::BarButtonItem::Style::Plain,
                                                act(&DadeRuzuRootViewController::backPressed)));
    }

    setEdgesForExtendedLayout(ui::RectEdgeNone);
    auto* root = ui::make<QWidget>(nullptr);
    root->resize(frame);
    auto* background = QXRozodeVazSkin::backgroundImageView(root->rect());
    background->setParent(root);
    background->show();
    QWidget* header = QXUIUtil::headerWithName(holderName());
    ui::setTag(header, kHeaderTag);
    header->setParent(root);
    header->show();
    // Kept so that the name can be rewritten after a verification or an activation. The cast gives
    // null if the header has no such label, hence the tests before each use.
    nameLabel_ = qobject_cast<QLabel*>(ui::viewWithTag(header, kNameLabelTag));

    auto* table = ui::make<ui::TableView>(root, ui::TableView::Style::Plain);
    table->setObjectName(QStringLiteral("menuTable"));
    table->setGeometry(10, header->height() + 10, frame.width() - 20, 262);
    table->setSeparatorInset(QMargins());
    table->setSeparatorColor(QXUIUtil::tableSeparatorLineColor());
    // Without scrolling, rows beyond the table's height could not be reached, so relayoutView fits
    // the height to the number of rows. The 262 set above holds only until then.
    table->setScrollEnabled(false);
    // Stays hidden until refreshMenu has built the rows and shows it.
    ui::setHidden(table, true);
    tableView_ = table;

    ui::Button* info = QXUIUtil::imageButton(ui::Image::named("info_icon_35.png"));
    info->setObjectName(QStringLiteral("infoButton"));
    info->setParent(root);
    // In a frame of 320 by 460 the button lands at x 285 and y 381, so it ends 10 short of the
    // right edge.
    info->setGeometry(frame.width() - 35, frame.height() - 35 - 44, 25, 25);
    info->addTarget(act(&DadeRuzuRootViewController::infoPressed), ui::ControlEventTouchUpInside);
    info->show();

    auto* indicator =
        ui::make<ui::ActivityIndicatorView>(root, ui::ActivityIndicatorView::Style::WhiteLarge);
    indicator->setHidesWhenStopped(true);
    indicator->stopAnimating();
    indicator->move(frame.width() / 2 - indicator->width() / 2,
                    frame.height() / 2 - indicator->height() / 2);
    activityIndicator_ = indicator;
    setView(root);
}

void DadeRuzuRootViewController::viewDidLoad() {
    QXBaseViewController::viewDidLoad();
    auto self = std::static_pointer_cast<DadeRuzuRootViewController>(shared_from_this());
    tableView_->setDataSource(self);
    tableView_->setDelegate(self);
    if (auto navigation = navigationController()) navigation->setDelegate(self);
    QXAnalytic::logScreen("Home");
}

void DadeRuzuRootViewController::viewDidAppear(bool animated) {
    QXBaseViewController::viewDidAppear(animated);
    if (auto navigation = navigationController()) {
        // Set again on each appearance, so that the events reach this menu even if another screen
        // took the delegate's place in between.
        navigation->setDelegate(
            std::static_pointer_cast<DadeRuzuRootViewController>(shared_from_this()));
    }
    // Apart from stopping the work before activation, this makes sure that the manager exists when
    // sendVerifyMidRequest dereferences it.
    if (!secureManager() || secureManager()->activationState() != QXSActivationStateActivated) {
        return;
    }
    // Tested first, so a start of this type reaches neither the verify request nor the login.
    if (startingURLType_ == LaunchType::Cc2Payload) {
        initMenu();
    } else if (shouldCallVerifyMid_) {
        if (tableView_) tableView_->setAllowsSelection(false);
        sendVerifyMidRequest();
        // Cleared so that coming back from another screen does not verify again. gotoLoginView and
        // the blocked-PIN case set it anew.
        shouldCallVerifyMid_ = false;
    } else if (!RequestInstance::sharedInstance().isLoggedIn()) {
        gotoLoginView();
    }
}

void DadeRuzuRootViewController::addNavigationDelegate(
    const std::shared_ptr<ui::NavigationControllerDelegate>& delegate) {
    navigationDelegates_.push_back(delegate);
}

void DadeRuzuRootViewController::removeNavigationDelegate(
    const std::shared_ptr<ui::NavigationControllerDelegate>& delegate) {
    // Entries whose delegate has died stay in the list, since their null differs from a live
    // delegate; the loops that pass events on skip them.
    std::erase_if(navigationDelegates_, [&](const auto& held) { return held.lock() == delegate; });
}

void DadeRuzuRootViewController::initMenu() {
    addMenu(menuModel_, "Endre PIN-kode", "EndrePinIkon", "changePin");
    addMenu(menuModel_, "Glemt PIN-kode", "GlemtPinIkon", "unblockPin");
}

void DadeRuzuRootViewController::refreshMenu() {
    // Starts from an empty list and adds from the bottom up. For a root menu with an account and
    // an ordinary start the rows read Kontooversikt, Hente penger, Tilbakeføre penger, Glemt
    // PIN-kode, Endre PIN-kode, Endre mobilnummer, Abonnement. Without an account only the two PIN
    // rows and the mobile number remain.
    menuModel_.clear();
    if (tableView_) ui::setHidden(tableView_, false);
    if (hasQxAccount_) addMenu(menuModel_, "Abonnement", "RecurIkon", "recurringPayments");
    addMenu(menuModel_, "Endre mobilnummer", "change-mobile", "changeMobile");
    addMenu(menuModel_, "Endre PIN-kode", "EndrePinIkon", "changePin");
    addMenu(menuModel_, "Glemt PIN-kode", "GlemtPinIkon", "unblockPin");
    if (hasQxAccount_ && isRoot_) {
        addMenu(menuModel_, "Tilbakeføre penger", "O_PengerIkon", "deposit");
        addMenu(menuModel_, "Hente penger", "H_PengerIkon", "withdraw");
    }
    if (hasQxAccount_ && startingURLType_ != LaunchType::Cc2Payload) {
        addMenu(menuModel_, "Kontooversikt", "TransIkon", "accountsInfo");
    }
    if (tableView_) {
        // Has to come before the reload: cellForRowAtIndexPath picks the full or the pale text
        // colour by whether selection is allowed.
        tableView_->setAllowsSelection(true);
        tableView_->reloadData();
    }
    if (transitionScreen_) {
        // Copied and cleared before the move, so that a later refresh does not open the same
        // screen again.
        const std::string screen = *transitionScreen_;
        transitionScreen_.reset();
        transitToScreen(screen);
    }
    relayoutView();
}

void DadeRuzuRootViewController::relayoutView() {
    if (!tableView_) return;
    // Seven rows of 40 give a height of 280, three give 120. Only the height changes.
    tableView_->resize(tableView_->width(), kMenuRowHeight40 * static_cast<int>(menuModel_.size()));
}

void DadeRuzuRootViewController::transitToScreen(const std::string& screen) {
    // The names match those that the two methods pass to cardCheckReturnScreen. A name other than
    // these leaves the menu in front.
    if (screen == "accountoverview") {
        gotoAccountsView();
    } else if (screen == "fetchfund") {
        gotoFetchFundView();
    }
}

void DadeRuzuRootViewController::pushScreen(const std::shared_ptr<ui::ViewController>& screen,
                                            const char* backTitle) {
    // The back title is set on the menu's own item and not on the pushed screen, and before the
    // push, so that the new screen comes up with it.
    navigationItem().setBackBarButtonItem(
        std::make_shared<ui::BarButtonItem>(backTitle, ui::BarButtonItem::Style::Bordered));
    if (auto navigation = navigationController()) navigation->pushViewController(screen, true);
}

void DadeRuzuRootViewController::gotoAccountsView() {
    if (auto screen = cardCheckReturnScreen("accountoverview", secureManager())) {
        pushScreen(screen, "Tilbake");
    }
}

void DadeRuzuRootViewController::gotoFetchFundView() {
    if (auto screen = cardCheckReturnScreen("fetchfund", secureManager())) {
        pushScreen(screen, "Tilbake");
    }
}

// The callers pass 1 for a forgotten or blocked PIN and 3 for a change of mobile number.
void DadeRuzuRootViewController::gotoSelfServiceView(std::uint64_t functionType) {
    pushScreen(SelfServiceVC::createSelfServiceVC(secureManager(), functionType), "Avbryt");
}

void DadeRuzuRootViewController::gotoLoginView() {
    // Whoever comes back from the login has to be verified afresh, so the next appearance sends
    // the request again.
    shouldCallVerifyMid_ = true;
    // The login screen is the application's: it replaces the root when the menu leaves.
    if (auto navigation = navigationController(); navigation && presentingViewController()) {
        // Reached only when the menu was presented. Otherwise setting the flag above is all that
        // happens.
        navigation->dismissViewController(true);
    }
}

void DadeRuzuRootViewController::gotoReactivationUI() {
    auto storyboard = ui::Storyboard::storyboardWithName(names::storyboard::kActivation);
    auto enrolment = storyboard ? storyboard->instantiateInitialViewController() : nullptr;
    // Without the storyboard or its first screen nothing is presented and the menu stays.
    if (enrolment) presentViewController(enrolment, true);
}

void DadeRuzuRootViewController::enableUI() {
    if (activityIndicator_) activityIndicator_->stopAnimating();
    // Rows already drawn keep the colour they were made with until the table is reloaded.
    if (tableView_) tableView_->setAllowsSelection(true);
    for (const auto& item :
         {navigationItem().leftBarButtonItem(), navigationItem().rightBarButtonItem()}) {
        if (item) item->setEnabled(true);
    }
}

void DadeRuzuRootViewController::disableUI() {
    if (activityIndicator_) activityIndicator_->startAnimating();
    if (tableView_) tableView_->setAllowsSelection(false);
    for (const auto& item :
         {navigationItem().leftBarButtonItem(), navigationItem().rightBarButtonItem()}) {
        if (item) item->setEnabled(false);
    }
}

void DadeRuzuRootViewController::sendVerifyMidRequest() {
    // Comes before the request is created, so that an answer arriving during the call could still
    // enable the controls afterwards. The other two senders keep the same order.
    disableUI();
    request_ = secureManager()->createVerifyMidRequestWithDelegate(
        std::dynamic_pointer_cast<QXSRequestDelegate>(shared_from_this()));
}

// Serves the button and also verifyMidRequestCallback, which calls it when the session already
// holds an assignment. The result arrives in passive2ccRequest.
void DadeRuzuRootViewController::didPressHenteOppdrag() {
    disableUI();
    request_ = secureManager()->createPassive2ccRequestWithDelegate(
        std::dynamic_pointer_cast<QXSRequestDelegate>(shared_from_this()));
}

void DadeRuzuRootViewController::sendLogoutRequest() {
    disableUI();
    request_ = secureManager()->createLogoutRequestWithDelegate(
        std::dynamic_pointer_cast<QXSRequestDelegate>(shared_from_this()));
}

void DadeRuzuRootViewController::didPressLoggOutButton() {
    // Only asks. The request goes out from alertButtonClicked, which recognises the question by
    // its tag.
    WalletAlerts::ask("Er du sikker på at du vil logge ut?", kLogoutTag,
                      std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()),
                      "Avbryt", {"OK"}, "Logge ut?");
}

void DadeRuzuRootViewController::infoPressed() {
    // Closing the info page makes the menu appear again; with the flag still set that would send
    // another verify request.
    shouldCallVerifyMid_ = false;
    QXAnalytic::logScreen("Info");
    const auto manager = secureManager();
    const std::string version = QxidUtils::versionInfoWithEnv(
        manager ? std::optional<std::string>(manager->environment().env()) : std::nullopt);
    infoPage_ = createInfoViewControllerWithBar(
        true, std::dynamic_pointer_cast<ui::NavigationBarDelegate>(shared_from_this()), version);
    presentViewController(infoPage_, true);
}

void DadeRuzuRootViewController::infoBackPressed() {
    if (infoPage_) infoPage_->dismissViewController(true);
    // Let go after the dismissal, so that a second press on back finds nothing to close.
    infoPage_.reset();
}

bool DadeRuzuRootViewController::shouldPopItem(ui::NavigationBar&, ui::NavigationItem&) {
    infoBackPressed();
    // Refuses the pop, because the whole page is dismissed and the bar's items must stay as they
    // are while it leaves.
    return false;
}

void DadeRuzuRootViewController::backPressed() {
    dismissViewController(true);
    // The return URL is opened only after the dismissal has been asked for, so the menu is already
    // closing when the target comes forward.
    if (remoteStartReturnUrl_) URLOpener(remoteStartReturnUrl_).openURL();
}

void DadeRuzuRootViewController::verifyMidRequestCallback(const std::shared_ptr<VazaMsg>&) {
    enableUI();
    RequestInstance& session = RequestInstance::sharedInstance();
    // Taken over before refreshMenu, which chooses the rows by this flag.
    hasQxAccount_ = session.hasQxAccount();
    if (nameLabel_) nameLabel_->setText(QString::fromStdString(holderName()));
    refreshMenu();
    // The order ranks the outcomes: a blocked PIN comes before a waiting assignment, and the login
    // is asked for only when neither applies.
    if (session.isPinBlocked()) {
        // The next appearance verifies again, so that the menu learns whether self-service has
        // lifted the block.
        shouldCallVerifyMid_ = true;
        WalletAlerts::ask("Din PIN-kode er blokkert. Gå til selvbetjening for å opprette ny.",
                          kPinBlockedTag,
                          std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()),
                          std::nullopt, {"Fortsett"});
    } else if (session.assignmentJson()) {
        didPressHenteOppdrag();
    } else if (!session.isLoggedIn()) {
        gotoLoginView();
    }
}

void DadeRuzuRootViewController::requestCallBack(const std::shared_ptr<VazaMsg>& reply) {
    enableUI();
    // The type of the reply tells a logout from other messages, which only enable the controls. A
    // null reply fails the cast and is passed over in the same way.
    if (dynamic_cast<VazaMid2AppLogoutRespMsg*>(reply.get())) {
        RequestInstance::sharedInstance().setIsLoggedIn(false);
        gotoLoginView();
    }
}

void DadeRuzuRootViewController::passive2ccRequest(
    const std::shared_ptr<QXSRequest>& request, const std::shared_ptr<QXSignRequest>& signRequest) {
    if (activityIndicator_) activityIndicator_->stopAnimating();
    enableUI();
    auto approval = QXSignRequestVC::initWithPassive2ccRequest(
        std::dynamic_pointer_cast<QXSPassive2ccRequest>(request), signRequest, secureManager());
    // The request's later news belong to the screen that approves it.
    if (request) request->setDelegate(approval);
    if (auto navigation = navigationController())
        navigation->presentViewController(ui::NavigationController::withRoot(approval), true);
}

void DadeRuzuRootViewController::requestFailed() {
    QXUIUtil::showServiceControllerWithIdentifier(names::scene::kNoConnectionViewController);
    enableUI();
}

void DadeRuzuRootViewController::requestFinished() {
    // Drops the finished request, so that the destructor has none left to cancel.
    request_.reset();
    enableUI();
}

void DadeRuzuRootViewController::responseError(const std::optional<std::string>& error,
                                               const std::optional<std::string>& errorMsg,
                                               std::int32_t errorCode) {
    enableUI();
    // These three codes are handled alike, as a sign that the person has to confirm their identity
    // again.
    const bool sequence = errorCode == ServerErrorCode::ClientSignatureVerificationFailed ||
                          errorCode == ServerErrorCode::PinSequenceError ||
                          errorCode == ServerErrorCode::SequenceError;
    // The flag is set once the person's removal has gone through. After that the same codes skip
    // this question and end up in the base class. A failed removal leaves it unset, so the next
    // such error asks again.
    if (sequence && !isSyncErrMsgShown_) {
        QxidUtils::getAndIncreaseWrongPinCounter();
        WalletAlerts::ask("Du må bekrefte din identitet for å gå videre", kConfirmIdentityTag,
                          std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()),
                          std::nullopt, {"OK"}, "Bekreft din identitet");
        return;
    }
    // The menu comes back when refreshMenu next runs. The error itself still goes on to the base
    // class below.
    if (errorCode == ServerErrorCode::IdInactive && tableView_) ui::setHidden(tableView_, true);
    if (errorCode == ServerErrorCode::NoPendingAssignment ||
        errorCode == ServerErrorCode::AssignmentExpired) {
        WalletAlerts::message(ErrorHandler::kNoPendingAssignmentText, ui::Speaker::screen(*this));
        // Only an expired assignment rebuilds the menu, taking over the account flag and the name
        // first, as verifyMidRequestCallback does. With no assignment pending, the rows stay as
        // they are.
        if (errorCode == ServerErrorCode::AssignmentExpired) {
            hasQxAccount_ = RequestInstance::sharedInstance().hasQxAccount();
            if (nameLabel_) nameLabel_->setText(QString::fromStdString(holderName()));
            refreshMenu();
        }
        // Leaves before the base class, so that it does not handle an error already reported here.
        return;
    }
    QXBaseViewController::responseError(error, errorMsg, errorCode);
}

void DadeRuzuRootViewController::alertButtonClicked(ui::AlertView& alert, int index) {
    switch (alert.tag()) {
        case kLogoutTag:
            if (index != alert.cancelButtonIndex()) sendLogoutRequest();
            break;
        case kPinBlockedTag:
            // The alert has a single button, so the index does not matter.
            gotoSelfServiceView(1);
            break;
        case kConfirmIdentityTag: {
            if (tableView_) tableView_->reloadData();
            // Only the person the error concerns goes, told apart by their identity: the
            // others of the device stay, also one who shares the name.
            if (const auto& users = secureManager()->userManager();
                users && !users->deleteConcernedUserIfAny()) {
                // The person stays, with the menu: an enrolment beside the record kept would
                // leave two. The next refusal asks again.
                WalletAlerts::message(QXUIUtil::kRemovalFailedText, ui::Speaker::screen(*this));
                break;
            }
            // The flags and the listener are in place before the enrolment opens, so that its
            // activation is reported here and recognised as the outcome of a sequence error.
            isSyncError_ = true;
            isSyncErrMsgShown_ = true;
            secureManager()->addActivationListener(
                std::dynamic_pointer_cast<QXSActivationListener>(shared_from_this()));
            gotoReactivationUI();
            break;
        }
        default:
            break;
    }
}

void DadeRuzuRootViewController::activationStateUpdated(std::int64_t state) {
    if (state != QXSActivationStateActivated) return;
    if (nameLabel_) nameLabel_->setText(QString::fromStdString(holderName()));
    // Remembered before the flag is cleared below. The closing alert is meant for an ordinary
    // activation, not for one that followed a sequence error.
    const bool activatedHere = !isSyncError_;
    if (isSyncError_) {
        isSyncError_ = false;
        // Takes down the screens pushed over the root before the login or the web page comes.
        if (auto navigation = navigationController()) navigation->popToRootViewController(true);
    }
    // The login is the fallback for when the web page was not opened.
    if (!QxidUtils::openSmartAppBannerPage(secureManager()->getQXServerDomain())) gotoLoginView();
    // Said over the login that came (or this menu, where the web page opened instead).
    if (activatedHere)
        QXUIUtil::showAlertWithTitle("Aktivert",
                                     "Denne applikasjonen er nå aktivert mot ditt kundeforhold "
                                     "hos Dazodoz",
                                     ui::Speaker::screenInFront());
}

void DadeRuzuRootViewController::willShowViewController(ui::NavigationController& navigation,
                                                        ui::ViewController& screen, bool animated) {
    // The chosen row stays marked while its screen is in front and loses the mark when the menu is
    // about to show again.
    if (&screen == this && lastSelectedPath_ && tableView_) {
        tableView_->deselectRowAtIndexPath(*lastSelectedPath_, true);
    }
    // A delegate must not add or remove delegates from inside this call, as changing the list
    // could invalidate the loop. The same holds for didShowViewController.
    for (const auto& weak : navigationDelegates_) {
        if (auto delegate = weak.lock())
            delegate->willShowViewController(navigation, screen, animated);
    }
}

void DadeRuzuRootViewController::didShowViewController(ui::NavigationController& navigation,
                                                       ui::ViewController& screen, bool animated) {
    for (const auto& weak : navigationDelegates_) {
        if (auto delegate = weak.lock())
            delegate->didShowViewController(navigation, screen, animated);
    }
}

int DadeRuzuRootViewController::numberOfRowsInSection(ui::TableView&, int) {
    return static_cast<int>(menuModel_.size());
}

ui::TableViewCell* DadeRuzuRootViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                     ui::IndexPath indexPath) {
    auto* cell =
        ui::make<ui::TableViewCell>(nullptr, ui::TableViewCell::Style::Default, "MenuItem");
    const MenuRow& row = menuModel_[static_cast<std::size_t>(indexPath.row)];
    // The lookup throws when a key is missing, so each row needs the three keys that addMenu
    // writes.
    cell->textLabel()->setText(QString::fromStdString(row.at("text")));
    QPalette palette = cell->textLabel()->palette();
    // The pale colour marks rows that cannot be chosen at present. It is settled when the cell is
    // made, so a change in selection shows only after a reload.
    palette.setColor(QPalette::WindowText, table.allowsSelection()
                                               ? QXUIUtil::profileColorMain()
                                               : QXUIUtil::profileColorMain40());
    cell->textLabel()->setPalette(palette);
    cell->imageView()->setImage(ui::Image::named(row.at("image")));
    cell->setAccessoryType(ui::TableViewCell::AccessoryType::DisclosureIndicator);
    ui::setBackgroundColor(cell, QXUIUtil::profileColorMain15());
    return cell;
}

std::optional<int> DadeRuzuRootViewController::heightForRowAtIndexPath(ui::TableView&,
                                                                       ui::IndexPath) {
    // The same constant that relayoutView multiplies by the row count. A different height here
    // would cut off rows or leave empty space under them.
    return kMenuRowHeight40;
}

void DadeRuzuRootViewController::didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
    // The menu appears again when the opened screen closes, and that return should not verify the
    // person anew.
    shouldCallVerifyMid_ = false;
    // The row number is also the position in menuModel_, so the table must be reloaded whenever
    // the list changes.
    const std::string action = menuModel_[static_cast<std::size_t>(indexPath.row)].at("action");
    auto own = sharedAccount(RequestInstance::sharedInstance().qxAccount());
    if (action == "accountsInfo") {
        gotoAccountsView();
    } else if (action == "withdraw") {
        gotoFetchFundView();
    } else if (action == "deposit") {
        auto payout = std::make_shared<QXDepositViewController>(secureManager(), holderName(), own);
        payout->setMaskedAccountNumber(maskedAccountNumber_);
        pushScreen(payout, "Tilbake");
    } else if (action == "unblockPin") {
        // Built here and not through gotoSelfServiceView, because the screen must be told that it
        // was opened from the menu before it is pushed.
        auto selfService = SelfServiceVC::createSelfServiceVC(secureManager(), 1);
        selfService->setOpenedFromMenu(true);
        pushScreen(selfService, "Avbryt");
    } else if (action == "changePin") {
        pushScreen(std::make_shared<QXSetPinViewController>(secureManager(),
                                                            QXSetPinViewController::kChangePin),
                   "Tilbake");
    } else if (action == "changeMobile") {
        gotoSelfServiceView(3);
    } else if (action == "recurringPayments") {
        pushScreen(std::make_shared<QXRecurringPaymentsListViewController>(secureManager()),
                   "Tilbake");
    }
    // Kept for willShowViewController, which clears the mark on this row when the menu returns.
    lastSelectedPath_ = indexPath;
}
