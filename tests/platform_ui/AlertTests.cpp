#include <gtest/gtest.h>

#include <QLabel>

#include "ActionSheet.h"
#include "AlertView.h"
#include "Button.h"
#include "Probe.h"
#include "TextField.h"
#include "UiHarness.h"
#include "Window.h"

using Lines = std::vector<std::string>;

namespace {

// Writes what it hears as "kind tag:index".
class Listener : public ui::AlertViewDelegate, public ui::ActionSheetDelegate {
  public:
    Lines heard;
    void alertButtonClicked(ui::AlertView& a, int i) override { note("clicked", a.tag(), i); }
    void alertWillDismiss(ui::AlertView& a, int i) override { note("willDismiss", a.tag(), i); }
    void alertDidDismiss(ui::AlertView& a, int i) override { note("didDismiss", a.tag(), i); }
    void actionSheetButtonClicked(ui::ActionSheet& s, int i) override {
        note("sheetClicked", s.tag(), i);
    }
    void actionSheetDidDismiss(ui::ActionSheet& s, int i) override {
        note("sheetDidDismiss", s.tag(), i);
    }

  private:
    void note(const std::string& what, std::int64_t tag, int index) {
        heard.push_back(what + " " + std::to_string(tag) + ":" + std::to_string(index));
    }
};

std::shared_ptr<Probe> screen() {
    return std::make_shared<Probe>("Screen", std::make_shared<Probe::Journal>());
}

}  // namespace

TEST(AlertTest, PressedByTitleTheDelegateHearsTagAndIndexThenTheDismissal) {
    UiHarness ui;
    ui.showRoot(screen());
    auto listener = std::make_shared<Listener>();
    auto alert = ui::AlertView::create("Logge ut?", "Er du sikker på at du vil logge ut?", listener,
                                       "Avbryt", {"OK"});
    alert->setTag(1001);
    alert->show();
    ui.settle();

    const auto shown = ui.shownPopup();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->kind, "alert");
    EXPECT_EQ(shown->title, "Logge ut?");
    EXPECT_EQ(shown->buttons, (Lines{"Avbryt", "OK"}));
    ui.snapshot("alert-two-buttons");
    // Two buttons stand side by side, the cancel button on the left.
    EXPECT_LT(ui.find("Avbryt")->mapToGlobal(QPoint()).x(),
              ui.find("OK")->mapToGlobal(QPoint()).x());

    ui.pressPopupButton("OK");
    EXPECT_EQ(listener->heard, (Lines{"clicked 1001:1", "willDismiss 1001:1"}));
    ui.advance(0.2);
    EXPECT_EQ(listener->heard,
              (Lines{"clicked 1001:1", "willDismiss 1001:1", "didDismiss 1001:1"}));
    EXPECT_FALSE(ui.shownPopup());
    EXPECT_EQ(ui.find("OK"), nullptr);
}

TEST(AlertTest, ButtonIndicesCountAsThePhoneCountsThem) {
    struct Case {
        std::string what;
        std::function<Lines()> titles;
        Lines expected;
        int cancel;
    };
    auto alertTitles = [](std::shared_ptr<ui::AlertView> a) {
        Lines t;
        for (int i = 0; i < a->numberOfButtons(); ++i) t.push_back(a->buttonTitleAtIndex(i));
        return t;
    };
    auto sheetTitles = [](std::shared_ptr<ui::ActionSheet> s) {
        Lines t;
        for (int i = 0; i < s->numberOfButtons(); ++i) t.push_back(s->buttonTitleAtIndex(i));
        return t;
    };
    std::shared_ptr<ui::AlertView> withCancel =
        ui::AlertView::create("", "m", {}, "Avbryt", {"En", "To"});
    std::shared_ptr<ui::AlertView> withoutCancel =
        ui::AlertView::create("", "m", {}, std::nullopt, {"Fortsett"});
    withoutCancel->addButtonWithTitle("Senere");
    auto sheet = ui::ActionSheet::create("", {}, "Avbryt", "Logg ut", {"Om Roduvov"});
    auto plainSheet =
        ui::ActionSheet::create("", {}, "Avbryt", std::nullopt, {"Ta bilde", "Velg bilde"});
    const std::vector<Case> cases = {
        {"alert with cancel",
         [&] { return alertTitles(withCancel); },
         {"Avbryt", "En", "To"},
         withCancel->cancelButtonIndex()},
        {"alert without cancel",
         [&] { return alertTitles(withoutCancel); },
         {"Fortsett", "Senere"},
         withoutCancel->cancelButtonIndex()},
        {"sheet",
         [&] { return sheetTitles(sheet); },
         {"Logg ut", "Om Roduvov", "Avbryt"},
         sheet->cancelButtonIndex()},
        {"sheet without destructive",
         [&] { return sheetTitles(plainSheet); },
         {"Ta bilde", "Velg bilde", "Avbryt"},
         plainSheet->cancelButtonIndex()},
    };
    const std::vector<int> cancels = {0, -1, 2, 2};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(cases[i].titles(), cases[i].expected);
        EXPECT_EQ(cases[i].cancel, cancels[i]);
    }
    EXPECT_EQ(withCancel->firstOtherButtonIndex(), 1);
    EXPECT_EQ(withoutCancel->firstOtherButtonIndex(), 0);
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->firstOtherButtonIndex(), 1);
    EXPECT_EQ(plainSheet->destructiveButtonIndex(), -1);
}

TEST(AlertTest, OneShowsAtATimeTheNextWaits) {
    UiHarness ui;
    ui.showRoot(screen());
    auto listener = std::make_shared<Listener>();
    auto first = ui::AlertView::create("Første", "", listener, "OK");
    first->setTag(1);
    auto second = ui::AlertView::create("Andre", "", listener, "OK");
    second->setTag(2);
    first->show();
    second->show();
    ui.settle();
    EXPECT_EQ(ui.shownPopup()->title, "Første");
    EXPECT_EQ(ui.waitingPopups(), 1u);

    ui.pressPopupButton(0);
    ui.advance(0.2);
    EXPECT_EQ(ui.shownPopup()->title, "Andre");
    ui.pressPopupButton("OK");
    ui.advance(0.2);
    EXPECT_FALSE(ui.shownPopup());
    EXPECT_EQ(listener->heard, (Lines{"clicked 1:0", "willDismiss 1:0", "didDismiss 1:0",
                                      "clicked 2:0", "willDismiss 2:0", "didDismiss 2:0"}));

    // Dismissed from code while still waiting: it never shows.
    auto third = ui::AlertView::create("Tredje", "", listener, "OK");
    auto fourth = ui::AlertView::create("Fjerde", "", listener, "OK");
    third->show();
    fourth->show();
    fourth->dismissWithClickedButtonIndex(0, false);
    third->dismissWithClickedButtonIndex(0, false);
    ui.settle();
    EXPECT_FALSE(ui.shownPopup());
}

// Words whose moment passed while they waited behind others (their screen, or their person,
// gone meanwhile) are dropped at their turn: never shown, their delegate never hears a
// button, and the next waiting one shows. One on the window already stays.
TEST(AlertTest, WordsWhoseMomentPassedWhileTheyWaitedAreDroppedUnheard) {
    UiHarness ui;
    ui.showRoot(screen());
    auto listener = std::make_shared<Listener>();
    bool due = true;
    int passed = 0;
    auto first = ui::AlertView::create("Første", "", listener, "OK");
    first->setTag(1);
    auto second = ui::AlertView::create("Andre", "", listener, "OK");
    second->setTag(2);
    auto third = ui::AlertView::create("Tredje", "", listener, "OK");
    third->setTag(3);
    first->show();
    second->show();
    third->show();
    second->showOnlyWhile([&] { return due; }, [&] { ++passed; });
    first->showOnlyWhile([] { return false; });
    ui.settle();
    EXPECT_EQ(ui.shownPopup()->title, "Første");

    due = false;
    ui.pressPopupButton("OK");
    ui.advance(0.2);
    EXPECT_EQ(ui.shownPopup()->title, "Tredje");
    EXPECT_EQ(passed, 1);
    EXPECT_FALSE(second->isVisible());
    ui.pressPopupButton("OK");
    ui.advance(0.2);
    EXPECT_FALSE(ui.shownPopup());
    EXPECT_EQ(listener->heard, (Lines{"clicked 1:0", "willDismiss 1:0", "didDismiss 1:0",
                                      "clicked 3:0", "willDismiss 3:0", "didDismiss 3:0"}));
}

TEST(ActionSheetTest, SheetIndexOrderAndATapBesideItCancels) {
    UiHarness ui;
    ui.showRoot(screen());
    auto listener = std::make_shared<Listener>();
    auto sheet = ui::ActionSheet::create("", listener, "Avbryt", "Logg ut", {"Om Roduvov"});
    sheet->setTag(2001);
    sheet->showInView(nullptr);
    ui.settle();
    ui.snapshot("action-sheet");
    EXPECT_EQ(ui.shownPopup()->kind, "sheet");
    ui.pressPopupButton("Om Roduvov");
    ui.advance(0.2);
    sheet->showInView(nullptr);
    ui.settle();
    ui.pressPopupButton("Logg ut");
    ui.advance(0.2);
    sheet->showInView(nullptr);
    ui.settle();
    ui.tap("actionSheet");  // the dimmed screen above the sheet
    ui.advance(0.2);
    EXPECT_EQ(listener->heard,
              (Lines{"sheetClicked 2001:1", "sheetDidDismiss 2001:1", "sheetClicked 2001:0",
                     "sheetDidDismiss 2001:0", "sheetClicked 2001:2", "sheetDidDismiss 2001:2"}));
    EXPECT_FALSE(ui.shownPopup());
}

// Enter presses the button drawn in bold, and only that one is bold.
TEST(AlertTest, EnterPressesTheButtonThatGoesOnAndEscapeTheCancelButtonWhenThereIsOne) {
    struct Case {
        std::optional<std::string> cancel;
        Lines others;
        std::optional<int> setDefault;
        int enter;   // the index Enter presses
        int escape;  // the index Escape presses; -1: the alert stays
    };
    const std::vector<Case> cases = {
        {"OK", {}, std::nullopt, 0, 0},
        {std::nullopt, {"Ja", "Nei"}, std::nullopt, 0, -1},
        {"Avbryt", {"Slett", "Arkiver"}, std::nullopt, 1, 0},
        // A question that destroys something: its safe answer is the default.
        {"Nei", {"Ja"}, 0, 0, 0},
        {"Avbryt", {"Slett", "Arkiver"}, 2, 2, 0},
        {"Avbryt", {"OK"}, 5, 1, 0},  // out of range: ignored
    };
    for (const Case& c : cases) {
        UiHarness ui;
        ui.showRoot(screen());
        auto listener = std::make_shared<Listener>();
        for (const bool enter : {true, false}) {
            listener->heard.clear();
            auto alert = ui::AlertView::create("Spørsmål", "", listener, c.cancel, c.others);
            if (c.setDefault) alert->setDefaultButtonIndex(*c.setDefault);
            alert->show();
            ui.settle();
            for (int i = 0; i < alert->numberOfButtons(); ++i) {
                QWidget* button = ui.find(alert->buttonTitleAtIndex(i));
                ASSERT_TRUE(button) << alert->buttonTitleAtIndex(i);
                EXPECT_EQ(button->font().bold(), i == c.enter) << alert->buttonTitleAtIndex(i);
            }
            ui.pressKey(enter ? Qt::Key_Return : Qt::Key_Escape);
            const int expected = enter ? c.enter : c.escape;
            if (expected < 0) {
                EXPECT_TRUE(listener->heard.empty());
                EXPECT_TRUE(ui.shownPopup());
                alert->dismissWithClickedButtonIndex(0, false);
            } else {
                EXPECT_EQ(listener->heard.at(0), "clicked 0:" + std::to_string(expected))
                    << alert->numberOfButtons() << (enter ? " enter" : " escape");
            }
            ui.advance(0.3);
        }
    }
}

// A key pressed five times 60 ms apart on an alert answers it once: the screen the alert
// leaves behind hears none of the run, however long the alert takes to go, and hears the
// key pressed again after a pause.
TEST(AlertTest, ARunOfKeysOnAnAlertStaysWithTheAlert) {
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        UiHarness ui;
        auto s = screen();
        ui.showRoot(s);
        // The screen's way out for Escape and its default button for Enter.
        auto* done = ui::makeNamed<ui::Button>(s->view(), "doneButton", QRect(20, 300, 200, 44),
                                               ui::Button::Type::System);
        done->setTitle("Ferdig");
        done->setCancelButton(true);
        done->setDefaultButton(true);
        int pressed = 0;
        done->addTarget([&pressed](QWidget*) { ++pressed; }, ui::ControlEventTouchUpInside);
        ui.settle();
        auto listener = std::make_shared<Listener>();
        ui::AlertView::create("Avbrutt", "Forespørselen du holdt på med ble avbrutt.", listener,
                              "OK", {})
            ->show();
        ui.settle();
        ui.advance(0.3);

        unsigned long time = 100000;
        for (int press = 0; press < 5; ++press, time += 60) {
            ui.pressKeyAt(key, time);
            ui.advance(0.06);
        }
        ui.advance(0.3);
        EXPECT_FALSE(ui.shownPopup());
        EXPECT_EQ(listener->heard, (Lines{"clicked 0:0", "willDismiss 0:0", "didDismiss 0:0"}));
        EXPECT_EQ(pressed, 0) << (key == Qt::Key_Escape ? "Escape" : "Enter");

        ui.pressKeyAt(key, time + 1000);
        EXPECT_EQ(pressed, 1) << (key == Qt::Key_Escape ? "Escape" : "Enter");
    }
}

TEST(AlertTest, KeysTabbedIntoAnAlertGoBackToTheFieldThatHadThem) {
    UiHarness ui;
    auto s = screen();
    ui.showRoot(s);
    auto* field = ui::makeNamed<ui::TextField>(s->view(), "field", QRect(20, 100, 200, 40));
    ASSERT_TRUE(field->becomeFirstResponder());
    ui.settle();
    auto listener = std::make_shared<Listener>();
    ui::AlertView::create("Feil", "Koden er feil.", listener, "OK", {"Send ny kode"})->show();
    ui.settle();
    // Into the alert's buttons, in the order they stand.
    for (int tabs = 0; tabs < 3 && ui.focused() != "Send ny kode"; ++tabs) ui.pressKey(Qt::Key_Tab);
    EXPECT_EQ(ui.focused(), "Send ny kode");
    ui.snapshot("alert-focused-button");
    ui.pressKey(Qt::Key_Escape);
    ui.advance(0.3);
    EXPECT_EQ(listener->heard, (Lines{"clicked 0:0", "willDismiss 0:0", "didDismiss 0:0"}));
    EXPECT_EQ(ui.focused(), "field");
    ui.type("12");
    EXPECT_EQ(field->textValue(), "12");
}

// Under an alert the field behind it hears no typing: a PIN typed while "Feil PIN-kode" stands
// would fill a field the person cannot see, to be sent by the next Enter after OK.
TEST(AlertTest, TypingWhileAnAlertStandsDoesNotReachTheFieldBehindIt) {
    UiHarness ui;
    auto s = screen();
    ui.showRoot(s);
    auto* field = ui::makeNamed<ui::TextField>(s->view(), "field", QRect(20, 100, 200, 40));
    ASSERT_TRUE(field->becomeFirstResponder());
    ui.settle();
    auto listener = std::make_shared<Listener>();
    ui::AlertView::create("Feil", "Feil PIN-kode. Prøv igjen.", listener, "OK", {})->show();
    ui.settle();
    ui.type("1234");
    ui.pressKey(Qt::Key_Backspace);
    EXPECT_EQ(field->textValue(), "");
    ui.pressKey(Qt::Key_Return);
    ui.advance(0.3);
    EXPECT_EQ(listener->heard, (Lines{"clicked 0:0", "willDismiss 0:0", "didDismiss 0:0"}));
    ui.type("12");
    EXPECT_EQ(field->textValue(), "12");
}

// Titles that do not fit side by side stack, the cancel button last, so that no title is
// cut; the alert's own title and text wrap inside it.
TEST(AlertTest, TwoButtonsThatDoNotFitSideBySideStackWithTheirWholeTitles) {
    UiHarness ui;
    ui.showRoot(screen());
    auto alert = ui::AlertView::create(
        "Identifisering feilet",
        "Hvis du er sikker på at du tastet riktig PIN-kode kan årsaken være at applikasjonen har "
        "blitt overført til en annen telefon eller at den har blitt lagt inn fra iTunes. Du må i "
        "så fall bekrefte din identitet for å fortsette",
        std::make_shared<Listener>(), "Prøv igjen", {"Bekreft identitet"});
    alert->show();
    ui.settle();
    ui.snapshot("alert-long-button-titles");
    QWidget* box = ui.find("alertBox");
    QWidget* confirm = ui.find("Bekreft identitet");
    QWidget* retry = ui.find("Prøv igjen");
    ASSERT_TRUE(box && confirm && retry);
    EXPECT_EQ(confirm->width(), box->width());
    EXPECT_EQ(retry->width(), box->width());
    EXPECT_LT(confirm->mapTo(box, QPoint()).y(), retry->mapTo(box, QPoint()).y());
    EXPECT_LE(retry->mapTo(box, QPoint()).y() + retry->height(), box->height());
    for (const char* name : {"alertTitle", "alertMessage"}) {
        auto* label = qobject_cast<QLabel*>(ui.find(name));
        ASSERT_TRUE(label) << name;
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << name;
        EXPECT_LE(label->mapTo(box, QPoint()).y() + label->height(),
                  confirm->mapTo(box, QPoint()).y())
            << name;
    }

    // Short titles stay side by side.
    ASSERT_TRUE(ui.pressPopupButton("Prøv igjen"));
    ui.advance(0.3);
    EXPECT_FALSE(ui.shownPopup());
    auto listener = std::make_shared<Listener>();
    auto shortOne = ui::AlertView::create("Logge ut?", "", listener, "Avbryt", {"OK"});
    shortOne->show();
    ui.advance(0.3);
    box = ui.find("alertBox");
    QWidget* ok = ui.find("OK");
    QWidget* cancel = ui.find("Avbryt");
    ASSERT_TRUE(box && ok && cancel) << ui.dump();
    EXPECT_EQ(ok->mapTo(box, QPoint()).y(), cancel->mapTo(box, QPoint()).y());
}
