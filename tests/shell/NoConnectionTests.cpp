#include "Application.h"
#include "NavigationController.h"
#include "QXNoConnectionViewController.h"
#include "ResourceNames.h"
#include "ShellTestSupport.h"
#include "Storyboard.h"

namespace {

class NoConnection : public ShellTest {};

TEST_F(NoConnection, TurnsTheStatusBarLightWhileItShowsAndGivesTheStyleBack) {
    enrol(1);
    launch(std::nullopt);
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
