/*
 * Checks what the shared animator promises its callers: animate() takes timing options, a closure
 * that sets the end values and a completion told whether the run finished. Each test shows a blank
 * screen in its own UiHarness, animates plain widgets on it and records completions in locals
 * captured by reference. Two tests step virtual time with ui.advance() and compare the order of
 * what was heard. The other two switch to Mode::Real once the root is shown, and must run a
 * QEventLoop for time to pass. The animator's mode and log are shared state, so a test sets them
 * up before it relies on them.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "Animator.h"
#include "EventWait.h"
#include "MainLoop.h"
#include "Probe.h"
#include "UiHarness.h"
#include "View.h"

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// On the virtual clock the end state comes at once and each completion at delay plus
// duration, in time order with the main loop's own delays.
TEST(AnimatorTest, EndStatesAtOnceAndCompletionsInTimeOrderWithDelays) {
    UiHarness ui;
    auto screen = blank();
    ui.showRoot(screen);
    QWidget* box = ui::makeNamed<QWidget>(screen->view(), "box", QRect(0, 0, 10, 10));
    QWidget* fade = ui::makeNamed<QWidget>(screen->view(), "fade", QRect(0, 20, 10, 10));
    ui::Animator& animator = ui::Animator::shared();
    // The checks below index the log from zero and expect exactly two entries, so it has to be
    // empty before the first animate().
    animator.clearLog();
    Lines heard;
    // The options are duration, delay, curve and label: 0.3 s after a delay of 0.1 s, so this
    // completion is due at 0.4 s.
    animator.animate(
        {0.3, 0.1, ui::AnimationCurve::EaseIn, "move"},
        [&](ui::AnimationChanges& c) { c.setFrame(box, QRect(100, 200, 50, 60)); },
        [&](bool finished) {
            heard.push_back(std::string("move ") + (finished ? "done" : "cut"));
        });
    animator.animate(
        {0.2, 0, ui::AnimationCurve::Linear, "fade"},
        [&](ui::AnimationChanges& c) { c.setAlpha(fade, 0); },
        [&](bool) { heard.push_back("fade done"); });
    MainLoop::main().postDelayed(250ms, [&] { heard.push_back("delay 0.25"); });

    EXPECT_EQ(box->geometry(), QRect(100, 200, 50, 60));
    EXPECT_DOUBLE_EQ(ui::alpha(fade), 0);
    // The end state is there already: a frame set meanwhile is the one that holds.
    box->move(100, 180);
    EXPECT_EQ(animator.frameAtRest(box), QRect(100, 180, 50, 60));
    box->move(100, 200);
    // Stops just short of the earliest event, the fade at 0.2 s. The next step brings the clock to
    // 0.19 + 0.21 = 0.40 s, passing 0.2, 0.25 and 0.4 in that order.
    ui.advance(0.19);
    EXPECT_TRUE(heard.empty());
    ui.advance(0.21);
    EXPECT_EQ(heard, (Lines{"fade done", "delay 0.25", "move done"}));

    const auto& log = animator.log();
    // Entries stand in the order the animations were started, not completed: "move" is first
    // although it ends last.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].label, "move");
    EXPECT_DOUBLE_EQ(log[0].delay, 0.1);
    EXPECT_EQ(log[0].curve, ui::AnimationCurve::EaseIn);
    EXPECT_EQ(log[0].changes, Lines{"frame QWidget(box) 100,200 50x60"});
    // The span counts from the call to animate(), so it includes the delay: 0.1 + 0.3 = 0.4.
    EXPECT_NEAR(*log[0].completedAt - log[0].startedAt, 0.4, 1e-6);
    EXPECT_NEAR(*log[1].completedAt - log[1].startedAt, 0.2, 1e-6);
    EXPECT_EQ(log[1].changes, Lines{"alpha QWidget(fade) 0"});
}

TEST(AnimatorTest, SwitchedOffOrInterruptedAnimationsStillComplete) {
    UiHarness ui;
    auto screen = blank();
    ui.showRoot(screen);
    QWidget* box = ui::makeNamed<QWidget>(screen->view(), "box", QRect(0, 0, 10, 10));
    ui::Animator& animator = ui::Animator::shared();
    Lines heard;
    animator.animate(
        {1.0, 0, ui::AnimationCurve::EaseInOut, "first"},
        [&](ui::AnimationChanges& c) { c.setFrame(box, QRect(0, 100, 10, 10)); },
        [&](bool finished) {
            heard.push_back(std::string("first ") + (finished ? "done" : "cut"));
        });
    // The same property of the same view: the first gives way.
    animator.animate(
        {1.0, 0, ui::AnimationCurve::EaseInOut, "second"},
        [&](ui::AnimationChanges& c) { c.setFrame(box, QRect(0, 200, 10, 10)); },
        [&](bool finished) {
            heard.push_back(std::string("second ") + (finished ? "done" : "cut"));
        });
    // The cut is heard before any time is advanced: starting the second animation ends the first
    // one within the call.
    EXPECT_EQ(heard, Lines{"first cut"});
    animator.performWithoutAnimation([&] {
        animator.animate(
            {5.0, 0, ui::AnimationCurve::EaseInOut, "off"},
            [&](ui::AnimationChanges& c) { c.setAlpha(box, 0.5); },
            [&](bool) { heard.push_back("off done"); });
    });
    EXPECT_TRUE(animator.animationsEnabled());
    // The log was not cleared in this test, so the entry is taken from the end rather than by
    // index.
    EXPECT_FALSE(animator.log().back().animated);
    ui.settle();
    // The 5 s duration does not count when animations are off. "off" changes alpha and "second"
    // the frame, so they do not cut each other, and "second" still waits for its full second.
    EXPECT_EQ(heard, (Lines{"first cut", "off done"}));
    ui.advance(1.0);
    EXPECT_EQ(heard, (Lines{"first cut", "off done", "second done"}));
    EXPECT_EQ(box->geometry(), QRect(0, 200, 10, 10));
}

// In the application the animator runs real animations on Qt's clock.
TEST(AnimatorTest, RealModeAnimatesOverTimeAndEndsAtTheEndState) {
    UiHarness ui;
    auto screen = blank();
    ui.showRoot(screen);
    QWidget* box = ui::makeNamed<QWidget>(screen->view(), "box", QRect(0, 0, 10, 10));
    // Partly off the left edge, sliding in: only its position changes on the way.
    QWidget* slide = ui::makeNamed<QWidget>(screen->view(), "slide", QRect(-127, 0, 375, 20));
    ui::Animator& animator = ui::Animator::shared();
    animator.setMode(ui::Animator::Mode::Real);
    bool done = false;
    std::vector<int> seen;
    std::vector<QSize> slideSizes;
    animator.animate(
        {0.08, 0, ui::AnimationCurve::Linear, "real"},
        [&](ui::AnimationChanges& c) {
            c.setFrame(box, QRect(0, 100, 10, 10));
            c.setFrame(slide, QRect(0, 0, 375, 20));
        },
        [&](bool finished) { done = finished; });
    // Read before any event loop has run, so no animation step can have moved the box yet.
    EXPECT_EQ(box->y(), 0) << "a real animation starts where the view is";
    // Arithmetic that moves the view again reads where it is going, as the phone's frame
    // answers; so do the views inside it.
    QWidget* inner = ui::makeNamed<QWidget>(box, "inner", QRect(2, 3, 4, 4));
    EXPECT_EQ(animator.frameAtRest(box), QRect(0, 100, 10, 10));
    // The inner view's own offset is added to the frame its parent is heading for: (2, 3) + (0,
    // 100) = (2, 103).
    EXPECT_EQ(animator.mapToAtRest(inner, QPoint(0, 0), screen->view()), QPoint(2, 103));
    // With no target view the result is in window coordinates. The box still stands at y 0, so the
    // expected value adds the missing 100 to the point before mapping.
    EXPECT_EQ(animator.mapToAtRest(inner, QPoint(0, 0)),
              inner->mapTo(inner->window(), QPoint(0, 100)));
    QElapsedTimer bound;
    bound.start();
    // A cut animation would leave done false, so the time bound is what keeps a failure from
    // looping forever.
    while (!done && bound.elapsed() < std::chrono::milliseconds(kEventBound).count()) {
        QEventLoop loop;
        // Each pass lets Qt work for about 5 ms, which gives several samples within the 80 ms
        // animation.
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
        seen.push_back(box->y());
        slideSizes.push_back(slide->size());
    }
    EXPECT_TRUE(done) << "the real animation did not finish";
    EXPECT_EQ(box->y(), 100);
    box->move(0, 40);
    EXPECT_EQ(animator.frameAtRest(box), QRect(0, 40, 10, 10)) << "at rest, the frame it has";
    // Both bounds are strict, so a jump straight from 0 to 100 would not pass.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int y) { return y > 0 && y < 100; }))
        << "the view passed through the frames in between";
    EXPECT_EQ(std::count(slideSizes.begin(), slideSizes.end(), QSize(375, 20)),
              static_cast<std::ptrdiff_t>(slideSizes.size()))
        << "a view that only moves keeps its size";
    EXPECT_EQ(slide->geometry(), QRect(0, 0, 375, 20));
}

// The application quits with an animation under way: it is stopped and freed at once, where
// it is, and its completion never runs (no screen is left to hear it).
TEST(AnimatorTest, AbandonedAnimationsStopWhereTheyAreWithoutCompletions) {
    UiHarness ui;
    auto screen = blank();
    ui.showRoot(screen);
    QWidget* box = ui::makeNamed<QWidget>(screen->view(), "box", QRect(0, 0, 10, 10));
    ui::Animator& animator = ui::Animator::shared();
    animator.setMode(ui::Animator::Mode::Real);
    bool completed = false;
    const auto id = animator.animate(
        {30, 0, ui::AnimationCurve::Linear, "long"},
        [&](ui::AnimationChanges& c) { c.setFrame(box, QRect(0, 30000, 10, 10)); },
        [&](bool) { completed = true; });
    // Without this the checks after abandonAll() would also hold for an animation that never
    // started.
    ASSERT_TRUE(animator.isRunning(id));

    animator.abandonAll();
    EXPECT_FALSE(animator.isRunning(id));
    // Taken after the stop. At 30000 points in 30 s the box would move about 60 points during the
    // 60 ms wait below, so a run that went on would show.
    const QRect stoppedAt = box->geometry();
    QEventLoop loop;
    QTimer::singleShot(60, &loop, &QEventLoop::quit);
    loop.exec();
    // Runs what is waiting on the main loop, so a completion posted there would be heard before
    // the check.
    MainLoop::main().runUntilIdle();
    EXPECT_EQ(box->geometry(), stoppedAt) << "the animation still runs";
    EXPECT_FALSE(completed);
    animator.resetForTesting();
}
