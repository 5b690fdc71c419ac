#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "NavigationBar.h"
#include "ViewController.h"

namespace ui {

class NavigationController;

// Told before and after a screen shows on a navigation stack. Held weakly.
class NavigationControllerDelegate {
  public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void willShowViewController(NavigationController& navigation, ViewController& screen,
                                        bool animated) {
        (void)navigation;
        (void)screen;
        (void)animated;
    }
    virtual void didShowViewController(NavigationController& navigation, ViewController& screen,
                                       bool animated) {
        (void)navigation;
        (void)screen;
        (void)animated;
    }
};

// A stack of screens under a navigation bar: push slides a screen in from the right, pop
// slides it out, the bar follows with the top screen's navigation item and a back button.
class NavigationController : public ViewController {
  public:
    static constexpr double kTransitionDuration = 0.35;
    // A bar shown or hidden on its own, outside a transition.
    static constexpr double kBarDuration = 0.2;

    NavigationController() = default;
    // A new navigation controller with `root` as its only screen.
    static std::shared_ptr<NavigationController> withRoot(std::shared_ptr<ViewController> root);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> screens, bool animated);
    std::shared_ptr<ViewController> topViewController() const;
    // What shows: what the top screen presents, else the top screen.
    std::shared_ptr<ViewController> visibleViewController() const;

    // Pushes `screen` on top. A screen already on a stack is refused with a log line.
    void pushViewController(const std::shared_ptr<ViewController>& screen, bool animated);
    // Pops the top screen; none with only the root left.
    std::shared_ptr<ViewController> popViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(
        const std::shared_ptr<ViewController>& screen, bool animated);

    NavigationBar* navigationBarView();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);

    void setDelegate(std::weak_ptr<NavigationControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

  protected:
    void loadView() override;
    void viewDidLoad() override;
    std::vector<std::shared_ptr<ViewController>> childrenForAppearance() const override;
    void layoutChildViews() override;

  private:
    QRect contentFrame(const ViewController& screen) const;
    // The bar's frame for its present hidden state; the bar placed there.
    QRect barFrame() const;
    void placeBar();
    void transition(const std::shared_ptr<ViewController>& from,
                    const std::shared_ptr<ViewController>& to, bool push, bool animated,
                    std::vector<std::shared_ptr<ViewController>> leaving);
    void syncBar();
    void finishRunningTransition();

    std::vector<std::shared_ptr<ViewController>> stack_;
    NavigationBar* bar_ = nullptr;
    bool barHidden_ = false;
    std::weak_ptr<NavigationControllerDelegate> delegate_;
    Animator::Id running_ = 0;
    Animator::Id barRunning_ = 0;
    // While a transition asks its screens whether they will appear or disappear: a bar
    // shown or hidden then moves with the transition instead of on its own.
    bool preparingTransition_ = false;
    bool barChangeAnimated_ = false;
};

}  // namespace ui
