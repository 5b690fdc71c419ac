// The view shaker, the message banner and the two web screens.

#include <gtest/gtest.h>

#include <QLabel>
#include <memory>

#include "AFViewShaker.h"
#include "Animator.h"
#include "MessageVC.h"
#include "MessageView.h"
#include "NavigationController.h"
#include "QXURLOpenerVC.h"
#include "QXWebVC.h"
#include "RecordingWebBackend.h"
#include "SystemMessage.h"
#include "UiHarness.h"
#include "WhiteScreen.h"

namespace {

// A white screen with three small views to shake.
struct ShakeScreen {
    // Fresh for each ShakeScreen; the raw pointers in `views` belong to its view tree and are not
    // deleted here.
    std::shared_ptr<WhiteScreen> screen = std::make_shared<WhiteScreen>();
    std::vector<QWidget*> views;

    // The three views share x = 40 and sit at y = 100, 160 and 220, so one resting x serves the
    // checks for all of them. The layout is settled before a shake starts, since the position at
    // that moment is the base it returns to.
    explicit ShakeScreen(UiHarness& ui) {
        ui.showRoot(screen);
        for (int i = 0; i < 3; ++i)
            views.push_back(
                ui::makeNamed<QWidget>(screen->view(), "shaken", QRect(40, 100 + 60 * i, 80, 40)));
        ui.settle();
    }
};

// The offset is added to whatever base is passed in: at time 0.225 base 0 gives 10 and base 7
// gives 17. Between key times the value runs linearly: 0.325 is midway between 0.225 and 0.425, so
// it gives (10 + -8) / 2 = 1.
TEST(ViewShakerTest, TheKeyframesGoOutAndComeBackToTheBase) {
    // Key times 0, 0.225, 0.425, 0.6, 0.75, 0.875, 1 with offsets 0, 10, -8, 8, -5, 5, 0.
    const std::vector<std::pair<double, double>> cases = {
        {0, 0}, {0.225, 10}, {0.425, -8}, {0.6, 8}, {0.75, -5}, {0.875, 5}, {1, 0}};
    for (const auto& [time, offset] : cases) {
        SCOPED_TRACE(time);
        EXPECT_NEAR(AFViewShaker::keyframeValue(time, 0), offset, 1e-9);
        EXPECT_NEAR(AFViewShaker::keyframeValue(time, 7), 7 + offset, 1e-9);
    }
    // Halfway between two key times, halfway between their values.
    EXPECT_NEAR(AFViewShaker::keyframeValue(0.325, 0), 1, 1e-9);
}

// One completion belongs to the whole shake, not to each view. The shaker counts the views that
// have finished and calls back at the last one, which a count of 3 instead of 1 would disprove.
TEST(ViewShakerTest, ThreeViewsCompleteOnceAfterTheLastAndTheShakerCanShakeAgain) {
    UiHarness ui;
    ShakeScreen s(ui);
    auto shaker = std::make_shared<AFViewShaker>(s.views);
    int completions = 0;
    shaker->shakeWithDuration(0.75, [&] { ++completions; });
    // 0.7 of the 0.75 seconds: still running, so nothing may have been reported. The next step
    // takes the clock to 0.8, past the end.
    ui.advance(0.7);
    ui.settle();
    EXPECT_EQ(completions, 0);
    ui.advance(0.1);
    ui.settle();
    EXPECT_EQ(completions, 1);
    // The count of finished views goes back to zero with the completion; left at three, it would
    // spoil the next shake.
    EXPECT_EQ(shaker->completedAnimations(), 0u);
    for (QWidget* view : s.views) EXPECT_EQ(view->x(), 40) << "it ends where it started";

    // Again, with the default duration and no completion; the old one is not called.
    shaker->shake();
    ui.advance(AFViewShaker::kDefaultDuration + 0.01);
    ui.settle();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(shaker->completedAnimations(), 0u);

    // A shake that interrupts a running one still completes once, and the view rests.
    shaker->shakeWithDuration(0.5, [&] { ++completions; });
    // The second shake starts 0.2 seconds into the first and so ends at 0.7; advancing by a
    // further 0.6 takes the clock to 0.8.
    ui.advance(0.2);
    shaker->shakeWithDuration(0.5, [&] { completions += 10; });
    ui.advance(0.6);
    ui.settle();
    // The count stood at 1 and the second completion adds 10. A late call of the interrupted
    // shake's completion would make it 12.
    EXPECT_EQ(completions, 11);
    for (QWidget* view : s.views) EXPECT_EQ(view->x(), 40);
}

// The completion hangs on the last view finishing, so with no views nothing sets it off, even
// after ten times the duration. Code that must go on after a shake can't wait for it when the list
// may be empty.
TEST(ViewShakerTest, AnEmptyListNeverCompletes) {
    UiHarness ui;
    auto shaker = std::make_shared<AFViewShaker>(std::vector<QWidget*>{});
    bool completed = false;
    shaker->shakeWithDuration(0.1, [&] { completed = true; });
    ui.advance(1);
    ui.settle();
    EXPECT_FALSE(completed);
}

// Keeps the ids in the order of the presses, so a test can check both which buttons reported and
// in what order.
class RecordingBanner : public MessageViewDelegate {
  public:
    void didPressButtonWithId(MessageView&, std::int64_t buttonId) override {
        pressed.push_back(buttonId);
    }
    std::vector<std::int64_t> pressed;
};

TEST(MessageViewTest, TheBorderAndButtonsFollowTheMessage) {
    UiHarness ui;
    auto screen = std::make_shared<WhiteScreen>();
    ui.showRoot(screen);
    MessageView::registerNibs();
    MessageView* banner = MessageView::initWithFrame(QRect(0, 64, 375, 80), screen->view());
    ASSERT_TRUE(banner->labelMessage && banner->btClose && banner->btTryAgain &&
                banner->borderView);
    // The type picks the border: 2 is green, 1 yellow, and other values such as 7 and 0 fall back
    // to blue. The action is a set of bits: 1 shows the close button, 2 the try-again button, 3
    // both and 0 neither.
    struct Case {
        std::uint64_t type, action;
        QColor border;
        bool close, again;
    };
    for (const Case& c : {Case{2, 3, Qt::green, true, true}, Case{1, 1, Qt::yellow, true, false},
                          Case{7, 2, Qt::blue, false, true}, Case{0, 0, Qt::blue, false, false}}) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.action));
        banner->setSystemMessage(SystemMessage("Nede i kveld", c.type, c.action, 0));
        EXPECT_EQ(banner->getBorderColor(), c.border);
        // Asks whether the button would show if the banner did, so the answer doesn't depend on
        // the banner itself being on the screen.
        EXPECT_EQ(banner->btClose->isVisibleTo(banner), c.close);
        EXPECT_EQ(banner->btTryAgain->isVisibleTo(banner), c.again);
        EXPECT_EQ(banner->labelMessage->text(), "Nede i kveld");
    }

    // A hidden button stays hidden until the message is applied again.
    banner->setSystemMessage(SystemMessage("Prøv igjen senere", 2, 2, 0));
    banner->hideButtonWithId(MessageViewDelegate::kTryAgainButton);
    EXPECT_FALSE(banner->btTryAgain->isVisibleTo(banner));
    // An id that belongs to no button is ignored and brings nothing back.
    banner->hideButtonWithId(9);
    EXPECT_FALSE(banner->btTryAgain->isVisibleTo(banner));
    // Applying the same message again works out the buttons from its action, here 2, and so undoes
    // the hiding.
    banner->setSystemMessage(banner->systemMessage());
    EXPECT_TRUE(banner->btTryAgain->isVisibleTo(banner));

    // The height: the text, the button row and 16.
    banner->labelMessage->resize(banner->labelMessage->width(), 40);
    banner->btClose->resize(banner->btClose->width(), 30);
    banner->updateUI();
    // 40 for the text, 30 for the button and 16 make 86 in place of the 80 it was created with.
    // The top edge and the width stay as they were, so the banner grows downwards.
    EXPECT_EQ(banner->height(), 86);
    EXPECT_EQ(banner->y(), 64);
    EXPECT_EQ(banner->width(), 375);
    EXPECT_NE(banner->description().find("systemMessage: [SystemMessage: msg = Prøv igjen senere"),
              std::string::npos);
}

TEST(MessageViewTest, TheButtonsTellTheDelegateAndTheNibsPlaceTheIcon) {
    UiHarness ui;
    auto screen = std::make_shared<WhiteScreen>();
    ui.showRoot(screen);
    MessageView::registerNibs();
    MessageView* left = MessageView::fromNib("MessageViewLeft");
    MessageView* right = MessageView::fromNib("MessageViewRight");
    ASSERT_TRUE(left && right);
    ui::addSubview(screen->view(), left);
    left->move(0, 80);
    // The right-hand banner only has to load. It is never put into a view that would own it, so it
    // is disposed of here.
    right->deleteLater();
    auto delegate = std::make_shared<RecordingBanner>();
    left->setDelegate(delegate);
    // Action 3 shows both buttons, which the two taps below need.
    left->setSystemMessage(SystemMessage("Ny versjon", 3, 3, 1));
    ui.settle();
    EXPECT_LT(left->findChild<QWidget*>("icon")->x(), left->labelMessage->x());
    ASSERT_TRUE(ui.tap("Lukk"));
    ASSERT_TRUE(ui.tap("Prøv igjen"));
    // Close reports 1 and try-again 2, in the order tapped.
    EXPECT_EQ(delegate->pressed, (std::vector<std::int64_t>{1, 2}));
    // Without a delegate a press is silent.
    left->setDelegate({});
    EXPECT_TRUE(ui.tap("Lukk"));
}

TEST(MessageVCTest, OneRowInTheCellOfItsSide) {
    UiHarness ui;
    MessageVC::registerNibs();
    auto screen = std::make_shared<MessageVC>();
    // The fields are filled in before the screen is shown, so they are in place when the table
    // asks for its row. Side 1 selects the left cell.
    screen->cellType = 1;
    screen->messageType = 2;
    screen->message = "Alt er i orden";
    ui.showRoot(screen);
    ui.settle();
    ASSERT_EQ(screen->tableView()->numberOfRowsInSection(0), 1);
    // The cast gives null for a cell of another class, which the next check turns into a failure
    // instead of a crash.
    auto* cell = qobject_cast<MessageViewCell*>(screen->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->reuseIdentifier(), MessageVC::kCellLeft);
    EXPECT_EQ(cell->labelMessage->text(), "Alt er i orden");
    EXPECT_LT(cell->icon->x(), cell->labelMessage->x());
}

// The recording backend is installed before a test makes its first web screen, so pages are
// recorded instead of loaded. The harness is a member and therefore exists before SetUp and until
// after TearDown.
class WebScreensTest : public ::testing::Test {
  protected:
    void SetUp() override { RecordingWebBackend::install(); }
    void TearDown() override { RecordingWebBackend::uninstall(); }
    UiHarness ui;
};

TEST_F(WebScreensTest, TheWebScreenShowsItsHtmlAndItsBackButtonCloses) {
    auto root = std::make_shared<WhiteScreen>();
    ui.showRoot(root);
    auto web = std::make_shared<QXWebVC>();
    web->setHtmlText("<p>Om Roduvov</p>");
    root->presentViewController(ui::NavigationController::withRoot(web), false);
    ui.settle();
    ASSERT_EQ(RecordingWebBackend::created().size(), 1u);
    const auto& loads = RecordingWebBackend::created().front()->loads();
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads.front().html, "<p>Om Roduvov</p>");
    // HTML text is handed over as such, with no address beside it.
    EXPECT_EQ(loads.front().url, "");
    ASSERT_TRUE(ui.tap("Tilbake"));
    // Gives the dismissal time to run out before the presented screen is looked for.
    ui.advance(1);
    ui.settle();
    EXPECT_FALSE(root->presentedViewController());
}

// Escape leaves a web screen as "Tilbake" does, also while the page itself has the keys
// (a person clicked into it).
TEST_F(WebScreensTest, EscapeClosesTheWebScreenEvenWhenThePageHasTheKeys) {
    auto root = std::make_shared<WhiteScreen>();
    ui.showRoot(root);
    for (const bool pageFocused : {false, true}) {
        auto web = std::make_shared<QXWebVC>();
        web->setHtmlText("<p>Les mer</p>");
        root->presentViewController(ui::NavigationController::withRoot(web), false);
        ui.settle();
        ASSERT_TRUE(root->presentedViewController());
        if (pageFocused) {
            // Backends pile up over the two passes, so the page of this pass is the last one, not
            // the first.
            QWidget* page = RecordingWebBackend::created().back()->widget();
            page->setFocusPolicy(Qt::StrongFocus);
            page->setFocus();
            // If the page did not really hold the focus, the second pass would prove no more than
            // the first.
            ASSERT_TRUE(page->hasFocus());
        }
        ui.pressKey(Qt::Key_Escape);
        ui.advance(1);
        ui.settle();
        EXPECT_FALSE(root->presentedViewController()) << (pageFocused ? "page focused" : "");
    }
}

// The spinner runs from the start of a load, whether the first address or a tapped link, until it
// finishes or fails. A finished page gives the screen its title, except for the mobile version
// page, which leaves the initial one.
TEST_F(WebScreensTest, TheOpenerSpinsWhileItLoadsAndKeepsTheTitleOfAMobileVersionPage) {
    auto opener = std::make_shared<QXURLOpenerVC>();
    opener->setUrlToOpen(std::string("https://www.dazodoz.no/mobilversjon"));
    ui.showRoot(ui::NavigationController::withRoot(opener));
    ui.settle();
    EXPECT_EQ(opener->title(), QXURLOpenerVC::kInitialTitle);
    ASSERT_EQ(RecordingWebBackend::created().size(), 1u);
    RecordingWebBackend* page = RecordingWebBackend::created().front();
    ASSERT_EQ(page->loads().size(), 1u);
    EXPECT_EQ(page->loads().front().url, "https://www.dazodoz.no/mobilversjon");
    ASSERT_TRUE(opener->activityIndicatorView());
    EXPECT_TRUE(opener->activityIndicatorView()->isAnimating());

    page->finish("Dazodoz ID i mobilversjon");
    EXPECT_FALSE(opener->activityIndicatorView()->isAnimating());
    EXPECT_EQ(opener->title(), QXURLOpenerVC::kInitialTitle);
    // True means the screen lets the page follow the link; the spinner starts again at that
    // moment.
    EXPECT_TRUE(page->tapLink("https://www.dazodoz.no/priser"));
    EXPECT_TRUE(opener->activityIndicatorView()->isAnimating());
    page->finish("Priser");
    EXPECT_EQ(opener->title(), "Priser");
    EXPECT_TRUE(page->tapLink("https://www.dazodoz.no/tom"));
    // An empty page title is taken over like any other: "Priser" doesn't linger.
    page->finish("");
    EXPECT_EQ(opener->title(), "");
    // A failure only stops the spinner.
    EXPECT_TRUE(page->tapLink("https://www.dazodoz.no/borte"));
    page->fail("NSURLErrorDomain", -1003, "no host");
    EXPECT_FALSE(opener->activityIndicatorView()->isAnimating());
    // Still the empty title of the page before, as the failed load sets none.
    EXPECT_EQ(opener->title(), "");
}

}  // namespace
