#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Animator.h"
#include "DeviceScreen.h"
#include "View.h"

namespace ui {

class DesktopScrollWindow;
class StatusBarView;
class ViewController;

// The device's screen: one top-level widget of the screen's size in points. It shows the
// root screen and the screens presented over it, the status-bar strip on top, the keyboard
// area at the bottom and, above everything, the layer where alerts, sheets and prompts are
// drawn. Rotation applies only to the pad (Ctrl+Left and Ctrl+Right in the window).
//
// The desktop keyboard works on every screen: Enter (and the space bar) presses the button
// Tab moved to, else Enter presses the shown alert's default button, else (once the first
// responder lets the return key through) the screen's default button; Escape presses the
// shown alert's or sheet's cancel button, else a navigation bar's back button, else its
// cancel item (BarButtonItem::setCancelItem); Tab and Shift+Tab move between the buttons
// and fields of the alert or sheet shown, else of the top screen and the keyboard's
// accessory, with a focus ring on the one reached.
class Window : public QWidget {
    Q_OBJECT

  public:
    explicit Window(const DeviceScreen& screen);
    ~Window() override;

    const DeviceScreen& screen() const { return screen_; }
    // The screen's size in the present orientation.
    QSize screenSize() const { return screen_.size(orientation_); }
    InterfaceOrientation interfaceOrientation() const { return orientation_; }

    // Turns the interface (the pad only; a phone stays in portrait) when the visible
    // screens allow it: rotation calls before and after, views resized in between.
    void rotateTo(InterfaceOrientation orientation);

    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    // Replaces the root screen at once. The old root and everything it presents leave.
    void setRootViewController(const std::shared_ptr<ViewController>& root);
    // Replaces the root screen inside a transition of `duration` seconds, with animations
    // switched off for the moment of the change. A replacement that starts while another
    // runs ends the other first: the later one wins.
    void transitionToRootViewController(const std::shared_ptr<ViewController>& root,
                                        Transition transition, double duration = 0.5,
                                        const std::function<void()>& completion = {});

    // Shows the window; the root screen appears. Where the desktop's free area cannot hold
    // the upright pad whole with a title bar but leaves it kLeastUprightPadHeight (a screen
    // 1024 pixels high), the pad is laid out as tall as the room; elsewhere a screen that
    // does not fit keeps its size inside a desktop window of the room there is, through
    // which it scrolls.
    void makeKeyAndVisible();
    bool isKeyAndVisible() const { return keyAndVisible_; }
    // The desktop's free area makeKeyAndVisible fits the window into, instead of the primary
    // screen's (where no person looks, offscreen, the window is shown as it is).
    void setAvailableDesktopArea(const QRect& area) { desktopArea_ = area; }
    // The desktop window the screen is on: this one, or the one it scrolls in.
    QWidget* desktopWindow();
    // The scrolling window the screen is in; null while the screen is its own window.
    DesktopScrollWindow* desktopScrollWindow() const;
    // Where the bottom of the keyboard, `keyboardHeight` high, stands: the screen's bottom,
    // or, in a desktop window that shows less of the screen's height (the pad on a 1024- or
    // 768-pixel screen, in either orientation), the bottom of the part it shows, so that the
    // keys and the bar above them are seen whole; the window then stays at the screen's top
    // while they show, and the screens keep what takes the keys above them. A window too
    // short to leave kLeastAboveKeyboard above the keys keeps them at the screen's bottom, to
    // be scrolled to.
    int keyboardBottom(int keyboardHeight) const;
    static constexpr int kLeastAboveKeyboard = 88;
    // In a desktop window that shows part of the screen, with the keys down, scrolls to the
    // button Enter presses in `view` (a result's "Lukk") when it lies beyond the part shown,
    // once the screen is laid out: a screen that appeared, or turned.
    void showDefaultButtonLater(QWidget* view);
    // A short desktop window shows a screen seen again, as the ones over it leave, from its
    // top, as it shows a new root screen.
    void showFromTop();
    // The room the desktop leaves a turned pad changed its width (the window manager gave
    // the window its frame): a turned screen is laid out again, as after a turn.
    void turnedWidthChanged();
    // Brings the desktop window to the front, minimised or not, as a link handed to a
    // running window does.
    void bringToFront();
    // Something came for the person (a push): a window not in front (minimised, or another
    // window active) asks them to look at it (WindowAttention), saying `text`; one in front
    // is seen already, and one not yet shown has nobody to ask. A click on the desktop's
    // notification brings the window to the front.
    void askForAttention(const std::string& text);
    // What came has been dealt with, and the window says so: the desktop's notification of
    // it is withdrawn once the person has seen the window, at once while it is in front (not
    // minimised, and the active window), else as it next comes to the front. Words put on a
    // minimised window are not seen. A later askForAttention() takes its place.
    void withdrawAttentionOnceSeen();
    // Withdraws the notification at once, as the window closes.
    void withdrawAttention();
    // As the window first shows: a notification an earlier run left on the desktop (its
    // window killed) is this window's, and a click on it brings it to the front, where the
    // start shows what still waits; it is withdrawn once the window has been seen.
    void takeOverLeftOverAttention();
    // Takes the screen out of the window it scrolls in and closes that window, before the
    // screen goes.
    void leaveDesktopScrollWindow();

    // The root screen and each screen presented over the one before, bottom to top.
    std::vector<std::shared_ptr<ViewController>> presentationChain() const;

    // Where screens' views live.
    QWidget* contentLayer() const { return content_; }
    // Above the keyboard: alerts, sheets and prompts. Covers the window while it has
    // anything to show and dims what lies beneath.
    QWidget* overlayLayer() const { return overlay_; }
    StatusBarView* statusBar() const { return statusBar_; }
    // The keyboard area at the bottom of the screen.
    QWidget* keyboardLayer() const { return keyboard_; }

    // The window a widget is on, or null.
    static Window* of(const QWidget* widget);

    // Sizes a screen's view to the whole screen and lays it out.
    void placeFullScreen(ViewController& screen);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void layoutLayers();
    // The desktop keyboard's Enter, Escape and Tab, and on a screen that turns Ctrl with an
    // arrow; true when the key was used.
    bool handleKey(QKeyEvent* event);
    // Turns the screen to the orientation an arrow key names; false for any other key.
    bool turnForKey(int key);
    // Whether the press is one of a quick run of the key that answered a popup, which
    // belongs to that popup however long it lasts: a run of Escape on an alert would
    // otherwise cancel, unseen, the screen the alert leaves behind.
    bool continuesPopupRun(int key, const QKeyEvent& event);
    // Where the keys act: the popup shown, else the keyboard's accessory and the top screen.
    std::vector<QWidget*> keyAreas() const;
    // The buttons and fields in `areas` a person could tap now, in the areas' order.
    std::vector<QWidget*> keyTargets(const std::vector<QWidget*>& areas) const;
    void moveKeyFocus(bool forward);
    void pressDefaultButton();
    // Whether the person sees the window: shown, not minimised, and the active window.
    bool inFront();
    void takeDownChain(const std::shared_ptr<ViewController>& root);
    // The free area of the desktop the window is shown on; none where no person looks.
    std::optional<QRect> availableDesktopArea() const;
    // Sets the upright pad's height limit for a desktop whose free area is `area`, and lays
    // the screens out again when it changes their size.
    void fitUprightHeight(const QRect& area);

    DeviceScreen screen_;
    InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
    std::shared_ptr<ViewController> root_;
    bool keyAndVisible_ = false;
    Animator::Id rootTransition_ = 0;
    std::optional<QRect> desktopArea_;
    OwnedView<DesktopScrollWindow> desktop_;
    // The key that a popup heard and the time of its last press in the run (the window
    // system's milliseconds); 0 when no run goes on.
    int popupRunKey_ = 0;
    unsigned long popupRunTime_ = 0;
    // The notification waits to be withdrawn until the window comes to the front.
    bool attentionToWithdraw_ = false;

    QWidget* content_ = nullptr;
    StatusBarView* statusBar_ = nullptr;
    QWidget* keyboard_ = nullptr;
    QWidget* overlay_ = nullptr;
};

}  // namespace ui
