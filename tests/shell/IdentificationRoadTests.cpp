// The identification screens as the application runs them.

#include "Application.h"
#include "IdentificationVC.h"
#include "NavigationController.h"
#include "ShellTestSupport.h"
#include "StartupVC.h"
#include "Window.h"

// A 2cc assignment cancelled in its screen spares the router's next home preparation the
// enrolment check: the application ties the two together at start.
TEST_F(ShellTest, CancellingA2ccAssignmentTellsTheRouter) {
    enrol(1);
    launch(std::nullopt);
    ASSERT_FALSE(StartupVC::is2ccCancelled());
    auto screen = std::make_shared<IdentificationVC>();
    screen->setIdentificationType(IdentificationBaseVC::kType2ccPayload);
    screen->setDismissWhenFinished(true);
    auto root = ui::Application::shared().window().rootViewController();
    ASSERT_TRUE(root);
    root->presentViewController(ui::NavigationController::withRoot(screen), false);
    settle();
    ASSERT_TRUE(harness->tap("Avbryt"));
    settle();
    EXPECT_TRUE(StartupVC::is2ccCancelled());
    EXPECT_FALSE(root->presentedViewController());
}
