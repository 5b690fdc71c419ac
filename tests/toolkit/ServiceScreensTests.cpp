/*
 * Tests the helpers that put service screens and alerts over whatever is visible. To show or hide
 * one, the helper first finds the visible screen by following presentations and entering presented
 * navigation controllers, then compares it with the screen asked for. Showing does nothing if that
 * screen is already on top, and hiding does nothing unless it is. The tests read the outcome from
 * the harness's list of presented screens, after advancing the clock so that presentations can
 * finish. One test joins these helpers to network notifications, as an application would.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AlertView.h"
#include "FakeNetworkReachability.h"
#include "NavigationController.h"
#include "NotificationCenter.h"
#include "QXUIUtil.h"
#include "Reachability.h"
#include "ResourceNames.h"
#include "Storyboard.h"
#include "ToolkitScreens.h"
#include "UiHarness.h"
#include "ViewControllerExtra.h"
#include "Window.h"

using Lines = std::vector<std::string>;

namespace {

const std::string kNoConnection = names::scene::kNoConnectionViewController;
const std::string kAnotherDevice = names::scene::kAnotherDeviceActivatedVC;

// A screen of the service-screen storyboard that a test made itself.
class LateNoConnectionVC : public toolkit_test::QXNoConnectionViewController {};

}  // namespace

TEST(ServiceScreenTest, ShownOnceHowOftenItIsAskedForAndHiddenOnlyWhenOnTop) {
    UiHarness ui;
    // Nothing below calls this object by name; it is kept in scope so that it lives as long as the
    // test.
    toolkit_test::ServiceScreens storyboard;
    auto home = std::make_shared<toolkit_test::PlainScreen>("Home");
    ui.showRoot(home);

    // The three calls come with no advance between them, so the second and third must recognise
    // the screen while the first presentation may still be under way.
    for (int i = 0; i < 3; ++i) QXUIUtil::showServiceControllerWithIdentifier(kNoConnection);
    ui.advance(1);
    EXPECT_EQ(ui.presentedChain(), (Lines{"PlainScreen", "QXNoConnectionViewController"}));
    ui.snapshot("service-screen-no-connection");

    // Another service screen is not the visible one: hiding it does nothing.
    QXUIUtil::hideServiceControllerWithIdentifier(kAnotherDevice);
    ui.advance(1);
    EXPECT_EQ(ui.presentedChain().size(), 2u);

    // Covered by another screen, the no-connection screen stays where it is.
    auto cover = std::make_shared<toolkit_test::PlainScreen>("Cover");
    // The visible screen at this point is the no-connection screen, so the cover is presented from
    // it and lies above it.
    QXUIUtil::visibleScreen()->presentViewController(cover, false);
    ui.advance(1);
    QXUIUtil::hideServiceControllerWithIdentifier(kNoConnection);
    ui.advance(1);
    EXPECT_EQ(ui.presentedChain(),
              (Lines{"PlainScreen", "QXNoConnectionViewController", "PlainScreen"}));

    // Once the cover is gone the same hide call succeeds, so the earlier one was turned down for
    // the screen's position and was not remembered.
    cover->dismissViewController(false);
    ui.advance(1);
    QXUIUtil::hideServiceControllerWithIdentifier(kNoConnection);
    ui.advance(1);
    EXPECT_EQ(ui.presentedChain(), (Lines{"PlainScreen"}));

    // A screen of a subclass counts as the service screen.
    home->presentViewController(std::make_shared<LateNoConnectionVC>(), false);
    ui.advance(1);
    // The subclass instance already on top satisfies the request. An exact comparison of types
    // would present a second screen and make the chain three long.
    QXUIUtil::showServiceControllerWithIdentifier(kNoConnection);
    ui.advance(1);
    EXPECT_EQ(ui.presentedChain(), (Lines{"PlainScreen", "LateNoConnectionVC"}));

    // An identifier the storyboard lacks presents nothing.
    QXUIUtil::showServiceControllerWithIdentifier("QXNoSuchScreen");
    ui.advance(1);
    EXPECT_EQ(ui.presentedChain().size(), 2u);
}

TEST(ServiceScreenTest, ShownOverTheTopScreenOfAPresentedNavigationController) {
    UiHarness ui;
    toolkit_test::ServiceScreens storyboard;
    auto home = std::make_shared<toolkit_test::PlainScreen>("Home");
    ui.showRoot(home);
    auto form = std::make_shared<toolkit_test::PlainScreen>("Form");
    auto navigation = ui::NavigationController::withRoot(form);
    home->presentViewController(navigation, false);
    ui.advance(1);
    auto step = std::make_shared<toolkit_test::PlainScreen>("Step");
    navigation->pushViewController(step, false);
    ui.advance(1);

    // The search goes from home to the presented navigation controller and on to its top screen,
    // so the answer is the pushed step and not the form or the container.
    EXPECT_EQ(QXUIUtil::visibleScreen(), step);
    QXUIUtil::showServiceControllerWithIdentifier(kAnotherDevice);
    ui.advance(1);
    // The chain lists the container and not the screens inside it; those are read from
    // navigationStack() at the end.
    EXPECT_EQ(ui.presentedChain(),
              (Lines{"PlainScreen", "NavigationController", "QXAnotherDeviceActivatedVC"}));
    QXUIUtil::showServiceControllerWithIdentifier(kAnotherDevice);
    ui.advance(1);
    EXPECT_EQ(ui.presentedChain().size(), 3u);
    QXUIUtil::hideServiceControllerWithIdentifier(kAnotherDevice);
    ui.advance(1);
    EXPECT_EQ(ui.presentedChain(), (Lines{"PlainScreen", "NavigationController"}));
    // Both the form and the step are still there: hiding ended the presentation and popped
    // nothing.
    EXPECT_EQ(ui.navigationStack(), (Lines{"PlainScreen", "PlainScreen"}));
}

TEST(ServiceScreenTest, TheNetworkMonitorsNotificationShowsAndHidesTheNoConnectionScreen) {
    UiHarness ui;
    toolkit_test::ServiceScreens storyboard;
    ui.showRoot(std::make_shared<toolkit_test::PlainScreen>("Home"));
    // The fake is made before the monitor. Locals are destroyed in reverse order, so it also
    // outlives the monitor that depends on it.
    FakeNetworkReachability network;
    auto monitor = Reachability::reachabilityWithHostName("www.dazodoz.no");
    ASSERT_TRUE(monitor);
    // What the application does with the monitor's news.
    const auto observer = NotificationCenter::defaultCenter().addObserver(
        Reachability::kNetworkReachabilityChangedNotification, [](const Notification& note) {
            // Given a pointer, any_cast returns null for another type instead of throwing, so a
            // notification from a different kind of sender is ignored.
            const auto* sender = std::any_cast<std::shared_ptr<Reachability>>(&note.object);
            if (!sender) return;
            // The status is asked of the sender when the notification arrives; the notification
            // itself is used only to find that sender.
            if ((*sender)->currentReachabilityStatus() == Reachability::NotReachable)
                QXUIUtil::showServiceControllerWithIdentifier(kNoConnection);
            else
                QXUIUtil::hideServiceControllerWithIdentifier(kNoConnection);
        });
    ASSERT_TRUE(monitor->startNotifier());
    ui.advance(1);
    // The network starts out reachable, so starting the notifier must leave the home screen
    // uncovered.
    EXPECT_EQ(ui.presentedChain(), (Lines{"PlainScreen"}));

    network.setFlags(0);
    ui.advance(1);
    EXPECT_EQ(ui.presentedChain(), (Lines{"PlainScreen", "QXNoConnectionViewController"}));
    network.setFlags(ReachabilityFlags::kReachable);
    ui.advance(1);
    EXPECT_EQ(ui.presentedChain(), (Lines{"PlainScreen"}));
    // The second loss shows that hiding left nothing behind that would keep the screen from being
    // shown again.
    network.setFlags(0);
    ui.advance(1);
    EXPECT_EQ(ui.presentedChain(), (Lines{"PlainScreen", "QXNoConnectionViewController"}));

    // The notification center is shared by the whole process. Without the removal the callback
    // would stay registered and could present screens during later tests.
    monitor->stopNotifier();
    NotificationCenter::defaultCenter().removeObserver(observer);
}

TEST(VisibleScreenTest, FollowsPresentationsAndPresentedNavigationControllers) {
    UiHarness ui;
    auto root = std::make_shared<toolkit_test::PlainScreen>("Root");
    auto rootNavigation = ui::NavigationController::withRoot(root);
    ui.showRoot(rootNavigation);
    // A navigation controller that is not presented is not entered.
    EXPECT_EQ(ViewControllerExtra::visibleViewController(rootNavigation), rootNavigation);
    EXPECT_EQ(ViewControllerExtra::visibleViewController(nullptr), nullptr);
    EXPECT_FALSE(ViewControllerExtra::isModal(*root));

    auto top = std::make_shared<toolkit_test::PlainScreen>("Top");
    auto presented = ui::NavigationController::withRoot(top);
    // The presentation is made by the child screen, yet the search that starts at rootNavigation
    // must still find it.
    root->presentViewController(presented, false);
    ui.advance(1);
    EXPECT_EQ(ViewControllerExtra::visibleViewController(rootNavigation), top);
    // top counts as modal although it was its navigation controller that was presented, so the
    // check looks beyond the screen itself.
    EXPECT_TRUE(ViewControllerExtra::isModal(*top));

    auto last = std::make_shared<toolkit_test::PlainScreen>("Last");
    top->presentViewController(last, false);
    ui.advance(1);
    EXPECT_EQ(ViewControllerExtra::visibleViewController(rootNavigation), last);
    EXPECT_TRUE(ViewControllerExtra::isModal(*last));
    EXPECT_EQ(QXUIUtil::visibleScreen(), last);
}

TEST(AlertHelperTest, OneOkButtonNoOtherAndTheTagReachesTheDelegate) {
    UiHarness ui;
    ui.showRoot(std::make_shared<toolkit_test::PlainScreen>("Home"));
    // Each click is kept as tag and button index together, so "1002:0" proves both values with one
    // comparison.
    struct Delegate : ui::AlertViewDelegate {
        Lines heard;
        void alertButtonClicked(ui::AlertView& alert, int index) override {
            heard.push_back(std::to_string(alert.tag()) + ":" + std::to_string(index));
        }
    };
    auto delegate = std::make_shared<Delegate>();
    const auto alert = QXUIUtil::showAlertWithTitle("Feil", "Noe gikk galt", 1002, delegate);
    ui.advance(1);
    auto shown = ui.shownPopup();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, "Feil");
    EXPECT_EQ(shown->message, "Noe gikk galt");
    EXPECT_EQ(shown->buttons, (Lines{"OK"}));
    EXPECT_EQ(shown->tag, 1002);
    // The single OK button is also the cancel button, which is why the click below is reported
    // with index 0.
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    // The button is found by its title. The clock is advanced before the delegate's list is read,
    // and the popup has to be gone before the next alert is looked up.
    ui.pressPopupButton("OK");
    ui.advance(1);
    EXPECT_EQ(delegate->heard, (Lines{"1002:0"}));

    // This shorter helper takes the message alone: the title stays empty and the tag is 0, so such
    // an alert cannot be told apart by its tag.
    QXUIUtil::infoAlertWithMessage("Bare tekst");
    ui.advance(1);
    shown = ui.shownPopup();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, "");
    EXPECT_EQ(shown->message, "Bare tekst");
    EXPECT_EQ(shown->tag, 0);
}
