#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ui {

// Timing curves, numbered as the screens' animation options name them.
enum class AnimationCurve : int { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };

// Whole-view transitions.
enum class Transition { None, FlipFromLeft, FlipFromRight, CrossDissolve, CoverVertical };

struct AnimationOptions {
    double duration = 0.2;  // seconds
    double delay = 0;       // seconds
    AnimationCurve curve = AnimationCurve::EaseInOut;
    // Names the animation in the log, for tests and for a person reading it.
    std::string label;
};

// The property changes of one animation, recorded by its changes function. Anything the
// function changes directly (texts, hidden flags) simply happens at once.
class AnimationChanges {
  public:
    void setFrame(QWidget* view, const QRect& frame);
    void setAlpha(QWidget* view, double alpha);
    // Anything else: `apply` is called with the progress from 0 to 1 (at once with 1 where
    // animations end at once). `what` names it in the log; `view` ties it to a view that
    // may go away.
    void setProgress(QWidget* view, const std::string& what, std::function<void(double)> apply);

    struct Change {
        enum class Kind { Frame, Alpha, Progress };
        QPointer<QWidget> view;
        Kind kind;
        QRect frame;
        double alpha = 1;
        std::string what;
        std::function<void(double)> apply;
    };
    const std::vector<Change>& changes() const { return changes_; }

  private:
    std::vector<Change> changes_;
};

// Every animation and delayed view change of the window goes through here. In the
// application it runs real animations on Qt's animation framework. In tests (immediate
// mode) it applies each end state at once and runs the completion at delay plus duration
// on the main loop's clock, which a test moves; either way it keeps a log a test can read.
class Animator {
  public:
    using Completion = std::function<void(bool finished)>;
    using Id = std::uint64_t;

    enum class Mode { Real, Immediate };

    struct Entry {
        Id id = 0;
        std::string label;
        double duration = 0;
        double delay = 0;
        AnimationCurve curve = AnimationCurve::EaseInOut;
        Transition transition = Transition::None;
        // False when animations were switched off: the end state came at once.
        bool animated = true;
        // What the animation changed, e.g. "frame QLabel(name) 0,0 10x10" or "alpha ... 0".
        std::vector<std::string> changes;
        // Seconds on the main loop's clock since the log was last cleared.
        double startedAt = 0;
        std::optional<double> completedAt;
        bool finished = false;
    };

    static Animator& shared();

    Mode mode() const { return mode_; }
    void setMode(Mode mode);

    // Switched off, animations end at once; their completions still run, on the next turn
    // of the main loop.
    void setAnimationsEnabled(bool enabled) { enabled_ = enabled; }
    bool animationsEnabled() const { return enabled_; }
    // Runs `work` with animations switched off, then restores the previous setting.
    void performWithoutAnimation(const std::function<void()>& work);

    // Calls `changes` now and animates what it recorded from the current state to the
    // recorded end state. A running animation of the same property of the same view is
    // stopped where it is and its completion hears finished = false.
    Id animate(const AnimationOptions& options,
               const std::function<void(AnimationChanges&)>& changes, Completion completion = {});

    // Turns `view`'s present look into the look `changes` gives it (the changes happen at
    // once, underneath) with the transition.
    Id transition(QWidget* view, Transition transition, double duration,
                  const std::function<void()>& changes, Completion completion = {},
                  const std::string& label = {});

    // Jumps a running animation to its end and runs its completion (finished = true).
    void finish(Id id);
    // The same for every running animation.
    void finishAll();
    // Whether an animation started and not yet completed.
    bool isRunning(Id id) const;

    // The frame `view` has once its running frame animation ends, or its present frame
    // when none moves it. On the phone a view's frame already answers the end of its
    // animation; arithmetic that moves a view again while it moves (a form that moves on
    // for a second field) reads this, or it would count the first move twice.
    QRect frameAtRest(const QWidget* view) const;
    // `point` of `view` in the coordinates of `ancestor` (its top-level window when null),
    // with `view` and every view on the way at rest.
    QPoint mapToAtRest(const QWidget* view, const QPoint& point,
                       const QWidget* ancestor = nullptr) const;

    const std::vector<Entry>& log() const { return log_; }
    void clearLog();

    // Stops and frees every running animation, without completions: the application
    // is quitting, and no turn of the loop is left to free one later.
    void abandonAll();

    // Stops everything without completions, clears the log, immediate mode off.
    void resetForTesting();

  private:
    struct Running;

    Animator();
    Entry& entry(Id id);
    double clockSeconds() const;
    void complete(Id id, bool finished);
    void scheduleCompletion(Id id, double after);

    Mode mode_ = Mode::Real;
    bool enabled_ = true;
    Id lastId_ = 0;
    std::vector<Entry> log_;
    std::vector<std::shared_ptr<Running>> running_;
    double logEpoch_ = 0;
};

}  // namespace ui
