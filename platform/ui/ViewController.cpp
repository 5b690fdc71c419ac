/*
 * Runs a screen's life: it loads the view on first use, keeps the tree of child screens, drives
 * the appearance callbacks, and presents and dismisses screens over one another. Ownership runs
 * downwards, with strong references to children and to the presented screen and weak ones back, so
 * a screen must itself be held by a shared_ptr. Presentation state belongs to the outermost
 * parent, whichever child is asked. Appearance changes come in pairs, a begin before the views
 * move and an end after, and the animation's completion brings the end.
 */
#include "ViewController.h"

#include <cxxabi.h>

#include <QEvent>
#include <QPointer>
#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "MainLoop.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "PlatformLog.h"
#include "Popup.h"
#include "Window.h"

namespace ui {

namespace {

constexpr const char* kControllerProperty = "ui.controller";

// Lays a screen's view out again whenever its size changes.
class ResizeWatcher : public QObject {
  public:
    // The watcher is a child of the view and goes with it. It holds the screen weakly, as the view
    // can outlive the screen while it sits in a parent.
    ResizeWatcher(QWidget* view, std::weak_ptr<ViewController> screen)
        : QObject(view), screen_(std::move(screen)) {
        view->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            if (auto screen = screen_.lock()) screen->layoutView();
        }
        return false;
    }

  private:
    std::weak_ptr<ViewController> screen_;
};

// Presenting and dismissing both ask with the style of the screen that comes or goes, so the two
// directions take equally long.
double presentationDuration(ModalTransitionStyle style) {
    return style == ModalTransitionStyle::FlipHorizontal ? 0.5 : 0.4;
}

}  // namespace

ViewController::ViewController() = default;

ViewController::~ViewController() {
    for (const auto& child : children_) child->parent_.reset();
    // The view may live on in its parent. The property holds a plain address, so it has to be
    // cleared or owning() would follow it to a destroyed screen.
    if (QWidget* widget = view_.get()) widget->setProperty(kControllerProperty, QVariant());
}

// Loads the view on the first call and returns the same one after that. If the widget was deleted
// elsewhere, view_ reads as empty and the next call loads again, viewDidLoad() included.
QWidget* ViewController::view() {
    if (view_) return view_.get();
    if (loadingView_) return nullptr;  // a loadView that asks for its own view
    loadingView_ = true;
    loadView();
    // Covers a loadView() override that sets no view, so the steps below can count on one.
    if (!view_) setView(make<QWidget>(nullptr));
    loadingView_ = false;
    if (viewLoadedHook_) {
        // The scene's outlets and embedded screens, before the screen's own viewDidLoad.
        auto hook = std::move(viewLoadedHook_);
        viewLoadedHook_ = nullptr;
        hook(*this);
    }
    viewDidLoad();
    return view_.get();
}

// Tries the sources in order: the builder, then the first widget among the nib's objects, then a
// plain widget. A nib without a widget is logged and falls through to the plain one, so the screen
// still gets a view.
void ViewController::loadView() {
    if (viewBuilder_) {
        setView(viewBuilder_(*this));
        return;
    }
    if (!nibName_.empty()) {
        for (QObject* object : Nib::loadNibNamed(nibName_, this)) {
            if (auto* widget = qobject_cast<QWidget*>(object)) {
                setView(widget);
                return;
            }
        }
        PlatformLog::write(className() + ": the nib '" + nibName_ + "' has no view");
    }
    QWidget* plain = make<QWidget>(nullptr);
    plain->resize(DeviceScreen::current().size(InterfaceOrientation::Portrait));
    setView(plain);
}

void ViewController::setView(QWidget* view) {
    // Setting the same view again would add a second watcher and lay out twice for each resize.
    if (view_.get() == view) return;
    if (QWidget* old = view_.get()) old->setProperty(kControllerProperty, QVariant());
    // The old view is deleted here if it has no parent; otherwise its parent keeps it.
    view_.reset(view);
    if (!view) return;
    view->setProperty(kControllerProperty,
                      QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(this)));
    // weak_from_this() is empty until a shared_ptr holds the screen. A view set in a constructor
    // would therefore get a watcher that never reaches the screen.
    new ResizeWatcher(view, weak_from_this());  // owned by the view
}

// Walks up from the widget to the nearest one marked by setView(), so a button inside a child
// screen's view gives the child and not its container. The result is null when no ancestor is
// marked.
std::shared_ptr<ViewController> ViewController::owning(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(kControllerProperty);
        if (value.isValid())
            return reinterpret_cast<ViewController*>(value.value<quintptr>())
                ->weak_from_this()
                .lock();
    }
    return nullptr;
}

void ViewController::setTitle(const std::string& title) {
    title_ = title;
    navigationItem().setTitle(title);
}

NavigationItem& ViewController::navigationItem() {
    return *sharedNavigationItem();
}

// Made on first request with the title known by then; setTitle() keeps the two equal afterwards.
std::shared_ptr<NavigationItem> ViewController::sharedNavigationItem() {
    if (!navigationItem_) {
        navigationItem_ = std::make_shared<NavigationItem>();
        navigationItem_->setTitle(title_);
    }
    return navigationItem_;
}

// Measures how far the bars reach into the view from its top, in window coordinates. If the lowest
// bar ends at 64, a view starting at 0 gets 64, one starting at 20 gets 44, and one starting at 64
// or lower gets 0.
int ViewController::topLayoutGuideLength() const {
    const Window* window = this->window();
    if (!window || !view_) return 0;
    int barsBottom = 0;
    const QPoint viewTop = view_->mapTo(window, QPoint(0, 0));
    // The status bar counts only for a view that starts above the bar's lower edge.
    if (viewTop.y() < DeviceScreen::kStatusBarHeight) barsBottom = DeviceScreen::kStatusBarHeight;
    if (auto navigation = navigationController()) {
        if (!navigation->isNavigationBarHidden() && navigation->isViewLoaded()) {
            QWidget* bar = navigation->navigationBarView();
            barsBottom = std::max(barsBottom, bar->mapTo(window, QPoint(0, bar->height())).y());
        }
    }
    return std::max(0, barsBottom - viewTop.y());
}

// --- Containment ----------------------------------------------------------------------

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
    if (!child || child.get() == this) return;
    if (auto old = child->parent_.lock()) {
        // Already a child here: no callbacks run and its place in the list stays.
        if (old.get() == this) return;
        child->removeFromParentViewController();
    }
    // The screen is told before it joins the list. The matching didMoveToParentViewController() is
    // not sent from here; showChildViewController() sends it once the view is in place.
    child->willMoveToParentViewController(this);
    children_.push_back(child);
    child->parent_ = weak_from_this();
}

void ViewController::removeFromParentViewController() {
    auto parent = parent_.lock();
    if (!parent) return;
    // The parent's list may hold the last strong reference, and erasing it would destroy this
    // object in the middle of the method.
    auto keep = shared_from_this();
    auto& siblings = parent->children_;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                  [this](const auto& c) { return c.get() == this; }),
                   siblings.end());
    parent_.reset();
    didMoveToParentViewController(nullptr);
}

// Joins the child, places its view and brings its appearance up to this screen's own state. If
// this screen is not on show yet, the child gets no callbacks now; beginAppearanceTransition()
// reaches it later through childrenForAppearance().
void ViewController::showChildViewController(const std::shared_ptr<ViewController>& child,
                                             QWidget* container, const QRect& frame) {
    if (!child || !container) return;
    addChildViewController(child);
    QWidget* childView = child->view();
    addSubview(container, childView);
    setFrame(childView, frame);
    // Called directly, because a view that already had this size, or is not visible yet, gets no
    // resize event now to trigger the watcher.
    child->layoutView();
    if (isAppearingOrVisible()) {
        child->beginAppearanceTransition(true, false);
        // While this screen is still appearing, its own end brings the child's.
        if (isVisible()) child->endAppearanceTransition();
    }
    child->didMoveToParentViewController(this);
}

void ViewController::hideChildViewController(const std::shared_ptr<ViewController>& child) {
    if (!child || child->parent_.lock().get() != this) return;
    child->willMoveToParentViewController(nullptr);
    // Noted before the state changes, so that the end below runs exactly when the begin did.
    const bool shown = child->isAppearingOrVisible();
    if (shown) child->beginAppearanceTransition(false, false);
    if (QWidget* childView = child->view_.get()) {
        childView->hide();
        // Out of its parent the view is kept by the child's view_, so the same child can be shown
        // again without reloading.
        childView->setParent(nullptr);
    }
    if (shown) child->endAppearanceTransition();
    child->removeFromParentViewController();
}

// Picks the children whose loaded view lies inside this screen's view and is not flagged hidden.
// The result is a copy, so callbacks may add or remove children while the caller loops over it.
std::vector<std::shared_ptr<ViewController>> ViewController::childrenForAppearance() const {
    std::vector<std::shared_ptr<ViewController>> result;
    for (const auto& child : children_) {
        if (child->view_ && view_ && child->view_->parentWidget() &&
            isDescendant(child->view_.get(), view_.get()) && !isHidden(child->view_.get()))
            result.push_back(child);
    }
    return result;
}

// Swaps one child's view for another's in the same container and frame. Both must already be
// children, and `from` stays one afterwards. A refusal is logged and does not call `completion`.
void ViewController::transitionFromViewController(const std::shared_ptr<ViewController>& from,
                                                  const std::shared_ptr<ViewController>& to,
                                                  double duration, Transition transition,
                                                  const std::function<void()>& animations,
                                                  const std::function<void(bool)>& completion) {
    if (!from || !to || from->parent_.lock().get() != this || to->parent_.lock().get() != this ||
        !from->view_ || !from->view_->parentWidget()) {
        PlatformLog::write("Child transition refused: both screens must be children of " +
                           className() + ", the first one shown");
        return;
    }
    QWidget* container = from->view_->parentWidget();
    const QRect frame = from->view_->geometry();
    // Captured by the completion below, so both ends run only if both begins did, even if this
    // screen's state changes meanwhile.
    const bool visible = appearance_ == Appearance::Appeared;
    const bool animated = duration > 0 && Animator::shared().animationsEnabled();
    QWidget* toView = to->view();
    if (visible) {
        from->beginAppearanceTransition(false, animated);
        to->beginAppearanceTransition(true, animated);
    }
    Animator::shared().transition(
        container, transition, duration,
        [from, to, toView, container, frame, animations] {
            // The new view is placed and laid out before the old one leaves, and the caller's
            // animations run last, with the final views in place. The captured pointers keep both
            // screens alive until the transition is over.
            addSubview(container, toView);
            setFrame(toView, frame);
            to->layoutView();
            if (from->view_) {
                from->view_->hide();
                from->view_->setParent(nullptr);
            }
            if (animations) animations();
        },
        [from, to, visible, completion](bool finished) {
            if (visible) {
                from->endAppearanceTransition();
                to->endAppearanceTransition();
            }
            if (completion) completion(finished);
        },
        "child " + from->className() + " -> " + to->className());
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
    // Starts at the parent, so a navigation controller asking for its own gets the one around it,
    // not itself.
    for (auto screen = parent_.lock(); screen; screen = screen->parent_.lock()) {
        if (auto navigation = std::dynamic_pointer_cast<NavigationController>(screen))
            return navigation;
    }
    return nullptr;
}

// --- Appearance -----------------------------------------------------------------------

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    if (appearing) {
        // Repeated calls are dropped, which keeps the callbacks paired. A child shown from its
        // parent's viewWillAppear() is already appearing when the loop below reaches it, and is
        // not told twice.
        if (appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared) return;
        // Loads the view first, so viewDidLoad() comes before viewWillAppear().
        view();
        appearance_ = Appearance::Appearing;
        everAppeared_ = true;
        appearanceAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::Disappearing || appearance_ == Appearance::Disappeared)
            return;
        // A screen still appearing can turn round here: it goes straight to disappearing and gets
        // no viewDidAppear().
        appearance_ = Appearance::Disappearing;
        appearanceAnimated_ = animated;
        viewWillDisappear(animated);
        // What it said goes with it, before what comes shows.
        PopupQueue::shared().screenLeaving(*this);
    }
    for (const auto& child : childrenForAppearance())
        child->beginAppearanceTransition(appearing, animated);
}

// The state decides which end this is; without a begin before it, the call does nothing. The
// screen is told first, then those children that are in the same phase.
void ViewController::endAppearanceTransition() {
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        viewDidAppear(appearanceAnimated_);
        // A short desktop window shows the way on of a screen without a field.
        if (Window* window = view_ ? Window::of(view_.get()) : nullptr)
            window->showDefaultButtonLater(view_.get());
        // Copied after viewDidAppear(), so children it added are included, and child callbacks can
        // change the list during the loop.
        const auto children = children_;
        for (const auto& child : children) {
            if (child->appearance_ == Appearance::Appearing) child->endAppearanceTransition();
        }
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(appearanceAnimated_);
        const auto children = children_;
        for (const auto& child : children) {
            if (child->appearance_ == Appearance::Disappearing) child->endAppearanceTransition();
        }
    }
}

void ViewController::layoutView() {
    // A layout callback that resizes the view comes back here through the watcher; the flag stops
    // that from recursing.
    if (!view_ || layingOut_) return;
    layingOut_ = true;
    viewWillLayoutSubviews();
    layoutChildViews();
    viewDidLayoutSubviews();
    layingOut_ = false;
}

// --- Presentation ---------------------------------------------------------------------

ViewController* ViewController::outermost() {
    // Presentation is recorded on the root of the containment tree. A screen inside a navigation
    // controller inside a tab screen thus asks and changes the tab screen's links.
    ViewController* screen = this;
    while (auto parent = screen->parent_.lock()) screen = parent.get();
    return screen;
}

const ViewController* ViewController::outermost() const {
    return const_cast<ViewController*>(this)->outermost();
}

std::shared_ptr<ViewController> ViewController::presentedViewController() const {
    return outermost()->presented_;
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const {
    return outermost()->presenting_.lock();
}

// Looks at this screen's host and at its neighbour on either side, since a host may be at rest
// while the screen above or below it is moving.
bool ViewController::isInPresentationTransition() const {
    const ViewController* host = outermost();
    if (host->transitioning_) return true;
    const auto presenter = host->presenting_.lock();
    if (presenter && presenter->transitioning_) return true;
    return host->presented_ && host->presented_->transitioning_;
}

Window* ViewController::window() const {
    return view_ ? Window::of(view_.get()) : nullptr;
}

// Checks come first and change nothing: a refused call is logged and returns without calling
// `completion`. After that the two hosts are linked, marked as in transition and animated.
void ViewController::presentViewController(const std::shared_ptr<ViewController>& screen,
                                           bool animated, const std::function<void()>& completion) {
    if (!screen) return;
    ViewController* host = outermost();
    const std::string refused =
        "Refused to present " + screen->className() + " from " + className();
    if (screen->presenting_.lock() || screen->parent_.lock() || screen.get() == host) {
        PlatformLog::write(refused + ": it is already presented or inside another screen");
        return;
    }
    if (host->presented_) {
        PlatformLog::write(refused + ": " + host->className() + " already presents " +
                           host->presented_->className());
        return;
    }
    Window* window = host->window();
    const auto chain =
        window ? window->presentationChain() : std::vector<std::shared_ptr<ViewController>>{};
    // With no window the chain is empty, and none_of() is true for an empty range, so that case is
    // refused here too. `window` is therefore not null further down.
    if (std::none_of(chain.begin(), chain.end(),
                     [host](const auto& s) { return s.get() == host; })) {
        PlatformLog::write(refused + ": " + host->className() + " is not on the window");
        return;
    }
    if (host->transitioning_) {
        PlatformLog::write(refused + ": " + host->className() + " is in a transition");
        return;
    }

    auto presenter = host->shared_from_this();
    // Linked before the view loads, so the new screen can already find its presenter in
    // viewDidLoad().
    presenter->presented_ = screen;
    screen->presenting_ = presenter;
    screen->view();
    const bool anim = animated && Animator::shared().animationsEnabled();
    presenter->transitioning_ = true;
    screen->transitioning_ = true;
    presenter->beginAppearanceTransition(false, anim);
    screen->beginAppearanceTransition(true, anim);

    auto done = [presenter, screen, completion](bool) {
        // Both flags are cleared before any callback, so viewDidAppear() or `completion` can start
        // the next presentation or dismissal.
        presenter->transitioning_ = false;
        screen->transitioning_ = false;
        screen->endAppearanceTransition();
        // Covered whole: the presenter takes no touches and costs no painting.
        if (presenter->view_ && presenter->presented_ == screen) presenter->view_->hide();
        presenter->endAppearanceTransition();
        if (completion) completion();
    };
    auto show = [window, screen] {
        addSubview(window->contentLayer(), screen->view());
        window->placeFullScreen(*screen);
    };
    const std::string label = "present " + screen->className();
    const ModalTransitionStyle style = screen->modalTransitionStyle_;
    const double duration = anim ? presentationDuration(style) : 0;
    Animator& animator = Animator::shared();
    // A flip gets the placing as a step of the transition. The other styles place the view first,
    // move or fade it to its starting state and animate back.
    if (style == ModalTransitionStyle::FlipHorizontal) {
        animator.transition(window->contentLayer(), Transition::FlipFromRight, duration, show, done,
                            label);
    } else if (style == ModalTransitionStyle::CrossDissolve) {
        show();
        if (anim) setAlpha(screen->view(), 0);
        animator.animate(
            {duration, 0, AnimationCurve::EaseInOut, label},
            [screen](AnimationChanges& c) { c.setAlpha(screen->view(), 1); }, done);
    } else {
        show();
        const QRect end = screen->view()->geometry();
        // Starts one full height below its final place: a view ending at y 0 with height 480
        // starts at y 480.
        if (anim) screen->view()->move(end.x(), end.y() + end.height());
        animator.animate(
            {duration, 0, AnimationCurve::EaseOut, label},
            [screen, end](AnimationChanges& c) { c.setFrame(screen->view(), end); }, done);
    }
}

// If the host presents something, all that lies above the host goes; otherwise the host itself
// goes. With A presenting B and B presenting C, a call on A removes B and C, while a call on B or
// on C removes only C.
void ViewController::dismissViewController(bool animated, const std::function<void()>& completion) {
    ViewController* host = outermost();
    std::shared_ptr<ViewController> presenter =
        host->presented_ ? host->shared_from_this() : host->presenting_.lock();
    if (!presenter || !presenter->presented_) {
        // With nothing to dismiss the completion is still handed on, but through the main loop and
        // not from inside this call.
        if (completion) MainLoop::main().post(completion);
        return;
    }
    if (presenter->transitioning_ || presenter->presented_->transitioning_) {
        PlatformLog::write("Refused to dismiss from " + className() + ": a transition is running");
        return;
    }
    std::vector<std::shared_ptr<ViewController>> leaving{presenter->presented_};
    while (leaving.back()->presented_) leaving.push_back(leaving.back()->presented_);
    const std::shared_ptr<ViewController> top = leaving.back();
    Window* window = presenter->window();
    const bool anim = animated && Animator::shared().animationsEnabled();

    for (const auto& screen : leaving) screen->transitioning_ = true;
    presenter->transitioning_ = true;
    // Presenting hid this view when it was covered. It has to be back before the top one starts to
    // move away, unless the screen itself is flagged hidden.
    if (presenter->view_) presenter->view_->setVisible(!isHidden(presenter->view_.get()));
    // Those in between are already covered; only the top one leaves visibly.
    for (std::size_t i = 0; i + 1 < leaving.size(); ++i) {
        if (leaving[i]->view_) leaving[i]->view_->hide();
    }
    top->beginAppearanceTransition(false, anim);
    presenter->beginAppearanceTransition(true, anim);

    // The window may be gone when the animation ends, and the QPointer then reads as null.
    QPointer<Window> shownIn = window;
    // The copied list keeps the leaving screens alive through their last callbacks, although the
    // links that owned them are cut inside.
    auto done = [presenter, leaving, top, completion, shownIn](bool) {
        for (const auto& screen : leaving) {
            screen->transitioning_ = false;
            if (QWidget* v = screen->view_.get()) {
                v->hide();
                v->setParent(nullptr);
            }
        }
        presenter->transitioning_ = false;
        // Links and flags are cleared before the callbacks below, so the presenter can present
        // again from viewDidAppear() or from `completion`.
        presenter->presented_.reset();
        for (const auto& screen : leaving) {
            screen->presenting_.reset();
            screen->presented_.reset();
        }
        // Not from where the screens that left were scrolled to: the one seen again may show
        // nothing there.
        if (shownIn) shownIn->showFromTop();
        presenter->endAppearanceTransition();
        top->endAppearanceTransition();
        if (completion) completion();
    };
    const std::string label = "dismiss " + top->className();
    const ModalTransitionStyle style = top->modalTransitionStyle_;
    const double duration = anim ? presentationDuration(style) : 0;
    Animator& animator = Animator::shared();
    QWidget* topView = top->view();
    // A flip needs the window's content layer; without a window this style falls through to the
    // slide.
    if (style == ModalTransitionStyle::FlipHorizontal && window) {
        animator.transition(
            window->contentLayer(), Transition::FlipFromLeft, duration,
            [topView] { topView->hide(); }, done, label);
    } else if (style == ModalTransitionStyle::CrossDissolve) {
        animator.animate(
            {duration, 0, AnimationCurve::EaseInOut, label},
            [topView](AnimationChanges& c) { c.setAlpha(topView, 0); },
            [topView, done](bool finished) {
                // The view is kept with its screen, so its opacity is put back; otherwise it would
                // still be invisible the next time it is shown.
                setAlpha(topView, 1);
                done(finished);
            });
    } else {
        QRect end = topView->geometry();
        // moveTop() shifts the whole rectangle and keeps its height, so the view slides out by
        // exactly its own height.
        end.moveTop(end.top() + end.height());
        animator.animate(
            {duration, 0, AnimationCurve::EaseIn, label},
            [topView, end](AnimationChanges& c) { c.setFrame(topView, end); }, done);
    }
}

// --- Rotation -------------------------------------------------------------------------

InterfaceOrientation ViewController::interfaceOrientation() const {
    const Window* window = this->window();
    return window ? window->interfaceOrientation() : InterfaceOrientation::Portrait;
}

// Tells this screen first and then each child, shown or not, down the tree. The copy lets a
// callback change the list of children.
void ViewController::forwardWillRotate(InterfaceOrientation orientation, double duration) {
    willRotateToInterfaceOrientation(orientation, duration);
    const auto children = children_;
    for (const auto& child : children) child->forwardWillRotate(orientation, duration);
}

void ViewController::forwardDidRotate(InterfaceOrientation from) {
    didRotateFromInterfaceOrientation(from);
    const auto children = children_;
    for (const auto& child : children) child->forwardDidRotate(from);
}

// --- Naming ---------------------------------------------------------------------------

std::string ViewController::className() const {
    // typeid on the object gives its real class, so a subclass is logged under its own name.
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    // If demangling fails, the raw name is used instead.
    std::string name = status == 0 && demangled ? demangled : mangled;
    // __cxa_demangle() allocates with malloc(), so the caller frees the result; free() accepts
    // null after a failure.
    std::free(demangled);
    const auto colon = name.rfind("::");
    // Drops the namespace: "ui::NavigationController" has its last "::" at 2, so the name starts
    // at 4 and reads "NavigationController".
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

}  // namespace ui
