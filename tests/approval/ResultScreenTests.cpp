/*
 * Checks how long the result screen stays up and what closes it. The delay calculation is tested
 * alone, then the screen is presented over homeNavigation and left through its button or Enter.
 * Both screen tests read the presented chain: two entries while the result is up, one once it is
 * gone.
 */
#include <QLabel>

#include "ApprovalTest.h"
#include "IdSuccessVC.h"
#include "NavigationController.h"

using Lines = std::vector<std::string>;

TEST(IdSuccessDelayTest, CloseWaitsOutTheLeastTimeInWholeSeconds) {
    // What is left of three seconds is cut to whole seconds: 3 - 0.5 = 2.5 gives 2, and 3 - 2.9 =
    // 0.1 gives 0.
    const std::pair<double, int> cases[] = {{0.5, 2}, {1.0, 2}, {2.9, 0}, {3.0, 0}, {4.0, 0}};
    for (const auto& [elapsed, delay] : cases) {
        EXPECT_EQ(IdSuccessVC::closeDelaySeconds(elapsed), delay) << elapsed;
    }
}

TEST_F(ApprovalTest, TheResultClosesTheFlowOnlyWhenAskedToAndShowsTheCancelledState) {
    for (const bool dismiss : {false, true}) {
        SCOPED_TRACE(dismiss);
        auto result = std::make_shared<IdSuccessVC>();
        result->setDismissWhenFinished(dismiss);
        result->setResponseType(IdSuccessVC::kResponseCancelled);
        result->setName(std::string("Kari Nordmann"));
        homeNavigation->presentViewController(ui::NavigationController::withRoot(result), true);
        settle(0.5);
        EXPECT_TRUE(ui->find("Oppdrag avbrutt"));
        EXPECT_TRUE(ui->find("Kari Nordmann"));
        EXPECT_EQ(result->title(), "Dazodoz ID");
        if (dismiss) snapshot("result-cancelled");
        ASSERT_TRUE(ui->tap("Lukk"));
        // Pressed half a second after loading: the flow closes two seconds later.
        settle(1.9);
        EXPECT_EQ(ui->presentedChain().size(), 2u);
        settle(0.5);
        EXPECT_EQ(ui->presentedChain().size(), dismiss ? 1u : 2u);
        // The result that stayed up is taken down here, so the next round starts from one entry
        // again.
        if (!dismiss) homeNavigation->dismissViewController(false);
        settle();
    }
}

// Enter on the computer's keyboard is the result screen's "Lukk".
TEST_F(ApprovalTest, EnterOnTheResultClosesTheFlowAsLukkDoes) {
    auto result = std::make_shared<IdSuccessVC>();
    result->setDismissWhenFinished(true);
    homeNavigation->presentViewController(ui::NavigationController::withRoot(result), true);
    // Three seconds use up the least time, so Enter closes without further delay.
    settle(3);
    EXPECT_EQ(ui->presentedChain().size(), 2u);
    ui->pressKey(Qt::Key_Return);
    settle(1);
    EXPECT_EQ(ui->presentedChain().size(), 1u);
}
