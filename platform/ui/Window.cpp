#include "Window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QStyleHints>
#include <algorithm>

#include "Button.h"
#include "DesktopScrollWindow.h"
#include "Keyboard.h"
#include "Layer.h"
#include "MainLoop.h"
#include "NavigationBar.h"
#include "Popup.h"
#include "ScrollView.h"
#include "StatusBarView.h"
#include "TableView.h"
#include "TableViewCell.h"
#include "ViewController.h"
#include "WebView.h"
#include "WindowAttention.h"

namespace ui {

namespace {

unsigned maskOf(InterfaceOrientation orientation) {
    return 1u << static_cast<unsigned>(orientation);
}

// Drawn over the button or field that Tab moved to until it loses the focus: a child of
// that view, so it moves, hides and clips with it whatever the view draws itself.
class KeyFocusRing : public QWidget {
  public:
    static void showOn(QWidget* target) {
        for (QObject* child : target->children()) {
            auto* ring = dynamic_cast<KeyFocusRing*>(child);
            if (ring && !ring->isHidden()) return;
        }
        new KeyFocusRing(target);  // owned by `target`
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != parentWidget()) return false;
        switch (event->type()) {
            case QEvent::Resize:
                setGeometry(parentWidget()->rect());
                break;
            case QEvent::ChildAdded:
                raise();
                break;
            case QEvent::FocusOut:
                parentWidget()->removeEventFilter(this);
                hide();
                deleteLater();
                break;
            default:
                break;
        }
        return false;
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Blue with a white line inside, so that it shows on light, dark and coloured views;
        // rounded as the view's own corners are.
        const QRectF outer = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        const Layer* look = Layer::existing(parentWidget());
        double radius = look && look->cornerRadius() > 0 ? look->cornerRadius() : 5;
        radius = std::min(radius, std::min(outer.width(), outer.height()) / 2);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(0, 122, 255), 3));
        painter.drawRoundedRect(outer, radius, radius);
        const double inset = 2;
        const double innerRadius = std::max(0.0, radius - inset);
        painter.setPen(QPen(QColor(255, 255, 255, 220), 1));
        painter.drawRoundedRect(outer.adjusted(inset, inset, -inset, -inset), innerRadius,
                                innerRadius);
    }

  private:
    explicit KeyFocusRing(QWidget* target) : QWidget(target) {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(target->rect());
        target->installEventFilter(this);
        raise();
        show();
    }
};

// The part of a view a person can reach now, in window coordinates: empty unless it is
// shown, enabled, taking touches and not faded out; cut to every view that clips it.
QRect reachableRect(const QWidget* view, const QWidget* window) {
    if (!view->isVisible() || !view->isEnabled()) return {};
    QRect shown(view->mapTo(window, QPoint()), view->size());
    for (const QWidget* w = view; w && w != window; w = w->parentWidget()) {
        if (!isUserInteractionEnabled(w) || ui::alpha(w) < 0.01) return {};
        shown &= QRect(w->mapTo(window, QPoint()), w->size());
    }
    return shown & window->rect();
}

// The scroll view whose scrolling alone keeps `view` out of sight, when it is shown,
// enabled and taking touches inside that scroll view's content; else null.
ScrollView* scrollerOf(const QWidget* view, const QWidget* window) {
    if (!view->isVisible() || !view->isEnabled()) return nullptr;
    for (const QWidget* w = view; w && w != window; w = w->parentWidget()) {
        if (!isUserInteractionEnabled(w) || alpha(w) < 0.01) return nullptr;
        const QWidget* viewport = w->parentWidget();
        auto* scroll = viewport ? qobject_cast<ScrollView*>(viewport->parentWidget()) : nullptr;
        if (scroll && scroll->contentView() == w) {
            const QRect inContent(view->mapTo(w, QPoint()), view->size());
            return scroll->isScrollEnabled() && inContent.intersects(w->rect()) ? scroll : nullptr;
        }
    }
    return nullptr;
}

// Scrolls every scroll view around `view` just enough to show it.
void scrollIntoView(QWidget* view) {
    for (QWidget* w = view; w; w = w->parentWidget()) {
        QWidget* viewport = w->parentWidget();
        auto* scroll = viewport ? qobject_cast<ScrollView*>(viewport->parentWidget()) : nullptr;
        if (scroll && scroll->contentView() == w && scroll->isScrollEnabled())
            scroll->scrollRectToVisible(QRect(view->mapTo(w, QPoint()), view->size()));
    }
}

// A row a tap selects; rows that select nothing hold controls of their own.
TableViewCell* selectableRow(QWidget* view) {
    auto* cell = qobject_cast<TableViewCell*>(view);
    TableView* table = cell ? cell->tableView() : nullptr;
    return table && table->allowsSelection() &&
                   cell->selectionStyle() != TableViewCell::SelectionStyle::None
               ? cell
               : nullptr;
}

// Whether `view` is part of a web page: a page keeps the keys it takes, but not Escape,
// which leaves the screen that shows it, as a person expects of every screen.
bool insideWebPage(QWidget* view) {
    for (QWidget* w = view; w; w = w->parentWidget()) {
        if (qobject_cast<WebView*>(w)) return true;
    }
    return false;
}

// A control a tap works that is no button of Qt's (a menu's tile): it reacts to touches.
Control* tappableControl(QWidget* view) {
    if (qobject_cast<QAbstractButton*>(view) || dynamic_cast<Responder*>(view)) return nullptr;
    Control* control = Control::of(view);
    return control && (control->allControlEvents() &
                       (ControlEventTouchDown | ControlEventTouchUpInside))
               ? control
               : nullptr;
}

// What Enter and the space bar press when Tab moved to it: a button or a tappable control.
bool pressable(QWidget* view) {
    return qobject_cast<QAbstractButton*>(view) || tappableControl(view);
}

// The buttons, the tappable controls, the table rows and the views that take the keyboard.
// A field's own clear button is for the mouse.
bool takesKeys(QWidget* view) {
    if (auto* responder = dynamic_cast<Responder*>(view))
        return responder->canBecomeFirstResponder();
    if (selectableRow(view)) return true;
    if (!pressable(view)) return false;
    for (QWidget* w = view->parentWidget(); w; w = w->parentWidget()) {
        if (dynamic_cast<Responder*>(w)) return false;
    }
    return true;
}

// As a tap does: touch-down, then a button's click, and touch-up inside.
void pressKeyTarget(QWidget* target) {
    if (!target || !target->isEnabled()) return;
    QPointer<QWidget> alive = target;
    if (Control* control = Control::of(target))
        control->sendActionsForControlEvents(ControlEventTouchDown);
    if (!alive) return;
    if (auto* button = qobject_cast<QAbstractButton*>(target)) button->click();
    if (!alive) return;
    if (Control* control = Control::of(target))
        control->sendActionsForControlEvents(ControlEventTouchUpInside);
}

// Where `view` stands in reading order: the content of a scroll view is read whole, at the
// scroll view's place, as it stands unscrolled. A form scrolled up under a header is read
// after the header, not among its buttons. Outermost place first.
std::vector<QPoint> readingPlace(const QWidget* view, const QWidget* window) {
    std::vector<QPoint> place;
    const QWidget* part = view;
    for (const QWidget* w = view; w && w != window; w = w->parentWidget()) {
        const QWidget* viewport = w->parentWidget();
        auto* scroll = viewport ? qobject_cast<ScrollView*>(viewport->parentWidget()) : nullptr;
        if (scroll && scroll->contentView() == w) {
            place.push_back(part->mapTo(w, QPoint()));
            part = scroll;
        }
    }
    place.push_back(part->mapTo(window, QPoint()));
    std::reverse(place.begin(), place.end());
    return place;
}

// Top to bottom, then left to right, place by place; a scroll view before what it holds.
bool readsBefore(const std::vector<QPoint>& a, const std::vector<QPoint>& b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(), [](const QPoint& pa, const QPoint& pb) {
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        });
}

}  // namespace

Window::Window(const DeviceScreen& screen) : screen_(screen) {
    setObjectName(QStringLiteral("window"));
    setWindowTitle(QStringLiteral("Dazodoz Roduvov"));
    setBackgroundColor(this, Qt::black);
    content_ = make<QWidget>(this);
    content_->setObjectName(QStringLiteral("content"));
    statusBar_ = make<StatusBarView>(this, this);
    keyboard_ = make<QWidget>(this);
    keyboard_->setObjectName(QStringLiteral("keyboardLayer"));
    ui::setHidden(keyboard_, true);
    overlay_ = make<QWidget>(this);
    overlay_->setObjectName(QStringLiteral("overlay"));
    overlay_->installEventFilter(this);
    ui::setHidden(overlay_, true);
    layoutLayers();
    // The keys reach the focused view first; the window looks at them before it does.
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

Window::~Window() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    leaveDesktopScrollWindow();
    DeviceScreen::setUprightHeightLimit(std::nullopt);
    // The screens keep their views; they must not die with the window's widgets.
    if (root_) takeDownChain(root_);
}

Window* Window::of(const QWidget* widget) {
    if (!widget) return nullptr;
    QWidget* shown = widget->window();
    if (auto* scrolling = qobject_cast<DesktopScrollWindow*>(shown)) return scrolling->screen();
    return qobject_cast<Window*>(shown);
}

void Window::layoutLayers() {
    const QSize size = screenSize();
    setFixedSize(size);
    content_->setGeometry(0, 0, size.width(), size.height());
    statusBar_->setGeometry(0, 0, size.width(), DeviceScreen::kStatusBarHeight);
    overlay_->setGeometry(0, 0, size.width(), size.height());
    // The desktop window first: the keyboard stands on the part of the screen it shows.
    if (desktop_) desktop_->fit();
    const int keyboardHeight = keyboard_->height();
    keyboard_->setGeometry(0, keyboardBottom(keyboardHeight) - keyboardHeight, size.width(),
                           keyboardHeight);
    statusBar_->raise();
    keyboard_->raise();
    overlay_->raise();
}

bool Window::eventFilter(QObject* watched, QEvent* event) {
    if (attentionToWithdraw_ &&
        (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowStateChange) &&
        watched == desktopWindow() && inFront())
        withdrawAttention();
    if (event->type() == QEvent::KeyPress) {
        auto* receiver = qobject_cast<QWidget*>(watched);
        return receiver && Window::of(receiver) == this &&
               handleKey(static_cast<QKeyEvent*>(event));
    }
    if (watched == overlay_ &&
        (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved)) {
        // The layer covers the window only while it shows something.
        bool any = false;
        for (QObject* child : overlay_->children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            if (widget && !(event->type() == QEvent::ChildRemoved &&
                            static_cast<QChildEvent*>(event)->child() == child))
                any = true;
        }
        ui::setHidden(overlay_, !any);
        if (any) overlay_->raise();
        // Tab may have moved the keys into the popup; they go back to the first responder.
        QWidget* focused = QApplication::focusWidget();
        if (!any && (!focused || isDescendant(focused, overlay_))) {
            Responder* responder = Keyboard::shared().firstResponder();
            QWidget* view = responder ? responder->responderWidget() : nullptr;
            if (view && view->isVisible() && view->isEnabled())
                view->setFocus(Qt::OtherFocusReason);
        }
    }
    return QWidget::eventFilter(watched, event);
}

std::vector<std::shared_ptr<ViewController>> Window::presentationChain() const {
    std::vector<std::shared_ptr<ViewController>> chain;
    for (auto screen = root_; screen; screen = screen->presented_) chain.push_back(screen);
    return chain;
}

void Window::placeFullScreen(ViewController& screen) {
    QWidget* view = screen.view();
    setFrame(view, content_->rect());
    screen.layoutView();
}

void Window::takeDownChain(const std::shared_ptr<ViewController>& root) {
    const auto chain = [&] {
        std::vector<std::shared_ptr<ViewController>> list;
        for (auto screen = root; screen; screen = screen->presented_) list.push_back(screen);
        return list;
    }();
    for (const auto& screen : chain) {
        if (QWidget* view = screen->view_.get()) {
            view->hide();
            view->setParent(nullptr);
        }
    }
    // What the old root presented leaves with it.
    for (const auto& screen : chain) {
        screen->presented_.reset();
        screen->presenting_.reset();
    }
}

void Window::setRootViewController(const std::shared_ptr<ViewController>& root) {
    if (root == root_) return;
    const auto old = root_;
    const auto oldChain = presentationChain();
    const auto oldTop = oldChain.empty() ? nullptr : oldChain.back();
    if (root) {
        QWidget* view = root->view();
        addSubview(content_, view);
        view->lower();
        placeFullScreen(*root);
    }
    root_ = root;
    // A new root screen is seen from its top, whatever the one before was scrolled to.
    if (desktop_) desktop_->ensureVisible(0, 0, 0, 0);
    if (keyAndVisible_) {
        if (oldTop) oldTop->beginAppearanceTransition(false, false);
        if (root) root->beginAppearanceTransition(true, false);
    }
    if (old) takeDownChain(old);
    if (keyAndVisible_) {
        if (oldTop) oldTop->endAppearanceTransition();
        if (root) root->endAppearanceTransition();
    }
}

void Window::transitionToRootViewController(const std::shared_ptr<ViewController>& root,
                                            Transition transition, double duration,
                                            const std::function<void()>& completion) {
    Animator& animator = Animator::shared();
    if (rootTransition_ && animator.isRunning(rootTransition_)) animator.finish(rootTransition_);
    const std::string label = "root " + (root ? root->className() : std::string("none"));
    rootTransition_ = animator.transition(
        content_, transition, duration,
        [this, root, &animator] {
            animator.performWithoutAnimation([&] { setRootViewController(root); });
        },
        [completion](bool) {
            if (completion) completion();
        },
        label);
}

std::optional<QRect> Window::availableDesktopArea() const {
    if (desktopArea_) return desktopArea_;
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return std::nullopt;
    const QScreen* desktop = QGuiApplication::primaryScreen();
    if (!desktop) return std::nullopt;
    return desktop->availableGeometry();
}

QWidget* Window::desktopWindow() {
    if (desktop_) return desktop_.get();
    return this;
}

DesktopScrollWindow* Window::desktopScrollWindow() const {
    return desktop_.get();
}

int Window::keyboardBottom(int keyboardHeight) const {
    const int height = screenSize().height();
    if (!desktop_) return height;
    const int shown = desktop_->shownHeight();
    if (shown >= height || shown - keyboardHeight < kLeastAboveKeyboard) return height;
    return shown;
}

void Window::showFromTop() {
    if (desktop_) desktop_->ensureVisible(0, 0, 0, 0);
}

void Window::showDefaultButtonLater(QWidget* view) {
    if (!desktop_ || !view) return;
    QPointer<QWidget> shown = view;
    QPointer<DesktopScrollWindow> desktop = desktop_.get();
    MainLoop::main().post([shown, desktop] {
        if (!shown || !desktop || !shown->isVisible() || Keyboard::shared().isVisible()) return;
        for (Button* button : shown->findChildren<Button*>()) {
            if (button->isDefaultButton() && button->isVisible() && button->isEnabled()) {
                desktop->showView(button);
                return;
            }
        }
    });
}

void Window::turnedWidthChanged() {
    if (!isLandscape(orientation_) || screenSize() == size()) return;
    layoutLayers();
    for (const auto& screen : presentationChain()) placeFullScreen(*screen);
    Keyboard::shared().screenAreaChanged();
}

void Window::bringToFront() {
    QWidget* shown = desktopWindow();
    // Raised while minimised, the window would stay where the person cannot see it.
    if (shown->isMinimized()) shown->setWindowState(shown->windowState() & ~Qt::WindowMinimized);
    shown->raise();
    shown->activateWindow();
}

bool Window::inFront() {
    QWidget* shown = desktopWindow();
    return shown->isVisible() && !shown->isMinimized() && shown->isActiveWindow();
}

void Window::askForAttention(const std::string& text) {
    if (!keyAndVisible_) return;
    QWidget* shown = desktopWindow();
    const bool minimised = shown->isMinimized();
    if (shown->isActiveWindow() && !minimised) {
        // Seen now, whatever an earlier notification waited for.
        if (attentionToWithdraw_) withdrawAttention();
        return;
    }
    // The notification now stands for what came last, and goes when that has been dealt with.
    attentionToWithdraw_ = false;
    QPointer<Window> self = this;
    WindowAttention::shared()->ask(*shown, minimised, text, [self] {
        if (self) self->bringToFront();
    });
}

void Window::withdrawAttentionOnceSeen() {
    if (keyAndVisible_ && !inFront()) {
        attentionToWithdraw_ = true;
        return;
    }
    withdrawAttention();
}

void Window::withdrawAttention() {
    attentionToWithdraw_ = false;
    WindowAttention::shared()->withdraw();
}

void Window::takeOverLeftOverAttention() {
    QPointer<Window> self = this;
    if (WindowAttention::shared()->takeOverLeftOver([self] {
            if (self) self->bringToFront();
        }))
        withdrawAttentionOnceSeen();
}

void Window::leaveDesktopScrollWindow() {
    // The scrolling window hands the screen back as it goes.
    desktop_.reset();
}

void Window::makeKeyAndVisible() {
    if (keyAndVisible_) return;
    keyAndVisible_ = true;
    const std::optional<QRect> area = availableDesktopArea();
    if (area) fitUprightHeight(*area);
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    if (area &&
        DesktopScrollWindow::sizeFor(size(), area->size(), kWindowDecorationAllowance, scrollBar)) {
        desktop_.reset(make<DesktopScrollWindow>(nullptr, this, *area));
        desktop_->show();
    } else {
        show();
    }
    if (root_) {
        root_->beginAppearanceTransition(true, false);
        root_->endAppearanceTransition();
    }
}

void Window::fitUprightHeight(const QRect& area) {
    if (!screen_.rotates()) return;
    // The frame is not known before the window is on the screen: the allowance stands for
    // it, and the window keeps the height it was laid out in, a few pixels short of the
    // desktop's edge under a thinner frame.
    const QMargins frame = kWindowDecorationAllowance;
    const QSize pad = screen_.portraitSize;
    const int room = area.height() - frame.top() - frame.bottom();
    std::optional<int> limit;
    if (room < pad.height() && room >= DeviceScreen::kLeastUprightPadHeight &&
        pad.width() <= area.width() - frame.left() - frame.right())
        limit = room;
    if (limit == DeviceScreen::uprightHeightLimit()) return;
    DeviceScreen::setUprightHeightLimit(limit);
    if (isLandscape(orientation_) || screenSize() == size()) return;
    layoutLayers();
    for (const auto& screen : presentationChain()) placeFullScreen(*screen);
    Keyboard::shared().screenAreaChanged();
}

void Window::rotateTo(InterfaceOrientation orientation) {
    if (!screen_.rotates() || orientation == orientation_ ||
        orientation == InterfaceOrientation::Unknown)
        return;
    const auto chain = presentationChain();
    for (const auto& screen : chain) {
        if (!screen->shouldAutorotate() ||
            !(screen->supportedInterfaceOrientations() & maskOf(orientation)))
            return;
    }
    const double duration = 0.4;
    const InterfaceOrientation from = orientation_;
    for (const auto& screen : chain) screen->forwardWillRotate(orientation, duration);
    orientation_ = orientation;
    layoutLayers();
    for (const auto& screen : chain) placeFullScreen(*screen);
    for (const auto& screen : chain) screen->forwardDidRotate(from);
    // The keys are laid out for the new width, and the screens, at their new size, hear
    // where the keyboard now stands.
    Keyboard::shared().screenAreaChanged();
    if (!chain.empty()) showDefaultButtonLater(chain.back()->view());
}

std::vector<QWidget*> Window::keyAreas() const {
    if (const auto popup = PopupQueue::shared().current()) {
        QWidget* shown = popup->widget();
        // Whatever lies under a popup waits for its answer.
        return shown && isDescendant(shown, overlay_) ? std::vector<QWidget*>{shown}
                                                      : std::vector<QWidget*>{};
    }
    std::vector<QWidget*> areas;
    Keyboard& keyboard = Keyboard::shared();
    if (keyboard.isVisible() && keyboard.firstResponder()) {
        QWidget* accessory = keyboard.firstResponder()->inputAccessoryView();
        if (accessory && isDescendant(accessory, keyboard_)) areas.push_back(accessory);
    }
    const auto chain = presentationChain();
    if (!chain.empty() && chain.back()->isViewLoaded()) areas.push_back(chain.back()->view());
    return areas;
}

std::vector<QWidget*> Window::keyTargets(const std::vector<QWidget*>& areas) const {
    std::vector<QWidget*> targets;
    const QRect keyboard = keyboard_->isVisible() ? keyboard_->geometry() : QRect();
    for (QWidget* area : areas) {
        for (QWidget* view : area->findChildren<QWidget*>()) {
            if (!takesKeys(view)) continue;
            QRect shown = reachableRect(view, this);
            // A view scrolled out of sight is reached as its scroll view brings it back.
            if (shown.isEmpty()) {
                if (ScrollView* scroll = scrollerOf(view, this))
                    shown = reachableRect(scroll->viewport(), this);
            }
            // What the keyboard covers cannot be tapped either.
            if (shown.isEmpty() || (keyboard.contains(shown) && !isDescendant(view, keyboard_)))
                continue;
            targets.push_back(view);
        }
    }
    return targets;
}

void Window::moveKeyFocus(bool forward) {
    std::vector<QWidget*> targets = keyTargets(keyAreas());
    if (targets.empty()) return;
    // Reading order, wherever the scroll views stand.
    std::vector<std::pair<std::vector<QPoint>, QWidget*>> placed;
    placed.reserve(targets.size());
    for (QWidget* target : targets) placed.emplace_back(readingPlace(target, this), target);
    std::stable_sort(placed.begin(), placed.end(),
                     [](const auto& a, const auto& b) { return readsBefore(a.first, b.first); });
    for (std::size_t i = 0; i < placed.size(); ++i) targets[i] = placed[i].second;
    const int count = static_cast<int>(targets.size());
    Responder* responder = Keyboard::shared().firstResponder();
    QWidget* from = QApplication::focusWidget();
    auto at = std::find(targets.begin(), targets.end(), from);
    if (at == targets.end() && responder)
        at = std::find(targets.begin(), targets.end(), responder->responderWidget());
    int index =
        at == targets.end() ? (forward ? -1 : count) : static_cast<int>(at - targets.begin());
    // A field that refuses the keyboard (or one the first responder will not give it to) is
    // passed over.
    for (int tried = 0; tried < count; ++tried) {
        index = (index + (forward ? 1 : -1) + count) % count;
        QPointer<QWidget> target = targets[static_cast<std::size_t>(index)];
        scrollIntoView(target);
        if (auto* field = dynamic_cast<Responder*>(target.data())) {
            if (!field->becomeFirstResponder() || !target) continue;
        }
        target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        if (target->hasFocus()) KeyFocusRing::showOn(target);
        return;
    }
}

void Window::pressDefaultButton() {
    for (QWidget* target : keyTargets(keyAreas())) {
        auto* button = qobject_cast<Button*>(target);
        if (button && button->isDefaultButton()) return pressKeyTarget(button);
    }
}

bool Window::handleKey(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    // A screen that turns turns whatever has the keys: a field would take Ctrl with an arrow
    // to move its cursor by words, and the person could not turn the pad while typing.
    if (mods == Qt::ControlModifier && screen_.rotates() && turnForKey(key)) return true;
    const bool tab = key == Qt::Key_Tab || key == Qt::Key_Backtab;
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    const bool escape = key == Qt::Key_Escape;
    const bool space = key == Qt::Key_Space;
    const auto popup = PopupQueue::shared().current();
    if (continuesPopupRun(key, *event) && !popup) return true;
    if (popup && mods == Qt::NoModifier && (enter || escape || space)) {
        popupRunKey_ = key;
        popupRunTime_ = event->timestamp();
    }
    // Under a popup the screen hears no typing: it would fill a field the person cannot see
    // being filled, such as the PIN field behind "Feil PIN-kode", for the next Enter to send.
    if (popup && popup->widget()) {
        QWidget* focused = QApplication::focusWidget();
        const bool inPopup = focused && isDescendant(focused, popup->widget());
        if (!inPopup && (mods != Qt::NoModifier || !(tab || enter || escape || space))) return true;
    }
    if (mods != Qt::NoModifier || !(tab || enter || escape || space)) return false;

    QWidget* focused = QApplication::focusWidget();
    const std::vector<QWidget*> targets = keyTargets(keyAreas());
    const bool onTarget =
        focused && std::find(targets.begin(), targets.end(), focused) != targets.end();
    // Views that take keys of their own (a web page, a text editor) keep them; a popup
    // answers whatever has the focus. A button or field left with the focus under another
    // screen does not keep the keys from this one.
    if (!popup && focused && focused != this && focused->isVisible() && !takesKeys(focused) &&
        !(escape && insideWebPage(focused)))
        return false;
    QWidget* focusedButton =
        onTarget && !dynamic_cast<Responder*>(focused) && pressable(focused) ? focused : nullptr;
    TableViewCell* focusedRow = onTarget ? selectableRow(focused) : nullptr;
    // A held key answers once.
    if (event->isAutoRepeat() && (enter || escape || (space && (focusedButton || focusedRow))))
        return true;
    // Enter and the space bar select the row Tab moved to, as a tap does.
    if ((enter || space) && focusedRow) {
        focusedRow->tableView()->cellTapped(*focusedRow);
        return true;
    }
    if (tab) {
        const bool back = key == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
        moveKeyFocus(!back);
        return true;
    }
    if (space) {
        // The space bar presses the button Tab moved to; a field types it. No other button
        // hears it.
        if (!focusedButton) return !dynamic_cast<Responder*>(focused);
        pressKeyTarget(focusedButton);
        return true;
    }
    if (escape) {
        if (popup) {
            popup->pressCancelButton();
            return true;
        }
        // A bar's back button first, else the screen's cancel item, else the button the
        // screen marked as its way out.
        QAbstractButton* cancel = nullptr;
        QAbstractButton* wayOut = nullptr;
        for (QWidget* target : targets) {
            auto* bar = qobject_cast<NavigationBar*>(target->parentWidget());
            if (!bar) {
                auto* button = qobject_cast<Button*>(target);
                if (!wayOut && button && button->isCancelButton() && button->isEnabled())
                    wayOut = button;
                continue;
            }
            if (bar->backButton() == target) {
                pressKeyTarget(qobject_cast<QAbstractButton*>(target));
                return true;
            }
            if (!cancel && bar->cancelButton() == target)
                cancel = qobject_cast<QAbstractButton*>(target);
        }
        if (!cancel) cancel = wayOut;
        if (!cancel) return false;
        pressKeyTarget(cancel);
        return true;
    }
    // Enter.
    if (focusedButton) {
        pressKeyTarget(focusedButton);
        return true;
    }
    if (popup) {
        popup->pressDefaultButton();
        return true;
    }
    Responder* responder = Keyboard::shared().firstResponder();
    if (responder && focused && responder->responderWidget() == focused) {
        // The field hears its return key first (a text field asks its delegate).
        if (!responder->returnKeyPressed()) return true;
    }
    pressDefaultButton();
    return true;
}

bool Window::continuesPopupRun(int key, const QKeyEvent& event) {
    // A press without a time (made up by a program) starts no run and continues none.
    const unsigned long time = event.timestamp();
    const bool continues =
        popupRunKey_ != 0 && key == popupRunKey_ && time != 0 && popupRunTime_ != 0 &&
        time >= popupRunTime_ &&
        time - popupRunTime_ <= static_cast<unsigned long>(std::max(
                                    0, QGuiApplication::styleHints()->keyboardInputInterval()));
    if (continues) {
        popupRunTime_ = time;
    } else {
        popupRunKey_ = 0;
        popupRunTime_ = 0;
    }
    return continues;
}

bool Window::turnForKey(int key) {
    switch (key) {
        case Qt::Key_Left:
            rotateTo(InterfaceOrientation::LandscapeLeft);
            return true;
        case Qt::Key_Right:
            rotateTo(InterfaceOrientation::LandscapeRight);
            return true;
        case Qt::Key_Up:
            rotateTo(InterfaceOrientation::Portrait);
            return true;
        case Qt::Key_Down:
            rotateTo(InterfaceOrientation::PortraitUpsideDown);
            return true;
        default:
            return false;
    }
}

void Window::keyPressEvent(QKeyEvent* event) {
    if ((event->modifiers() & Qt::ControlModifier) && turnForKey(event->key())) return;
    QWidget::keyPressEvent(event);
}

}  // namespace ui
