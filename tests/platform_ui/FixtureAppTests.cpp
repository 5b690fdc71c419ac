#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "Application.h"
#include "DesktopScrollWindow.h"
#include "FixtureJournal.h"
#include "FixtureNames.h"
#include "FixtureScreens.h"
#include "FixtureStoryboard.h"
#include "Keyboard.h"
#include "NavigationController.h"
#include "Nib.h"
#include "Storyboard.h"
#include "TextField.h"
#include "UiHarness.h"
#include "ViewController.h"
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

// A screen taller than the desktop's free area keeps its size inside a desktop window of the
// room there is, through which it scrolls: the window with its title bar fits the desktop,
// and what the keys move to below the part shown (a button, then a field) comes into sight,
// where a person's Enter and typing reach it.
TEST(FixtureAppTest, AScreenTallerThanTheDesktopScrollsInAWindowThatFitsIt) {
    UiHarness ui;
    ui::Storyboard::resetForTesting();
    ui::Nib::resetForTesting();
    fixture::takeJournal();
    ui::Window& window = ui::Application::shared().window();
    const QRect desktop(0, 0, 1280, 150);
    window.setAvailableDesktopArea(desktop);
    ui.application().launch(std::make_shared<fixture::FixtureAppDelegate>(), std::nullopt);
    ui.settle();
    ui::DesktopScrollWindow* scrolling = window.desktopScrollWindow();
    ASSERT_TRUE(scrolling);
    ASSERT_EQ(window.desktopWindow(), scrolling);
    EXPECT_EQ(window.size(), QSize(375, 667)) << "the screen keeps its own size";
    ASSERT_TRUE(scrolling->windowHandle());
    scrolling->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(scrolling->windowHandle(), 120000))
        << "the desktop window did not become active";
    const QRect frame = scrolling->frameGeometry();
    EXPECT_TRUE(desktop.contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    EXPECT_EQ(scrolling->viewport()->width(), 375) << "the whole width shows";

    const auto inSight = [&](const std::string& name) {
        QWidget* view = ui.find(name);
        if (!view) return false;
        const QRect shown(view->mapTo(scrolling->viewport(), QPoint()), view->size());
        return scrolling->viewport()->rect().contains(shown);
    };
    ASSERT_FALSE(inSight("formButton")) << "the test needs a button below the part shown";
    QWidget* focused = nullptr;
    for (int i = 0; i < 8 && !(focused && focused->objectName() == "formButton"); ++i) {
        ui.pressKey(Qt::Key_Tab);
        focused = QApplication::focusWidget();
    }
    ASSERT_TRUE(focused && focused->objectName() == "formButton") << ui.focused();
    EXPECT_TRUE(inSight("formButton"));
    ui.pressKey(Qt::Key_Return);
    ui.advance(0.4);
    ASSERT_EQ(ui.presentedChain(), (Lines{"NavigationController", "NavigationController"}));

    scrolling->verticalScrollBar()->setValue(0);
    ui.settle();
    ASSERT_FALSE(inSight("pinField")) << "the test needs a field below the part shown";
    for (int i = 0; i < 8 && ui.firstResponder() != "pinField"; ++i) ui.pressKey(Qt::Key_Tab);
    ASSERT_EQ(ui.firstResponder(), "pinField");
    EXPECT_TRUE(inSight("pinField"));
    ui.type("1234");
    fixture::takeJournal();
    ui.pressKey(Qt::Key_Return);
    ui.advance(0.4);
    EXPECT_EQ(ui.presentedChain(), Lines{"NavigationController"});
    EXPECT_TRUE(
        contains(fixture::takeJournal(), "FixtureForm.shouldPerform unwindHomeFromForm yes"));
    // The screen seen again once the form has gone shows from its top, not from where the
    // form's field was scrolled to.
    ui.settle();
    EXPECT_EQ(scrolling->verticalScrollBar()->value(), 0);

    // A new root screen shows from its top.
    scrolling->verticalScrollBar()->setValue(scrolling->verticalScrollBar()->maximum());
    ASSERT_GT(scrolling->verticalScrollBar()->value(), 0);
    window.setRootViewController(std::make_shared<ui::ViewController>());
    ui.settle();
    EXPECT_EQ(scrolling->verticalScrollBar()->value(), 0);
    ui::Storyboard::resetForTesting();
    ui::Nib::resetForTesting();
}

// The pad on a screen too short to lay it out whole (900 pixels) scrolls in a shorter
// window: its keyboard stands on the bottom of the part shown, so that every key and the
// bar above them show whole without scrolling. Turned, the pad fits, and the keyboard is at the
// screen's bottom again, its keys across the turned screen.
TEST(FixtureAppTest, TheKeyboardStandsOnTheBottomOfAShortWindowsView) {
    UiHarness ui(UiHarness::pad());
    ui::Storyboard::resetForTesting();
    ui::Nib::resetForTesting();
    fixture::takeJournal();
    ui::Window& window = ui::Application::shared().window();
    window.setAvailableDesktopArea(QRect(0, 0, 1280, 900));
    ui.application().launch(std::make_shared<fixture::FixtureAppDelegate>(), std::nullopt);
    ui.settle();
    ui::DesktopScrollWindow* scrolling = window.desktopScrollWindow();
    ASSERT_TRUE(scrolling);
    const int shown = scrolling->viewport()->height();
    ASSERT_LT(shown, 1024) << "the test needs a window shorter than the pad";
    ASSERT_TRUE(ui.tap("formButton"));
    ui.advance(0.4);
    ASSERT_TRUE(ui.tap("pinField"));
    ui.settle();
    ASSERT_EQ(ui.firstResponder(), "pinField");
    ASSERT_TRUE(ui::Keyboard::shared().isVisible());
    EXPECT_EQ(ui::Keyboard::shared().frame().bottom() + 1, shown);
    QWidget* keys = window.keyboardLayer();
    const QRect inView(keys->mapTo(scrolling->viewport(), QPoint()), keys->size());
    EXPECT_TRUE(scrolling->viewport()->rect().contains(inView))
        << inView.top() << "-" << inView.bottom() << " in " << shown;

    window.rotateTo(ui::InterfaceOrientation::LandscapeLeft);
    ui.settle();
    EXPECT_EQ(ui::Keyboard::shared().frame().bottom() + 1, 768);
    EXPECT_EQ(keys->geometry(), ui::Keyboard::shared().frame());
    // The keys span the turned screen.
    for (QWidget* row : keys->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        EXPECT_EQ(row->width(), 1024) << row->metaObject()->className();
    ui::Storyboard::resetForTesting();
    ui::Nib::resetForTesting();
}

// The upright pad on a desktop a little shorter than itself (a screen 1024 pixels high, with
// or without a panel) is laid out as tall as the room under the window's frame and shows
// whole, with no scrolling window; turned, it keeps its long side, and upright again the
// same room. A desktop with the room shows it at its own size, and one too short for the
// pad's screens lets it scroll.
TEST(FixtureAppTest, TheUprightPadIsAsTallAsAScreenA1024PixelsHighLeavesIt) {
    struct Case {
        int desktopHeight;
        int padHeight;
        bool scrolls;
    };
    const int frame =
        ui::kWindowDecorationAllowance.top() + ui::kWindowDecorationAllowance.bottom();
    for (const Case c : {Case{1024, 1024 - frame, false}, Case{1024 - 36, 1024 - 36 - frame, false},
                         Case{1064, 1024, false}, Case{900, 1024, true}}) {
        SCOPED_TRACE("a desktop " + std::to_string(c.desktopHeight) + " high");
        UiHarness ui(UiHarness::pad());
        ui::Storyboard::resetForTesting();
        ui::Nib::resetForTesting();
        fixture::takeJournal();
        ui::Window& window = ui::Application::shared().window();
        window.setAvailableDesktopArea(QRect(0, 0, 1280, c.desktopHeight));
        ui.application().launch(std::make_shared<fixture::FixtureAppDelegate>(), std::nullopt);
        ui.settle();
        EXPECT_EQ(window.desktopScrollWindow() != nullptr, c.scrolls);
        EXPECT_EQ(window.size(), QSize(768, c.padHeight));
        EXPECT_EQ(window.rootViewController()->view()->size(), window.size());
        EXPECT_LE(window.desktopWindow()->height() + frame,
                  std::max(c.desktopHeight, 1024 + frame));
        if (!c.scrolls) {
            EXPECT_TRUE(ui.seenWhole("formButton"));
        }
        window.rotateTo(ui::InterfaceOrientation::LandscapeLeft);
        ui.settle();
        EXPECT_EQ(window.size(), QSize(1024, 768));
        window.rotateTo(ui::InterfaceOrientation::Portrait);
        ui.settle();
        EXPECT_EQ(window.size(), QSize(768, c.padHeight));
        ui::Storyboard::resetForTesting();
        ui::Nib::resetForTesting();
    }
}

// On a desktop 768 pixels high, 1024 or 1366 wide, the pad's keys stand on the bottom of the
// part shown, upright, turned and after a turn with the keys up: every key shows whole, and
// the window stays at the screen's top while they show, also against the wheel. The turned
// pad is no wider than the window shows, so nothing stands beyond its right side.
TEST(FixtureAppTest, OnADesktop768HighTheKeysShowWholeUprightTurnedAndAfterATurn) {
    for (const QSize desktop : {QSize(1024, 768), QSize(1366, 768)}) {
        SCOPED_TRACE(std::to_string(desktop.width()) + "x" + std::to_string(desktop.height()));
        UiHarness ui(UiHarness::pad());
        ui::Storyboard::resetForTesting();
        ui::Nib::resetForTesting();
        fixture::takeJournal();
        ui::Window& window = ui::Application::shared().window();
        window.setAvailableDesktopArea(QRect(QPoint(), desktop));
        ui.application().launch(std::make_shared<fixture::FixtureAppDelegate>(), std::nullopt);
        ui.settle();
        ui::DesktopScrollWindow* scrolling = window.desktopScrollWindow();
        ASSERT_TRUE(scrolling);
        ASSERT_TRUE(ui.tap("formButton"));
        ui.advance(0.4);
        ASSERT_TRUE(ui.tap("pinField"));
        ui.settle();
        for (const auto orientation :
             {ui::InterfaceOrientation::Portrait, ui::InterfaceOrientation::LandscapeLeft,
              ui::InterfaceOrientation::Portrait}) {
            SCOPED_TRACE(static_cast<int>(orientation));
            window.rotateTo(orientation);
            ui.settle();
            ASSERT_TRUE(ui::Keyboard::shared().isVisible());
            const int shown = scrolling->viewport()->height();
            ASSERT_LT(shown, window.height()) << "the test needs a window shorter than the pad";
            EXPECT_EQ(ui::Keyboard::shared().frame().bottom() + 1, shown);
            EXPECT_EQ(scrolling->verticalScrollBar()->value(), 0);
            EXPECT_LE(window.width(), scrolling->viewport()->width());
            int keys = 0;
            for (auto* key : window.keyboardLayer()->findChildren<QAbstractButton*>()) {
                if (!key->isVisible()) continue;
                EXPECT_TRUE(ui.seenWhole(key)) << key->text().toStdString();
                ++keys;
            }
            EXPECT_GE(keys, 11);
            EXPECT_TRUE(ui.seenWhole("pinField"));
            scrolling->verticalScrollBar()->setValue(40);
            EXPECT_EQ(scrolling->verticalScrollBar()->value(), 0) << "scrolled under the keys";
        }
        ui::Storyboard::resetForTesting();
        ui::Nib::resetForTesting();
    }
}

// A view that takes the focus while its screen still slides in from below (the pad's
// panel) lies outside the screen: the window scrolls only for what is on the screen,
// instead of running to its end and leaving a strip under the keyboard.
TEST(FixtureAppTest, AViewStillOutsideTheScreenDoesNotScrollTheShortWindow) {
    UiHarness ui(UiHarness::pad());
    ui::Storyboard::resetForTesting();
    ui::Nib::resetForTesting();
    ui::Window& window = ui::Application::shared().window();
    window.setAvailableDesktopArea(QRect(0, 0, 1280, 900));
    ui.application().launch(std::make_shared<fixture::FixtureAppDelegate>(), std::nullopt);
    ui.settle();
    ui::DesktopScrollWindow* scrolling = window.desktopScrollWindow();
    ASSERT_TRUE(scrolling);
    ASSERT_TRUE(scrolling->windowHandle());
    scrolling->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(scrolling->windowHandle(), 120000))
        << "the desktop window did not become active";
    QScrollBar* bar = scrolling->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the test needs a window shorter than the pad";
    bar->setValue(0);

    auto* arriving = new QPushButton(window.contentLayer());
    arriving->setGeometry(390, window.height() + 120, 300, 30);
    arriving->show();
    arriving->setFocus(Qt::OtherFocusReason);
    ui.settle();
    ASSERT_EQ(QApplication::focusWidget(), arriving);
    EXPECT_EQ(bar->value(), 0) << "scrolled for a view outside the screen";

    // On the screen, below the part shown, a view is scrolled to.
    auto* below = new QPushButton(window.contentLayer());
    below->setGeometry(390, window.height() - 20, 300, 30);
    below->show();
    below->setFocus(Qt::OtherFocusReason);
    ui.settle();
    ASSERT_EQ(QApplication::focusWidget(), below);
    EXPECT_EQ(bar->value(), bar->maximum());
    delete arriving;
    delete below;
    ui::Storyboard::resetForTesting();
    ui::Nib::resetForTesting();
}

// The room a desktop window takes for a screen that does not fit: the free area less the
// frame, with the scroll bar beside the screen's width, never larger than the screen needs.
TEST(DesktopScrollWindowTest, TakesTheRoomTheDesktopLeavesAndNoMore) {
    const QMargins frame(4, 36, 4, 4);
    const int bar = 15;
    struct Case {
        QSize screen;
        QSize available;
        std::optional<QSize> size;
    };
    const std::vector<Case> cases = {
        {{375, 667}, {1280, 1024}, std::nullopt},      // the phone fits
        {{768, 1024}, {1280, 1064}, std::nullopt},     // the pad fits exactly with its frame
        {{768, 1024}, {1280, 1024}, QSize(783, 984)},  // the pad on a 1024-pixel screen
        {{1024, 768}, {1280, 1024}, std::nullopt},     // the pad turned
        {{768, 1024}, {700, 1024}, QSize(692, 984)},   // too narrow and too short
        {{768, 600}, {700, 2000}, QSize(692, 615)},    // too narrow only: a bar below
        {{768, 1024}, {10, 10}, QSize(60, 60)},        // a window a person can still take
    };
    for (const Case& c : cases) {
        const auto size = ui::DesktopScrollWindow::sizeFor(c.screen, c.available, frame, bar);
        EXPECT_EQ(size, c.size) << c.screen.width() << "x" << c.screen.height() << " on "
                                << c.available.width() << "x" << c.available.height();
    }
}
