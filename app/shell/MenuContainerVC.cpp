/*
 * Keeps one of two menus, identity or payment, in its view and changes between them through
 * storyboard segues. The public methods only note the wanted segue and perform it;
 * prepareForSegue() then hands the new menu its data and puts it on view, directly the first time
 * and with a cross-dissolve after that. What a menu needs must therefore be stored here before its
 * segue is performed.
 */
#include "MenuContainerVC.h"

#include "DeviceScreen.h"
#include "HomeVC.h"
#include "IdMenuVC.h"
#include "PaymentMenuVC.h"
#include "Storyboard.h"
#include "View.h"

void MenuContainerVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    currentSegueIdentifier_ = kIdMenu;
    performSegueWithIdentifier(currentSegueIdentifier_);
}

void MenuContainerVC::showIdUserMenu() {
    currentSegueIdentifier_ = kIdMenu;
    performSegueWithIdentifier(currentSegueIdentifier_);
}

// The account is stored first, because prepareForSegue() reads it while the segue runs.
void MenuContainerVC::showPaymentUserMenu(std::optional<QXSAccount> account) {
    account_ = std::move(account);
    currentSegueIdentifier_ = kPaymentMenu;
    performSegueWithIdentifier(currentSegueIdentifier_);
}

void MenuContainerVC::swapViewControllers() {
    currentSegueIdentifier_ = currentSegueIdentifier_ == kPaymentMenu ? kIdMenu : kPaymentMenu;
    performSegueWithIdentifier(currentSegueIdentifier_);
}

// Reaches only payment menus that are children now; with the identity menu alone on view it does
// nothing.
void MenuContainerVC::reloadMenus() {
    for (const auto& child : childViewControllers()) {
        if (auto menu = std::dynamic_pointer_cast<PaymentMenuVC>(child)) menu->reloadAccount();
    }
}

void MenuContainerVC::prepareForSegue(ui::StoryboardSegue& segue, QObject* sender) {
    ui::ViewController::prepareForSegue(segue, sender);
    const auto& destination = segue.destinationViewController();
    if (!destination) return;
    if (segue.identifier() == kPaymentMenu) {
        if (auto menu = std::dynamic_pointer_cast<PaymentMenuVC>(destination)) {
            menu->setSecureManager(secureManager_);
            menu->setHomeVC(std::weak_ptr<ui::ViewController>(homeVC_.lock()));
            menu->setAccount(account_);
            // The menu can ask for a new identity check without knowing the home screen's type.
            // The weak pointer keeps the menu from holding the home screen alive.
            menu->setRepeatIdentityCheck([home = homeVC_] {
                if (auto shown = home.lock()) shown->setShouldCallVerifyMid(true);
            });
        }
    } else if (segue.identifier() == kIdMenu) {
        if (auto menu = std::dynamic_pointer_cast<IdMenuVC>(destination)) {
            menu->setSecureManager(secureManager_);
            menu->setHomeVC(homeVC_);
        }
    } else {
        return;
    }
    // The menu on view: the child whose view is in the container (a swap still under way
    // has taken the older one's view out already).
    std::shared_ptr<ui::ViewController> shown;
    for (const auto& child : childViewControllers()) {
        if (child->isViewLoaded() && child->view()->parentWidget() == view()) shown = child;
    }
    // The first segue finds no menu on view, so there is nothing to fade from.
    if (!shown) {
        showChildViewController(destination, view(),
                                QRect(0, 0, view()->width(), view()->height()));
        ui::setAutoresizingMask(destination->view(), ui::FlexibleWidth | ui::FlexibleHeight);
        return;
    }
    swapFromViewController(shown, destination);
}

// The order follows the rules for child controllers: the old one is told it will leave and the new
// one is added before the transition, while removal and the final notice wait for its end. The
// completion holds both menus, so they outlive the animation, but the container only weakly.
void MenuContainerVC::swapFromViewController(const std::shared_ptr<ui::ViewController>& from,
                                             const std::shared_ptr<ui::ViewController>& to) {
    to->view()->setGeometry(0, 0, view()->width(), view()->height());
    ui::setAutoresizingMask(to->view(), ui::FlexibleWidth | ui::FlexibleHeight);
    from->willMoveToParentViewController(nullptr);
    addChildViewController(to);
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    transitionFromViewController(from, to, kSwapSeconds, ui::Transition::CrossDissolve, {},
                                 [weakSelf, from, to](bool) {
                                     from->removeFromParentViewController();
                                     if (auto self = weakSelf.lock())
                                         to->didMoveToParentViewController(self.get());
                                 });
}
