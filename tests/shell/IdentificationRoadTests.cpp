// The identification screens as the application runs them.

#include "Application.h"
#include "IdentificationVC.h"
#include "NavigationController.h"
#include "ShellTestSupport.h"
#include "StartupVC.h"
#include "Window.h"

// A 2cc assignment cancelled in its screen spares the router's next home preparation the
// enrolment check: the application ties the two together at start, and the router, seen
// again once the screen has gone, goes straight home and forgets the cancel.
TEST_F(ShellTest, CancellingA2ccAssignmentTellsTheRouter) {
    enrol(1);
    launch(std::nullopt);
    ASSERT_FALSE(StartupVC::is2ccCancelled());
    // The made-up user has no keys, so the router's enrolment check fails and says so.
    if (harness->shownPopup()) {
        ASSERT_TRUE(harness->pressPopupButton("OK"));
    }
    settle();
    auto screen = std::make_shared<IdentificationVC>();
    screen->setIdentificationType(IdentificationBaseVC::kType2ccPayload);
    screen->setDismissWhenFinished(true);
    auto root = topScreen();
    ASSERT_TRUE(root);
    root->presentViewController(ui::NavigationController::withRoot(screen), false);
    settle();
    ASSERT_TRUE(harness->tap("Avbryt"));
    settle();
    EXPECT_FALSE(root->presentedViewController());
    ASSERT_FALSE(chain().empty());
    EXPECT_EQ(chain().front(), "HomeVC");
    EXPECT_FALSE(StartupVC::is2ccCancelled());
}
