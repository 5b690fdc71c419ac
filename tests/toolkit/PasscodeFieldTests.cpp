/*
 * Drives a four-slot passcode field through the harness's keyboard and checks the stored text, the
 * delegate calls, the editing events and the drawn slots. An insertion is first filtered by the
 * keyboard type, then measured against the free slots, then put to the delegate, and only after
 * that stored and reported. The drawing is read back from a screenshot, where slot() sorts each
 * square into bar, circle or text. A typed digit stays readable for 0.2 seconds, so the harness's
 * clock has to be advanced before circles can be expected.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Keyboard.h"
#include "QXPasscodeField.h"
#include "UiHarness.h"
#include "WhiteScreen.h"

namespace {

// The colour a revealed digit is drawn in. Bars and circles are black, which lets slot() tell text
// from both by colour alone.
const QColor kDarkBlue(0x00, 0x3a, 0x53);

class RecordingPasscodeDelegate : public QXPasscodeFieldDelegate {
  public:
    // The question is logged before it is answered, so a refused insertion leaves a "should
    // insert" entry with no "entered" after it.
    bool shouldInsertText(QXPasscodeField&, const std::string& text) override {
        heard.push_back("should insert " + text);
        return allowInsert;
    }
    void didEnterText(QXPasscodeField&, const std::string& text) override {
        heard.push_back("entered " + text);
    }
    bool shouldDeleteBackward(QXPasscodeField&) override {
        heard.push_back("should delete");
        return allowDelete;
    }
    std::vector<std::string> heard;
    bool allowInsert = true;
    bool allowDelete = true;
};

// A 200 x 40 field at (50, 100) with the number pad, with the keyboard, and its events.
struct PasscodeScreen {
    std::shared_ptr<WhiteScreen> screen = std::make_shared<WhiteScreen>();
    std::shared_ptr<RecordingPasscodeDelegate> delegate =
        std::make_shared<RecordingPasscodeDelegate>();
    QXPasscodeField* field = nullptr;
    int editingChanged = 0;

    // The field has to be first responder before the harness's typing can reach it, hence the tap
    // at the end. EXPECT is used because the fatal ASSERT macros cannot be used in a constructor.
    explicit PasscodeScreen(UiHarness& ui) {
        ui.showRoot(screen);
        field = ui::makeNamed<QXPasscodeField>(screen->view(), "passcodeField",
                                               QRect(50, 100, 200, 40));
        field->setKeyboardType(ui::KeyboardType::NumberPad);
        field->setDelegate(delegate);
        // The callback holds this object's address, so a PasscodeScreen must stay where it was
        // built and must not be copied or moved while its field lives.
        field->addTarget([this](QWidget*) { ++editingChanged; }, ui::ControlEventEditingChanged);
        EXPECT_TRUE(ui.tap("passcodeField"));
        EXPECT_EQ(ui.firstResponder(), "passcodeField");
    }
};

// What slot i of the 200 x 40 field at (50, 100) shows on `shot`: its first slot lies at
// (28, 8) inside the field, slots 24 wide and 40 apart.
std::string slot(const QImage& shot, int i) {
    // The content, 144 x 24, is centred in the 200 x 40 field: (200 - 144) / 2 = 28 and (40 - 24)
    // / 2 = 8. Slot 2 therefore starts at x = 50 + 28 + 80 = 158, y = 108.
    const int x = 50 + 28 + 40 * i;
    const int y = 100 + 8;
    const QRect square(x, y, 24, 24);
    // A full bar has 24 * 3 = 72 black pixels, inside the range 60 to 80, and a circle 24 wide
    // covers about 450, well over 300. The single pixels probed after that confirm the shape.
    const int black = countNear(shot, square, Qt::black, 30);
    const int blue = countNear(shot, square, kDarkBlue, 30);
    // A bar: 24 x 3 across the middle (rows 10 to 12), nothing above it.
    if (black >= 60 && black <= 80 && nearColour(shot.pixelColor(x + 12, y + 11), Qt::black) &&
        nearColour(shot.pixelColor(x + 12, y + 4), Qt::white))
        return "bar";
    // A circle: filled in the middle and at the top of the middle line, not in the corners.
    if (black > 300 && nearColour(shot.pixelColor(x + 12, y + 2), Qt::black, 40) &&
        nearColour(shot.pixelColor(x + 1, y + 1), Qt::white))
        return "circle";
    // The limit on black keeps a half-drawn or mixed slot from passing as text; it falls through
    // to "other" and fails the comparison.
    if (blue > 10 && black < 10) return "text";
    return "other";
}

std::vector<std::string> slots4(const QImage& shot) {
    return {slot(shot, 0), slot(shot, 1), slot(shot, 2), slot(shot, 3)};
}

using Slots = std::vector<std::string>;

}  // namespace

TEST(PasscodeFieldTest, TypingShowsTheLastDigitForAMomentThenACircle) {
    UiHarness ui;
    PasscodeScreen s(ui);
    EXPECT_EQ(slots4(ui.screenshot()), (Slots{"bar", "bar", "bar", "bar"}));
    // The keyboard is shared, so its click count may not start at zero. The test compares with
    // this starting value instead.
    const int clicks = ui::Keyboard::shared().inputClicks();

    ui.type("1");
    EXPECT_TRUE(s.field->shouldDisplayText());
    EXPECT_EQ(slots4(ui.screenshot()), (Slots{"text", "bar", "bar", "bar"}));
    ui.snapshot("passcode-field-revealed");
    // The two steps straddle the 0.2 second limit: at 0.19 the digit still shows, at 0.21 it is a
    // circle.
    ui.advance(0.19);
    EXPECT_EQ(slots4(ui.screenshot()), (Slots{"text", "bar", "bar", "bar"}));
    ui.advance(0.02);
    EXPECT_FALSE(s.field->shouldDisplayText());
    EXPECT_EQ(slots4(ui.screenshot()), (Slots{"circle", "bar", "bar", "bar"}));

    // The earlier digits are circles at once.
    ui.type("2");
    ui.type("3");
    EXPECT_EQ(slots4(ui.screenshot()), (Slots{"circle", "circle", "text", "bar"}));
    ui.advance(0.2);
    EXPECT_EQ(slots4(ui.screenshot()), (Slots{"circle", "circle", "circle", "bar"}));
    ui.snapshot("passcode-field");
    EXPECT_NE(ui.dump().find("QXPasscodeField 'passcodeField' (50,100 200x40) [3/4]"),
              std::string::npos)
        << ui.dump();
    EXPECT_EQ(ui.dump().find("123"), std::string::npos) << "the dump never shows the digits";

    ui.backspace();
    EXPECT_EQ(s.field->passcode(), "12");
    EXPECT_EQ(slots4(ui.screenshot()), (Slots{"circle", "circle", "bar", "bar"}));
    // Three insertions and one deletion make four events. The delegate hears a question before the
    // deletion but no report after it.
    EXPECT_EQ(s.editingChanged, 4);
    EXPECT_EQ(ui::Keyboard::shared().inputClicks(), clicks + 4);
    EXPECT_EQ(
        s.delegate->heard,
        (std::vector<std::string>{"should insert 1", "entered 1", "should insert 2", "entered 12",
                                  "should insert 3", "entered 123", "should delete"}));
}

TEST(PasscodeFieldTest, InsertionsAreFilteredAndAnOverflowIsDroppedWhole) {
    UiHarness ui;
    PasscodeScreen s(ui);
    // The number pad keeps only the digits of a pasted text.
    ui.paste("4a5-b");
    EXPECT_EQ(s.field->passcode(), "45");
    ui.type("6");
    s.delegate->heard.clear();
    // Three typed, two more would overflow: nothing is appended and nobody is asked.
    ui.paste("78");
    EXPECT_EQ(s.field->passcode(), "456");
    EXPECT_TRUE(s.delegate->heard.empty());
    // Nothing is left of this text after filtering, so the delegate is not asked about an empty
    // insertion.
    ui.paste("x");
    EXPECT_TRUE(s.delegate->heard.empty());
    ui.paste("7");
    EXPECT_EQ(s.field->passcode(), "4567");
    EXPECT_EQ(s.delegate->heard, (std::vector<std::string>{"should insert 7", "entered 4567"}));
    ui.type("8");
    EXPECT_EQ(s.field->passcode(), "4567");

    // Another keyboard takes the text as it comes, if it fits.
    s.field->setPasscode("");
    s.field->setKeyboardType(ui::KeyboardType::Default);
    ui.paste("a1b");
    EXPECT_EQ(s.field->passcode(), "a1b");
    ui.paste("cd");
    EXPECT_EQ(s.field->passcode(), "a1b");
}

TEST(PasscodeFieldTest, DelegateVetoesDisabledFieldsAndEmptyDeletes) {
    UiHarness ui;
    PasscodeScreen s(ui);
    // A refusal stops everything after the question: no text is stored and no editing event is
    // sent.
    s.delegate->allowInsert = false;
    ui.type("1");
    EXPECT_EQ(s.field->passcode(), "");
    EXPECT_EQ(s.editingChanged, 0);
    s.delegate->allowInsert = true;

    // Deleting from an empty field: no event, no click.
    const int clicks = ui::Keyboard::shared().inputClicks();
    ui.backspace();
    EXPECT_EQ(s.editingChanged, 0);
    EXPECT_EQ(ui::Keyboard::shared().inputClicks(), clicks);

    ui.type("12");
    s.delegate->allowDelete = false;
    ui.backspace();
    EXPECT_EQ(s.field->passcode(), "12");
    s.delegate->allowDelete = true;

    // Disabling comes before the delegate in the chain, so with both answers set to true the input
    // is still dropped and nobody is asked. The text already typed stays.
    s.field->setEnabled(false);
    s.delegate->heard.clear();
    ui.type("3");
    ui.backspace();
    EXPECT_EQ(s.field->passcode(), "12");
    EXPECT_TRUE(s.delegate->heard.empty());
}

TEST(PasscodeFieldTest, SettingTheTextCutsItAndTellsNobody) {
    UiHarness ui;
    PasscodeScreen s(ui);
    // Unlike a paste, which is refused when too long, a text set from code keeps its first four
    // characters. It also shows as circles at once, with no moment of readable digits.
    s.field->setPasscode("123456");
    EXPECT_EQ(s.field->passcode(), "1234");
    EXPECT_EQ(s.editingChanged, 0);
    EXPECT_TRUE(s.delegate->heard.empty());
    EXPECT_TRUE(s.field->hasText());
    // A copy: changing it leaves the field's text alone.
    std::string copy = s.field->passcode();
    copy[0] = '9';
    EXPECT_EQ(s.field->passcode(), "1234");
    EXPECT_EQ(slots4(ui.screenshot()), (Slots{"circle", "circle", "circle", "circle"}));
    s.field->setPasscode("");
    EXPECT_FALSE(s.field->hasText());
    EXPECT_EQ(slots4(ui.screenshot()), (Slots{"bar", "bar", "bar", "bar"}));
}

TEST(PasscodeFieldTest, SizesAndTraits) {
    QXPasscodeField field;
    EXPECT_EQ(field.contentSize(), QSizeF(144, 24));
    // The offered size has no influence here: the field asks for its content size even when given
    // far more room.
    EXPECT_EQ(field.sizeThatFits(QSize(1000, 1000)), QSize(144, 24));
    field.setMaximumLength(6);
    // Slots are 24 wide with gaps of 16, so six need 6 * 24 + 5 * 16 = 224, and the default four
    // need 4 * 24 + 3 * 16 = 144.
    EXPECT_EQ(field.contentSize(), QSizeF(224, 24));
    field.setMaximumLength(0);
    // With no slots there is no gap either: the width is 0 and not the -16 that the same sum would
    // give.
    EXPECT_EQ(field.contentSize(), QSizeF(0, 24));
    EXPECT_EQ(field.keyboardType(), ui::KeyboardType::Default);
    EXPECT_EQ(field.returnKeyType(), ui::ReturnKeyType::Done);
    EXPECT_TRUE(field.isSecureTextEntry());
    EXPECT_TRUE(field.canBecomeFirstResponder());
}
