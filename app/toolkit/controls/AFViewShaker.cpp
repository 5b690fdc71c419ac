/*
 * Shakes a group of views by running one keyframe animation for each and counting the stops; when
 * the count reaches the number of views, the completion runs. Each shake has a number that its
 * stop callbacks carry, so late stops from a replaced shake are ignored. The resting x is kept as
 * a property on the view itself, so another shaker taking over the same view still finds it.
 */
#include "AFViewShaker.h"

#include <QVariant>
#include <array>
#include <cmath>

#include "Animator.h"

namespace {

constexpr const char* kTranslationProperty = "afViewShaker.translationX";
// Where the view stood before the shake moved it: a shake that interrupts another starts
// from there, not from wherever the first one had moved it.
constexpr const char* kRestProperty = "afViewShaker.restX";

// Offsets and key times pair up by index. The times must rise without repeats, since a span of 0
// would divide by zero, and the last offset is 0 so that the view ends at rest.
constexpr std::array<double, 7> kShakeOffsets = {0, 10, -8, 8, -5, 5, 0};
constexpr std::array<double, 7> kShakeKeyTimes = {0, 0.225, 0.425, 0.6, 0.75, 0.875, 1};

}  // namespace

AFViewShaker::AFViewShaker(QWidget* view) : AFViewShaker(std::vector<QWidget*>{view}) {}

AFViewShaker::AFViewShaker(std::vector<QWidget*> views) {
    for (QWidget* view : views) views_.emplace_back(view);
}

void AFViewShaker::shake() {
    shakeWithDuration(kDefaultDuration, {});
}

void AFViewShaker::shakeWithDuration(double duration, Completion completion) {
    completionBlock_ = std::move(completion);
    // The number goes up before the new animations start, so stops of the ones they cut short no
    // longer match.
    ++shakeNumber_;
    completedAnimations_ = 0;
    // Copied: a completion may change the shaker.
    const auto views = views_;
    for (const auto& view : views) addShakeAnimationForView(view, duration);
}

double AFViewShaker::translationX(const QWidget* view) {
    if (!view) return 0;
    return view->property(kTranslationProperty).toDouble();
}

double AFViewShaker::keyframeValue(double progress, double base) {
    if (progress <= 0) return base + kShakeOffsets.front();
    for (std::size_t i = 1; i < kShakeKeyTimes.size(); ++i) {
        if (progress <= kShakeKeyTimes[i]) {
            const double span = kShakeKeyTimes[i] - kShakeKeyTimes[i - 1];
            // A straight blend between neighbouring keys: progress 0.325 lies halfway from 0.225
            // to 0.425, so with base 0 the result is 10 + (-8 - 10) * 0.5 = 1.
            const double local = (progress - kShakeKeyTimes[i - 1]) / span;
            return base + kShakeOffsets[i - 1] + (kShakeOffsets[i] - kShakeOffsets[i - 1]) * local;
        }
    }
    return base + kShakeOffsets.back();
}

void AFViewShaker::addShakeAnimationForView(QWidget* view, double duration) {
    const double base = translationX(view);
    QPointer<QWidget> target = view;
    if (view) {
        if (!view->property(kRestProperty).isValid()) view->setProperty(kRestProperty, view->x());
    }
    ui::AnimationOptions options;
    options.duration = duration;
    options.curve = ui::AnimationCurve::EaseInOut;
    options.label = "shake";
    // Weak, so a running animation does not keep the shaker alive. Without a shared_ptr owner the
    // lock below fails and no stop is counted.
    std::weak_ptr<AFViewShaker> weak = weak_from_this();
    const std::uint64_t shake = shakeNumber_;
    ui::Animator::shared().animate(
        options,
        [target, base](ui::AnimationChanges& changes) {
            if (!target) return;
            changes.setProgress(target, kAnimationKey, [target, base](double progress) {
                if (!target) return;
                const int rest = target->property(kRestProperty).toInt();
                // The translation is a look only: the frame stays where layout put it.
                const double value = keyframeValue(progress, base);
                // Subtracting base leaves the bare offset; y is read afresh, so a vertical move
                // during the shake is kept.
                target->move(rest + static_cast<int>(std::lround(value - base)), target->y());
                // Cleared at the end, so the next shake records the x that the view has by then.
                if (progress >= 1) target->setProperty(kRestProperty, QVariant());
            });
        },
        [weak, shake](bool finished) {
            auto self = weak.lock();
            if (self && self->shakeNumber_ == shake) self->animationDidStop(finished);
        });
}

void AFViewShaker::animationDidStop(bool) {
    ++completedAnimations_;
    if (completedAnimations_ < views_.size()) return;
    // Reset before the call: a shake started by the completion begins its own count, which a later
    // reset would wipe.
    completedAnimations_ = 0;
    // Copied: the completion may start the next shake, which replaces it.
    if (auto completion = completionBlock_) completion();
}
