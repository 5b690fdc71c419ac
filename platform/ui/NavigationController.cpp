#include "NavigationController.h"

#include <algorithm>

#include "MainLoop.h"
#include "NavigationItem.h"
#include "PlatformLog.h"
#include "Window.h"

namespace ui {

std::shared_ptr<NavigationController> NavigationController::withRoot(
    std::shared_ptr<ViewController> root) {
    auto navigation = std::make_shared<NavigationController>();
    if (root) navigation->setViewControllers({std::move(root)}, false);
    return navigation;
}

void NavigationController::loadView() {
    QWidget* container = make<QWidget>(nullptr);
    container->resize(DeviceScreen::current().size(InterfaceOrientation::Portrait));
    bar_ = make<NavigationBar>(container);
    std::weak_ptr<ViewController> weak = weak_from_this();
    bar_->setBackHandler([weak] {
        if (auto self = std::static_pointer_cast<NavigationController>(weak.lock()))
            self->popViewController(true);
    });
    setView(container);
}

void NavigationController::viewDidLoad() {
    ViewController::viewDidLoad();
    if (auto top = topViewController()) addSubview(view(), top->view());
    bar_->raise();
    syncBar();
    layoutChildViews();
}

NavigationBar* NavigationController::navigationBarView() {
    view();
    return bar_;
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    if (auto presented = presentedViewController()) return presented;
    return topViewController();
}

std::vector<std::shared_ptr<ViewController>> NavigationController::childrenForAppearance() const {
    auto top = topViewController();
    if (!top || !isViewLoaded()) return {};
    return {top};
}

QRect NavigationController::contentFrame(const ViewController& screen) const {
    const QWidget* container = const_cast<NavigationController*>(this)->view();
    const int barBottom = barHidden_ ? 0 : bar_->statusBarInset() + NavigationBar::kHeight;
    const bool under =
        barHidden_ || (bar_->isTranslucent() && (screen.edgesForExtendedLayout() & RectEdgeTop));
    const int y = under ? 0 : barBottom;
    return QRect(0, y, container->width(), std::max(0, container->height() - y));
}

QRect NavigationController::barFrame() const {
    const int height = bar_->statusBarInset() + NavigationBar::kHeight;
    return QRect(0, barHidden_ ? -height : 0, bar_->parentWidget()->width(), height);
}

void NavigationController::placeBar() {
    QWidget* container = view();
    const Window* window = this->window();
    const bool atTop = !window || container->mapTo(window, QPoint(0, 0)).y() <= 0;
    bar_->setStatusBarInset(atTop ? DeviceScreen::kStatusBarHeight : 0);
    bar_->setGeometry(barFrame());
    ui::setHidden(bar_, barHidden_);
    bar_->raise();
}

void NavigationController::layoutChildViews() {
    if (!bar_) return;
    QWidget* container = view();
    placeBar();
    if (auto top = topViewController();
        top && top->isViewLoaded() && top->view()->parentWidget() == container) {
        setFrame(top->view(), contentFrame(*top));
        top->layoutView();
    }
}

void NavigationController::syncBar() {
    if (!bar_) return;
    std::vector<std::shared_ptr<NavigationItem>> items;
    for (const auto& screen : stack_) items.push_back(screen->sharedNavigationItem());
    bar_->setItems(std::move(items));
}

void NavigationController::finishRunningTransition() {
    // A bar still moving on its own would otherwise be cut by the transition, and its end
    // would lay out the screen coming in where the transition is about to start it.
    for (Animator::Id* id : {&barRunning_, &running_}) {
        if (*id && Animator::shared().isRunning(*id)) Animator::shared().finish(*id);
        *id = 0;
    }
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& screen,
                                              bool animated) {
    if (!screen) return;
    if (screen->parentViewController() || screen->presentingViewController()) {
        PlatformLog::write("Refused to push " + screen->className() + " on " + className() +
                           ": it is already inside another screen or presented");
        return;
    }
    finishRunningTransition();
    const auto from = topViewController();
    stack_.push_back(screen);
    addChildViewController(screen);
    if (!isViewLoaded() || !from) {
        if (isViewLoaded()) {
            addSubview(view(), screen->view());
            syncBar();
            layoutChildViews();
            if (isVisible()) {
                screen->beginAppearanceTransition(true, false);
                screen->endAppearanceTransition();
            }
        }
        screen->didMoveToParentViewController(this);
        return;
    }
    transition(from, screen, true, animated, {});
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    if (stack_.size() < 2) return nullptr;
    auto leaving = popToViewController(stack_[stack_.size() - 2], animated);
    return leaving.empty() ? nullptr : leaving.front();
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(
    bool animated) {
    if (stack_.empty()) return {};
    return popToViewController(stack_.front(), animated);
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const std::shared_ptr<ViewController>& screen, bool animated) {
    const auto found = std::find(stack_.begin(), stack_.end(), screen);
    if (found == stack_.end() || found + 1 == stack_.end()) return {};
    finishRunningTransition();
    std::vector<std::shared_ptr<ViewController>> leaving(found + 1, stack_.end());
    const auto from = stack_.back();
    stack_.erase(found + 1, stack_.end());
    for (const auto& s : leaving) s->willMoveToParentViewController(nullptr);
    if (!isViewLoaded()) {
        for (const auto& s : leaving) s->removeFromParentViewController();
        return leaving;
    }
    transition(from, screen, false, animated, leaving);
    return leaving;
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> screens,
                                              bool animated) {
    finishRunningTransition();
    const auto from = topViewController();
    std::vector<std::shared_ptr<ViewController>> leaving;
    for (const auto& old : stack_) {
        if (std::find(screens.begin(), screens.end(), old) == screens.end()) leaving.push_back(old);
    }
    const bool push =
        !screens.empty() && std::find(stack_.begin(), stack_.end(), screens.back()) == stack_.end();
    for (const auto& s : leaving) s->willMoveToParentViewController(nullptr);
    stack_ = std::move(screens);
    for (const auto& s : stack_) {
        if (s->parentViewController().get() != this) addChildViewController(s);
    }
    const auto to = topViewController();
    if (!isViewLoaded() || !to || to == from || !from) {
        if (isViewLoaded() && to && to != from) {
            addSubview(view(), to->view());
            if (isVisible()) to->beginAppearanceTransition(true, false);
        }
        for (const auto& s : leaving) {
            if (s->isViewLoaded()) s->view()->setParent(nullptr);
            s->removeFromParentViewController();
        }
        syncBar();
        layoutChildViews();
        if (isViewLoaded() && to && to != from && isVisible()) to->endAppearanceTransition();
        for (const auto& s : stack_) s->didMoveToParentViewController(this);
        return;
    }
    transition(from, to, push, animated, leaving);
}

void NavigationController::transition(const std::shared_ptr<ViewController>& from,
                                      const std::shared_ptr<ViewController>& to, bool push,
                                      bool animated,
                                      std::vector<std::shared_ptr<ViewController>> leaving) {
    const bool visible = isVisible();
    const bool anim = animated && visible && Animator::shared().animationsEnabled();
    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    QWidget* container = view();
    QWidget* fromView = from->view();
    QWidget* toView = to->view();
    addSubview(container, toView);
    if (!push) toView->stackUnder(fromView);
    bar_->raise();
    const QRect fromFrame = fromView->geometry();
    const int width = container->width();
    const int offset = anim ? (push ? width : -width / 3) : 0;
    // Sized before it hears it will appear, as a screen expects of its view then.
    setFrame(toView, contentFrame(*to).translated(offset, 0));
    to->layoutView();

    const bool barWasHidden = barHidden_;
    barChangeAnimated_ = false;
    preparingTransition_ = true;
    if (auto delegate = delegate_.lock()) delegate->willShowViewController(*this, *to, anim);
    syncBar();
    if (visible) {
        from->beginAppearanceTransition(false, anim);
        to->beginAppearanceTransition(true, anim);
    }
    preparingTransition_ = false;

    // The screens may have shown or hidden the bar, or changed what runs under it: the
    // screen coming in takes the frame for the bar's final state.
    const QRect toFrame = contentFrame(*to);
    if (toView->geometry() != toFrame.translated(offset, 0)) {
        toView->setGeometry(toFrame.translated(offset, 0));
        to->layoutView();
    }
    const bool barMoves = barHidden_ != barWasHidden;
    const bool barWithTransition = barMoves && anim && barChangeAnimated_;
    const bool barOnItsOwn = barMoves && !anim && barChangeAnimated_ && visible &&
                             Animator::shared().animationsEnabled();
    if (barMoves) {
        if (barWithTransition || barOnItsOwn) {
            // It moves from where it is, seen all the way.
            ui::setHidden(bar_, false);
            bar_->raise();
        } else {
            placeBar();
        }
    }
    const QRect barEnd = barFrame();

    const std::string label = (push ? "push " : "pop ") + to->className();
    running_ = Animator::shared().animate(
        {anim ? kTransitionDuration : 0, 0, AnimationCurve::EaseInOut, label},
        [=, this](AnimationChanges& changes) {
            changes.setFrame(toView, toFrame);
            changes.setFrame(fromView, fromFrame.translated(push ? -width / 3 : width, 0));
            if (barWithTransition) changes.setFrame(bar_, barEnd);
        },
        [self, from, to, fromView, fromFrame, push, visible, anim, leaving,
         barWithTransition](bool) {
            // Covered or gone: off the container, back in its place for next time.
            if (from->isViewLoaded() && from->view() == fromView) {
                fromView->hide();
                fromView->setParent(nullptr);
                fromView->setGeometry(fromFrame);
            }
            if (barWithTransition) self->placeBar();
            if (visible) {
                from->endAppearanceTransition();
                to->endAppearanceTransition();
            }
            for (const auto& screen : leaving) screen->removeFromParentViewController();
            if (push) to->didMoveToParentViewController(self.get());
            if (auto delegate = self->delegate_.lock())
                delegate->didShowViewController(*self, *to, anim);
        });
    if (barOnItsOwn) {
        barRunning_ = Animator::shared().animate(
            {kBarDuration, 0, AnimationCurve::EaseInOut,
             barHidden_ ? "hide navigation bar" : "show navigation bar"},
            [&](AnimationChanges& changes) { changes.setFrame(bar_, barEnd); },
            [self](bool) { self->placeBar(); });
    }
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    if (hidden == barHidden_) return;
    barHidden_ = hidden;
    if (!isViewLoaded()) return;
    if (preparingTransition_) {
        // The transition under way moves the bar together with the screens.
        barChangeAnimated_ = animated;
        return;
    }
    const bool anim = animated && isVisible() && Animator::shared().animationsEnabled();
    if (!anim) {
        layoutChildViews();
        return;
    }
    ui::setHidden(bar_, false);
    const QRect barEnd = barFrame();
    auto top = topViewController();
    const QRect topEnd = top ? contentFrame(*top) : QRect();
    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    barRunning_ = Animator::shared().animate(
        {kBarDuration, 0, AnimationCurve::EaseInOut,
         hidden ? "hide navigation bar" : "show navigation bar"},
        [&](AnimationChanges& changes) {
            changes.setFrame(bar_, barEnd);
            if (top && top->isViewLoaded()) changes.setFrame(top->view(), topEnd);
        },
        [self](bool) { self->layoutChildViews(); });
}

}  // namespace ui
