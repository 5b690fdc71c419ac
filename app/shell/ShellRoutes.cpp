#include "ShellRoutes.h"

#include "BarButtonItem.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "QXLoginActivationVC.h"
#include "QXSDazodozSecureManager.h"
#include "ResourceNames.h"
#include "SelfServiceVC.h"
#include "Storyboard.h"
#include "UserManager.h"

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
    if (auto screenLogin = std::dynamic_pointer_cast<QXLoginActivationVC>(login))
        screenLogin->setShowsBlockedPin(pinBlocked);
    auto navigation = ui::NavigationController::withRoot(login);
    navigation->setModalTransitionStyle(ui::ModalTransitionStyle::CoverVertical);
    screen.presentViewController(navigation, true);
}

void presentReactivationUI(ui::ViewController& screen) {
    auto storyboard = ui::Storyboard::storyboardWithName(names::storyboard::kActivation);
    auto activation = storyboard ? storyboard->instantiateInitialViewController() : nullptr;
    if (activation) screen.presentViewController(activation, true);
}

bool pushSelfServiceView(ui::ViewController& screen,
                         const std::shared_ptr<QXSDazodozSecureManager>& manager,
                         std::uint64_t functionType) {
    auto navigation = screen.navigationController();
    if (!navigation) return false;
    screen.navigationItem().setBackBarButtonItem(std::make_shared<ui::BarButtonItem>("Avbryt"));
    navigation->pushViewController(SelfServiceVC::createSelfServiceVC(manager, functionType), true);
    return true;
}
