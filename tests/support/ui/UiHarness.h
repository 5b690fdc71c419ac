#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QPoint>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DeviceProfile.h"
#include "VirtualClock.h"

namespace ui {
class Application;
class NavigationController;
class ViewController;
class Window;
}  // namespace ui

// Drives the window layer in a test without a display: a fresh application and window
// sized by a device profile, the virtual clock, and a person's hands: taps by title, text
// or object name, typing, and reading what the window shows. On destruction it resets the
// layer's process-wide state; when the test failed it saves a PNG of the window and prints
// a text dump of the visible tree.
class UiHarness {
  public:
    // A phone 375 x 667 points.
    UiHarness();
    explicit UiHarness(const DeviceProfile& profile);
    ~UiHarness();
    UiHarness(const UiHarness&) = delete;
    UiHarness& operator=(const UiHarness&) = delete;

    static DeviceProfile phone(double screenHeight = 667);
    static DeviceProfile pad();

    ui::Application& application();
    // The window, shown.
    ui::Window& window();
    VirtualClock& clock() { return *clock_; }
    void advance(double seconds) { clock_->advance(seconds); }
    void settle() { clock_->settle(); }

    // Processes Qt's events and the main loop's due tasks until `condition` holds or the
    // wall-clock bound passes; for work outside the virtual clock (a web engine, a
    // server). True when the condition holds.
    bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound);

    // Makes `root` the window's root screen, shows the window and settles.
    void showRoot(const std::shared_ptr<ui::ViewController>& root);

    // --- Reading screens ----------------------------------------------------------------

    // The window's root and each screen presented over it, by class name.
    std::vector<std::string> presentedChain() const;
    // The stack of the navigation controller that shows: the top presented screen, or the
    // one inside it; empty when none.
    std::vector<std::string> navigationStack() const;
    std::shared_ptr<ui::NavigationController> visibleNavigationController() const;

    // --- Finding and touching -------------------------------------------------------------

    // The visible widget whose title, text or object name is `name`, top-most first
    // (alerts and sheets before the keyboard before screens); null when none.
    QWidget* find(const std::string& name) const;
    // Every visible widget so named, top-most first.
    std::vector<QWidget*> findAll(const std::string& name) const;

    // Taps the named widget at its centre, as a finger would: the touch goes to whatever
    // is on top at that point. Fails the test (and returns false) when the widget is not
    // found or something else covers it.
    bool tap(const std::string& name);
    bool tap(QWidget* widget);
    // Scrolls the desktop window, as a person would with the wheel, until the named widget
    // shows (nothing without a desktop window); false when there is no such widget.
    bool scrollTo(const std::string& name);
    // The two halves of a tap, for controls whose touch-down matters.
    bool touchDown(const std::string& name);
    bool touchUp(const std::string& name, bool inside = true);

    // --- Alerts and sheets -------------------------------------------------------------

    struct ShownPopup {
        std::string kind;  // "alert" or "sheet"
        std::string title;
        std::string message;
        std::vector<std::string> buttons;  // in index order
        std::int64_t tag = 0;
    };
    // The alert or sheet on the window, or none.
    std::optional<ShownPopup> shownPopup() const;
    // How many alerts and sheets wait behind the shown one.
    std::size_t waitingPopups() const;
    // Taps the shown alert's or sheet's button with that title, or at that index.
    bool pressPopupButton(const std::string& title);
    bool pressPopupButton(int index);

    // --- Typing ------------------------------------------------------------------------

    // Types on the physical keyboard into the first responder.
    bool type(const std::string& text);
    // Puts `text` on the clipboard and pastes it into the first responder.
    bool paste(const std::string& text);
    bool backspace(int times = 1);
    bool pressReturn();
    // A key of the computer's keyboard as Qt delivers it: to the widget with the focus,
    // else to the window; then settles.
    void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // The same, pressed and let go at `timestamp` (the window system's milliseconds), as a
    // person's keyboard stamps its keys.
    void pressKeyAt(Qt::Key key, unsigned long timestamp);
    // The widget with Qt's keyboard focus: its object name, else a button's title, else its
    // class name; empty when none.
    std::string focused() const;
    // Taps keys of the on-screen pad: each character's key ("\b" the delete key).
    bool typeOnPad(const std::string& text);
    // The first responder's object name, or its class name; empty when none.
    std::string firstResponder() const;

    // --- Looking ----------------------------------------------------------------------

    // One line per visible widget, indented by depth: class, object name, frame, text, and
    // the screen whose view it is.
    std::string dump() const;
    QImage screenshot() const;
    // Whether a person sees the whole of `widget` (told by name when given as one): shown,
    // not cut by a view it lies in, on the part of the screen the desktop window shows (the
    // whole screen without one), and, unless it is one of the keys, not under the keyboard.
    // The failure says where it is and what covers or cuts it.
    ::testing::AssertionResult seenWhole(QWidget* widget) const;
    ::testing::AssertionResult seenWhole(const std::string& name) const;
    // What the desktop window shows of the screen, in the screen's points: the whole screen
    // without a desktop window.
    QRect shownPart() const;
    // Saves a PNG when VAZ_UI_SCREENSHOTS names a folder (for a person to look at); returns
    // the file, or none. In a desktop window that shows part of the screen, that part.
    std::optional<std::filesystem::path> snapshot(const std::string& name) const;

  private:
    QWidget* hitTarget(QWidget* widget, QPoint& local) const;
    // A point of the window in the desktop window it is on (the one it scrolls in, when it
    // does), where a pointer reaches `widget`.
    QPoint onDesktop(QWidget* widget, QPoint inWindow) const;

    std::unique_ptr<VirtualClock> clock_;
    QWidget* pressed_ = nullptr;
};
