#include "Window.h"

#include <QEvent>
#include <QKeyEvent>

#include "StatusBarView.h"
#include "ViewController.h"

namespace ui {

namespace {

unsigned maskOf(InterfaceOrientation orientation) {
    return 1u << static_cast<unsigned>(orientation);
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
}

Window::~Window() {
    // The screens keep their views; they must not die with the window's widgets.
    if (root_) takeDownChain(root_);
}

Window* Window::of(const QWidget* widget) {
    return widget ? qobject_cast<Window*>(widget->window()) : nullptr;
}

void Window::layoutLayers() {
    const QSize size = screenSize();
    setFixedSize(size);
    content_->setGeometry(0, 0, size.width(), size.height());
    statusBar_->setGeometry(0, 0, size.width(), DeviceScreen::kStatusBarHeight);
    overlay_->setGeometry(0, 0, size.width(), size.height());
    const int keyboardHeight = keyboard_->height();
    keyboard_->setGeometry(0, size.height() - keyboardHeight, size.width(), keyboardHeight);
    statusBar_->raise();
    keyboard_->raise();
    overlay_->raise();
}

bool Window::eventFilter(QObject* watched, QEvent* event) {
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
    view->setGeometry(content_->rect());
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

void Window::makeKeyAndVisible() {
    if (keyAndVisible_) return;
    keyAndVisible_ = true;
    show();
    if (root_) {
        root_->beginAppearanceTransition(true, false);
        root_->endAppearanceTransition();
    }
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
}

void Window::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        switch (event->key()) {
            case Qt::Key_Left:
                rotateTo(InterfaceOrientation::LandscapeLeft);
                return;
            case Qt::Key_Right:
                rotateTo(InterfaceOrientation::LandscapeRight);
                return;
            case Qt::Key_Up:
                rotateTo(InterfaceOrientation::Portrait);
                return;
            case Qt::Key_Down:
                rotateTo(InterfaceOrientation::PortraitUpsideDown);
                return;
            default:
                break;
        }
    }
    QWidget::keyPressEvent(event);
}

}  // namespace ui
