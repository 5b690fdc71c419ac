/*
 * Tests a PIN view loaded from its nib, from key press to drawn cell. Input is reduced to digits
 * and checked against the four cells, then stored and told to the delegate as the whole code so
 * far, and the cells are redrawn. The tests read the result twice, from the delegate's list and
 * from a screenshot that cell() sorts into bar, digit or circle. The view must be first responder
 * before it is typed into, either through a tap that the delegate answers or by a direct call.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Nib.h"
#include "PinView.h"
#include "UiHarness.h"
#include "WhiteScreen.h"

namespace {

const QColor kBlue(0x00, 0x51, 0x73);

class RecordingPinDelegate : public PinViewDelegate {
  public:
    void enteredCode(PinView&, const std::string& code) override {
        heard.push_back("code '" + code + "'");
    }
    // The delegate answers the tap by giving the view the keyboard. The test that taps the view
    // depends on this before it can type.
    void receivedSingleTap(PinView& view) override {
        heard.push_back("tap");
        view.becomeFirstResponder();
    }
    std::vector<std::string> heard;
};

// The nib's PIN view at (50, 100), 200 x 56, taking the keyboard on a tap.
struct PinScreen {
    std::shared_ptr<WhiteScreen> screen = std::make_shared<WhiteScreen>();
    std::shared_ptr<RecordingPinDelegate> delegate = std::make_shared<RecordingPinDelegate>();
    PinView* pin = nullptr;

    // The nib state is reset before the view is loaded, so that one test's nibs do not carry over
    // into the next. The object name is what ui.tap() and the dump use to find the view.
    explicit PinScreen(UiHarness& ui) {
        ui::Nib::resetForTesting();
        ui.showRoot(screen);
        pin = PinView::loadFromNib();
        pin->setObjectName(QStringLiteral("pinView"));
        ui::addSubview(screen->view(), pin);
        pin->move(50, 100);
        pin->setDelegate(delegate);
        ui.settle();
    }
};

// What cell i shows on `shot`: the container (160 wide) is centred in the 200-point box,
// its cells 8 points in and 40 apart, 24 square, centred across the 56-point height.
std::string cell(const QImage& shot, int i) {
    // The container leaves (200 - 160) / 2 = 20 points on each side, so cell 1 starts at x = 50 +
    // 20 + 8 + 40 = 118. The vertical start is 100 + 28 - 12 = 116.
    const int x = 50 + 20 + 8 + 40 * i;
    const int y = 100 + 28 - 12;
    const QRect square(x, y, 24, 24);
    const int blue = countNear(shot, square, kBlue, 30);
    // Digits, bars and circles share one blue here, so colour alone cannot tell them apart. A
    // circle reaches the top middle, a bar reaches the left edge at mid-height, and a digit
    // touches neither point.
    const bool topBlue = nearColour(shot.pixelColor(x + 12, y + 3), kBlue, 30);
    const bool cornerWhite = nearColour(shot.pixelColor(x + 1, y + 1), Qt::white);
    const bool barLeft = nearColour(shot.pixelColor(x + 3, y + 11), kBlue, 30);
    if (topBlue && cornerWhite && blue > 300) return "circle";
    if (!topBlue && barLeft && blue >= 60 && blue <= 100) return "bar";
    if (!topBlue && !barLeft && blue > 10) return "digit";
    return "other";
}

std::vector<std::string> cells(const QImage& shot) {
    return {cell(shot, 0), cell(shot, 1), cell(shot, 2), cell(shot, 3)};
}

using Cells = std::vector<std::string>;

}  // namespace

TEST(PinViewTest, CellsStandSixteenPointsApartInTheirContainer) {
    UiHarness ui;
    PinScreen s(ui);
    ASSERT_TRUE(s.pin->pinsContainerView());
    EXPECT_EQ(s.pin->pinsContainerView()->width(), 160);
    std::vector<int> xs;
    for (QLabel* label : s.pin->pinLabels()) xs.push_back(label->x());
    // Each step of 40 is a cell of 24 and a gap of 16. The last cell ends at 128 + 24 = 152,
    // leaving 8 points at the right as at the left.
    EXPECT_EQ(xs, (std::vector<int>{8, 48, 88, 128}));
    EXPECT_EQ(s.pin->keyboardType(), ui::KeyboardType::NumberPad);
    EXPECT_EQ(cells(ui.screenshot()), (Cells{"bar", "bar", "bar", "bar"}));
}

TEST(PinViewTest, TypedDigitsShowForAMomentThenTurnIntoBlueCircles) {
    UiHarness ui;
    PinScreen s(ui);
    ASSERT_TRUE(ui.tap("pinView"));
    EXPECT_EQ(ui.firstResponder(), "pinView");

    ui.typeOnPad("1");
    EXPECT_EQ(cells(ui.screenshot()), (Cells{"digit", "bar", "bar", "bar"}));
    ui.snapshot("pin-view-digit");
    ui.advance(0.2);
    EXPECT_EQ(cells(ui.screenshot()), (Cells{"circle", "bar", "bar", "bar"}));

    // A redraw due after a newer digit hides that digit too.
    ui.typeOnPad("2");
    // "3" is typed 0.1 seconds after "2", so both are readable. At 0.2 seconds the redraw set off
    // by "2" falls due and hides "3" after only 0.1.
    ui.advance(0.1);
    ui.typeOnPad("3");
    EXPECT_EQ(cells(ui.screenshot()), (Cells{"circle", "digit", "digit", "bar"}));
    ui.advance(0.1);
    EXPECT_EQ(cells(ui.screenshot()), (Cells{"circle", "circle", "circle", "bar"}));
    ui.snapshot("pin-view");
    EXPECT_NE(ui.dump().find("PinView 'pinView' (50,100 200x56) [3/4]"), std::string::npos)
        << ui.dump();

    // Deleting returns the last typed cell to a bar at once.
    ui.typeOnPad("\b");
    EXPECT_EQ(cells(ui.screenshot()), (Cells{"circle", "circle", "bar", "bar"}));
    EXPECT_EQ(s.pin->pin(), "12");
    // A deletion is reported in the same way as an insertion, with the code that remains, so "code
    // '12'" appears twice.
    EXPECT_EQ(s.delegate->heard, (std::vector<std::string>{"tap", "code '1'", "code '12'",
                                                           "code '123'", "code '12'"}));
}

TEST(PinViewTest, InputBeyondTheCellsOrWhileDisabledIsDropped) {
    UiHarness ui;
    PinScreen s(ui);
    ASSERT_TRUE(s.pin->becomeFirstResponder());
    ui.type("1234");
    s.delegate->heard.clear();
    ui.type("5");
    EXPECT_EQ(s.pin->pin(), "1234");
    EXPECT_TRUE(s.delegate->heard.empty());

    // clear tells the empty code; deleting from it tells nothing but redraws.
    s.pin->clear();
    EXPECT_EQ(s.delegate->heard, (std::vector<std::string>{"code ''"}));
    // Waiting lets redraws still due from the typing pass before the cells are read.
    ui.advance(0.2);
    ui.backspace();
    EXPECT_EQ(s.delegate->heard.size(), 1u);
    EXPECT_EQ(cells(ui.screenshot()), (Cells{"bar", "bar", "bar", "bar"}));

    // A paste that would overflow is refused whole.
    ui.type("12");
    // Two digits are in and three more would make five, so not even the "34" that would fit is
    // taken.
    ui.paste("345");
    EXPECT_EQ(s.pin->pin(), "12");

    // Disabling blocks typing and deleting but keeps the code, so hasText() is still true.
    s.pin->setEnabled(false);
    ui.type("3");
    ui.backspace();
    EXPECT_EQ(s.pin->pin(), "12");
    EXPECT_TRUE(s.pin->hasText());
}

TEST(PinViewTest, TheComputersKeyboardGivesItDigitsOnlyAndReturnAddsNoCell) {
    UiHarness ui;
    PinScreen s(ui);
    ASSERT_TRUE(s.pin->becomeFirstResponder());
    ui.type("1a");
    ui.pressReturn();
    ui.paste("2 3");
    EXPECT_EQ(s.pin->pin(), "123");
    // "a" and the return key cause no report, and the paste causes a single one for both its
    // digits. There is no "tap" entry, because the view was made first responder directly.
    EXPECT_EQ(s.delegate->heard, (std::vector<std::string>{"code '1'", "code '123'"}));
}
