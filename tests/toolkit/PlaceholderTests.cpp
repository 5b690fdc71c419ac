/*
 * Checks a waiting screen, whose indicator has to stay centred, and the rules by which two kinds
 * of screen allow rotation. The placeholder decides by the current device profile, while the
 * rotating screen decides by one switch that its owner sets. Each rule is asked directly and also
 * tried on a window, where rotateTo() is followed by advance() so that a turn can finish before
 * the orientation is read.
 */
#include <gtest/gtest.h>

#include <memory>

#include "DeviceProfile.h"
#include "QXPlaceholderView.h"
#include "QXPlaceholderViewController.h"
#include "QXRotatingViewController.h"
#include "UiHarness.h"
#include "View.h"
#include "Window.h"

using ui::InterfaceOrientation;

namespace {

// geometry() is in the parent's coordinates, so the result can be compared directly with the
// centre of the parent's rect().
QPoint centreOf(const QWidget* view) {
    return view->geometry().center();
}

}  // namespace

TEST(PlaceholderTest, ABlackScreenWithATurningIndicatorKeptAtItsCentre) {
    UiHarness ui;
    auto placeholder = std::make_shared<QXPlaceholderViewController>();
    ui.showRoot(placeholder);
    auto* view = qobject_cast<QXPlaceholderView*>(placeholder->view());
    ASSERT_TRUE(view);
    EXPECT_EQ(ui::backgroundColor(view), QColor(Qt::black));
    ui::ActivityIndicatorView* indicator = placeholder->activityIndicator();
    ASSERT_TRUE(indicator);
    // The controller hands out the view's own indicator and not a second one, so either way of
    // reaching it changes the same object.
    EXPECT_EQ(indicator, view->activityIndicator());
    EXPECT_EQ(ui::tag(indicator), QXPlaceholderViewController::kActivityIndicatorTag);
    EXPECT_EQ(indicator->style(), ui::ActivityIndicatorView::Style::WhiteLarge);
    EXPECT_TRUE(indicator->isAnimating());
    // Widget positions are whole pixels, so an exact centre is not always possible; a distance of
    // one is accepted.
    EXPECT_LE((centreOf(indicator) - view->rect().center()).manhattanLength(), 1);
    ui.snapshot("placeholder-screen");

    // The indicator must follow a later change of size too: half of 200 x 300 is (100, 150).
    view->resize(200, 300);
    ui.settle();
    EXPECT_LE((centreOf(indicator) - QPoint(100, 150)).manhattanLength(), 1);

    // Made on its own, with a frame and a tag of the caller's.
    QXPlaceholderView own(QRect(0, 0, 120, 80), 7);
    ASSERT_TRUE(own.activityIndicator());
    EXPECT_EQ(ui::tag(own.activityIndicator()), 7);
    EXPECT_LE((centreOf(own.activityIndicator()) - QPoint(60, 40)).manhattanLength(), 1);
}

TEST(PlaceholderTest, APhoneKeepsPortraitAPadTurnsEveryWay) {
    struct Case {
        const char* device;
        DeviceProfile profile;
        bool autorotates;
        bool landscape, upsideDown;
    };
    // A phone's profile with its idiom taken out. The table expects the same answers as for a
    // phone, so a missing idiom must not be treated as a pad.
    DeviceProfile silent = UiHarness::phone();
    silent.userInterfaceIdiom.reset();
    const Case cases[] = {
        {"phone", UiHarness::phone(), false, false, false},
        {"pad", UiHarness::pad(), true, true, true},
        {"no idiom", silent, false, false, false},
    };
    for (const Case& c : cases) {
        // The profile is global and has to be set before the placeholder is made and asked. The
        // loop uses only EXPECT, so a failed case still goes on to the reset after it.
        DeviceProfile::setCurrent(c.profile);
        QXPlaceholderViewController placeholder;
        EXPECT_TRUE(
            placeholder.shouldAutorotateToInterfaceOrientation(InterfaceOrientation::Portrait))
            << c.device;
        EXPECT_EQ(
            placeholder.shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft),
            c.landscape)
            << c.device;
        EXPECT_EQ(placeholder.shouldAutorotateToInterfaceOrientation(
                      InterfaceOrientation::LandscapeRight),
                  c.landscape)
            << c.device;
        EXPECT_EQ(placeholder.shouldAutorotateToInterfaceOrientation(
                      InterfaceOrientation::PortraitUpsideDown),
                  c.upsideDown)
            << c.device;
        // On a phone this is false although Portrait itself is accepted above: the two questions
        // are answered separately.
        EXPECT_EQ(placeholder.shouldAutorotate(), c.autorotates) << c.device;
    }
    // Puts the global profile back before the next harness is made with a pad's profile of its
    // own.
    DeviceProfile::resetForTesting();

    // On a pad's window the placeholder turns with the device.
    UiHarness pad(UiHarness::pad());
    pad.showRoot(std::make_shared<QXPlaceholderViewController>());
    pad.window().rotateTo(InterfaceOrientation::LandscapeLeft);
    pad.advance(1);
    EXPECT_EQ(pad.window().interfaceOrientation(), InterfaceOrientation::LandscapeLeft);
}

TEST(RotatingScreenTest, OneSwitchDecidesEveryTurnPortraitIncluded) {
    UiHarness ui(UiHarness::pad());
    auto screen = std::make_shared<QXRotatingViewController>();
    // The switch is off in a new screen, and it then refuses even Portrait, the orientation the
    // window already has.
    EXPECT_FALSE(screen->shouldRotate());
    for (auto o : {InterfaceOrientation::Portrait, InterfaceOrientation::LandscapeLeft,
                   InterfaceOrientation::PortraitUpsideDown})
        EXPECT_FALSE(screen->shouldAutorotateToInterfaceOrientation(o));
    ui.showRoot(screen);
    ui.window().rotateTo(InterfaceOrientation::LandscapeRight);
    ui.advance(1);
    EXPECT_EQ(ui.window().interfaceOrientation(), InterfaceOrientation::Portrait);

    // The switch is read at each request: the turn refused above now succeeds with no need to show
    // the screen again.
    screen->setShouldRotate(true);
    EXPECT_TRUE(screen->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::Portrait));
    ui.window().rotateTo(InterfaceOrientation::LandscapeRight);
    ui.advance(1);
    EXPECT_EQ(ui.window().interfaceOrientation(), InterfaceOrientation::LandscapeRight);
    // Switching off freezes the current orientation. The window stays in LandscapeRight and does
    // not fall back to Portrait.
    screen->setShouldRotate(false);
    ui.window().rotateTo(InterfaceOrientation::Portrait);
    ui.advance(1);
    EXPECT_EQ(ui.window().interfaceOrientation(), InterfaceOrientation::LandscapeRight);
}
