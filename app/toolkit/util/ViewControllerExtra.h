#pragma once

#include <memory>

namespace ui {
class ViewController;
}

// Finding the screen a person sees, and whether a screen was presented.
class ViewControllerExtra {
  public:
    // From `controller`: itself when it presents nothing; otherwise what it presents, where
    // a presented navigation controller stands for its top screen; each step applied again.
    // A navigation controller that is not presented is returned as it is. Null for null.
    static std::shared_ptr<ui::ViewController> visibleViewController(
        const std::shared_ptr<ui::ViewController>& controller);

    // Whether `screen` was presented: the screen that presented it presents it, or the
    // navigation controller it sits in was presented.
    static bool isModal(const ui::ViewController& screen);
};
