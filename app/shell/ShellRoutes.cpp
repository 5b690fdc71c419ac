/*
 * Each function here takes one step on the way from a refused enrolment, a login or a blocked PIN
 * to the next screen, and holds no state between calls. The screens act as the alert's delegate:
 * its button leads them to remove the person, and only a true result leads on to the enrolment.
 * Whether others share the pad must be asked before that removal, because the count includes the
 * person about to go. Where a storyboard or scene cannot be found nothing is presented, and the
 * caller is not told.
 */
#include "ShellRoutes.h"

#include "BarButtonItem.h"
#include "CDUser.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "QXBaseActivationVC.h"
#include "QXDeviceInfo.h"
#include "QXLoginActivationVC.h"
#include "QXSDazodozSecureManager.h"
#include "QXUIUtil.h"
#include "ResourceNames.h"
#include "SelfServiceVC.h"
#include "Storyboard.h"
#include "UserManager.h"

// With no manager or no user store there is nothing to remove, which counts as success, so the
// caller goes on. The activation state is reset only when the count reaches zero: of two people
// one stays, and the state with them.
bool removeRefusedUser(const std::shared_ptr<QXSDazodozSecureManager>& manager) {
    if (!manager) return true;
    const auto users = manager->userManager();
    if (!users) return true;
    if (!users->deleteConcernedUserIfAny()) return false;
    if (users->numberOfUsers() == 0) manager->setActivationState(QXSActivationStateNone);
    return true;
}

void presentLoginView(ui::ViewController& screen, bool pinBlocked) {
    auto storyboard = ui::Storyboard::storyboardWithName(names::storyboard::kActivation);
    auto login =
        storyboard
            ? storyboard->instantiateViewControllerWithIdentifier(names::scene::kLoginActivationVC)
            : nullptr;
    if (!login) return;
    // The storyboard hands back a plain view controller, so the flag needs the cast. A scene of
    // another type is still presented, just without the blocked-PIN text.
    if (auto screenLogin = std::dynamic_pointer_cast<QXLoginActivationVC>(login))
        screenLogin->setShowsBlockedPin(pinBlocked);
    auto navigation = ui::NavigationController::withRoot(login);
    navigation->setModalTransitionStyle(ui::ModalTransitionStyle::CoverVertical);
    screen.presentViewController(navigation, true);
}

void presentReactivationUI(ui::ViewController& screen, bool others) {
    auto storyboard = ui::Storyboard::storyboardWithName(names::storyboard::kActivation);
    auto activation = storyboard ? storyboard->instantiateInitialViewController() : nullptr;
    if (!activation) return;
    // The mode belongs to the first screen inside the navigation controller, not to the controller
    // itself, and is set before anything shows. If either cast fails the activation is still
    // presented, without it.
    if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(activation))
        if (auto first =
                std::dynamic_pointer_cast<QXBaseActivationVC>(navigation->topViewController()))
            first->setMultiUserMode(others);
    screen.presentViewController(activation, true);
}

bool padSharedWithOthers() {
    const auto users = UserManager::sharedManager();
    return QXDeviceInfo::isIPadUI() && users && users->numberOfUsers() >= 2;
}

std::shared_ptr<ui::AlertView> showActivateAgainAlert(bool keysLost, std::int64_t tag,
                                                      std::weak_ptr<ui::AlertViewDelegate> delegate,
                                                      const std::optional<ui::Speaker>& speaker) {
    // Lost keys take the common alert even on a shared pad; only a person unknown to the service
    // gets the text that names them.
    if (keysLost || !padSharedWithOthers())
        return QXUIUtil::showActivateAgainAlert(
            keysLost ? QXUIUtil::kKeysLostText : QXUIUtil::kDeviceUnknownText, tag,
            std::move(delegate), speaker);
    // The store is not checked again: padSharedWithOthers() returned true, so it exists. The
    // current user or their name may still be missing, hence the general wording as fallback.
    const auto person = UserManager::sharedManager()->currentUser();
    const std::string name =
        person && person->commonName ? *person->commonName : std::string("denne brukeren");
    auto alert = ui::AlertView::create("", QXUIUtil::personUnknownText(name), std::move(delegate),
                                       std::string("Avbryt"), {QXUIUtil::kActivateAgainButton});
    // The delegate tells its alerts apart by tag alone, so the tag must be set before the alert
    // shows.
    alert->setTag(tag);
    if (speaker) alert->speaksFor(*speaker);
    alert->show();
    return alert;
}

bool pushSelfServiceView(ui::ViewController& screen,
                         const std::shared_ptr<QXSDazodozSecureManager>& manager,
                         std::uint64_t functionType) {
    auto navigation = screen.navigationController();
    if (!navigation) return false;
    // The back item is taken from the screen being covered, so it is set on `screen` and not on
    // the self-service screen. The check above comes first, so a false result leaves the
    // navigation item untouched.
    screen.navigationItem().setBackBarButtonItem(std::make_shared<ui::BarButtonItem>("Avbryt"));
    navigation->pushViewController(SelfServiceVC::createSelfServiceVC(manager, functionType), true);
    return true;
}
