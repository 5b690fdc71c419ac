#pragma once

#include <memory>

namespace ui {
class ViewController;
}

// The pad shell's container, as the wallet screens it hosts see it: a screen whose
// navigator is set opens and leaves screens through it instead of a navigation controller.
class QXCustomViewNavigator {
  public:
    virtual ~QXCustomViewNavigator() = default;
    virtual void pushViewController(const std::shared_ptr<ui::ViewController>& screen) = 0;
    virtual void popViewController() = 0;
    virtual void popToRootViewController() = 0;
};
