#pragma once

#include <memory>

namespace ui {
class ViewController;
}

// A container that shows screens in its own area instead of a navigation controller (the
// pad's shell): screens that may live in it push and pop through it when they were given
// one.
class QXCustomViewNavigator {
  public:
    virtual ~QXCustomViewNavigator() = default;
    virtual void pushViewController(const std::shared_ptr<ui::ViewController>& screen) = 0;
    virtual void popViewController() = 0;
    virtual void popToRootViewController() = 0;
};
