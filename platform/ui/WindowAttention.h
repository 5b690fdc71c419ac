#pragma once

#include <memory>
#include <string>

class QWidget;

namespace ui {

// How the window asks the person to look at it when something came for them while it is
// not in front, as a phone shows a push's notification over another app: the window
// manager's urgency hint, and, for a minimised window, whose hint may go unseen, a
// notification through the desktop's notification service where one answers. Main thread
// only.
class WindowAttention {
  public:
    virtual ~WindowAttention() = default;

    // Asks the person to look at `window`, which is not in front; `minimised` says whether
    // it is minimised, and `text` what came (a notification's words). `window` is only
    // borrowed for the call.
    virtual void ask(QWidget& window, bool minimised, const std::string& text) = 0;

    // The desktop's way until setShared() names another (a recorder in tests). None
    // restores the desktop's.
    static std::shared_ptr<WindowAttention> shared();
    static void setShared(std::shared_ptr<WindowAttention> attention);
};

}  // namespace ui
