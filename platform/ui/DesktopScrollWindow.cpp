#include "DesktopScrollWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QWindow>
#include <algorithm>

#include "DeviceScreen.h"
#include "Keyboard.h"
#include "MainLoop.h"
#include "View.h"
#include "Window.h"

namespace ui {

std::optional<QSize> DesktopScrollWindow::sizeFor(QSize screen, QSize available, QMargins frame,
                                                  int scrollBarExtent) {
    const QSize room(available.width() - frame.left() - frame.right(),
                     available.height() - frame.top() - frame.bottom());
    if (screen.width() <= room.width() && screen.height() <= room.height()) return std::nullopt;
    bool vertical = screen.height() > room.height();
    const bool horizontal = screen.width() + (vertical ? scrollBarExtent : 0) > room.width();
    if (horizontal && !vertical) vertical = screen.height() + scrollBarExtent > room.height();
    // A desktop smaller than any window worth having still gets one a person can resize.
    const int minimum = 4 * scrollBarExtent;
    return QSize(std::max(minimum, std::min(screen.width() + (vertical ? scrollBarExtent : 0),
                                            room.width())),
                 std::max(minimum, std::min(screen.height() + (horizontal ? scrollBarExtent : 0),
                                            room.height())));
}

DesktopScrollWindow::DesktopScrollWindow(Window* screen, QRect available)
    : screen_(screen), available_(available) {
    setObjectName(QStringLiteral("desktopScrollWindow"));
    setWindowTitle(screen->windowTitle());
    setFrameShape(QFrame::NoFrame);
    // The keys belong to the screen: with nothing focused on it they reach this window, and
    // the screen's window hears them here as on its own.
    setFocusPolicy(Qt::NoFocus);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setBackgroundColor(viewport(), Qt::black);
    setWidget(screen);
    // Tab, a click or a screen may give the focus to a field below the visible part: a person
    // sees what they type in.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && screen_ && screen_->isAncestorOf(now)) showView(now);
    });
    // The wheel or the scroll bar moves nothing while the keys stand on the bottom of the part
    // shown: the screen moved under them would show a strip of its bottom below the keys.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value != 0 && keysStandOnShownPart()) verticalScrollBar()->setValue(0);
    });
    fit();
}

DesktopScrollWindow::~DesktopScrollWindow() {
    // The screen belongs to the caller; a scroll area deletes what it holds.
    if (screen_) takeWidget();
    DeviceScreen::setTurnedWidthLimit(std::nullopt);
}

QMargins DesktopScrollWindow::frame() const {
    const QWindow* handle = windowHandle();
    if (handle && isVisible()) {
        const QMargins real = handle->frameMargins();
        if (!real.isNull()) return real;
    }
    return kWindowDecorationAllowance;
}

void DesktopScrollWindow::fitTurnedWidth(int scrollBarExtent) {
    const DeviceScreen& device = screen_->screen();
    if (!device.rotates()) return;
    const QSize turned = device.portraitSize.transposed();
    const int roomWidth = available_.width() - fittedFrame_.left() - fittedFrame_.right();
    const int roomHeight = available_.height() - fittedFrame_.top() - fittedFrame_.bottom();
    // Too short for the turned pad, the window scrolls, and its bar takes from the width. A
    // turned pad is never narrower than it is upright: below that it scrolls sideways too.
    const int width = roomWidth - (turned.height() > roomHeight ? scrollBarExtent : 0);
    std::optional<int> limit;
    if (width < turned.width()) limit = std::max(width, device.portraitSize.width());
    if (limit == DeviceScreen::turnedWidthLimit()) return;
    DeviceScreen::setTurnedWidthLimit(limit);
    if (!isLandscape(screen_->interfaceOrientation())) return;
    // Laid out again once this fitting is over: the screen's size is what is being fitted.
    MainLoop::main().post([screen = screen_] {
        if (screen) screen->turnedWidthChanged();
    });
}

bool DesktopScrollWindow::keysStandOnShownPart() const {
    if (!screen_ || shownHeight_ >= screen_->height()) return false;
    const QRect keys = Keyboard::shared().frame();
    return !keys.isNull() && keys.bottom() + 1 == shownHeight_;
}

void DesktopScrollWindow::showKeyboard() {
    if (keysStandOnShownPart()) verticalScrollBar()->setValue(0);
}

void DesktopScrollWindow::fit() {
    if (!screen_) return;
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    fittedFrame_ = frame();
    fitTurnedWidth(extent);
    const QSize screenSize = screen_->size();
    const QSize content =
        sizeFor(screenSize, available_.size(), fittedFrame_, extent).value_or(screenSize);
    // A person may make the window smaller, never larger than the screen it shows.
    setMaximumSize(screenSize.width() + extent, screenSize.height() + extent);
    // A window narrower than the screen scrolls sideways too, with a bar along its bottom.
    shownHeight_ = std::min(screenSize.height(),
                            content.height() - (content.width() < screenSize.width() ? extent : 0));
    resize(content);
    if (isVisible()) {
        // The window manager may have placed it with its bottom under the desktop's edge.
        const QRect shown = frameGeometry();
        if (shown.bottom() > available_.bottom() || shown.right() > available_.right())
            move(std::max(available_.left(),
                          std::min(shown.left(), available_.right() + 1 - shown.width())),
                 std::max(available_.top(),
                          std::min(shown.top(), available_.bottom() + 1 - shown.height())));
    }
}

void DesktopScrollWindow::showView(QWidget* view) {
    if (!screen_ || !view || !screen_->isAncestorOf(view)) return;
    // A view still outside the screen (a screen that takes the keyboard while it slides in)
    // cannot be scrolled to: the window would only run to its end.
    if (!screen_->rect().intersects(QRect(view->mapTo(screen_, QPoint()), view->size()))) return;
    // The rows around a field show with it, as far as the window has room for them.
    const int margin = std::clamp(viewport()->height() / 8, 0, 48);
    ensureWidgetVisible(view, 0, margin);
    // The screens keep what takes the keys above them; scrolled down, the keys would stand
    // over the middle of the part shown with the screen's bottom showing under them.
    showKeyboard();
}

void DesktopScrollWindow::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    shownHeight_ = event->size().height();
    // The keyboard stands on the bottom of the part shown; once the screens are laid out,
    // when the window changed because the pad turned. What has the keys' focus (a field, or
    // the button Enter presses, as a result's "Lukk") shows again where it now stands.
    QPointer<DesktopScrollWindow> self = this;
    MainLoop::main().post([self] {
        Keyboard::shared().screenAreaChanged();
        if (self) self->showView(QApplication::focusWidget());
    });
}

bool DesktopScrollWindow::event(QEvent* event) {
    // The frame is known only once the window manager has put the window on the screen; the
    // room it leaves is taken again then.
    if ((event->type() == QEvent::Move || event->type() == QEvent::Show) && frame() != fittedFrame_)
        fit();
    return QScrollArea::event(event);
}

void DesktopScrollWindow::keyPressEvent(QKeyEvent* event) {
    // Ctrl with an arrow turns the screen (the screen's window hears it), not scrolls it.
    const bool arrow = event->key() == Qt::Key_Left || event->key() == Qt::Key_Right ||
                       event->key() == Qt::Key_Up || event->key() == Qt::Key_Down;
    if (screen_ && arrow && (event->modifiers() & Qt::ControlModifier)) {
        QCoreApplication::sendEvent(screen_, event);
        return;
    }
    QScrollArea::keyPressEvent(event);
}

}  // namespace ui
