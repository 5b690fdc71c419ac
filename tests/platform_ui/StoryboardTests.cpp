/*
 * Drives storyboards, nibs and segues through a window kept by UiHarness and checks what the
 * screens did. Tests of the fixture screens begin with a FixtureRun, which shows the storyboard's
 * initial screen; the others define small scenes of their own. The fixture screens report
 * lifecycle calls and segue hooks to one shared journal, and takeJournal() hands the lines over
 * and empties it, so a test drops earlier lines with one call and reads its own step with the
 * next. The storyboard and nib registries are shared too, hence the resets.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include "FixtureJournal.h"
#include "FixtureNames.h"
#include "FixtureScreens.h"
#include "FixtureStoryboard.h"
#include "LogCapture.h"
#include "NavigationController.h"
#include "Nib.h"
#include "Storyboard.h"
#include "UiHarness.h"
#include "Window.h"

using Lines = std::vector<std::string>;

namespace {

// The fixture's storyboard on a fresh harness, its initial screen the window's root.
struct FixtureRun {
    // Declared first, so the harness exists before the constructor body builds a view and outlives
    // the two pointers below.
    UiHarness ui;
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<fixture::FixtureHomeVC> home;

    // The registries are emptied before the fixture is defined, so nothing left by an earlier test
    // can answer to a name. The journal is emptied before the first screen is made, so it then
    // runs from instantiation to appearance, which the first test compares line by line.
    FixtureRun() {
        ui::Storyboard::resetForTesting();
        ui::Nib::resetForTesting();
        fixture::defineFixtureStoryboard();
        fixture::takeJournal();
        navigation = std::dynamic_pointer_cast<ui::NavigationController>(
            ui::Storyboard::storyboardWithName(fixture::kStoryboard)
                ->instantiateInitialViewController());
        home = std::dynamic_pointer_cast<fixture::FixtureHomeVC>(navigation->topViewController());
        ui.showRoot(navigation);
    }
    ~FixtureRun() {
        ui::Storyboard::resetForTesting();
        ui::Nib::resetForTesting();
    }
};

}  // namespace

TEST(StoryboardTest, SceneByIdentifierWithItsOutletsAndTheEmbedBeforeViewDidLoad) {
    FixtureRun run;
    ASSERT_TRUE(run.home);
    EXPECT_EQ(run.home->sceneIdentifier(), fixture::kHomeScene);
    EXPECT_EQ(run.home->storyboard()->name(), fixture::kStoryboard);
    // The embed is prepared before either view has loaded, and the menu loads before the home
    // screen's own viewDidLoad, so that method can already use the menu. On appearance the order
    // turns round: the home screen is told first, then its child.
    EXPECT_EQ(fixture::takeJournal(),
              (Lines{"FixtureHome.prepare embedMenu -> FixtureMenuVC", "FixtureMenuVC.viewDidLoad",
                     "FixtureHomeVC.viewDidLoad", "FixtureHomeVC.viewWillAppear",
                     "FixtureMenuVC.viewWillAppear", "FixtureHomeVC.viewDidAppear",
                     "FixtureMenuVC.viewDidAppear"}));
    ASSERT_TRUE(run.home->welcomeLabel);
    EXPECT_EQ(run.home->welcomeLabel->text(), "Velkommen");
    ASSERT_TRUE(run.home->menu);
    EXPECT_EQ(run.home->menu->parentViewController(), run.home);
    EXPECT_EQ(run.home->menu->view()->parentWidget(), run.home->menuContainer.data());
    EXPECT_EQ(run.home->menu->view()->geometry(), run.home->menuContainer->rect());
    ASSERT_TRUE(run.home->menu->menuTable);
    EXPECT_EQ(run.home->menu->menuTable->numberOfSections(), 2);
    ui::Window& window = run.ui.window();
    run.ui.snapshot("fixture-home");
    (void)window;

    // Unknown names give a null result and a log line. The capture has to be in place before the
    // lookups whose messages it is to hold.
    LogCapture log;
    auto storyboard = ui::Storyboard::storyboardWithName(fixture::kStoryboard);
    EXPECT_EQ(storyboard->instantiateViewControllerWithIdentifier("NoSuchScene"), nullptr);
    EXPECT_EQ(ui::Storyboard::storyboardWithName("NoSuchStoryboard"), nullptr);
    EXPECT_TRUE(log.contains("Storyboard 'Fixture' has no scene 'NoSuchScene'"));
    EXPECT_TRUE(log.contains("No storyboard named 'NoSuchStoryboard'"));
    run.home->performSegueWithIdentifier("noSuchSegue");
    EXPECT_TRUE(log.contains("FixtureHomeVC has no segue 'noSuchSegue'"));
}

TEST(StoryboardTest, APushSegueIsPreparedBeforeTheDestinationLoadsAndUnwindsBack) {
    FixtureRun run;
    fixture::takeJournal();
    run.ui.tap("Detaljer");
    run.ui.advance(0.35);
    EXPECT_EQ(run.ui.navigationStack(), (Lines{"FixtureHomeVC", "FixtureDetailVC"}));
    // prepare comes before the destination's viewDidLoad, so what it hands over is ready by then.
    // The menu is not on the stack itself but follows its parent through each step of
    // disappearing.
    EXPECT_EQ(fixture::takeJournal(),
              (Lines{"FixtureHome.prepare showDetail -> FixtureDetailVC from detailButton",
                     "FixtureDetailVC.viewDidLoad", "FixtureHomeVC.viewWillDisappear(a)",
                     "FixtureMenuVC.viewWillDisappear(a)", "FixtureDetailVC.viewWillAppear(a)",
                     "FixtureHomeVC.viewDidDisappear(a)", "FixtureMenuVC.viewDidDisappear(a)",
                     "FixtureDetailVC.viewDidAppear(a)"}));
    auto* label = qobject_cast<QLabel*>(run.ui.find("itemLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Valgt: Konto");

    run.ui.tap("Ferdig");
    run.ui.advance(0.35);
    EXPECT_EQ(run.ui.navigationStack(), Lines{"FixtureHomeVC"});
    const Lines back = fixture::takeJournal();
    // front() and back() are undefined on an empty vector, so the test stops here if nothing was
    // recorded.
    ASSERT_FALSE(back.empty());
    EXPECT_EQ(back.front(), "FixtureHome.unwindToHome from FixtureDetailVC");
    EXPECT_EQ(back.back(), "FixtureMenuVC.viewDidAppear(a)");
}

TEST(StoryboardTest, AnUnwindFromAPresentedFormDismissesDownToTheScreenThatHandlesIt) {
    FixtureRun run;
    run.ui.tap("Skjema");
    run.ui.advance(0.4);
    // The chain counts the root as well as what is presented over it, so it has two entries while
    // the form is up and one after the dismissal. navigationStack() reads the presented
    // controller, the one holding the form.
    EXPECT_EQ(run.ui.presentedChain(), (Lines{"NavigationController", "NavigationController"}));
    EXPECT_EQ(run.ui.navigationStack(), Lines{"FixtureFormVC"});
    fixture::takeJournal();

    // A segue a control triggers asks first; the form says no until the PIN is whole.
    run.ui.tap("pinField");
    run.ui.type("12");
    run.ui.tap("Lagre");
    EXPECT_EQ(run.ui.presentedChain().size(), 2u);
    EXPECT_EQ(qobject_cast<QLabel*>(run.ui.find("hintLabel"))->text(), "Skriv fire sifre");
    // The field is not tapped again: the refused attempt has to leave both its text and the focus
    // alone, so that 12 followed by 34 makes the four digits.
    run.ui.type("34");
    fixture::takeJournal();
    run.ui.tap("Lagre");
    run.ui.advance(0.4);
    EXPECT_EQ(run.ui.presentedChain(), Lines{"NavigationController"});
    const Lines journal = fixture::takeJournal();
    ASSERT_GE(journal.size(), 3u);
    EXPECT_EQ(journal[0], "FixtureForm.shouldPerform unwindHomeFromForm yes");
    EXPECT_EQ(journal[1], "FixtureForm.prepare unwindHomeFromForm -> FixtureHomeVC");
    EXPECT_EQ(journal[2], "FixtureHome.unwindToHome from FixtureFormVC");
    // The home screen appears again after the dismissal.
    EXPECT_NE(std::find(journal.begin(), journal.end(), "FixtureHomeVC.viewDidAppear(a)"),
              journal.end());
}

namespace {

// Owner for the nib registered in the test below. The strings in declareOutlets() must equal the
// object names and the action name used by that nib's builder, since the binding goes by them.
class NibScreen : public ui::ViewController {
  public:
    QPointer<QLabel> titleLabel;
    QPointer<ui::Button> goButton;
    int pressed = 0;
    void declareOutlets(ui::Outlets& outlets) override {
        outlets.outlet("titleLabel", titleLabel);
        outlets.outlet("goButton", goButton);
        outlets.action("didPressGo", actionHandler(&NibScreen::didPressGo));
    }
    void didPressGo(QObject*) { ++pressed; }
};

}  // namespace

TEST(NibTest, LoadingSetsTheOwnersOutletsAndActions) {
    FixtureRun run;
    run.home->showBusyView();
    ASSERT_TRUE(run.home->busyView);
    ASSERT_TRUE(run.home->busyLabel);
    EXPECT_EQ(run.home->busyLabel->text(), "Vennligst vent");
    EXPECT_EQ(run.home->busyView->parentWidget(), run.home->view());

    // The builder runs for the pushed screen and again for the load without an owner further down,
    // so it must make new widgets each time. It returns just the top-level view; the label and
    // button hang from it.
    ui::Nib::registerNib("GoScreen", [] {
        QWidget* view = ui::make<QWidget>(nullptr);
        view->resize(375, 667);
        ui::makeNamed<QLabel>(view, "titleLabel", QRect(10, 100, 200, 30))
            ->setText(QStringLiteral("Fra nib"));
        auto* go = ui::makeNamed<ui::Button>(view, "goButton", QRect(10, 150, 100, 44),
                                             ui::Button::Type::System);
        go->setTitle("Gå");
        ui::connectAction(go, "didPressGo");
        return std::vector<QObject*>{view};
    });
    auto screen = std::make_shared<NibScreen>();
    screen->setNibName("GoScreen");
    run.navigation->pushViewController(screen, false);
    run.ui.settle();
    ASSERT_TRUE(screen->titleLabel);
    EXPECT_EQ(screen->titleLabel->text(), "Fra nib");
    run.ui.tap("Gå");
    EXPECT_EQ(screen->pressed, 1);

    // Top-level views that nobody takes are released on the next turn of the loop.
    const auto loose = ui::Nib::loadNibNamed("GoScreen", nullptr);
    ASSERT_EQ(loose.size(), 1u);
    // loose holds plain pointers, which would not show a deletion; QPointer follows the object and
    // reads null once it is gone.
    QPointer<QObject> watched = loose.front();
    run.ui.settle();
    EXPECT_TRUE(watched.isNull());

    LogCapture log;
    EXPECT_TRUE(ui::Nib::loadNibNamed("NoSuchNib", nullptr).empty());
    EXPECT_TRUE(log.contains("No nib named 'NoSuchNib'"));
}

TEST(StoryboardTest, ASceneKnowsItsClassAndCountsSubclasses) {
    struct Base : ui::ViewController {};
    struct Derived : Base {};
    struct Other : ui::ViewController {};
    ui::Storyboard::resetForTesting();
    auto storyboard = ui::Storyboard::define("Kinds");
    // scene<Base>() records the class with the scene, so isKindOfScene() accepts a Base or a class
    // derived from it, even one built by hand. addScene() gets a factory alone and so has no class
    // to compare.
    storyboard->scene<Base>("Base");
    storyboard->addScene("Bare", [] { return std::make_shared<Other>(); });

    EXPECT_TRUE(storyboard->isKindOfScene(Base(), "Base"));
    EXPECT_TRUE(storyboard->isKindOfScene(Derived(), "Base"));
    EXPECT_FALSE(storyboard->isKindOfScene(Other(), "Base"));
    EXPECT_FALSE(storyboard->isKindOfScene(Base(), "NoSuchScene"));
    // A bare factory names no class: only a screen of that very scene counts.
    EXPECT_FALSE(storyboard->isKindOfScene(Other(), "Bare"));
    // The temporary shared pointer lives to the end of the full expression, so the reference stays
    // valid during the call.
    EXPECT_TRUE(storyboard->isKindOfScene(
        *storyboard->instantiateViewControllerWithIdentifier("Bare"), "Bare"));
    ui::Storyboard::resetForTesting();
}

namespace {

// A home screen with a menu embedded in it, as a container holds a child: the menu opens a
// screen, and that screen's unwind comes back to the menu.
struct UnwindingMenu : ui::ViewController {
    std::vector<std::string> heard;
    bool canPerformUnwindSegueAction(const std::string& action, ui::ViewController&,
                                     QObject*) override {
        return action == "backToMenu";
    }
    void unwindAction(const std::string& action, ui::StoryboardSegue& segue) override {
        heard.push_back(action + " from " + segue.sourceViewController()->className());
    }
};
// Accepts the same action as the menu inside it, so either could take the unwind. An entry in its
// own heard list would show that the parent was chosen over its child.
struct MenuHome : ui::ViewController {
    std::string className() const override { return "MenuHome"; }
    std::vector<std::string> heard;
    bool canPerformUnwindSegueAction(const std::string& action, ui::ViewController&,
                                     QObject*) override {
        return action == "backToMenu";
    }
    void unwindAction(const std::string& action, ui::StoryboardSegue&) override {
        heard.push_back(action);
    }
};
struct OpenedFromMenu : ui::ViewController {
    std::string className() const override { return "OpenedFromMenu"; }
};

}  // namespace

TEST(StoryboardTest, AnUnwindReachesTheChildEmbeddedInAScreenBelowBeforeTheScreenItself) {
    UiHarness harness;
    ui::Storyboard::resetForTesting();
    auto storyboard = ui::Storyboard::define("Embedded");
    // The segue is performed by its identifier "unwind", while "backToMenu" is the action that
    // screens are asked about.
    storyboard->scene<OpenedFromMenu>("Opened")
        .navigationScene("Navigation", "Opened")
        .segue("Opened", ui::SegueDefinition::unwind("unwind", "backToMenu"));
    auto home = std::make_shared<MenuHome>();
    auto menu = std::make_shared<UnwindingMenu>();
    auto navigation = ui::NavigationController::withRoot(home);
    harness.showRoot(navigation);
    home->showChildViewController(menu, home->view(), home->view()->rect());
    auto opened = storyboard->instantiateViewControllerWithIdentifier("Opened");
    ASSERT_TRUE(opened);
    navigation->pushViewController(opened, false);
    harness.settle();
    ASSERT_EQ(harness.navigationStack(), (Lines{"MenuHome", "OpenedFromMenu"}));

    LogCapture log;
    opened->performSegueWithIdentifier("unwind");
    harness.advance(0.5);
    EXPECT_EQ(menu->heard, Lines{"backToMenu from OpenedFromMenu"});
    EXPECT_TRUE(home->heard.empty());
    EXPECT_FALSE(log.contains("no screen handles"));
    // The menu is not on the navigation stack, yet its acceptance pops the stack down to MenuHome,
    // the screen that contains it.
    EXPECT_EQ(harness.navigationStack(), Lines{"MenuHome"});
    ui::Storyboard::resetForTesting();
}
