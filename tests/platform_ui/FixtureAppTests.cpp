#include <gtest/gtest.h>

#include "Application.h"
#include "FixtureJournal.h"
#include "FixtureNames.h"
#include "FixtureScreens.h"
#include "FixtureStoryboard.h"
#include "NavigationController.h"
#include "Nib.h"
#include "Storyboard.h"
#include "TextField.h"
#include "UiHarness.h"
#include "Window.h"

using Lines = std::vector<std::string>;

namespace {

// The fixture application started as a person starts it: its delegate makes the window.
struct FixtureApp {
    UiHarness ui;
    FixtureApp(std::optional<ui::LaunchOptions> options = std::nullopt) {
        ui::Storyboard::resetForTesting();
        ui::Nib::resetForTesting();
        fixture::takeJournal();
        ui.application().launch(std::make_shared<fixture::FixtureAppDelegate>(), options);
        ui.settle();
    }
    ~FixtureApp() {
        ui::Storyboard::resetForTesting();
        ui::Nib::resetForTesting();
    }
    std::shared_ptr<fixture::FixtureHomeVC> home() {
        auto navigation =
            std::dynamic_pointer_cast<ui::NavigationController>(ui.window().rootViewController());
        return std::dynamic_pointer_cast<fixture::FixtureHomeVC>(
            navigation->viewControllers().front());
    }
};

bool contains(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

TEST(FixtureAppTest,
     AnAlertPressedByTitleReachesTheScreenWithTagAndIndexAndTheSheetCountsItsButtons) {
    FixtureApp app;
    EXPECT_EQ(app.ui.presentedChain(), Lines{"NavigationController"});
    EXPECT_EQ(app.ui.navigationStack(), Lines{"FixtureHomeVC"});
    fixture::takeJournal();

    app.ui.tap("Varsel");
    const auto alert = app.ui.shownPopup();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Spørsmål");
    EXPECT_EQ(alert->tag, fixture::kQuestionAlertTag);
    EXPECT_EQ(alert->buttons, (Lines{"Avbryt", "Fortsett"}));
    app.ui.pressPopupButton("Fortsett");
    app.ui.advance(0.2);

    app.ui.tap("Valg");
    const auto sheet = app.ui.shownPopup();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->kind, "sheet");
    EXPECT_EQ(sheet->buttons, (Lines{"Slett", "Ta bilde", "Velg bilde", "Avbryt"}));
    app.ui.snapshot("fixture-sheet");
    app.ui.pressPopupButton("Velg bilde");
    app.ui.advance(0.2);
    app.ui.tap("Valg");
    app.ui.pressPopupButton(3);
    app.ui.advance(0.2);
    EXPECT_EQ(fixture::takeJournal(),
              (Lines{"FixtureHome.alert 7001:1 Fortsett", "FixtureHome.sheet 7002:2 Velg bilde",
                     "FixtureHome.sheet 7002:3 Avbryt"}));
}

TEST(FixtureAppTest, TheFormTypesThroughShouldChangeAndTheKeyboardComesAfterDidBeginEditing) {
    FixtureApp app;
    app.ui.tap("Skjema");
    app.ui.advance(0.4);
    EXPECT_EQ(app.ui.presentedChain(), (Lines{"NavigationController", "NavigationController"}));
    fixture::takeJournal();
    app.ui.tap("pinField");
    app.ui.advance(0.25);
    EXPECT_EQ(fixture::takeJournal(),
              (Lines{"FixtureForm.didBeginEditing", "FixtureForm.keyboardWillShow 216"}));

    app.ui.type("1x2");
    app.ui.paste("345");  // would make five digits: refused whole
    app.ui.typeOnPad("3");
    auto* pin = qobject_cast<ui::TextField*>(app.ui.find("pinField"));
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->textValue(), "123");
    EXPECT_EQ(fixture::takeJournal(),
              (Lines{"FixtureForm.shouldChange '1' yes", "FixtureForm.shouldChange 'x' no",
                     "FixtureForm.shouldChange '2' yes", "FixtureForm.shouldChange '345' no",
                     "FixtureForm.shouldChange '3' yes"}));
    app.ui.snapshot("fixture-form");

    // Cancel dismisses the form; the keyboard goes with it and home appears again.
    app.ui.tap("Avbryt");
    app.ui.advance(0.4);
    EXPECT_EQ(app.ui.presentedChain(), Lines{"NavigationController"});
    const Lines journal = fixture::takeJournal();
    EXPECT_TRUE(contains(journal, "FixtureHomeVC.viewDidAppear(a)"));
    EXPECT_EQ(app.ui.firstResponder(), "");
}

TEST(FixtureAppTest, ALaunchUrlOnItsSchemeIsOpenedAtStart) {
    FixtureApp app(ui::LaunchOptions{std::string("vazfixture://hilsen"), {}, std::nullopt});
    EXPECT_TRUE(contains(fixture::takeJournal(), "FixtureApp.openURL vazfixture://hilsen"));
    const auto alert = app.ui.shownPopup();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message, "hilsen");
    // While it runs, another URL arrives as an open-URL event; a foreign one is refused.
    app.ui.pressPopupButton("OK");
    app.ui.advance(0.2);
    EXPECT_TRUE(app.ui.application().handleOpenURL("vazfixture://igjen"));
    EXPECT_FALSE(app.ui.application().handleOpenURL("https://dazodoz.no/"));
    app.ui.settle();
    EXPECT_EQ(app.ui.shownPopup()->message, "igjen");
}

// The computer's keyboard, as Qt delivers its keys: Enter, Escape, Tab and Shift+Tab.
TEST(FixtureAppTest, TheKeyboardAnswersAnAlertAndASheetAndNothingBeneathHearsIt) {
    FixtureApp app;
    fixture::takeJournal();

    // A button Tab moved to stays beneath the alert: Enter answers the alert with its
    // default button, the one that goes on.
    app.ui.pressKey(Qt::Key_Tab);
    EXPECT_EQ(app.ui.focused(), "detailButton");
    app.ui.tap("Varsel");
    app.ui.pressKey(Qt::Key_Return);
    app.ui.advance(0.2);
    EXPECT_FALSE(app.ui.shownPopup());
    EXPECT_EQ(app.ui.navigationStack(), Lines{"FixtureHomeVC"});

    // Escape answers with the cancel button.
    app.ui.tap("Varsel");
    app.ui.pressKey(Qt::Key_Escape);
    app.ui.advance(0.2);
    EXPECT_FALSE(app.ui.shownPopup());

    // Tab moves between the alert's buttons only, in reading order and round; Shift+Tab
    // goes back; Enter and the space bar press the one reached.
    app.ui.tap("Varsel");
    app.ui.pressKey(Qt::Key_Tab);
    EXPECT_EQ(app.ui.focused(), "Avbryt");
    app.ui.pressKey(Qt::Key_Tab);
    EXPECT_EQ(app.ui.focused(), "Fortsett");
    app.ui.pressKey(Qt::Key_Tab);
    EXPECT_EQ(app.ui.focused(), "Avbryt");
    app.ui.pressKey(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(app.ui.focused(), "Fortsett");
    app.ui.pressKey(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(app.ui.focused(), "Avbryt");
    app.ui.pressKey(Qt::Key_Return);
    app.ui.advance(0.2);
    EXPECT_FALSE(app.ui.shownPopup());

    // A sheet has no default: Enter leaves it; Escape cancels; Tab reaches its choices.
    app.ui.tap("Valg");
    app.ui.pressKey(Qt::Key_Enter);
    EXPECT_TRUE(app.ui.shownPopup());
    app.ui.pressKey(Qt::Key_Escape);
    app.ui.advance(0.2);
    app.ui.tap("Valg");
    app.ui.pressKey(Qt::Key_Tab);
    EXPECT_EQ(app.ui.focused(), "Slett");
    app.ui.pressKey(Qt::Key_Tab);
    app.ui.pressKey(Qt::Key_Space);
    app.ui.advance(0.2);
    EXPECT_FALSE(app.ui.shownPopup());

    EXPECT_EQ(fixture::takeJournal(),
              (Lines{"FixtureHome.alert 7001:1 Fortsett", "FixtureHome.alert 7001:0 Avbryt",
                     "FixtureHome.alert 7001:0 Avbryt", "FixtureHome.sheet 7002:3 Avbryt",
                     "FixtureHome.sheet 7002:1 Ta bilde"}));
    EXPECT_EQ(app.ui.navigationStack(), Lines{"FixtureHomeVC"});
}

TEST(FixtureAppTest, TabMovesThroughAFormAndEnterGoesThroughTheFieldToTheMainButton) {
    FixtureApp app;
    // A button with the focus under the form keeps no keys from it.
    app.ui.pressKey(Qt::Key_Tab);
    EXPECT_EQ(app.ui.focused(), "detailButton");
    app.ui.tap("Skjema");
    app.ui.advance(0.4);
    auto form = std::dynamic_pointer_cast<fixture::FixtureFormVC>(
        app.ui.visibleNavigationController()->topViewController());
    ASSERT_TRUE(form);
    fixture::takeJournal();

    // Reading order: the bar's buttons, the fields, the main button. A field reached takes
    // the keyboard; a button reached leaves it where it is.
    const Lines order{"Avbryt", "Lagre", "pinField", "noteField", "saveButton", "Avbryt"};
    for (const std::string& expected : order) {
        app.ui.pressKey(Qt::Key_Tab);
        EXPECT_EQ(app.ui.focused(), expected);
    }
    EXPECT_EQ(app.ui.firstResponder(), "noteField");
    app.ui.pressKey(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(app.ui.focused(), "saveButton");
    app.ui.snapshot("keys-focused-button");
    app.ui.pressKey(Qt::Key_Tab, Qt::ShiftModifier);
    app.ui.pressKey(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(app.ui.firstResponder(), "pinField");
    app.ui.type("123");
    app.ui.snapshot("keys-focused-field");
    EXPECT_TRUE(contains(fixture::takeJournal(), "FixtureForm.didBeginEditing"));

    // Escape: no back button on the form.
    app.ui.pressKey(Qt::Key_Escape);
    EXPECT_EQ(app.ui.presentedChain(), (Lines{"NavigationController", "NavigationController"}));

    // Enter asks the field first; a no ends it there.
    form->returns = false;
    app.ui.pressKey(Qt::Key_Return);
    EXPECT_EQ(fixture::takeJournal(), Lines{"FixtureForm.shouldReturn no"});
    // Let through, the return key presses the main button: three digits do not save.
    form->returns = true;
    app.ui.pressKey(Qt::Key_Return);
    EXPECT_EQ(fixture::takeJournal(), (Lines{"FixtureForm.shouldReturn yes",
                                             "FixtureForm.shouldPerform unwindHomeFromForm no"}));
    app.ui.type("4");
    app.ui.pressKey(Qt::Key_Return);
    app.ui.advance(0.4);
    EXPECT_EQ(app.ui.presentedChain(), Lines{"NavigationController"});
    const Lines journal = fixture::takeJournal();
    EXPECT_TRUE(contains(journal, "FixtureForm.shouldPerform unwindHomeFromForm yes"));
    EXPECT_TRUE(contains(journal, "FixtureHome.unwindToHome from FixtureFormVC"));
}

TEST(FixtureAppTest, EscapeGoesBackWhereABackButtonShowsAndTabReachesIt) {
    FixtureApp app;
    app.ui.pressKey(Qt::Key_Escape);
    EXPECT_EQ(app.ui.navigationStack(), Lines{"FixtureHomeVC"});

    app.ui.tap("Detaljer");
    app.ui.advance(0.4);
    EXPECT_EQ(app.ui.navigationStack(), (Lines{"FixtureHomeVC", "FixtureDetailVC"}));
    app.ui.pressKey(Qt::Key_Escape);
    app.ui.advance(0.4);
    EXPECT_EQ(app.ui.navigationStack(), Lines{"FixtureHomeVC"});

    // The back button is the first stop of Tab; the space bar presses it.
    app.ui.tap("Detaljer");
    app.ui.advance(0.4);
    app.ui.pressKey(Qt::Key_Tab);
    EXPECT_EQ(app.ui.focused(), "backButton");
    app.ui.pressKey(Qt::Key_Space);
    app.ui.advance(0.4);
    EXPECT_EQ(app.ui.navigationStack(), Lines{"FixtureHomeVC"});
}

// A screen opened on its own has no back button; its bar's cancel item takes Escape, unless
// it is disabled. An item not marked as the cancel is not pressed (the form test above).
TEST(FixtureAppTest, EscapePressesTheCancelItemWhereNoBackButtonShows) {
    FixtureApp app;
    app.ui.tap("Skjema");
    app.ui.advance(0.4);
    auto form = std::dynamic_pointer_cast<fixture::FixtureFormVC>(
        app.ui.visibleNavigationController()->topViewController());
    ASSERT_TRUE(form);
    const auto cancel = form->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(cancel);
    cancel->setCancelItem(true);
    cancel->setEnabled(false);
    app.ui.settle();
    app.ui.pressKey(Qt::Key_Escape);
    app.ui.advance(0.4);
    EXPECT_EQ(app.ui.presentedChain(), (Lines{"NavigationController", "NavigationController"}));

    cancel->setEnabled(true);
    app.ui.settle();
    fixture::takeJournal();
    app.ui.pressKey(Qt::Key_Escape);
    app.ui.advance(0.4);
    EXPECT_EQ(app.ui.presentedChain(), Lines{"NavigationController"});
}
