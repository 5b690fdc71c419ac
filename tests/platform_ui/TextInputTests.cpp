#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWindow>
#include <algorithm>

#include "Button.h"
#include "KeyInputView.h"
#include "Keyboard.h"
#include "NotificationCenter.h"
#include "Probe.h"
#include "TextField.h"
#include "UiHarness.h"
#include "View.h"
#include "Window.h"

using Lines = std::vector<std::string>;

namespace {

// Allows digits only, at most four; writes every question and event into the journal.
class DigitsDelegate : public ui::TextFieldDelegate {
  public:
    explicit DigitsDelegate(std::shared_ptr<Probe::Journal> journal)
        : journal_(std::move(journal)) {}

    bool shouldChangeCharacters(ui::TextField& field, ui::TextRange range,
                                const std::string& text) override {
        QString candidate = QString::fromStdString(field.textValue());
        candidate.replace(range.location, range.length, QString::fromStdString(text));
        bool digits = true;
        for (QChar c : QString::fromStdString(text)) digits = digits && c.isDigit();
        const bool yes = digits && candidate.size() <= 4;
        journal_->push_back("should " + std::to_string(range.location) + "," +
                            std::to_string(range.length) + " '" + text + "' " +
                            (yes ? "yes" : "no"));
        return yes;
    }
    void didBeginEditing(ui::TextField& field) override {
        journal_->push_back("didBeginEditing " + field.objectName().toStdString());
    }
    void didEndEditing(ui::TextField& field) override {
        journal_->push_back("didEndEditing " + field.objectName().toStdString());
    }
    bool shouldReturn(ui::TextField&) override {
        journal_->push_back("shouldReturn");
        return true;
    }
    bool shouldClear(ui::TextField&) override {
        journal_->push_back("shouldClear");
        return allowClear;
    }
    bool allowClear = true;

  private:
    std::shared_ptr<Probe::Journal> journal_;
};

// A screen with two fields, "pin" (number pad) and "name", sharing one delegate.
struct FieldScreen {
    std::shared_ptr<Probe::Journal> journal = std::make_shared<Probe::Journal>();
    std::shared_ptr<Probe> screen =
        std::make_shared<Probe>("Fields", std::make_shared<Probe::Journal>());
    std::shared_ptr<DigitsDelegate> delegate = std::make_shared<DigitsDelegate>(journal);
    ui::TextField* pin = nullptr;
    ui::TextField* name = nullptr;

    explicit FieldScreen(UiHarness& ui) {
        ui.showRoot(screen);
        pin = ui::makeNamed<ui::TextField>(screen->view(), "pin", QRect(20, 100, 200, 30));
        pin->setKeyboardType(ui::KeyboardType::NumberPad);
        pin->setBorderStyle(ui::TextField::BorderStyle::RoundedRect);
        pin->setDelegate(delegate);
        name = ui::makeNamed<ui::TextField>(screen->view(), "name", QRect(20, 150, 200, 30));
        name->setBorderStyle(ui::TextField::BorderStyle::RoundedRect);
        name->setPlaceholder("Navn");
        pin->addTarget(
            [this](QWidget*) { journal->push_back("editingChanged " + pin->textValue()); },
            ui::ControlEventEditingChanged);
    }
};

// Keyboard notifications into a journal, with their frames.
std::vector<NotificationCenter::ObserverId> observeKeyboard(
    std::shared_ptr<Probe::Journal> journal) {
    std::vector<NotificationCenter::ObserverId> ids;
    for (const char* name :
         {ui::Keyboard::kWillShowNotification, ui::Keyboard::kDidShowNotification,
          ui::Keyboard::kWillHideNotification, ui::Keyboard::kDidHideNotification}) {
        ids.push_back(
            NotificationCenter::defaultCenter().addObserver(name, [journal](const Notification& n) {
                const auto info = ui::KeyboardInfo::from(n);
                journal->push_back(n.name + " " + n.userInfo.at("frameBegin") + " -> " +
                                   n.userInfo.at("frameEnd") + (info ? "" : " (no info)"));
            }));
    }
    return ids;
}

}  // namespace

TEST(TextFieldTest, EveryEditAsksShouldChangeAndAVetoedOrOverlongPasteChangesNothing) {
    UiHarness ui;
    FieldScreen s(ui);
    ui.tap("pin");
    take(s.journal);
    ui.type("12a3");
    EXPECT_EQ(s.pin->textValue(), "123");
    ui.paste("45");
    EXPECT_EQ(s.pin->textValue(), "123") << "a paste that would overflow is refused whole";
    ui.paste("4");
    ui.backspace();
    EXPECT_EQ(take(s.journal),
              (Lines{"should 0,0 '1' yes", "editingChanged 1", "should 1,0 '2' yes",
                     "editingChanged 12", "should 2,0 'a' no", "should 2,0 '3' yes",
                     "editingChanged 123", "should 3,0 '45' no", "should 3,0 '4' yes",
                     "editingChanged 1234", "should 3,1 '' yes", "editingChanged 123"}));
    // A selection is replaced as one range.
    s.pin->setSelection(0, 2);
    ui.type("9");
    EXPECT_EQ(s.pin->textValue(), "93");
    take(s.journal);
    // Text from code asks nothing and sends nothing.
    s.pin->setTextValue("abc");
    EXPECT_EQ(s.pin->textValue(), "abc");
    EXPECT_TRUE(s.journal->empty());
}

TEST(TextFieldTest, DidBeginEditingComesBeforeKeyboardWillShowAndEveryNewFieldHearsItAgain) {
    UiHarness ui;
    FieldScreen s(ui);
    s.name->setDelegate(s.delegate);
    observeKeyboard(s.journal);
    ui.tap("pin");
    ui.advance(0.25);
    EXPECT_EQ(ui.firstResponder(), "pin");
    EXPECT_EQ(
        take(s.journal),
        (Lines{"didBeginEditing pin", "KeyboardWillShowNotification 0,667,375,216 -> 0,451,375,216",
               "KeyboardDidShowNotification 0,667,375,216 -> 0,451,375,216"}));
    ASSERT_NE(ui.find("keyboardPad"), nullptr);
    ui.snapshot("keyboard-number-pad");
    EXPECT_NE(ui.find("key 7"), nullptr);
    EXPECT_EQ(ui.find("key q"), nullptr) << "the number pad has digits only";

    // Another field while the keyboard is up: it stays where it is and says so again, as
    // the phone does for every new first responder; no will-hide in between.
    ui.tap("name");
    ui.advance(0.25);
    EXPECT_EQ(take(s.journal),
              (Lines{"didEndEditing pin", "didBeginEditing name",
                     "KeyboardWillShowNotification 0,451,375,216 -> 0,451,375,216",
                     "KeyboardDidShowNotification 0,451,375,216 -> 0,451,375,216"}));
    EXPECT_NE(ui.find("key q"), nullptr);
    EXPECT_EQ(ui::Keyboard::shared().frame(), QRect(0, 451, 375, 216));

    // A field with a bar above its keys: the keyboard grows by the bar, and says from where.
    auto* bar = new QLabel(QStringLiteral("Ferdig"));
    bar->resize(375, 44);
    s.pin->setInputAccessoryView(bar);
    ASSERT_TRUE(s.pin->becomeFirstResponder());
    ui.advance(0.25);
    EXPECT_EQ(take(s.journal),
              (Lines{"didEndEditing name", "didBeginEditing pin",
                     "KeyboardWillShowNotification 0,451,375,216 -> 0,407,375,260",
                     "KeyboardDidShowNotification 0,451,375,216 -> 0,407,375,260"}));
    EXPECT_EQ(ui::Keyboard::shared().frame(), QRect(0, 407, 375, 260));
    EXPECT_EQ(ui.window().keyboardLayer()->geometry(), QRect(0, 407, 375, 260));
    // Asking again for the view that has the keyboard says nothing.
    ASSERT_TRUE(s.pin->becomeFirstResponder());
    ui.advance(0.25);
    EXPECT_TRUE(s.journal->empty());

    s.pin->resignFirstResponder();
    ui.advance(0.25);
    EXPECT_EQ(
        take(s.journal),
        (Lines{"didEndEditing pin", "KeyboardWillHideNotification 0,407,375,260 -> 0,667,375,260",
               "KeyboardDidHideNotification 0,407,375,260 -> 0,667,375,260"}));
    EXPECT_EQ(ui.firstResponder(), "");
    EXPECT_EQ(ui.find("keyboardPad"), nullptr);
}

// A field that goes while its bar rides on the keyboard takes the bar with it: nobody else
// holds it once the keyboard lets it go.
TEST(TextFieldTest, TheBarOfAFieldThatGoesWhileTheKeyboardShowsIsFreed) {
    UiHarness ui;
    FieldScreen s(ui);
    QPointer<QLabel> bar = new QLabel(QStringLiteral("Ferdig"));
    bar->resize(375, 44);
    s.pin->setInputAccessoryView(bar);
    ASSERT_TRUE(s.pin->becomeFirstResponder());
    ui.advance(0.25);
    ASSERT_TRUE(bar);
    ASSERT_EQ(bar->parentWidget(), ui.window().keyboardLayer());
    delete s.pin;
    s.pin = nullptr;
    ui.advance(0.25);
    EXPECT_EQ(ui.find("keyboardPad"), nullptr);
    // The keyboard lets the bar go when it next shows, for another field.
    ASSERT_TRUE(ui.tap("name"));
    ui.advance(0.25);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(bar);
    EXPECT_NE(ui.find("keyboardPad"), nullptr);
}

TEST(TextFieldTest, ThePadTypesThroughTheSameRulesAndThePadShowsThePadsHeight) {
    UiHarness ui(UiHarness::pad());
    FieldScreen s(ui);
    auto journal = std::make_shared<Probe::Journal>();
    observeKeyboard(journal);
    ui.tap("pin");
    ui.advance(0.25);
    ASSERT_FALSE(journal->empty());
    EXPECT_EQ(journal->front(), "KeyboardWillShowNotification 0,1024,768,264 -> 0,760,768,264");
    take(s.journal);
    ui.typeOnPad("42\b7");
    EXPECT_EQ(s.pin->textValue(), "47");
    EXPECT_EQ(take(s.journal),
              (Lines{"should 0,0 '4' yes", "editingChanged 4", "should 1,0 '2' yes",
                     "editingChanged 42", "should 1,1 '' yes", "editingChanged 4",
                     "should 1,0 '7' yes", "editingChanged 47"}));
    ui.window().rotateTo(ui::InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(ui.window().screen().keyboardHeight(ui.window().interfaceOrientation()), 352);
}

// Ctrl with an arrow turns the pad while a text field has the keys (it would move its
// cursor by words instead); on the phone, which does not turn, the field keeps them.
TEST(TextFieldTest, CtrlWithAnArrowTurnsThePadWhileAFieldHasTheKeys) {
    {
        UiHarness ui(UiHarness::pad());
        FieldScreen s(ui);
        ASSERT_TRUE(ui.tap("name"));
        ui.advance(0.25);
        ASSERT_EQ(QApplication::focusWidget(), s.name);
        ui.pressKey(Qt::Key_Left, Qt::ControlModifier);
        EXPECT_EQ(ui.window().interfaceOrientation(), ui::InterfaceOrientation::LandscapeLeft);
        ui.pressKey(Qt::Key_Up, Qt::ControlModifier);
        EXPECT_EQ(ui.window().interfaceOrientation(), ui::InterfaceOrientation::Portrait);
    }
    UiHarness ui;
    FieldScreen s(ui);
    ASSERT_TRUE(ui.tap("name"));
    ui.advance(0.25);
    ui.type("to ord");
    ui.pressKey(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(ui.window().interfaceOrientation(), ui::InterfaceOrientation::Portrait);
    EXPECT_EQ(s.name->cursorPosition(), 3) << "the field no longer moves by words";
}

// A bar laid out at the phone's width spans the pad's keyboard, and what it holds grows
// with it as its mask says.
TEST(TextFieldTest, ABarAboveThePadsKeysSpansItsWidthWithWhatItHolds) {
    UiHarness ui(UiHarness::pad());
    FieldScreen s(ui);
    auto* bar = new QWidget;
    bar->resize(375, 56);
    auto* button = new QWidget(bar);
    button->setGeometry(0, 0, 375, 56);
    ui::setAutoresizingMask(button, ui::FlexibleWidth | ui::FlexibleHeight);
    s.pin->setInputAccessoryView(bar);
    ASSERT_TRUE(s.pin->becomeFirstResponder());
    ui.advance(0.25);
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 768, 56));
    EXPECT_EQ(button->geometry(), QRect(0, 0, 768, 56));
}

// A secret's characters do not outlive their showing: what a secure field stops showing is
// overwritten where the field kept it (a holder that shares it sees zeros) when it is typed
// over, cleared with the button, emptied from code and when the field goes; and no undo
// history keeps it, not even for a field that is made plain again.
TEST(TextFieldTest, ASecureFieldWipesWhatItStopsShowingAndKeepsNoUndo) {
    UiHarness ui;
    FieldScreen s(ui);
    s.pin->setSecureTextEntry(true);
    s.pin->setClearButtonMode(ui::TextField::ViewMode::WhileEditing);
    const auto wiped = [](const QString& text) {
        return !text.isEmpty() &&
               std::all_of(text.begin(), text.end(), [](QChar c) { return c.isNull(); });
    };
    ui.tap("pin");
    ui.type("48");
    const QString typed = s.pin->text();
    ui.type("2");
    EXPECT_EQ(s.pin->textValue(), "482");
    EXPECT_TRUE(wiped(typed)) << "typed over: " << typed.toStdString();
    ui.type("1");
    QString shown = s.pin->text();
    ui.tap("clearButton");
    EXPECT_EQ(s.pin->textValue(), "");
    EXPECT_TRUE(wiped(shown)) << "cleared with the button: " << shown.toStdString();
    s.pin->setSecureTextEntry(false);
    s.pin->undo();
    EXPECT_EQ(s.pin->textValue(), "") << "the cleared digits came back from the undo history";
    s.pin->setSecureTextEntry(true);

    ui.type("7429");
    shown = s.pin->text();
    s.pin->setTextValue("");
    EXPECT_TRUE(wiped(shown)) << "emptied from code: " << shown.toStdString();

    ui.type("1234");
    shown = s.pin->text();
    delete s.pin;
    s.pin = nullptr;
    EXPECT_TRUE(wiped(shown)) << "the field went: " << shown.toStdString();
}

TEST(TextFieldTest, ReturnClearButtonAndRefusedEditing) {
    UiHarness ui;
    FieldScreen s(ui);
    s.pin->setClearButtonMode(ui::TextField::ViewMode::WhileEditing);
    int exits = 0;
    s.pin->addTarget([&](QWidget*) { ++exits; }, ui::ControlEventEditingDidEndOnExit);
    ui.tap("pin");
    ui.type("12");
    take(s.journal);
    s.delegate->allowClear = false;
    ui.tap("clearButton");
    EXPECT_EQ(s.pin->textValue(), "12");
    s.delegate->allowClear = true;
    ui.tap("clearButton");
    EXPECT_EQ(s.pin->textValue(), "");
    ui.pressReturn();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(take(s.journal), (Lines{"shouldClear", "shouldClear", "editingChanged ",
                                      "shouldReturn", "didEndEditing pin"}))
        << "the return key with an end-on-exit target ends editing";

    // A left view sits inside the field before the text, which starts after it.
    auto* prefix = ui::make<QLabel>(nullptr, QStringLiteral("+47"));
    prefix->resize(30, 20);
    s.name->setLeftView(prefix);
    EXPECT_EQ(prefix->parentWidget(), s.name);
    EXPECT_GE(s.name->textMargins().left(), 30);

    // A field whose delegate refuses to begin editing does not take the keyboard.
    class Refusing : public ui::TextFieldDelegate {
        bool shouldBeginEditing(ui::TextField&) override { return false; }
    };
    auto refusing = std::make_shared<Refusing>();
    s.name->setDelegate(refusing);
    ui.tap("name");
    EXPECT_EQ(ui.firstResponder(), "");
}

// A secret read from a field is its text in UTF-8 exactly as textValue() gives it, whatever
// the field holds: digits, letters of two, three and four bytes, a surrogate without its
// partner.
TEST(TextFieldTest, ASecretValueIsTheTextValueByteForByte) {
    UiHarness ui;
    FieldScreen s(ui);
    const QString texts[] = {QStringLiteral("4821"), QString(), QStringLiteral("æøå-€"),
                             QString::fromUcs4(U"1\U0001F512x"),
                             QString(QChar(0xD83D)) + QStringLiteral("9")};
    for (const QString& text : texts) {
        s.name->setText(text);
        EXPECT_EQ(s.name->secretValue().text(), s.name->textValue()) << text.toStdString();
    }
}

// Hidden characters: a click or a drag into a filled secret field never puts the cursor
// between them, so that what is typed next goes after the last one.
TEST(TextFieldTest, AClickIntoAFilledSecretFieldTypesAfterTheLastCharacter) {
    UiHarness ui;
    FieldScreen s(ui);
    s.name->setSecureTextEntry(true);
    s.name->setAlignment(Qt::AlignCenter);
    s.name->setTextValue("1234");
    for (int click = 0; click < 2; ++click) {
        ASSERT_TRUE(ui.tap("name"));
        EXPECT_EQ(ui.firstResponder(), "name");
        EXPECT_EQ(s.name->cursorPosition(), 4 + click);
        EXPECT_FALSE(s.name->hasSelectedText());
        if (click == 0) ui.type("5");
    }
    ui.type("6");
    EXPECT_EQ(s.name->textValue(), "123456");
}

// Tab may move the desktop's keys on to a button while the field keeps the keyboard (the
// pad stays up for it): a click into that field brings the keys back to it, else what the
// person types next would go to the button and be lost.
TEST(TextFieldTest, AClickBringsTheDesktopsKeysBackToTheFieldThatKeptTheKeyboard) {
    UiHarness ui;
    FieldScreen s(ui);
    auto* button = ui::makeNamed<ui::Button>(s.screen->view(), "go", QRect(20, 200, 120, 44),
                                             ui::Button::Type::System);
    button->setTitle("OK");
    for (const bool secure : {false, true}) {
        s.name->setSecureTextEntry(secure);
        s.name->setTextValue("");
        ASSERT_TRUE(ui.tap("name"));
        ui.pressKey(Qt::Key_Tab);
        ASSERT_EQ(ui.focused(), "go");
        ASSERT_EQ(ui.firstResponder(), "name");
        ASSERT_TRUE(ui.tap("name"));
        EXPECT_EQ(ui.focused(), "name") << (secure ? "secure" : "plain");
        ui.pressKey(Qt::Key_A);
        EXPECT_EQ(s.name->textValue(), "a") << (secure ? "secure" : "plain");
    }
}

TEST(TextFieldTest, AFieldThatLeavesTheScreenGivesTheKeyboardUp) {
    UiHarness ui;
    FieldScreen s(ui);
    ui.tap("pin");
    ui.advance(0.25);
    take(s.journal);
    ui::setHidden(s.pin, true);
    ui.advance(0.25);
    EXPECT_EQ(ui.firstResponder(), "");
    EXPECT_EQ(take(s.journal), Lines{"didEndEditing pin"});
    EXPECT_FALSE(ui::Keyboard::shared().isVisible());
}

namespace {

// A PIN field: digits only, at most four, drawn as dots.
class DotsField : public ui::KeyInputView {
  public:
    std::string text;
    Lines calls;
    void insertText(const std::string& t) override {
        calls.push_back("insert '" + t + "'");
        if (text.size() + t.size() <= 4) text += t;
        sendActionsForControlEvents(ui::ControlEventEditingChanged);
    }
    void deleteBackward() override {
        calls.push_back("delete");
        if (!text.empty()) text.pop_back();
    }
    bool hasText() const override { return !text.empty(); }
};

}  // namespace

TEST(KeyInputViewTest, ATapTakesTheKeyboardAndKeysArriveAsInsertAndDelete) {
    UiHarness ui;
    auto screen = std::make_shared<Probe>("Pin", std::make_shared<Probe::Journal>());
    ui.showRoot(screen);
    auto* field = ui::makeNamed<DotsField>(screen->view(), "dots", QRect(100, 200, 144, 24));
    field->setKeyboardType(ui::KeyboardType::NumberPad);
    int changes = 0;
    field->addTarget([&](QWidget*) { ++changes; }, ui::ControlEventEditingChanged);
    ui.tap("dots");
    EXPECT_EQ(ui.firstResponder(), "dots");
    ui.type("12");
    ui.backspace();
    ui.paste("345");
    ui.typeOnPad("9");
    ui.pressReturn();
    EXPECT_EQ(field->calls, (Lines{"insert '1'", "insert '2'", "delete", "insert '345'",
                                   "insert '9'", "insert '\n'"}));
    EXPECT_EQ(field->text, "1345");
    EXPECT_EQ(changes, 5);
}

namespace {

// A PIN screen as the enrolment builds it: the field asks for the keyboard while the view
// loads, before the view is on the window.
class EarlyPinScreen : public Probe {
  public:
    EarlyPinScreen() : Probe("EarlyPin", std::make_shared<Probe::Journal>()) {}
    DotsField* field = nullptr;

    void viewDidLoad() override {
        field = ui::makeNamed<DotsField>(view(), "dots", QRect(100, 200, 144, 24));
        field->setKeyboardType(ui::KeyboardType::NumberPad);
        field->setSecureTextEntry(true);
        field->becomeFirstResponder();
    }
};

// Keys as the desktop's keyboard sends them: to the window, which hands them to the widget
// that has Qt's focus.
void typeOnDesktop(ui::Window& window, const std::string& keys) {
    QWindow* handle = window.windowHandle();
    ASSERT_NE(handle, nullptr);
    for (const char key : keys) {
        if (key == '\b')
            QTest::keyClick(handle, Qt::Key_Backspace);
        else
            QTest::keyClick(handle, key);
    }
}

}  // namespace

TEST(KeyInputViewTest, TheDesktopKeyboardTypesIntoAFieldThatTookTheKeyboardBeforeItShowed) {
    UiHarness ui;
    auto screen = std::make_shared<EarlyPinScreen>();
    ui.showRoot(screen);
    ASSERT_EQ(ui.firstResponder(), "dots");
    // With the focus the input method sees the field: it must not keep what is typed.
    EXPECT_TRUE(
        screen->field->inputMethodHints().testFlags(Qt::ImhHiddenText | Qt::ImhSensitiveData));
    typeOnDesktop(ui.window(), "13\b57");
    ui.settle();
    EXPECT_EQ(screen->field->calls,
              (Lines{"insert '1'", "insert '3'", "delete", "insert '5'", "insert '7'"}));
    EXPECT_EQ(screen->field->text, "157");
    // Disabled for a moment, it hears the keys again once enabled.
    screen->field->setEnabled(false);
    screen->field->setEnabled(true);
    typeOnDesktop(ui.window(), "\b");
    ui.settle();
    EXPECT_EQ(screen->field->text, "15");
    // The on-screen pad still types into the same field.
    ui.typeOnPad("79");
    EXPECT_EQ(screen->field->text, "1579");
    // A field that gives the keyboard up hears the desktop keyboard no more.
    screen->field->resignFirstResponder();
    ui.settle();
    typeOnDesktop(ui.window(), "\b");
    ui.settle();
    EXPECT_EQ(screen->field->text, "1579");
}

namespace {

class Target {
  public:
    Lines heard;
    void pressed(ui::Button* sender) { heard.push_back("pressed " + sender->currentTitle()); }
};

}  // namespace

TEST(ControlTest, TouchDownAndUpInsideAndOutsideReachTheirTargets) {
    UiHarness ui;
    auto screen = std::make_shared<Probe>("Buttons", std::make_shared<Probe::Journal>());
    ui.showRoot(screen);
    auto* button = ui::makeNamed<ui::Button>(screen->view(), "go", QRect(100, 300, 120, 44),
                                             ui::Button::Type::System);
    button->setTitle("Gå videre");
    Lines heard;
    button->addTarget([&](QWidget*) { heard.push_back("down"); }, ui::ControlEventTouchDown);
    button->addTarget([&](QWidget*) { heard.push_back("up inside"); },
                      ui::ControlEventTouchUpInside);
    button->addTarget([&](QWidget*) { heard.push_back("up outside"); },
                      ui::ControlEventTouchUpOutside);
    auto target = std::make_shared<Target>();
    button->addTarget(target, &Target::pressed, ui::ControlEventTouchUpInside);

    ui.touchDown("Gå videre");
    EXPECT_EQ(heard, Lines{"down"});
    EXPECT_TRUE(button->isHighlighted());
    ui.touchUp("Gå videre");
    ui.touchDown("Gå videre");
    ui.touchUp("Gå videre", false);
    EXPECT_EQ(heard, (Lines{"down", "up inside", "down", "up outside"}));
    EXPECT_EQ(target->heard, Lines{"pressed Gå videre"});

    // A target that is gone hears nothing and holds nothing up.
    target.reset();
    ui.tap("Gå videre");
    button->setEnabled(false);
    ui.tap("Gå videre");
    EXPECT_EQ(heard, (Lines{"down", "up inside", "down", "up outside", "down", "up inside"}));
}
