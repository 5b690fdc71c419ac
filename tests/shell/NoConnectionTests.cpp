/*
 * Checks how the launched shell reacts to losing the network, and what a redirect screen does when
 * it has no address. One test presents the no-connection screen by hand to follow the status bar;
 * another lets the monitor present and dismiss it as the reachability flags change. Each test
 * launches the shell before acting, and settles before reading the screen chain or the status bar.
 */
#include "Application.h"
#include "NavigationController.h"
#include "NetworkReachability.h"
#include "QXNoConnectionViewController.h"
#include "QXRedirectPlaceHolderVC.h"
#include "ResourceNames.h"
#include "ShellTestSupport.h"
#include "Storyboard.h"

namespace {

class NoConnection : public ShellTest {};

TEST_F(NoConnection, TurnsTheStatusBarLightWhileItShowsAndGivesTheStyleBack) {
    enrol(1);
    launch(std::nullopt);
    // A known starting style, different from LightContent, so that both the change and the return
    // can be seen.
    harness->application().setStatusBarStyle(ui::StatusBarStyle::Default);
    auto screen =
        ui::Storyboard::storyboardWithName(names::storyboard::kServiceScreens)
            ->instantiateViewControllerWithIdentifier(names::scene::kNoConnectionViewController);
    ASSERT_TRUE(std::dynamic_pointer_cast<QXNoConnectionViewController>(screen));
    delegate->rootViewController()->presentViewController(screen, false);
    settle();
    EXPECT_EQ(harness->application().statusBarStyle(), ui::StatusBarStyle::LightContent);
    EXPECT_TRUE(harness->find("Programmet får ikke kontakt med nettverket. Prøv igjen senere."));
    screen->dismissViewController(false);
    settle();
    EXPECT_EQ(harness->application().statusBarStyle(), ui::StatusBarStyle::Default);
}

}  // namespace

namespace {

TEST_F(NoConnection, TheMonitorShowsItWhileTheNetworkIsGoneAndOnlyWhileActive) {
    enrol(1);
    launch(std::nullopt);
    ASSERT_EQ(network.scheduledCount(), 1u);
    EXPECT_EQ(network.targets(), std::vector<std::string>{"localhost"});

    network.setFlags(0);
    settle();
    EXPECT_EQ(chain(), (std::vector<std::string>{"StartupVC", "QXNoConnectionViewController"}));
    network.setFlags(0);  // once, however often it is told
    settle();
    // Still two: presenting the screen again for the repeated loss would make three.
    EXPECT_EQ(chain().size(), 2u);

    network.setFlags(ReachabilityFlags::kReachable);
    settle();
    EXPECT_EQ(chain(), (std::vector<std::string>{"StartupVC"}));

    // Not active: nobody watches.
    harness->application().enterState(ui::Application::State::Inactive);
    EXPECT_EQ(network.scheduledCount(), 0u);
    harness->application().enterState(ui::Application::State::Active);
    // One again, not two: the watch dropped on going inactive is replaced, not added to.
    EXPECT_EQ(network.scheduledCount(), 1u);
}

TEST_F(NoConnection, ARedirectWithoutAnAddressOpensNothing) {
    launch(std::nullopt);
    delegate->animateTo(std::make_shared<QXRedirectPlaceHolderVC>(std::nullopt),
                        ui::Transition::None);
    settle();
    // The placeholder is still shown, but with std::nullopt as its address nothing reaches the
    // launcher.
    EXPECT_EQ(chain(), std::vector<std::string>{"QXRedirectPlaceHolderVC"});
    EXPECT_TRUE(launcher->opened.empty());
}

}  // namespace
