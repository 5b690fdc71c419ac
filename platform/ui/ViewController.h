#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Animator.h"
#include "DeviceScreen.h"
#include "Nib.h"
#include "View.h"

namespace ui {

class NavigationController;
class NavigationItem;
class Storyboard;
class StoryboardSegue;
class Window;

// How a presented screen comes onto the screen and leaves it.
enum class ModalTransitionStyle : int { CoverVertical = 0, FlipHorizontal = 1, CrossDissolve = 2 };

// Which edges of a screen's view may run under the bars.
enum RectEdge : unsigned {
    RectEdgeNone = 0,
    RectEdgeTop = 1,
    RectEdgeLeft = 2,
    RectEdgeBottom = 4,
    RectEdgeRight = 8,
    RectEdgeAll = 15,
};

// Masks of interface orientations a screen supports.
enum OrientationMask : unsigned {
    OrientationMaskPortrait = 1 << 1,
    OrientationMaskPortraitUpsideDown = 1 << 2,
    OrientationMaskLandscapeRight = 1 << 3,
    OrientationMaskLandscapeLeft = 1 << 4,
    OrientationMaskLandscape = OrientationMaskLandscapeLeft | OrientationMaskLandscapeRight,
    OrientationMaskAll = 0x1e,
};

// A screen: it owns one view tree, made lazily on first use, and hears when that view
// comes onto the screen and leaves it. Screens sit in containers (a navigation stack, a
// parent that embeds them), are presented over one another, or are the window's root.
//
// Made with std::make_shared only. Subclasses override the lifecycle hooks and call the
// base first, as the phone's screens do.
class ViewController : public std::enable_shared_from_this<ViewController>, public NibOwner {
  public:
    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // --- The view ---------------------------------------------------------------------

    // The screen's view, loaded on first use: loadView(), the outlets and embedded screens
    // of its storyboard scene or nib, then viewDidLoad().
    QWidget* view();
    bool isViewLoaded() const { return static_cast<bool>(view_); }

    // Makes the view. The default takes the view of the scene or nib the screen was made
    // from, else a plain transparent view of the screen's size.
    virtual void loadView();
    // The nib whose first top-level view becomes the screen's view, with the screen as its
    // owner. Set before the view loads.
    void setNibName(const std::string& name) { nibName_ = name; }
    const std::string& nibName() const { return nibName_; }
    virtual void viewDidLoad() {}

    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    // Around every layout of the view by its container or window.
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}

    // True from viewDidAppear: until viewWillDisappear:.
    bool isVisible() const { return appearance_ == Appearance::Appeared; }
    // True from viewWillAppear: until viewWillDisappear:.
    bool isAppearingOrVisible() const {
        return appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared;
    }
    // True once it has been on the window and has begun to leave it, until it appears again.
    // A screen not yet on the window has not left it: what it raises before it comes shows.
    bool hasLeftWindow() const { return everAppeared_ && !isAppearingOrVisible(); }

    const std::string& title() const { return title_; }
    // Also the navigation item's title.
    void setTitle(const std::string& title);

    // The items the navigation bar shows while this screen is on top of a stack.
    NavigationItem& navigationItem();
    std::shared_ptr<NavigationItem> sharedNavigationItem();

    unsigned edgesForExtendedLayout() const { return edgesForExtendedLayout_; }
    void setEdgesForExtendedLayout(unsigned edges) { edgesForExtendedLayout_ = edges; }
    // How far the top bars (status bar, navigation bar) reach over the view, in points.
    int topLayoutGuideLength() const;

    // --- Containment ------------------------------------------------------------------

    std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const {
        return children_;
    }
    // Makes `child` a child (it first hears willMoveToParentViewController with this
    // screen). The container places the child's view and then calls the child's
    // didMoveToParentViewController.
    void addChildViewController(const std::shared_ptr<ViewController>& child);
    // Leaves the parent; hears didMoveToParentViewController(nullptr). The container calls
    // willMoveToParentViewController(nullptr) first and removes the view.
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController* parent) { (void)parent; }
    virtual void didMoveToParentViewController(ViewController* parent) { (void)parent; }

    // The whole of showing a child: it becomes a child, its view goes into `container` (a
    // view inside this screen's view) at `frame`, it appears when this screen is on the
    // screen, and it hears didMoveToParentViewController.
    void showChildViewController(const std::shared_ptr<ViewController>& child, QWidget* container,
                                 const QRect& frame);
    // The reverse: it disappears when it was on the screen, its view leaves, it leaves.
    void hideChildViewController(const std::shared_ptr<ViewController>& child);

    // Swaps two children's views in the place of `from`'s view with a transition (a
    // cross-dissolve for example), with the appearance calls when this screen is visible.
    // `animations` runs inside the transition, `completion` after it.
    void transitionFromViewController(const std::shared_ptr<ViewController>& from,
                                      const std::shared_ptr<ViewController>& to, double duration,
                                      Transition transition,
                                      const std::function<void()>& animations,
                                      const std::function<void(bool)>& completion);

    // The nearest navigation controller up the parent chain, or null.
    std::shared_ptr<NavigationController> navigationController() const;

    // --- Presentation -----------------------------------------------------------------

    ModalTransitionStyle modalTransitionStyle() const { return modalTransitionStyle_; }
    void setModalTransitionStyle(ModalTransitionStyle style) { modalTransitionStyle_ = style; }

    // Presents `screen` over the whole window. The screen that presents is this screen's
    // outermost container. Refused, with a log line, when that container already presents
    // a screen or is not on the window; the completion then does not run.
    void presentViewController(const std::shared_ptr<ViewController>& screen, bool animated,
                               const std::function<void()>& completion = {});
    // On a screen that presents: dismisses what it presents and everything presented over
    // that. On a presented screen: asks its presenter to dismiss it. The presenter then
    // appears again. The completion runs when the dismissal is over (also when there was
    // nothing to dismiss).
    void dismissViewController(bool animated, const std::function<void()>& completion = {});
    // What this screen (or its outermost container) presents, or null.
    std::shared_ptr<ViewController> presentedViewController() const;
    // The screen that presented this screen (or its outermost container), or null.
    std::shared_ptr<ViewController> presentingViewController() const;
    // Whether this screen (or its outermost container) is still being presented or
    // dismissed, or presents a screen that is: a dismissal asked for now is refused.
    bool isInPresentationTransition() const;

    // --- Storyboards ------------------------------------------------------------------

    // The storyboard the screen was made from, and its scene identifier there.
    std::shared_ptr<Storyboard> storyboard() const { return storyboard_; }
    const std::string& sceneIdentifier() const { return sceneIdentifier_; }

    // Runs the segue of this screen's scene named `identifier`: makes the destination,
    // calls prepareForSegue and shows it as the segue's kind says. Unknown identifiers are
    // logged and do nothing.
    void performSegueWithIdentifier(const std::string& identifier, QObject* sender = nullptr);
    // An action handler for declareOutlets that calls `method` on this screen while it lives.
    template <class Self>
    Outlets::Handler actionHandler(void (Self::*method)(QObject* sender)) {
        std::weak_ptr<ViewController> weak = weak_from_this();
        return [weak, method](QObject* sender) {
            if (auto self = weak.lock()) (static_cast<Self&>(*self).*method)(sender);
        };
    }

    // A segue a control of the scene triggers: asks shouldPerformSegueWithIdentifier first.
    void performSegueFromControl(const std::string& identifier, QObject* sender);
    // Asked only for segues that a control of the scene triggers.
    virtual bool shouldPerformSegueWithIdentifier(const std::string& identifier, QObject* sender) {
        (void)identifier;
        (void)sender;
        return true;
    }
    // Before the destination of a segue from this screen appears.
    virtual void prepareForSegue(StoryboardSegue& segue, QObject* sender) {
        (void)segue;
        (void)sender;
    }
    // Whether this screen handles the unwind action `action` sent from `source`; the one
    // that does then hears unwindAction before the screens above it go. A screen's embedded
    // children are asked before the screen itself.
    virtual bool canPerformUnwindSegueAction(const std::string& action, ViewController& source,
                                             QObject* sender) {
        (void)action;
        (void)source;
        (void)sender;
        return false;
    }
    virtual void unwindAction(const std::string& action, StoryboardSegue& segue) {
        (void)action;
        (void)segue;
    }

    // --- Rotation (the pad) -----------------------------------------------------------

    virtual bool shouldAutorotate() const { return true; }
    virtual unsigned supportedInterfaceOrientations() const { return OrientationMaskAll; }
    virtual void willRotateToInterfaceOrientation(InterfaceOrientation orientation,
                                                  double duration) {
        (void)orientation;
        (void)duration;
    }
    virtual void didRotateFromInterfaceOrientation(InterfaceOrientation from) { (void)from; }
    InterfaceOrientation interfaceOrientation() const;

    // --- For tests, logs and the window layer -----------------------------------------

    // The screen's class name, for logs and tests ("HomeVC").
    virtual std::string className() const;

    // The window the screen's view is on, or null.
    Window* window() const;

    // Starts and ends an appearance transition; containers call these around showing and
    // hiding a child. Repeated calls in the same direction are ignored.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

    // The screen whose view `widget` is or lies in, or null.
    static std::shared_ptr<ViewController> owning(const QWidget* widget);

    // Rotation calls for this screen, its children and what it presents.
    void forwardWillRotate(InterfaceOrientation orientation, double duration);
    void forwardDidRotate(InterfaceOrientation from);

    // Lays out the view in its container: the hooks around a container-specific layout.
    void layoutView();

  protected:
    // Installs the view (from loadView); the screen owns it while it sits nowhere.
    void setView(QWidget* view);

    // The children that appear and disappear with this screen; by default those whose
    // views are in this screen's view.
    virtual std::vector<std::shared_ptr<ViewController>> childrenForAppearance() const;
    // Places the children's views after the view's size changed; nothing by default.
    virtual void layoutChildViews() {}

  private:
    friend class Nib;
    friend class Storyboard;
    friend class Window;

    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };

    ViewController* outermost();
    const ViewController* outermost() const;
    void finishPresentation(const std::shared_ptr<ViewController>& presented, bool animated,
                            const std::function<void()>& completion);

    OwnedView<QWidget> view_;
    bool loadingView_ = false;
    std::string title_;
    std::shared_ptr<NavigationItem> navigationItem_;
    unsigned edgesForExtendedLayout_ = RectEdgeAll;
    Appearance appearance_ = Appearance::Disappeared;
    bool everAppeared_ = false;

    std::weak_ptr<ViewController> parent_;
    std::vector<std::shared_ptr<ViewController>> children_;

    ModalTransitionStyle modalTransitionStyle_ = ModalTransitionStyle::CoverVertical;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    bool transitioning_ = false;

    std::shared_ptr<Storyboard> storyboard_;
    std::string sceneIdentifier_;
    std::string nibName_;
    // Builds the scene's or nib's view for the default loadView.
    std::function<QWidget*(ViewController&)> viewBuilder_;
    // Binds the scene's outlets and runs its embed segues once the view exists, before
    // viewDidLoad.
    std::function<void(ViewController&)> viewLoadedHook_;
    bool appearanceAnimated_ = false;
    bool layingOut_ = false;
};

}  // namespace ui
