#pragma once

#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QScrollArea>
#include <QSize>
#include <optional>

namespace ui {

class Window;

// What a desktop's window manager adds around a window before it is on the screen and its
// real frame is known: a title bar of up to 40 pixels and thin borders.
inline constexpr QMargins kWindowDecorationAllowance{4, 36, 4, 4};

// The desktop window that holds the device's screen where the desktop's free area is too
// small for it (the pad's 1024 points under a title bar on a 768-pixel screen): a window
// of the room there is, through which the screen, at its own size, scrolls with the wheel,
// the arrow and page keys, and to whatever takes the keyboard's focus. Everything on the
// screen, web pages included, stays an ordinary child of the one desktop window.
class DesktopScrollWindow : public QScrollArea {
    Q_OBJECT

  public:
    // The size of the window's content for a screen of `screen` on a desktop whose free
    // area is `available`, with `frame` of decoration around the window: none when the
    // screen fits whole; else the room left by the frame, never more than the screen with
    // the scroll bars it then needs, `scrollBarExtent` thick.
    static std::optional<QSize> sizeFor(QSize screen, QSize available, QMargins frame,
                                        int scrollBarExtent);

    // Holds `screen`, a window not shown yet, on a desktop whose free area is `available`
    // (in the desktop's coordinates). The screen is handed back, without a parent, when this
    // window goes first.
    DesktopScrollWindow(Window* screen, QRect available);
    ~DesktopScrollWindow() override;
    DesktopScrollWindow(const DesktopScrollWindow&) = delete;
    DesktopScrollWindow& operator=(const DesktopScrollWindow&) = delete;

    Window* screen() const { return screen_; }
    // Sizes the window again for the screen's present size (it turned) and the frame the
    // window manager gave the window, once known.
    void fit();
    // Scrolls just enough to show `view`, a view on the screen; while the keys stand on the
    // bottom of the part shown, only sideways, as the keys are seen whole at the screen's top.
    void showView(QWidget* view);
    // Scrolls to where the keys, standing on the bottom of the part shown, are seen whole: the
    // screen's top. Nothing when they are down or stand at the screen's bottom.
    void showKeyboard();
    // How much of the screen's height the window shows at once: what its view shows, or,
    // after fit() and before the window system has answered, what it will show.
    int shownHeight() const { return shownHeight_; }

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The view's resizes (a scroll area hears its view's here).
    void resizeEvent(QResizeEvent* event) override;

  private:
    QMargins frame() const;
    // Works out how wide the turned pad may be in the room the desktop leaves
    // (DeviceScreen::setTurnedWidthLimit); a turned screen is laid out again at a new width.
    void fitTurnedWidth(int scrollBarExtent);
    // The keys stand on the bottom of the part shown (Window::keyboardBottom).
    bool keysStandOnShownPart() const;

    QPointer<Window> screen_;
    const QRect available_;
    QMargins fittedFrame_;
    int shownHeight_ = 0;
};

}  // namespace ui
