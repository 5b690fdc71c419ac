/*
 * Drives a formatted text field through the harness's keyboard and checks the text, the caret and
 * the notifications after the edits. Most tests start from MobileField, which shows the field with
 * a prefix and a digit pattern, gives it the focus and counts its callbacks. Typing, backspace and
 * paste then take the path a user's input takes, through the field to its formatter. The formatter
 * is also tested without a field, for the choice of pattern and the removal of characters. The
 * last test covers the image that a matching pattern puts at the left of the text.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <memory>
#include <string>
#include <vector>

#include "ImageView.h"
#include "SHSFlagAccessoryView.h"
#include "SHSTextField.h"
#include "TextField.h"
#include "UiHarness.h"
#include "ViewController.h"
#include "WhiteScreen.h"

namespace {

// Hears what the owner of a formatted field hears.
class OwnerDelegate : public ui::TextFieldDelegate {
  public:
    // Notes an edit as "location,length 'text'" and answers true, so that the edit goes ahead. The
    // location counts from the start of the shown text, prefix included: a 9 typed right after
    // "+47  " is "5,0 '9'".
    bool shouldChangeCharacters(ui::TextField&, ui::TextRange range,
                                const std::string& text) override {
        heard.push_back(std::to_string(range.location) + "," + std::to_string(range.length) + " '" +
                        text + "'");
        return true;
    }
    std::vector<std::string> heard;
};

// A mobile-number field on a white screen, with the keyboard.
struct MobileField {
    std::shared_ptr<WhiteScreen> screen = std::make_shared<WhiteScreen>();
    SHSTextField* field = nullptr;
    // Counts the control event; blockCalls counts the text-change block, so a test can tell
    // whether both were told of an edit.
    int valueChanged = 0;
    int blockCalls = 0;

    explicit MobileField(UiHarness& ui, const std::string& prefix = "+47  ",
                         const std::string& pattern = "### ## ###") {
        ui.showRoot(screen);
        field = ui::makeNamed<SHSTextField>(screen->view(), "mobile", QRect(20, 100, 300, 40));
        field->setBorderStyle(ui::TextField::BorderStyle::RoundedRect);
        field->formatter().setDefaultOutputPattern(pattern);
        field->formatter().setPrefix(prefix);
        // Both callbacks capture this, so a MobileField must stay where it was constructed for as
        // long as the field can call them.
        field->addTarget([this](QWidget*) { ++valueChanged; }, ui::ControlEventValueChanged);
        field->setTextDidChangeBlock([this](SHSTextField&) { ++blockCalls; });
        EXPECT_TRUE(field->becomeFirstResponder());
        // The caret goes behind whatever the field shows already: position 5 with the default
        // prefix, 0 with an empty one.
        field->setCursorPosition(static_cast<int>(field->text().size()));
    }
    std::string text() const { return field->textValue(); }
    int caret() const { return field->cursorPosition(); }
};

}  // namespace

TEST(FormattedTextFieldTest, TypingAMobileNumberDigitByDigit) {
    UiHarness ui;
    MobileField m(ui);
    EXPECT_EQ(m.text(), "+47  ");
    EXPECT_EQ(m.field->keyboardType(), ui::KeyboardType::NumberPad);
    // The last two entries are equal because the pattern has eight places: the ninth digit is
    // dropped.
    const std::vector<std::string> shown = {"+47  9",         "+47  91",         "+47  912",
                                            "+47  912 3",     "+47  912 34",     "+47  912 34 5",
                                            "+47  912 34 56", "+47  912 34 567", "+47  912 34 567"};
    const std::string digits = "912345678";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        ui.type(digits.substr(i, 1));
        EXPECT_EQ(m.text(), shown[i]) << "after digit " << i + 1;
        // The caret is expected at the end after each digit, also where a space was put in: "+47
        // 912 3" has it at 10, two further than after "+47  912".
        EXPECT_EQ(m.caret(), static_cast<int>(shown[i].size()));
    }
    // Nine calls for nine keys: the dropped ninth digit is still reported, though the text stays
    // the same.
    EXPECT_EQ(m.valueChanged, 9);
    EXPECT_EQ(m.blockCalls, 9);
    EXPECT_EQ(m.field->textWithoutPrefix(), "91234567");
    // Dropping the format is not dropping the prefix: the 47 of the prefix stays in front, while
    // textWithoutPrefix leaves it out.
    EXPECT_EQ(m.field->textWithoutFormat(), "4791234567");
    ui.snapshot("formatted-field");
}

TEST(FormattedTextFieldTest, PatternAndCaretTable) {
    // Each row starts from a formatted text and a caret, then types, deletes or pastes
    // through the keyboard. "|" marks the caret in the expected text.
    struct Row {
        std::string start;
        // Counted from the start of the whole text, so 0 to 4 lie in the prefix and 5 is before
        // the first digit. A row that selects has -1 here, as the selection sets the caret.
        int caret;
        std::string action;  // "type:X", "back", "paste:X", "select:L,N type:X"
        std::string expected;
    };
    // In "+47  912 34 567" the spaces between groups are at 8 and 11. Backspace at 10 removes the
    // 3 at index 9, the digits 9124567 regroup to "912 45 67", and the caret ends at 9. A pasted
    // "+47 9" adds 479 behind 12, as the digits of a pasted prefix count like any others.
    const std::vector<Row> rows = {
        // Deleting the space between two groups deletes no digit.
        {"91234567", 9, "back", "+47  912 |34 567"},
        {"91234567", 12, "back", "+47  912 34 |567"},
        // Deleting a digit pulls the later digits forward; the caret stays before them.
        {"91234567", 10, "back", "+47  912 |45 67"},
        {"91234567", 15, "back", "+47  912 34 56|"},
        // Inserting in the middle re-groups; the caret stays before the same digits.
        {"912345", 7, "type:0", "+47  910 |23 45"},
        {"9123", 8, "type:5", "+47  912 5|3"},
        // Edits inside the prefix change nothing.
        {"9123", 2, "type:5", "+4|7  912 3"},
        {"9123", 5, "back", "+47  |912 3"},
        // A paste keeps only its digits.
        {"", 5, "paste:ab1c2 3-4", "+47  123 4|"},
        {"12", 7, "paste:+47 9", "+47  124 79|"},
        // Replacing a selection.
        {"91234567", -1, "select:5,3 type:4", "+47  4|34 56 7"},
    };
    // A new harness and field for each row keep the text and caret of one row from reaching the
    // next.
    for (const Row& row : rows) {
        UiHarness ui;
        MobileField m(ui);
        m.field->setFormattedText("+47  " + row.start);
        m.field->setCursorPosition(row.caret < 0 ? 0 : row.caret);
        std::string action = row.action;
        // "select:5,3 type:4" has its comma at 8 and its space at 10, so location 5 and length 3
        // are cut out. What remains is "type:4", which the branches below handle like a plain row.
        if (action.starts_with("select:")) {
            const auto comma = action.find(',');
            const auto space = action.find(' ');
            m.field->setSelection(std::stoi(action.substr(7, comma - 7)),
                                  std::stoi(action.substr(comma + 1, space - comma - 1)));
            action = action.substr(space + 1);
        }
        if (action == "back") {
            ui.backspace();
        } else if (action.starts_with("type:")) {
            ui.type(action.substr(5));
        } else if (action.starts_with("paste:")) {
            ui.paste(action.substr(6));
        }
        std::string shown = m.text();
        // The caret serves as an index into the string, which works because the texts in the table
        // are ASCII, one byte to a character.
        shown.insert(static_cast<std::size_t>(m.caret()), "|");
        EXPECT_EQ(shown, row.expected)
            << "from \"" << row.start << "\" at " << row.caret << " with " << row.action;
    }
}

TEST(FormattedTextFieldTest, ClearingLeavesThePrefixAndTheOwnerHearsEveryEdit) {
    UiHarness ui;
    MobileField m(ui);
    auto owner = std::make_shared<OwnerDelegate>();
    m.field->setDelegate(owner);
    EXPECT_EQ(m.field->delegate(), owner);
    m.field->setClearButtonMode(ui::TextField::ViewMode::WhileEditing);
    ui.type("91");
    // The second location is 6 since the 9 already stands at 5; the length is 0 because nothing is
    // replaced.
    EXPECT_EQ(owner->heard, (std::vector<std::string>{"5,0 '9'", "6,0 '1'"}));
    ASSERT_TRUE(ui.tap("clearButton"));
    EXPECT_EQ(m.text(), "+47  ");
}

TEST(FormattedTextFieldTest, WithoutAPrefixTheFieldClearsAsAnyFieldDoes) {
    UiHarness ui;
    // Eleven places without a separator, so the digits are shown just as typed and an empty prefix
    // leaves nothing behind after clearing.
    MobileField plain(ui, "", "###########");
    plain.field->setClearButtonMode(ui::TextField::ViewMode::WhileEditing);
    ui.type("010190");
    EXPECT_EQ(plain.text(), "010190");
    ASSERT_TRUE(ui.tap("clearButton"));
    EXPECT_EQ(plain.text(), "");
}

TEST(FormattedTextFieldTest, TheDefaultPatternKeepsThirteenDigits) {
    UiHarness ui;
    auto screen = std::make_shared<WhiteScreen>();
    ui.showRoot(screen);
    auto* field = ui::makeNamed<SHSTextField>(screen->view(), "digits", QRect(20, 100, 300, 40));
    ASSERT_TRUE(field->becomeFirstResponder());
    // No pattern is set, so the formatter's own default applies; the fourteenth digit, the last 4,
    // finds no place.
    ui.type("12345678901234");
    EXPECT_EQ(field->textValue(), "1234567890123");
}

TEST(FormattedTextFieldTest, PatternsAreTriedInTheOrderTheyWereAdded) {
    SHSTextFormatter formatter;
    formatter.setDefaultOutputPattern("## ## ## ##");
    formatter.addOutputPattern("### ### ###", "^4");
    // Any input that matches "^45" also matches "^4", so this pattern shows whether the order of
    // adding decides.
    formatter.addOutputPattern("#-#-#", "^45");
    formatter.addOutputPattern("(###) ###", "^9", std::string("flag_no"));
    struct Case {
        std::string input;
        std::string formatted;
        std::optional<std::string> image;
    };
    // The output stops at the last digit: 45678 in "### ### ###" gives "456 78" with no trailing
    // separator. Characters that are not digits are dropped first, so "12 3x4" is formatted as
    // 1234.
    const std::vector<Case> cases = {
        {"12345678", "12 34 56 78", std::nullopt},
        // "^4" was added before "^45": it wins.
        {"45678", "456 78", std::nullopt},
        {"912345", "(912) 345", "flag_no"},
        {"", "", std::nullopt},
        {"12 3x4", "12 34", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto values = formatter.valuesForString(c.input);
        EXPECT_EQ(values.text, c.formatted) << c.input;
        EXPECT_EQ(values.image, c.image) << c.input;
    }
    EXPECT_TRUE(formatter.canAffectLeftViewByFormatter());
    const auto order = formatter.config();
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0].first, "^4");
    // The default is listed last although it was set first, behind the three patterns that have an
    // expression.
    EXPECT_EQ(order[3].first, "default");
    // Replacing a pattern keeps its place; resetting keeps only the default.
    formatter.addOutputPattern("# # #", "^4");
    EXPECT_EQ(formatter.config()[0].second.format, "# # #");
    formatter.resetFormats();
    ASSERT_EQ(formatter.config().size(), 1u);
    EXPECT_EQ(formatter.config()[0].second.format, "## ## ## ##");
    formatter.resetDefaultFormat();
    EXPECT_EQ(formatter.config()[0].second, SHSTextFormatter::defaultPattern());

    // Digits written into a pattern are not taken for typed digits.
    SHSTextFormatter fixed;
    // The 47 here belongs to the pattern, not to the input: "+47 123 45" must yield 12345, and
    // formatting it again must not add a second 47.
    fixed.setDefaultOutputPattern("+47 ### ##");
    EXPECT_EQ(fixed.stringWithoutFormat("+47 123 45"), "12345");
    EXPECT_EQ(fixed.valuesForString("+47 123 45").text, "+47 123 45");
    // Only ASCII digits count, as in the PIN fields: other scripts' digits are no digits here.
    EXPECT_EQ(SHSTextFormatter::digitOnlyString("a1\u0662 b3\u06F4"), "13");
    // In these cases the range's length is the number of digits taken, backwards from its end, and
    // separators stay. {3,1} covers only the space, so the 3 before it goes. {2,3} takes 4, 3 and
    // 2 and leaves "1 5".
    EXPECT_EQ(SHSTextFormatter::formattedRemove("123 45", {4, 1}), "123 5");
    EXPECT_EQ(SHSTextFormatter::formattedRemove("123 45", {3, 1}), "12 45");
    EXPECT_EQ(SHSTextFormatter::formattedRemove("123 45", {2, 3}), "1 5");

    // The entry without a "regexp" becomes the default pattern, which is why three entries give a
    // config of three and not four.
    std::vector<std::map<std::string, std::string>> array = {
        {{"format", "## ##"}, {"regexp", "^1"}},
        {{"format", "#"}},
        {{"format", "### #"}, {"regexp", "^2"}, {"imagePath", "flag_se"}}};
    SHSTextFormatter fromArray;
    fromArray.setOutputPatternsFromArray(array);
    EXPECT_EQ(fromArray.config().size(), 3u);
    EXPECT_EQ(fromArray.valuesForString("2345").image, "flag_se");
}

TEST(FormattedTextFieldTest, TheLeftImageFollowsThePatternAndSitsWhereTheTextStarts) {
    UiHarness ui;
    MobileField m(ui, "", "### ## ###");
    m.field->formatter().addOutputPattern("## ## ## ##", "^4", std::string("flag_no"));
    ui.type("4");
    auto* flag = qobject_cast<SHSFlagAccessoryView*>(m.field->leftView());
    ASSERT_TRUE(flag);
    EXPECT_TRUE(flag->isVisible());
    // Once the 4 is gone and a 9 typed, the input falls to the default pattern, which has no
    // image. The view is then hidden, not destroyed, so the pointer is still used.
    ui.backspace();
    ui.type("9");
    EXPECT_FALSE(flag->isVisible());

    // The image against a text that starts at 0 and at 10.
    auto* plain = ui::makeNamed<ui::TextField>(m.screen->view(), "plain", QRect(20, 200, 200, 40));
    SHSFlagAccessoryView atEdge(*plain);
    EXPECT_EQ(atEdge.geometry(), QRect(0, 0, 28, 40));
    // The image is centred in height, (40 - 18) / 2 = 11. Its x moves by half the text margin: 6
    // with no margin, 11 with a margin of 10.
    EXPECT_EQ(atEdge.imageView()->geometry(), QRect(6, 11, 18, 18));
    plain->setTextMargins(10, 0, 0, 0);
    SHSFlagAccessoryView inset(*plain);
    EXPECT_EQ(inset.geometry(), QRect(0, 0, 28, 40));
    EXPECT_EQ(inset.imageView()->geometry().x(), 11);
}
