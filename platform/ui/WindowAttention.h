#pragma once

#include <functional>
#include <memory>
#include <string>

class QDBusConnection;
class QWidget;

namespace ui {

// How the window asks the person to look at it when something came for them while it is
// not in front, as a phone shows a push's notification over another app: the window
// manager's urgency hint, and, for a minimised window, whose hint may go unseen, a
// notification through the desktop's notification service where one answers. A click on
// that notification brings the window back; once what came has been dealt with, the
// notification is withdrawn. Main thread only.
class WindowAttention {
  public:
    virtual ~WindowAttention() = default;

    // Asks the person to look at `window`, which is not in front; `minimised` says whether
    // it is minimised, and `text` what came (a notification's words). `bringBack` is what
    // a click on the notification does: it brings the window to the front. `window` is only
    // borrowed for the call; `bringBack` is kept while the notification shows.
    virtual void ask(QWidget& window, bool minimised, const std::string& text,
                     std::function<void()> bringBack) = 0;

    // What came has been dealt with (answered, cancelled, ended): the notification ask()
    // left on the desktop is withdrawn. Nothing when none shows.
    virtual void withdraw() {}

    // A notification an earlier run left on the desktop (its window killed before it could
    // withdraw it) is this run's, as if ask() had shown it: a click on it calls `bringBack`,
    // and withdraw() closes it. False when none was left.
    virtual bool takeOverLeftOver(std::function<void()> bringBack) {
        (void)bringBack;
        return false;
    }

    // The desktop's way until setShared() names another (a recorder in tests). None
    // restores the desktop's.
    static std::shared_ptr<WindowAttention> shared();
    static void setShared(std::shared_ptr<WindowAttention> attention);

    // The desktop's way with the notification service on `bus` (the session bus, or a
    // test's private one), which must stay connected while it lives.
    static std::shared_ptr<WindowAttention> onBus(const QDBusConnection& bus);
};

}  // namespace ui
