#pragma once

#include <QPointer>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Shakes views sideways, the way a PIN field shakes after a wrong PIN, and calls a
// completion once every view has stopped. The shake runs on the window layer's animator,
// so tests run it on the virtual clock; a view ends where it started.
//
// A shaker can be used again: each shake replaces the completion of the one before, and
// the count of stopped animations returns to 0 after each complete shake. The views are
// held weakly (a view that goes away counts as stopped once its animation ends).
class AFViewShaker : public std::enable_shared_from_this<AFViewShaker> {
  public:
    using Completion = std::function<void()>;

    static constexpr const char* kAnimationKey = "kAFViewShakerAnimationKey";
    static constexpr double kDefaultDuration = 0.5;

    explicit AFViewShaker(QWidget* view);
    explicit AFViewShaker(std::vector<QWidget*> views);
    AFViewShaker(const AFViewShaker&) = delete;
    AFViewShaker& operator=(const AFViewShaker&) = delete;

    // A shake of kDefaultDuration without a completion.
    void shake();
    // Stores `completion` (may be empty), then shakes every view, in order, for `duration`
    // seconds. A shake still running on a view gives way to the new one.
    void shakeWithDuration(double duration, Completion completion);
    // The shake of one view: an eased keyframe movement of its x translation through
    // b, b+10, b-8, b+8, b-5, b+5, b (b: its translation at the start).
    void addShakeAnimationForView(QWidget* view, double duration);
    // An animation of the current shake has stopped, finished or not.
    void animationDidStop(bool finished);

    std::size_t viewCount() const { return views_.size(); }
    std::size_t completedAnimations() const { return completedAnimations_; }

    // The view's present x translation in points (0 for a null view or one never moved).
    static double translationX(const QWidget* view);
    // The x offset of the shake at `progress` (0 to 1, already eased) from base `base`.
    static double keyframeValue(double progress, double base);

  private:
    std::vector<QPointer<QWidget>> views_;
    std::size_t completedAnimations_ = 0;
    Completion completionBlock_;
    // Which shake is current: the animations a new shake cuts short belong to the one
    // before and do not count towards the new one's completion.
    std::uint64_t shakeNumber_ = 0;
};
