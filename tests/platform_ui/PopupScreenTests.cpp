// An alert belongs to the screen it speaks for: when that screen leaves the window, however
// it leaves, the alert goes with it unanswered, and what was said for the window, or for the
// screen that comes, stays. Words without a screen as their delegate speak for the screen in
// front as they are raised; words about a request stay until another request's screen comes.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ActionSheet.h"
#include "AlertView.h"
#include "NavigationController.h"
#include "Probe.h"
#include "UiHarness.h"
#include "Window.h"

namespace {

using Heard = std::vector<std::string>;

// A screen that raises alerts and sheets for itself and writes down every answer it hears.
class Speaker : public Probe, public ui::AlertViewDelegate, public ui::ActionSheetDelegate {
  public:
    explicit Speaker(std::string name)
        : Probe(std::move(name), std::make_shared<Probe::Journal>()) {}

    Heard heard;
    // What a click does after it is written down (a button that leads on).
    std::function<void()> clicked;

    std::shared_ptr<ui::AlertView> say(const std::string& title) {
        auto alert =
            ui::AlertView::create(title, "", selfAs<ui::AlertViewDelegate>(), "Avbryt", {"OK"});
        alert->show();
        return alert;
    }
    std::shared_ptr<ui::ActionSheet> offer(const std::string& title) {
        auto sheet = ui::ActionSheet::create(title, selfAs<ui::ActionSheetDelegate>(), "Avbryt",
                                             std::nullopt, {"Velg"});
        sheet->showInView(nullptr);
        return sheet;
    }

    void alertButtonClicked(ui::AlertView& a, int i) override {
        note("clicked", a.title(), i);
        if (clicked) clicked();
    }
    void alertWillDismiss(ui::AlertView& a, int i) override { note("willDismiss", a.title(), i); }
    void alertDidDismiss(ui::AlertView& a, int i) override { note("didDismiss", a.title(), i); }
    void actionSheetButtonClicked(ui::ActionSheet& s, int i) override {
        note("sheetClicked", s.title(), i);
    }
    void actionSheetDidDismiss(ui::ActionSheet& s, int i) override {
        note("sheetDidDismiss", s.title(), i);
    }

  private:
    template <class T>
    std::shared_ptr<T> selfAs() {
        return std::dynamic_pointer_cast<T>(shared_from_this());
    }
    void note(const std::string& what, const std::string& title, int index) {
        heard.push_back(what + " " + title + ":" + std::to_string(index));
    }
};

std::shared_ptr<Speaker> speaker(const std::string& name) {
    return std::make_shared<Speaker>(name);
}

std::string shownTitle(const UiHarness& ui) {
    const auto shown = ui.shownPopup();
    return shown ? shown->title : std::string("(none)");
}

}  // namespace

// Each way a screen leaves the window takes its shown alert and those it has waiting, and
// its delegate hears no answer: its buttons would act for a screen nobody sees. Words the
// window says, waiting behind them, show next; the desktop's keys then answer those.
TEST(PopupScreenTest, AScreensAlertsGoWhenItLeavesTheWindowHoweverItLeaves) {
    struct Way {
        const char* name;
        // Shows `home` in the window, in a navigation where the way needs one.
        std::function<void(UiHarness&, const std::shared_ptr<Speaker>&)> show;
        // Takes `home` off the window.
        std::function<void(UiHarness&, const std::shared_ptr<Speaker>&)> leave;
    };
    const Way ways[] = {
        {"the root replaced", [](UiHarness& ui, const auto& home) { ui.showRoot(home); },
         [](UiHarness& ui, const auto&) { ui.window().setRootViewController(blank()); }},
        {"the root replaced in a transition",
         [](UiHarness& ui, const auto& home) { ui.showRoot(home); },
         [](UiHarness& ui, const auto&) {
             ui.window().transitionToRootViewController(blank(), ui::Transition::FlipFromRight);
         }},
        {"its navigation replaced as the root",
         [](UiHarness& ui, const auto& home) {
             ui.showRoot(ui::NavigationController::withRoot(home));
         },
         [](UiHarness& ui, const auto&) { ui.window().setRootViewController(blank()); }},
        {"another screen presented over it",
         [](UiHarness& ui, const auto& home) { ui.showRoot(home); },
         [](UiHarness&, const auto& home) { home->presentViewController(blank(), true); }},
        {"another screen pushed over it",
         [](UiHarness& ui, const auto& home) {
             ui.showRoot(ui::NavigationController::withRoot(blank()));
             ui.visibleNavigationController()->pushViewController(home, false);
         },
         [](UiHarness& ui, const auto&) {
             ui.visibleNavigationController()->pushViewController(blank(), true);
         }},
        {"popped off its navigation",
         [](UiHarness& ui, const auto& home) {
             ui.showRoot(ui::NavigationController::withRoot(blank()));
             ui.visibleNavigationController()->pushViewController(home, false);
         },
         [](UiHarness& ui, const auto&) {
             ui.visibleNavigationController()->popViewController(true);
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        UiHarness ui;
        auto home = speaker("Home");
        way.show(ui, home);
        ui.settle();
        home->say("Blokkert");
        home->offer("Mer");
        auto window = ui::AlertView::create("For vinduet", "", {}, std::nullopt, {"OK"});
        window->speaksForWindow();
        window->show();
        ui.settle();
        ASSERT_EQ(shownTitle(ui), "Blokkert");

        way.leave(ui, home);
        ui.advance(1.0);
        EXPECT_EQ(shownTitle(ui), "For vinduet");
        EXPECT_EQ(ui.waitingPopups(), 0u) << "the screen's sheet still waits";
        EXPECT_EQ(ui.find("Blokkert"), nullptr);
        EXPECT_TRUE(home->heard.empty()) << testing::PrintToString(home->heard);
        ui.pressKey(Qt::Key_Return);
        ui.advance(0.5);
        EXPECT_FALSE(ui.shownPopup());
        EXPECT_TRUE(home->heard.empty()) << testing::PrintToString(home->heard);
    }
}

// Words a screen raises as it goes on, on purpose, say whom they speak for: the window, or
// the screen that comes. They stay over what comes, and their buttons still reach the
// delegate. An alert for the screen that comes goes when that screen leaves in turn.
TEST(PopupScreenTest, WordsForTheWindowOrForTheScreenThatComesStay) {
    UiHarness ui;
    auto home = speaker("Home");
    ui.showRoot(home);
    auto next = speaker("Next");

    auto forWindow = home->say("Avbrutt");
    forWindow->speaksForWindow();
    auto forNext = home->say("Videre");
    forNext->speaksFor(next);
    ui.window().setRootViewController(next);
    ui.settle();
    ASSERT_EQ(shownTitle(ui), "Avbrutt");
    ASSERT_TRUE(ui.pressPopupButton("OK"));
    ui.advance(0.5);
    EXPECT_EQ(home->heard,
              (Heard{"clicked Avbrutt:1", "willDismiss Avbrutt:1", "didDismiss Avbrutt:1"}));
    EXPECT_EQ(shownTitle(ui), "Videre");

    // The screen it spoke for leaves too: it goes unanswered.
    ui.window().setRootViewController(blank());
    ui.advance(0.5);
    EXPECT_FALSE(ui.shownPopup());
    EXPECT_EQ(home->heard.size(), 3u) << testing::PrintToString(home->heard);
}

// A screen not yet on the window raises words that show as it comes. One that has left
// raises none while it is away: they would stand over another screen. Back on the window,
// it is heard again, and the words that went with it stay gone unless it says them anew.
TEST(PopupScreenTest, AScreenAwaySaysNothingUntilItIsBack) {
    UiHarness ui;
    ui.showRoot(ui::NavigationController::withRoot(blank()));
    auto navigation = ui.visibleNavigationController();
    auto form = speaker("Form");
    form->say("Før");
    navigation->pushViewController(form, true);
    ui.advance(1.0);
    ASSERT_EQ(shownTitle(ui), "Før");
    ASSERT_TRUE(ui.pressPopupButton("Avbryt"));
    ui.advance(0.5);

    form->say("Borte");
    navigation->pushViewController(blank(), true);
    ui.advance(1.0);
    ASSERT_FALSE(ui.shownPopup());
    form->say("Mens borte");
    ui.advance(0.5);
    EXPECT_FALSE(ui.shownPopup()) << "words of a screen away from the window showed";

    navigation->popViewController(true);
    ui.advance(1.0);
    EXPECT_FALSE(ui.shownPopup()) << "words that went with their screen came back by themselves";
    form->say("Igjen");
    ui.settle();
    EXPECT_EQ(shownTitle(ui), "Igjen");
    ASSERT_TRUE(ui.pressPopupButton("OK"));
    ui.advance(0.5);
    EXPECT_EQ(form->heard, (Heard{"clicked Før:0", "willDismiss Før:0", "didDismiss Før:0",
                                  "clicked Igjen:1", "willDismiss Igjen:1", "didDismiss Igjen:1"}));
}

// A button that leads on takes its own screen away: the alert was answered, and its delegate
// hears the whole answer as it would on a screen that stays.
TEST(PopupScreenTest, AnAnswerThatTakesItsScreenAwayIsHeardWhole) {
    UiHarness ui;
    auto home = speaker("Home");
    ui.showRoot(home);
    home->clicked = [&] { ui.window().setRootViewController(blank()); };
    home->say("Videre");
    ui.settle();
    ASSERT_TRUE(ui.pressPopupButton("OK"));
    ui.advance(0.5);
    EXPECT_FALSE(ui.shownPopup());
    EXPECT_EQ(home->heard,
              (Heard{"clicked Videre:1", "willDismiss Videre:1", "didDismiss Videre:1"}));
}

// Words raised with no screen as their delegate (none, or a helper object behind a button)
// speak for the screen a person sees as they are raised, its navigation's top screen, and go
// with it; a screen presented over the root and on its way out does not count. Only words
// said for the window on purpose stay over what comes.
TEST(PopupScreenTest, WordsWithoutAScreenDelegateSpeakForTheScreenInFront) {
    UiHarness ui;
    auto home = speaker("Home");
    ui.showRoot(ui::NavigationController::withRoot(home));
    ui.settle();
    // A delegate that is no screen, as behind a button that asks again.
    struct Helper : ui::AlertViewDelegate {
        Heard heard;
        void alertButtonClicked(ui::AlertView& a, int i) override {
            heard.push_back(a.title() + ":" + std::to_string(i));
        }
    };
    auto helper = std::make_shared<Helper>();
    auto plain = ui::AlertView::create("Uten delegat", "", {}, std::nullopt, {"OK"});
    plain->show();
    auto tryAgain = ui::AlertView::create("Prøv igjen?", "", helper, "OK", {"Prøv igjen"});
    tryAgain->show();
    ui.settle();
    ASSERT_EQ(shownTitle(ui), "Uten delegat");
    EXPECT_EQ(plain->screen(), home);
    EXPECT_EQ(tryAgain->screen(), home);

    auto form = speaker("Form");
    home->presentViewController(form, true);
    ui.advance(1.0);
    EXPECT_FALSE(ui.shownPopup()) << shownTitle(ui) << " stayed over the screen presented";
    EXPECT_EQ(ui.waitingPopups(), 0u);
    EXPECT_TRUE(helper->heard.empty()) << testing::PrintToString(helper->heard);

    // Raised as the form goes away: for the home it leaves, which comes back.
    form->dismissViewController(true);
    auto back = ui::AlertView::create("Tilbake", "", {}, std::nullopt, {"OK"});
    back->show();
    EXPECT_EQ(back->screen(), home);
    ui.advance(1.0);
    EXPECT_EQ(shownTitle(ui), "Tilbake");
}

// Words about a request outlive the screen that said them: they stay as screens change, until
// a screen of another request comes, which takes them away shown or waiting; one of the same
// request keeps them. While another request's screen shows, words about other requests wait
// their turn in vain: they are not shown over it. A name that is empty is of no request, and
// goes with any request's screen.
TEST(PopupScreenTest, WordsAboutARequestGoWhenAnotherRequestsScreenComes) {
    UiHarness ui;
    auto& queue = ui::PopupQueue::shared();
    const auto about = [](const std::string& title, const std::string& request) {
        auto alert = ui::AlertView::create(title, "", {}, std::nullopt, {"OK"});
        alert->speaksOfRequest(request);
        alert->show();
        return alert;
    };
    auto home = speaker("Home");
    ui.showRoot(home);
    ui.settle();
    auto taken = std::make_shared<std::vector<std::string>>();
    about("Om A", "A")->whenTakenAway([taken] { taken->push_back("Om A"); });
    about("Om B", "B")->whenTakenAway([taken] { taken->push_back("Om B"); });
    about("Om ingen", "")->whenTakenAway([taken] { taken->push_back("Om ingen"); });
    ui.settle();
    ASSERT_EQ(shownTitle(ui), "Om A");

    // Another screen, of no request: the words stay.
    auto router = speaker("Router");
    ui.window().setRootViewController(router);
    ui.advance(1.0);
    ASSERT_EQ(shownTitle(ui), "Om A");

    // B's screen comes: what was said of A, and of no request, goes; B's words stay.
    auto formB = speaker("FormB");
    router->presentViewController(formB, true);
    queue.requestScreenComes(formB, "B");
    ui.advance(1.0);
    EXPECT_EQ(shownTitle(ui), "Om B");
    EXPECT_EQ(*taken, (std::vector<std::string>{"Om ingen", "Om A"}));
    ASSERT_TRUE(ui.pressPopupButton("OK"));
    ui.advance(0.5);

    // Said of A while B's screen shows: never over it.
    about("A igjen", "A")->whenTakenAway([taken] { taken->push_back("A igjen"); });
    ui.advance(0.5);
    EXPECT_FALSE(ui.shownPopup()) << shownTitle(ui) << " showed over another request's screen";
    EXPECT_EQ(taken->back(), "A igjen");

    // Once B's screen has gone, words of A show again.
    formB->dismissViewController(true);
    ui.advance(1.0);
    about("A til slutt", "A");
    ui.settle();
    EXPECT_EQ(shownTitle(ui), "A til slutt");
    // A's own screen keeps them.
    auto formA = speaker("FormA");
    router->presentViewController(formA, true);
    queue.requestScreenComes(formA, "A");
    ui.advance(1.0);
    EXPECT_EQ(shownTitle(ui), "A til slutt");
}
