#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>

#include "ActivityIndicatorView.h"
#include "Animator.h"
#include "BarButtonItem.h"
#include "Button.h"
#include "EventWait.h"
#include "LogCapture.h"
#include "NavigationBar.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "Probe.h"
#include "UiHarness.h"
#include "Window.h"

using Lines = std::vector<std::string>;

namespace {

struct Screens {
    std::shared_ptr<Probe::Journal> journal = std::make_shared<Probe::Journal>();
    std::shared_ptr<Probe> make(const std::string& name) {
        return std::make_shared<Probe>(name, journal);
    }
};

}  // namespace

// One table for the whole road: what each screen hears, in order, for a push, a pop, a
// presentation, its dismissal and a replacement of the window's root; and that nothing
// arrives before its animation is over.
TEST(ControllerLifecycleTest, OrderForPushPopPresentDismissAndRootReplacement) {
    UiHarness ui;
    Screens s;
    auto a = s.make("A");
    auto navigation = ui::NavigationController::withRoot(a);
    ui.showRoot(navigation);
    EXPECT_EQ(take(s.journal), (Lines{"A.willMoveToParent", "A.didMoveToParent", "A.viewDidLoad",
                                      "A.viewWillAppear", "A.viewDidAppear"}));

    struct Step {
        std::string what;
        std::function<void()> act;
        double duration;
        Lines during;  // heard at once
        Lines after;   // heard when the animation is over
    };
    auto b = s.make("B");
    auto c = s.make("C");
    auto d = s.make("D");
    bool presentDone = false, dismissDone = false, rootDone = false;
    const std::vector<Step> steps = {
        {"push",
         [&] { navigation->pushViewController(b, true); },
         0.35,
         {"B.willMoveToParent", "B.viewDidLoad", "A.viewWillDisappear(a)", "B.viewWillAppear(a)"},
         {"A.viewDidDisappear(a)", "B.viewDidAppear(a)", "B.didMoveToParent"}},
        {"pop",
         [&] { navigation->popViewController(true); },
         0.35,
         {"B.viewWillDisappear(a)", "A.viewWillAppear(a)"},
         {"B.viewDidDisappear(a)", "A.viewDidAppear(a)", "B.didMoveToNoParent"}},
        {"present",
         [&] { a->presentViewController(c, true, [&] { presentDone = true; }); },
         0.4,
         {"C.viewDidLoad", "A.viewWillDisappear(a)", "C.viewWillAppear(a)"},
         {"C.viewDidAppear(a)", "A.viewDidDisappear(a)"}},
        {"dismiss",
         [&] { c->dismissViewController(true, [&] { dismissDone = true; }); },
         0.4,
         {"C.viewWillDisappear(a)", "A.viewWillAppear(a)"},
         {"A.viewDidAppear(a)", "C.viewDidDisappear(a)"}},
        {"root",
         [&] {
             ui.window().transitionToRootViewController(d, ui::Transition::FlipFromLeft, 0.5,
                                                        [&] { rootDone = true; });
         },
         0.5,
         {"D.viewDidLoad", "A.viewWillDisappear", "D.viewWillAppear", "A.viewDidDisappear",
          "D.viewDidAppear"},
         {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        ui.advance(step.duration - 0.01);
        EXPECT_EQ(take(s.journal), step.during);
        ui.advance(0.01);
        EXPECT_EQ(take(s.journal), step.after);
    }
    EXPECT_TRUE(presentDone);
    EXPECT_TRUE(dismissDone);
    EXPECT_TRUE(rootDone);
    EXPECT_EQ(ui.presentedChain(), Lines{"D"});

    // Root replacement switches view animations off for the change and is a 0.5 s flip.
    const auto& log = ui::Animator::shared().log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().label, "root D");
    EXPECT_EQ(log.back().transition, ui::Transition::FlipFromLeft);
    EXPECT_DOUBLE_EQ(log.back().duration, 0.5);
}

TEST(ControllerPresentationTest, DismissingAPresenterTakesTheWholeChainAndItAppearsAgain) {
    UiHarness ui;
    Screens s;
    auto a = s.make("A");
    auto b = s.make("B");
    auto c = s.make("C");
    ui.showRoot(a);
    a->presentViewController(b, false);
    ui.settle();
    b->presentViewController(c, false);
    ui.settle();
    EXPECT_EQ(ui.presentedChain(), (Lines{"A", "B", "C"}));
    EXPECT_EQ(b->presentingViewController(), a);
    EXPECT_EQ(b->presentedViewController(), c);
    take(s.journal);

    a->dismissViewController(true);
    ui.advance(0.4);
    // B was covered already: only the top screen leaves visibly, A comes back.
    EXPECT_EQ(take(s.journal), (Lines{"C.viewWillDisappear(a)", "A.viewWillAppear(a)",
                                      "A.viewDidAppear(a)", "C.viewDidDisappear(a)"}));
    EXPECT_EQ(ui.presentedChain(), Lines{"A"});
    EXPECT_EQ(b->presentingViewController(), nullptr);
    EXPECT_EQ(c->presentingViewController(), nullptr);
}

TEST(ControllerPresentationTest, PresentingFromAScreenThatAlreadyPresentsIsRefusedAndLogged) {
    UiHarness ui;
    LogCapture log;
    Screens s;
    auto a = s.make("A");
    auto navigation = ui::NavigationController::withRoot(a);
    ui.showRoot(navigation);
    a->presentViewController(s.make("B"), false);
    ui.settle();
    bool ran = false;
    // From the screen inside the navigation stack: its container presents already.
    a->presentViewController(s.make("C"), false, [&] { ran = true; });
    ui.settle();
    EXPECT_FALSE(ran);
    EXPECT_EQ(ui.presentedChain(), (Lines{"NavigationController", "B"}));
    EXPECT_TRUE(
        log.contains("Refused to present C from A: NavigationController already presents B"))
        << log.all();

    // A screen that is not on the window presents nothing either.
    auto offWindow = s.make("Off");
    offWindow->presentViewController(s.make("D"), false);
    EXPECT_TRUE(log.contains("Refused to present D from Off: Off is not on the window"));
}

TEST(ControllerPresentationTest, StylesAnimateAsTheyShould) {
    UiHarness ui;
    Screens s;
    auto a = s.make("A");
    ui.showRoot(a);
    ui::Animator::shared().clearLog();
    auto flip = s.make("Flip");
    flip->setModalTransitionStyle(ui::ModalTransitionStyle::FlipHorizontal);
    a->presentViewController(flip, true);
    ui.advance(1);
    flip->dismissViewController(true);
    ui.advance(1);
    auto fade = s.make("Fade");
    fade->setModalTransitionStyle(ui::ModalTransitionStyle::CrossDissolve);
    a->presentViewController(fade, false);
    ui.advance(1);
    const auto& log = ui::Animator::shared().log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].transition, ui::Transition::FlipFromRight);
    EXPECT_EQ(log[1].transition, ui::Transition::FlipFromLeft);
    EXPECT_EQ(log[1].label, "dismiss Flip");
    EXPECT_DOUBLE_EQ(log[2].duration, 0);  // not animated
    EXPECT_EQ(ui.presentedChain(), (Lines{"A", "Fade"}));
}

TEST(NavigationTest, BarFollowsTheTopScreenAndTheBackButtonPops) {
    UiHarness ui;
    Screens s;
    auto home = s.make("Home");
    home->setTitle("Hjem");
    auto navigation = ui::NavigationController::withRoot(home);
    ui.showRoot(navigation);
    auto detail = s.make("Detail");
    detail->setTitle("Detaljer");
    int saved = 0;
    detail->navigationItem().setRightBarButtonItem(std::make_shared<ui::BarButtonItem>(
        "Lagre", ui::BarButtonItem::Style::Done, [&](ui::BarButtonItem*) { ++saved; }));
    navigation->pushViewController(detail, true);
    ui.advance(0.35);

    EXPECT_EQ(ui.navigationStack(), (Lines{"Home", "Detail"}));
    auto* title = qobject_cast<QLabel*>(ui.find("navigationTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Detaljer");
    ASSERT_NE(ui.find("backButton"), nullptr);
    EXPECT_EQ(static_cast<QAbstractButton*>(ui.find("backButton"))->text(), "Hjem");
    ui.snapshot("navigation-detail");
    ui.tap("Lagre");
    EXPECT_EQ(saved, 1);

    // The screen's own back item title wins; a title view replaces the title.
    home->navigationItem().setBackBarButtonItem(std::make_shared<ui::BarButtonItem>("Tilbake"));
    auto* logo = ui::make<QLabel>(nullptr, QStringLiteral("LOGO"));
    logo->resize(60, 30);
    detail->navigationItem().setTitleView(logo);
    ui.settle();
    EXPECT_EQ(static_cast<QAbstractButton*>(ui.find("backButton"))->text(), "Tilbake");
    EXPECT_NE(ui.find("LOGO"), nullptr);
    EXPECT_EQ(ui.find("navigationTitle"), nullptr);

    ui.tap("backButton");
    ui.advance(0.35);
    EXPECT_EQ(ui.navigationStack(), Lines{"Home"});
    EXPECT_EQ(ui.find("backButton"), nullptr);
}

// A screen's custom bar view (a page's spinner) outlives the bar's showing of it: started
// after its screen left, it stays off the desktop instead of opening as a window of its
// own, which would take the keys from the application's window.
TEST(NavigationTest, ACustomBarViewStartedAfterItsScreenLeftOpensNoWindow) {
    UiHarness ui;
    Screens s;
    auto home = s.make("Home");
    auto navigation = ui::NavigationController::withRoot(home);
    ui.showRoot(navigation);
    auto page = s.make("Page");
    auto* spinner = ui::make<ui::ActivityIndicatorView>(nullptr);
    spinner->setObjectName(QStringLiteral("spinner"));
    spinner->setHidesWhenStopped(true);
    page->navigationItem().setRightBarButtonItem(ui::BarButtonItem::withCustomView(spinner));
    navigation->pushViewController(page, true);
    ui.advance(0.35);
    spinner->startAnimating();
    EXPECT_TRUE(spinner->isVisible());

    navigation->popViewController(true);
    ui.advance(0.35);
    ASSERT_EQ(ui.navigationStack(), Lines{"Home"});
    spinner->stopAnimating();
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isVisible()) << "the spinner opened as a window of its own";
    EXPECT_TRUE(spinner->isAnimating());

    // Back on a bar, it shows as its state says.
    navigation->pushViewController(page, true);
    ui.advance(0.35);
    EXPECT_TRUE(spinner->isVisible());
}

TEST(NavigationTest, PopToRootAndAHiddenBarLetTheScreenUseTheWholeHeight) {
    UiHarness ui;
    Screens s;
    auto root = s.make("Root");
    root->setEdgesForExtendedLayout(ui::RectEdgeNone);
    auto navigation = ui::NavigationController::withRoot(root);
    ui.showRoot(navigation);
    // Content starts under the bar (20 + 44) when the screen keeps out of it.
    EXPECT_EQ(root->view()->geometry(), QRect(0, 64, 375, 667 - 64));
    EXPECT_EQ(root->topLayoutGuideLength(), 0);

    navigation->pushViewController(s.make("Two"), false);
    navigation->pushViewController(s.make("Three"), false);
    ui.settle();
    EXPECT_EQ(ui.navigationStack(), (Lines{"Root", "Two", "Three"}));
    take(s.journal);
    const auto popped = navigation->popToRootViewController(true);
    ui.advance(0.35);
    EXPECT_EQ(popped.size(), 2u);
    // Only the top screen disappears visibly; Two had gone already.
    EXPECT_EQ(take(s.journal), (Lines{"Three.viewWillDisappear(a)", "Root.viewWillAppear(a)",
                                      "Three.viewDidDisappear(a)", "Root.viewDidAppear(a)",
                                      "Two.didMoveToNoParent", "Three.didMoveToNoParent"}));

    navigation->setNavigationBarHidden(true, true);
    ui.advance(0.2);
    EXPECT_EQ(root->view()->geometry(), QRect(0, 0, 375, 667));
    EXPECT_EQ(ui.find("navigationBar"), nullptr);
    auto extended = s.make("Extended");
    navigation->setNavigationBarHidden(false);
    navigation->pushViewController(extended, false);
    ui.settle();
    // A screen that may run under the translucent bar starts at the top; the guide says
    // how far the bars reach over it.
    EXPECT_EQ(extended->view()->geometry().top(), 0);
    EXPECT_EQ(extended->topLayoutGuideLength(), 64);
}

namespace {

// A screen that shows or hides its navigation controller's bar as it is about to appear,
// as a step of a flow does, and keeps out from under the bar.
class BarProbe : public Probe {
  public:
    BarProbe(std::string name, std::shared_ptr<Journal> journal, bool hidesBar)
        : Probe(std::move(name), std::move(journal)), hidesBar_(hidesBar) {
        setEdgesForExtendedLayout(ui::RectEdgeNone);
    }
    void viewWillAppear(bool animated) override {
        Probe::viewWillAppear(animated);
        if (auto navigation = navigationController())
            navigation->setNavigationBarHidden(hidesBar_, animated);
    }

  private:
    bool hidesBar_;
};

}  // namespace

// A screen pushed over one without the bar, that shows the bar as it is about to appear,
// slides in from the right at the frame it keeps below the bar while the bar comes down
// with it; popping back to a screen that hides the bar again is the mirror image. Both
// with animations on Qt's clock and with the tests' instant ones.
class BarWithTransitionTest : public ::testing::TestWithParam<ui::Animator::Mode> {};

TEST_P(BarWithTransitionTest, TheBarMovesWithTheScreensAndTheScreenComingInGetsItsFinalFrame) {
    UiHarness ui;
    auto journal = std::make_shared<Probe::Journal>();
    auto first = std::make_shared<BarProbe>("First", journal, true);
    auto second = std::make_shared<BarProbe>("Second", journal, false);
    auto navigation = ui::NavigationController::withRoot(first);
    ui.showRoot(navigation);
    ui::NavigationBar* bar = navigation->navigationBarView();
    EXPECT_EQ(first->view()->geometry(), QRect(0, 0, 375, 667));
    EXPECT_TRUE(ui::isHidden(bar));

    ui::Animator& animator = ui::Animator::shared();
    const bool real = GetParam() == ui::Animator::Mode::Real;
    animator.setMode(GetParam());
    const QRect below(0, 64, 375, 667 - 64);
    const QRect barShown(0, 0, 375, 64);

    struct Leg {
        std::string what;
        std::function<void()> act;
        std::shared_ptr<Probe> coming;
        QRect end;
        int startX;  // where the screen coming in starts on the real clock
        QRect barEnd;
        bool barHidden;
    };
    const std::vector<Leg> legs = {
        {"push", [&] { navigation->pushViewController(second, true); }, second, below, 375,
         barShown, false},
        {"pop", [&] { navigation->popViewController(true); }, first, QRect(0, 0, 375, 667), -125,
         QRect(0, -64, 375, 64), true},
    };
    for (const auto& leg : legs) {
        SCOPED_TRACE(leg.what);
        take(journal);
        animator.clearLog();
        leg.act();
        QWidget* coming = leg.coming->view();
        const auto appeared = leg.coming->className() + ".viewDidAppear(a)";
        auto hasAppeared = [&] {
            return std::find(journal->begin(), journal->end(), appeared) != journal->end();
        };
        if (real) {
            EXPECT_EQ(coming->geometry(), leg.end.translated(leg.startX, 0))
                << "it starts beside the window at its final height";
            EXPECT_FALSE(ui::isHidden(bar));
            std::vector<QRect> frames;
            std::vector<int> barYs;
            ASSERT_TRUE(ui.waitUntil(
                [&] {
                    frames.push_back(coming->geometry());
                    barYs.push_back(bar->y());
                    return hasAppeared();
                },
                kEventBound))
                << "the screen coming in did not appear";
            const auto astray = std::find_if(frames.begin(), frames.end(), [&](const QRect& f) {
                return f.y() != leg.end.y() || f.size() != leg.end.size();
            });
            EXPECT_TRUE(astray == frames.end())
                << "it slides sideways only, yet went to " << astray->x() << ',' << astray->y()
                << ' ' << astray->width() << 'x' << astray->height();
            EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [&](const QRect& f) {
                return f.x() != 0 && f.x() != leg.startX;
            })) << "it passed through the frames in between";
            EXPECT_TRUE(std::any_of(barYs.begin(), barYs.end(), [](int y) {
                return y > -64 && y < 0;
            })) << "the bar moved while the screens did";
        } else {
            // The end state comes at once; the appearance ends with the push's own time.
            EXPECT_EQ(coming->geometry(), leg.end);
            EXPECT_EQ(bar->geometry(), leg.barEnd);
            ui.advance(ui::NavigationController::kTransitionDuration - 0.01);
            EXPECT_FALSE(hasAppeared());
            ui.advance(0.01);
        }
        EXPECT_TRUE(hasAppeared());
        EXPECT_EQ(coming->geometry(), leg.end);
        EXPECT_EQ(bar->geometry(), leg.barEnd);
        EXPECT_EQ(ui::isHidden(bar), leg.barHidden);
        EXPECT_EQ(navigation->isNavigationBarHidden(), leg.barHidden);
        // One animation moves the screens and the bar: nothing cut another short.
        const auto& log = animator.log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_TRUE(log[0].finished);
        EXPECT_EQ(log[0].changes.size(), 3u);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, BarWithTransitionTest,
                         ::testing::Values(ui::Animator::Mode::Real, ui::Animator::Mode::Immediate),
                         [](const auto& info) {
                             return info.param == ui::Animator::Mode::Real ? "Real" : "Immediate";
                         });

TEST(ContainmentTest, ChildrenSwapWithACrossDissolveAndHearTheirAppearance) {
    UiHarness ui;
    Screens s;
    auto parent = s.make("Parent");
    ui.showRoot(parent);
    take(s.journal);
    auto first = s.make("First");
    parent->showChildViewController(first, parent->view(), QRect(10, 100, 200, 200));
    EXPECT_EQ(take(s.journal),
              (Lines{"First.willMoveToParent", "First.viewDidLoad", "First.viewWillAppear",
                     "First.viewDidAppear", "First.didMoveToParent"}));

    auto second = s.make("Second");
    parent->addChildViewController(second);
    bool done = false;
    parent->transitionFromViewController(first, second, 0.3, ui::Transition::CrossDissolve, {},
                                         [&](bool finished) { done = finished; });
    ui.advance(0.29);
    EXPECT_FALSE(done);
    ui.advance(0.01);
    EXPECT_TRUE(done);
    first->removeFromParentViewController();
    second->didMoveToParentViewController(parent.get());
    EXPECT_EQ(take(s.journal), (Lines{"Second.willMoveToParent", "Second.viewDidLoad",
                                      "First.viewWillDisappear(a)", "Second.viewWillAppear(a)",
                                      "First.viewDidDisappear(a)", "Second.viewDidAppear(a)",
                                      "First.didMoveToNoParent", "Second.didMoveToParent"}));
    EXPECT_EQ(second->view()->geometry(), QRect(10, 100, 200, 200));
    EXPECT_EQ(second->view()->parentWidget(), parent->view());
    EXPECT_EQ(first->view()->parentWidget(), nullptr);
    EXPECT_EQ(ui::Animator::shared().log().back().transition, ui::Transition::CrossDissolve);

    // Appearance of the parent reaches the child inside it.
    auto cover = s.make("Cover");
    parent->presentViewController(cover, false);
    ui.settle();
    EXPECT_EQ(take(s.journal),
              (Lines{"Cover.viewDidLoad", "Parent.viewWillDisappear", "Second.viewWillDisappear",
                     "Cover.viewWillAppear", "Cover.viewDidAppear", "Parent.viewDidDisappear",
                     "Second.viewDidDisappear"}));
    parent->dismissViewController(false);
    ui.settle();
    take(s.journal);
    parent->hideChildViewController(second);
    EXPECT_EQ(take(s.journal), (Lines{"Second.viewWillDisappear", "Second.viewDidDisappear",
                                      "Second.didMoveToNoParent"}));
    EXPECT_TRUE(parent->childViewControllers().empty());
}

TEST(RotationTest, ThePadRotatesAndTellsEveryScreenThePhoneDoesNot) {
    {
        UiHarness ui(UiHarness::pad());
        Screens s;
        auto root = s.make("Root");
        ui.showRoot(root);
        EXPECT_EQ(ui.window().size(), QSize(768, 1024));
        take(s.journal);
        ui.window().rotateTo(ui::InterfaceOrientation::LandscapeLeft);
        EXPECT_EQ(take(s.journal), (Lines{"Root.willRotateTo4", "Root.didRotateFrom1"}));
        EXPECT_EQ(ui.window().size(), QSize(1024, 768));
        EXPECT_EQ(root->view()->size(), QSize(1024, 768));
        EXPECT_EQ(root->interfaceOrientation(), ui::InterfaceOrientation::LandscapeLeft);
    }
    {
        UiHarness ui;
        Screens s;
        auto root = s.make("Root");
        ui.showRoot(root);
        take(s.journal);
        ui.window().rotateTo(ui::InterfaceOrientation::LandscapeLeft);
        EXPECT_TRUE(s.journal->empty());
        EXPECT_EQ(ui.window().size(), QSize(375, 667));
    }
}

// A screen whose views are laid out in the phone's points, shown on the pad as the root of
// a navigation controller presented over the window's root (the way the enrolment opens):
// its views follow their masks from the first time it shows, and again when it turns.
TEST(RotationTest, AScreenLaidOutForThePhoneFollowsThePadFromItsFirstShowing) {
    class PhoneLaidOut : public ui::ViewController {
      public:
        QWidget* line = nullptr;
        QWidget* picture = nullptr;

      protected:
        void loadView() override {
            auto* view = ui::make<QWidget>(nullptr);
            view->resize(375, 667);
            line = ui::make<QWidget>(view);
            line->setGeometry(20, 100, 335, 40);
            ui::setAutoresizingMask(line, ui::FlexibleWidth);
            picture = ui::make<QWidget>(view);
            picture->setGeometry(145, 200, 84, 84);
            ui::setAutoresizingMask(picture, ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
            setView(view);
        }
    };
    UiHarness ui(UiHarness::pad());
    Screens s;
    auto root = s.make("Root");
    ui.showRoot(root);
    auto screen = std::make_shared<PhoneLaidOut>();
    root->presentViewController(ui::NavigationController::withRoot(screen), false);
    ui.settle();
    const int width = screen->view()->width();
    EXPECT_EQ(width, 768);
    EXPECT_EQ(screen->line->geometry(), QRect(20, 100, width - 40, 40));
    EXPECT_NEAR(screen->picture->geometry().center().x(), width / 2, 2);

    ui.window().rotateTo(ui::InterfaceOrientation::LandscapeLeft);
    ui.settle();
    EXPECT_EQ(screen->view()->width(), 1024);
    EXPECT_EQ(screen->line->geometry(), QRect(20, 100, 1024 - 40, 40));
    EXPECT_NEAR(screen->picture->geometry().center().x(), 1024 / 2, 2);
}

TEST(RootReplacementTest, TheLaterReplacementWins) {
    UiHarness ui;
    Screens s;
    ui.showRoot(s.make("A"));
    Lines done;
    ui.window().transitionToRootViewController(s.make("B"), ui::Transition::FlipFromLeft, 0.5,
                                               [&] { done.push_back("B"); });
    ui.advance(0.2);
    ui.window().transitionToRootViewController(s.make("C"), ui::Transition::FlipFromRight, 0.5,
                                               [&] { done.push_back("C"); });
    // The first one ended when the second began.
    EXPECT_EQ(done, Lines{"B"});
    ui.advance(0.5);
    EXPECT_EQ(done, (Lines{"B", "C"}));
    EXPECT_EQ(ui.presentedChain(), Lines{"C"});
    EXPECT_TRUE(ui::Animator::shared().animationsEnabled());
}

// An end screen with no bar to go back on offers its way out as a button of its own: Escape
// presses it, but only where no bar shows a back button or a cancel item, and not while it
// is disabled.
TEST(EscapeTest, PressesTheScreensWayOutWhereNoBarOffersOne) {
    UiHarness ui;
    Screens s;
    auto root = s.make("Root");
    ui.showRoot(root);
    auto end = s.make("End");
    end->view();
    auto* close = ui::makeNamed<ui::Button>(end->view(), "closeButton", QRect(20, 300, 200, 44),
                                            ui::Button::Type::System);
    close->setTitle("Lukk");
    close->setCancelButton(true);
    int pressed = 0;
    close->addTarget([&pressed](QWidget*) { ++pressed; }, ui::ControlEventTouchUpInside);

    auto navigation = ui::NavigationController::withRoot(end);
    root->presentViewController(navigation, false);
    ui.settle();
    // A cancel item on the bar is the way out it offers.
    bool cancelled = false;
    auto item =
        std::make_shared<ui::BarButtonItem>("Avbryt", ui::BarButtonItem::Style::Plain,
                                            [&cancelled](ui::BarButtonItem*) { cancelled = true; });
    item->setCancelItem(true);
    end->navigationItem().setLeftBarButtonItem(item);
    ui.settle();
    ui.pressKey(Qt::Key_Escape);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(pressed, 0);

    // Without it, the button.
    end->navigationItem().setLeftBarButtonItem(nullptr);
    ui.settle();
    close->setEnabled(false);
    ui.pressKey(Qt::Key_Escape);
    EXPECT_EQ(pressed, 0) << "a disabled way out is not pressed";
    close->setEnabled(true);
    ui.pressKey(Qt::Key_Escape);
    EXPECT_EQ(pressed, 1);
}
