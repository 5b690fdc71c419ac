/*
 * Gives the wallet's screens their common behaviour: moving between screens, rebuilding a form,
 * reacting to failed requests, and lending the navigation bar a wallet look while a screen shows.
 * Screens enter a shared list when constructed and leave it when destroyed, and the static
 * questions about open forms are answered from that list. The activity indicator and the bar's
 * look both span several calls: a start that comes too early is kept until viewDidAppear, and the
 * look saved in viewWillAppear is put back in viewWillDisappear.
 */
#include "WalletViewController.h"

#include <algorithm>
#include <vector>

#include "BarButtonItem.h"
#include "DeviceScreen.h"
#include "ImageView.h"
#include "NavigationBar.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "QXLabeledTextField.h"
#include "QXRozodeVazSkin.h"
#include "QXSDazodozSecureManager.h"
#include "QXUIUtil.h"
#include "RequestInstance.h"
#include "ResourceNames.h"
#include "ServerErrorCode.h"
#include "View.h"
#include "WalletAlerts.h"

namespace {

// The wallet screens alive now, for the question whether a form was begun. Not owned: each
// screen is here from its construction to its destruction. Main thread only.
std::vector<const WalletViewController*>& liveWalletScreens() {
    static std::vector<const WalletViewController*> screens;
    return screens;
}

}  // namespace

WalletViewController::WalletViewController() {
    liveWalletScreens().push_back(this);
}

// The screen leaves the list first, so nothing the dismissals set off can find it there while it
// is being destroyed. Its input alerts are held weakly: those already gone are skipped, the others
// close without animation.
WalletViewController::~WalletViewController() {
    std::erase(liveWalletScreens(), this);
    for (const auto& weak : inputAlerts_)
        if (const auto alert = weak.lock()) alert->dismissWithClickedButtonIndex(0, false);
}

// Stricter than onWindow(): a screen covered by another does not count. QWidget::isVisible() is
// also false when a parent widget is hidden, so the view has to be shown through its whole chain
// of parents.
bool WalletViewController::showsOnWindow() const {
    if (!isVisible() || !isViewLoaded() || !window()) return false;
    const QWidget* shown = const_cast<WalletViewController*>(this)->view();
    return shown && shown->isVisible();
}

bool WalletViewController::oneShowsOnWindow() {
    const auto& screens = liveWalletScreens();
    return std::any_of(screens.begin(), screens.end(),
                       [](const WalletViewController* screen) { return screen->showsOnWindow(); });
}

void WalletViewController::tellInputError(const std::string& text) {
    // Drops the entries of alerts that are gone, so the list does not grow with each input error
    // told.
    std::erase_if(inputAlerts_, [](const auto& weak) { return weak.expired(); });
    inputAlerts_.push_back(WalletAlerts::message(text, ui::Speaker::screen(*this)));
}

bool WalletViewController::onWindow() const {
    if (window()) return true;
    // Under another screen of its navigation, its view is off the window; the navigation's
    // is not.
    const auto navigation = navigationController();
    return navigation && navigation->window();
}

// Uses onWindow(), not showsOnWindow(), so a form begun and then covered by another screen of its
// navigation still counts. A form whose transfer was sent does not, whatever its fields hold.
bool WalletViewController::halfFilledFormOpen() {
    const auto& screens = liveWalletScreens();
    return std::any_of(screens.begin(), screens.end(), [](const WalletViewController* screen) {
        return screen->onWindow() && !screen->sentTransfer_ && screen->halfFilled();
    });
}

// The custom navigator goes before the navigation controller, here as in leaveScreen(), so a
// screen is popped from where it was pushed. With neither, the call does nothing.
void WalletViewController::openScreen(const std::shared_ptr<ui::ViewController>& screen) {
    if (customNavigator_) {
        customNavigator_->pushViewController(screen);
    } else if (auto navigation = navigationController()) {
        navigation->pushViewController(screen, true);
    }
}

CardCodeOwner WalletViewController::cardCodeOwner() const {
    return secureManager() ? secureManager()->cardCodeOwner() : CardCodeOwner{};
}

// Picks the outermost holder there is: the custom navigator, then the navigation controller, then
// the screen itself. The cast gives null both for no navigator and for one that is not a view
// controller, and the next choice is then tried.
ui::Speaker WalletViewController::holderOfTheForm() {
    if (const auto navigator = std::dynamic_pointer_cast<ui::ViewController>(customNavigator_))
        return ui::Speaker::screen(navigator);
    if (const auto navigation = navigationController()) return ui::Speaker::screen(navigation);
    return ui::Speaker::screen(*this);
}

void WalletViewController::leaveScreen() {
    if (customNavigator_) {
        customNavigator_->popViewController();
    } else if (auto navigation = navigationController()) {
        navigation->popViewController(true);
    }
}

// Answers the position of the field that had the keyboard, or -1, for returnKeyboardTo() once the
// form is rebuilt. Null fields count as positions too: with {a, null, c} and the keyboard in c the
// answer is 2, so both calls need the same field order.
int WalletViewController::clearFormForRebuild(QWidget* container,
                                              std::initializer_list<QXLabeledTextField*> fields) {
    int keyboardField = -1;
    int index = 0;
    for (QXLabeledTextField* field : fields) {
        // Asked before the field resigns, since afterwards it would no longer be the first
        // responder.
        if (field && field->textField()->isFirstResponder()) keyboardField = index;
        if (field) field->textField()->resignFirstResponder();
        ++index;
    }
    resetTextFieldsContainer();
    for (QWidget* child :
         container->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->objectName() == QLatin1String("backgroundImage")) continue;
        // deleteLater() destroys the child when control is back in the event loop, so it is hidden
        // now to keep it from showing together with the rebuilt form. The delay also lets a
        // child's own signal handler lead here.
        child->hide();
        child->deleteLater();
    }
    return keyboardField;
}

void WalletViewController::returnKeyboardTo(std::initializer_list<QXLabeledTextField*> fields,
                                            int index) {
    // Also catches the -1 that stands for no field having had the keyboard.
    if (index < 0 || index >= static_cast<int>(fields.size())) return;
    QXLabeledTextField* field = fields.begin()[index];
    if (field && field->textField()->isEnabled()) field->textField()->becomeFirstResponder();
}

void WalletViewController::requestFailed() {
    enableUI();
    QXUIUtil::showServiceControllerWithIdentifier(names::scene::kNoConnectionViewController);
}

void WalletViewController::responseError(const std::optional<std::string>& error,
                                         const std::optional<std::string>& errorMsg,
                                         std::int32_t errorCode) {
    QXViewController::responseError(error, errorMsg, errorCode);
    enableUI();
    // After a refused client signature the PIN is emptied and given the keyboard for a new try,
    // but just while the screen is visible, so that a covered one does not take the keyboard. This
    // comes after enableUI(), which gives the controls back.
    QXLabeledTextField* pin = pinRow();
    if (pin && isVisible() &&
        errorCode ==
            static_cast<std::int32_t>(ServerErrorCode::ClientSignatureVerificationFailed)) {
        pin->textField()->setTextValue("");
        pin->textField()->becomeFirstResponder();
    }
}

void WalletViewController::requestFinished() {
    forgetRequests();
    stopIndicator();
}

void WalletViewController::startIndicator() {
    if (!indicator_) return;
    // The indicator is made without a parent, so until the bar has taken it in the start is noted
    // for viewDidAppear().
    if (!indicator_->parentWidget()) {
        indicatorWaits_ = true;
        return;
    }
    indicator_->startAnimating();
}

void WalletViewController::stopIndicator() {
    // Cancels a start still waiting as well; otherwise viewDidAppear() would set the indicator
    // spinning for a request that is over.
    indicatorWaits_ = false;
    if (indicator_) indicator_->stopAnimating();
}

void WalletViewController::viewWillAppear(bool animated) {
    QXViewController::viewWillAppear(animated);
    auto navigation = navigationController();
    ui::NavigationBar* bar = navigation ? navigation->navigationBarView() : nullptr;
    if (!bar) return;
    // Saved once per showing: a second appearance without a disappearance between would otherwise
    // save the wallet's own look as the one to restore.
    if (!barLookBefore_) barLookBefore_ = bar->look();
    bar->setBackgroundImage(std::nullopt);
    bar->setBarTintColor(QXUIUtil::navBarTintColor());
    bar->setTintColor(Qt::white);
    bar->setTitleTextAttributes(Qt::white, std::nullopt);
    bar->setTranslucent(false);
}

void WalletViewController::viewWillDisappear(bool animated) {
    QXViewController::viewWillDisappear(animated);
    auto navigation = navigationController();
    ui::NavigationBar* bar = navigation ? navigation->navigationBarView() : nullptr;
    if (!bar || !barLookBefore_) return;
    // Copied out before the reset, which empties the saved look so that the next appearance saves
    // a fresh one.
    const ui::NavigationBar::Appearance before = *barLookBefore_;
    barLookBefore_.reset();
    bar->setBackgroundImage(before.backgroundImage);
    bar->setShadowImage(before.shadowImage);
    bar->setBarTintColor(before.barTintColor);
    bar->setTintColor(before.tintColor);
    bar->setTitleTextAttributes(before.titleColor, before.titleFont, before.titleShadowColor,
                                before.titleShadowOffset);
    bar->setTranslucent(before.translucent);
}

void WalletViewController::viewDidAppear(bool animated) {
    QXViewController::viewDidAppear(animated);
    // If the indicator still has no parent, the flag stays set for a later appearance.
    if (indicatorWaits_ && indicator_ && indicator_->parentWidget()) {
        indicatorWaits_ = false;
        indicator_->startAnimating();
    }
}

void WalletViewController::installBarIndicator() {
    auto* indicator =
        ui::make<ui::ActivityIndicatorView>(nullptr, ui::ActivityIndicatorView::Style::White);
    indicator->setObjectName(QStringLiteral("walletIndicator"));
    indicator->resize(20, 20);
    indicator->setHidesWhenStopped(true);
    indicator_ = indicator;
    navigationItem().setRightBarButtonItem(ui::BarButtonItem::withCustomView(indicator));
}

void WalletViewController::setBackTitle(const std::string& title) {
    navigationItem().setBackBarButtonItem(
        std::make_shared<ui::BarButtonItem>(title, ui::BarButtonItem::Style::Plain));
}

QWidget* WalletViewController::makeRootView() {
    const QSize frame = applicationFrameSize();
    auto* root = ui::make<QWidget>(nullptr);
    root->resize(frame.width(), frame.height() - 30);
    if (!customNavigator_) {
        auto* background = QXRozodeVazSkin::backgroundImageView(root->rect());
        // clearFormForRebuild() knows the background by this name and leaves it in place, so the
        // two must match.
        background->setObjectName(QStringLiteral("backgroundImage"));
        background->setParent(root);
        background->lower();
        background->show();
    }
    return root;
}

QSize applicationFrameSize() {
    // The portrait size is used however the device is held.
    const QSize screen = ui::DeviceScreen::current().size(ui::InterfaceOrientation::Portrait);
    return {screen.width(), screen.height() - ui::DeviceScreen::kStatusBarHeight};
}

void rememberSessionBalance(const QXSAccount& account) {
    RequestInstance& session = RequestInstance::sharedInstance();
    // Kind and number must both match, so a Divo account does not pass its balance to an ordinary
    // one with the same number.
    auto same = [&](const std::optional<QXSAccount>& held) {
        return held && held->isDivoAccount == account.isDivoAccount &&
               held->accountNumber == account.accountNumber;
    };
    if (!account.isDivoAccount && same(session.qxAccount())) {
        // Changes just the balance on a copy of the session's account and stores that back, so its
        // other fields stay as the session had them.
        auto updated = *session.qxAccount();
        updated.balance = account.balance;
        session.setQxAccount(updated);
    } else if (account.isDivoAccount && same(session.divoAccount())) {
        auto updated = *session.divoAccount();
        updated.balance = account.balance;
        session.setDivoAccount(updated);
    }
}

// The result is a separate copy, so later changes to the session's account do not reach a screen
// holding it; none gives null.
std::shared_ptr<QXSAccount> sharedAccount(const std::optional<QXSAccount>& account) {
    return account ? std::make_shared<QXSAccount>(*account) : nullptr;
}
