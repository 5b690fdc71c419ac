/*
 * Moves a view sideways through a chain of animations, each started by the one before it when it
 * ends, until the view is back where it stood. The completion is shared along the chain and is
 * called by its last link, or at once when there is no view.
 */
#include "AFViewShaker.h"

#include <memory>

#include "Animator.h"

namespace {

constexpr int kSwings = 8;
constexpr int kFirstSwing = 12;

// One swing after another, each a little narrower, the last one back home.
void swing(QPointer<QWidget> view, QRect home, int index, double step,
           std::shared_ptr<std::function<void()>> completion) {
    // The view can be destroyed between two swings; the chain then stops here and the completion
    // still runs.
    if (!view || index > kSwings) {
        if (view) view->setGeometry(home);
        if (*completion) (*completion)();
        return;
    }
    // Integer division narrows the swings, and even ones go right: +12, -10, +9, -7, +6, -4, +3,
    // -1, then 0 at index 8.
    const int width = kFirstSwing * (kSwings - index) / kSwings;
    const int offset = index == kSwings ? 0 : (index % 2 == 0 ? width : -width);
    ui::AnimationOptions options;
    options.duration = step;
    options.curve = ui::AnimationCurve::EaseInOut;
    ui::Animator::shared().animate(
        options,
        [&](ui::AnimationChanges& changes) { changes.setFrame(view, home.translated(offset, 0)); },
        [view, home, index, step, completion](bool) {
            swing(view, home, index + 1, step, completion);
        });
}

}  // namespace

void AFViewShaker::shakeWithDuration(double duration, std::function<void()> completion) {
    auto done = std::make_shared<std::function<void()>>(std::move(completion));
    if (!view_) {
        if (*done) (*done)();
        return;
    }
    // Indexes 0 to 8 make nine steps, hence the division by kSwings + 1: 0.9 seconds gives 0.1 for
    // each.
    swing(view_, view_->geometry(), 0, duration / (kSwings + 1), done);
}
