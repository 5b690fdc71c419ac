/*
 * Walks the links between presenting and presented screens, downwards to find the one in front and
 * upwards to tell whether a screen was presented.
 */
#include "ViewControllerExtra.h"

#include "NavigationController.h"
#include "ViewController.h"

std::shared_ptr<ui::ViewController> ViewControllerExtra::visibleViewController(
    const std::shared_ptr<ui::ViewController>& controller) {
    if (!controller) return nullptr;
    const auto presented = controller->presentedViewController();
    if (!presented) return controller;
    if (const auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(presented)) {
        const auto top = navigation->topViewController();
        // An empty navigation controller stands for itself. If A presents a navigation controller
        // whose top is C, and C presents D, the calls go from A to C to D and return D.
        return visibleViewController(top ? top : presented);
    }
    return visibleViewController(presented);
}

bool ViewControllerExtra::isModal(const ui::ViewController& screen) {
    if (const auto presenting = screen.presentingViewController()) {
        // Having a presenter is not enough: it must present this very screen, not for instance the
        // navigation controller around it, which the next test covers.
        if (presenting->presentedViewController().get() == &screen) return true;
    }
    if (const auto navigation = screen.navigationController()) {
        if (const auto presenting = navigation->presentingViewController())
            return presenting->presentedViewController() == navigation;
    }
    return false;
}
