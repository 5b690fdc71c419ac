/*
 * Checks a layout that stacks views downwards, the boxes it opens, and the background crop a
 * floating box shows. Most stacking rules sit in a table: each case is a list of steps run in
 * order on one layout over a fresh base view, with the numbers expected after a step. Steps depend
 * on the ones before them, because the layout keeps its used height, margins and open boxes
 * between calls. Separate tests cover reads forwarded to the innermost box, box looks and refused
 * styles, crops, and a sample form checked in a screenshot.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Layer.h"
#include "QXFloatingBox.h"
#include "QXLabeledText.h"
#include "QXLabeledTextField.h"
#include "QXLayout.h"
#include "QXUIUtil.h"
#include "UiHarness.h"
#include "View.h"
#include "WhiteScreen.h"

namespace {

// One call on the layout and what must hold after it. Frames are in the parent's
// coordinates; -1 leaves a number unchecked.
struct LayoutStep {
    enum Op {
        Margin,        // setMargin(a)
        TopMargin,     // setTopMargin(a)
        SideMargin,    // setSideMargin(a)
        Gap,           // setComponentGap(a)
        View,          // addView of a view a wide and b high
        WithHeight,    // addViewWithHeight(view, b)
        CustomMargin,  // addViewWithCustomMargin(view a wide and 10 high, b)
        Spacing,       // addSpacing(a)
        Box,           // addBoxWithStyle(a, b, false)
        GrowingBox,    // addBoxWithStyle(a, b, true)
        Pop,           // popBox(), expecting a (1 yes, 0 no)
    };
    // The defaults let a step name just what it checks. An empty frame skips the geometry check,
    // while 0 for used or innerHeight is a real expectation, since the test skips negative numbers
    // alone.
    LayoutStep(Op op_, int a_ = 0, int b_ = 0, std::optional<QRect> frame_ = {}, int used_ = -1,
               int innerHeight_ = -1)
        : op(op_), a(a_), b(b_), frame(frame_), used(used_), innerHeight(innerHeight_) {}

    Op op;
    int a;
    int b;
    std::optional<QRect> frame;  // of the view or box the step added
    int used;                    // usedHeight() afterwards
    int innerHeight;             // height() afterwards (the innermost base view's)
};

// The name goes into the failure trace, so it states the rule the steps prove.
struct LayoutCase {
    const char* name;
    std::vector<LayoutStep> steps;
};

using S = LayoutStep;

// A base view 320 x 480 for every case.
const std::vector<LayoutCase>& layoutCases() {
    // The sums follow a few rules. A view goes to the top margin while the used height is 0,
    // otherwise to used height plus gap: 10 + 20 = 30, then 30 + 5 = 35. In the nested case the
    // inner box holds 10 + 15 = 25 and closes at 25 + 10 = 35 high; its parent then has 35 + 35 =
    // 70 used and is 80 high; the base ends at 10 + 80 = 90, so the next view lands at 95.
    static const std::vector<LayoutCase> cases = {
        {"an empty layout uses nothing; the first view goes to the margins, the next below "
         "it with the gap",
         {{S::Margin, 10, 0, {}, 0, 480},
          {S::Gap, 5},
          {S::View, 100, 20, QRect(10, 10, 100, 20), 30},
          {S::WithHeight, 0, 40, QRect(10, 35, 300, 40), 75},
          {S::CustomMargin, 50, 7, QRect(7, 80, 50, 10), 90},
          {S::Pop, 0, 0, {}, 90, 480}}},
        {"spacing first: the next view comes after the spacing and the gap, without the top "
         "margin",
         {{S::Margin, 10},
          {S::Gap, 5},
          {S::Spacing, 12, 0, {}, 12},
          {S::View, 100, 20, QRect(10, 17, 100, 20), 37}}},
        {"with no top margin a view 0 high leaves the next one placed as the first",
         {{S::SideMargin, 4},
          {S::Gap, 5},
          {S::View, 100, 0, QRect(4, 0, 100, 0), 0},
          {S::View, 100, 20, QRect(4, 0, 100, 20), 20}}},
        {"a first view at a custom margin takes it as x and as y",
         {{S::Margin, 10}, {S::Gap, 5}, {S::CustomMargin, 50, 7, QRect(7, 7, 50, 10), 17}}},
        {"a fixed box counts its height once; inside it the margins are its own",
         {{S::Margin, 10},
          {S::Gap, 5},
          {S::Box, QXLayout::kBoxFramed, 50, QRect(10, 10, 300, 50), 0, 50},
          {S::WithHeight, 0, 20, QRect(10, 10, 280, 20), 30, 50},
          {S::Pop, 1, 0, {}, 60, 480},
          {S::View, 100, 20, QRect(10, 65, 100, 20), 85}}},
        {"nested growing boxes: each ends as its top margin plus what it holds, and adds that "
         "to its parent when it closes; one pop closes only the inner box",
         {{S::Margin, 10},
          {S::Gap, 5},
          {S::GrowingBox, QXLayout::kBoxPlain, 0, QRect(10, 10, 300, 0), 0, 0},
          {S::WithHeight, 0, 20, QRect(10, 10, 280, 20), 30, 40},
          {S::GrowingBox, QXLayout::kBoxFramed, 0, QRect(10, 35, 280, 0), 0, 0},
          {S::View, 100, 15, QRect(10, 10, 100, 15), 25, 35},
          {S::Pop, 1, 0, {}, 70, 80},
          {S::Pop, 1, 0, {}, 90, 480},
          {S::Pop, 0, 0, {}, 90, 480},
          {S::View, 100, 20, QRect(10, 95, 100, 20), 115}}},
        {"a growing box opened with a starting height adds that height and its final one",
         {{S::Margin, 10},
          {S::Gap, 5},
          {S::GrowingBox, QXLayout::kBoxPlain, 30, QRect(10, 10, 300, 30), 0, 30},
          {S::View, 100, 20, QRect(10, 10, 100, 20), 30, 40},
          {S::Pop, 1, 0, {}, 80, 480}}},
        {"a growing box with nothing in it stays 0 high and adds nothing",
         {{S::Margin, 10},
          {S::Gap, 5},
          {S::View, 100, 20, QRect(10, 10, 100, 20), 30},
          {S::GrowingBox, QXLayout::kBoxPlain, 0, QRect(10, 35, 300, 0), 0, 0},
          {S::Pop, 1, 0, {}, 35, 480},
          {S::View, 100, 20, QRect(10, 40, 100, 20), 60}}},
        {"margins set in a box stay there; a gap set in a box stays in force after it",
         {{S::Margin, 10},
          {S::Gap, 5},
          {S::GrowingBox, QXLayout::kBoxPlain, 0, QRect(10, 10, 300, 0), 0, 0},
          {S::Margin, 3},
          {S::Gap, 8},
          {S::View, 100, 20, QRect(3, 3, 100, 20), 23, 26},
          {S::WithHeight, 0, 10, QRect(3, 31, 294, 10), 41, 44},
          {S::Pop, 1, 0, {}, 54, 480},
          {S::View, 100, 20, QRect(10, 62, 100, 20), 82}}},
        {"a growing box's custom-margin view pads the box by that margin below",
         {{S::Margin, 10},
          {S::GrowingBox, QXLayout::kBoxPlain, 0, QRect(10, 10, 300, 0), 0, 0},
          {S::CustomMargin, 50, 4, QRect(4, 4, 50, 10), 14, 18},
          {S::Spacing, 6, 0, {}, 20, 30},
          {S::Pop, 1, 0, {}, 40, 480}}},
    };
    return cases;
}

}  // namespace

TEST(LayoutTest, StacksViewsAndBoxesByTheTable) {
    for (const LayoutCase& c : layoutCases()) {
        SCOPED_TRACE(c.name);
        // Declared before the layout, so the layout, which works on this view, is destroyed first.
        // The size must stay 320 x 480: the table's widths come from it, such as 320 - 2 * 10 =
        // 300.
        ui::OwnedView<QWidget> base(ui::make<QWidget>(nullptr));
        base->resize(320, 480);
        QXLayout layout(base.get());
        EXPECT_EQ(layout.usedHeight(), 0);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const LayoutStep& s = c.steps[i];
            // Nested inside the case's trace, so a failure names both the case and the step's
            // index from 0.
            SCOPED_TRACE("step " + std::to_string(i));
            // Stays null for steps that add nothing; giving such a step a frame in the table fails
            // the assertion below.
            QWidget* added = nullptr;
            switch (s.op) {
                case S::Margin:
                    layout.setMargin(s.a);
                    break;
                case S::TopMargin:
                    layout.setTopMargin(s.a);
                    break;
                case S::SideMargin:
                    layout.setSideMargin(s.a);
                    break;
                case S::Gap:
                    layout.setComponentGap(s.a);
                    break;
                case S::View:
                    added = ui::make<QWidget>(nullptr);
                    added->resize(s.a, s.b);
                    layout.addView(added);
                    break;
                case S::WithHeight:
                    added = ui::make<QWidget>(nullptr);
                    // A size no case expects, so the test shows that addViewWithHeight sets both
                    // numbers: the width to the space between the side margins, the height to s.b.
                    added->resize(7, 7);
                    layout.addViewWithHeight(added, s.b);
                    break;
                case S::CustomMargin:
                    added = ui::make<QWidget>(nullptr);
                    // The height is fixed at 10 because b already carries the margin for this
                    // step.
                    added->resize(s.a, 10);
                    layout.addViewWithCustomMargin(added, s.b);
                    break;
                case S::Spacing:
                    layout.addSpacing(s.a);
                    break;
                case S::Box:
                    added = layout.addBoxWithStyle(s.a, s.b, false);
                    break;
                case S::GrowingBox:
                    added = layout.addBoxWithStyle(s.a, s.b, true);
                    break;
                case S::Pop:
                    // popBox() tells whether there was a box to close. Popping with none open
                    // returns false and leaves the used height alone, as the table's extra pops
                    // show.
                    EXPECT_EQ(layout.popBox(), s.a == 1);
                    break;
            }
            if (s.frame) {
                // Has to stop the test here, since the next lines dereference the pointer.
                ASSERT_TRUE(added);
                EXPECT_EQ(added->geometry(), *s.frame);
                EXPECT_TRUE(added->parentWidget()) << "the layout places the view in its base";
            }
            if (s.used >= 0) {
                // While a box is open this is the height used inside that box, so it drops to 0
                // when one opens and goes back to the parent's sum at the pop.
                EXPECT_EQ(layout.usedHeight(), s.used) << layout.description();
            }
            if (s.innerHeight >= 0) {
                EXPECT_EQ(layout.height(), s.innerHeight);
            }
        }
    }
}

// While a box is open, the width, margin and height calls act on that box, but baseView() still
// gives the outermost view. A caller that needs the open box's own view must keep the pointer it
// got on opening it.
TEST(LayoutTest, ReadsAndDescribesTheInnermostBoxAndForwardsToIt) {
    ui::OwnedView<QWidget> base(ui::make<QWidget>(nullptr));
    base->resize(320, 480);
    QXLayout layout(base.get());
    layout.setMargin(10);
    layout.setComponentGap(5);
    EXPECT_FALSE(layout.dynamicSize());
    EXPECT_EQ(layout.description(),
              "w:320, h:480, topMargin:10, sideMargin:10, totalHeight:0, componentGap:5, "
              "sublayout:(null)");

    QWidget* box = layout.addDynamicBoxWithStyle(QXLayout::kBoxPlain);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->parentWidget(), base.get());
    EXPECT_EQ(layout.baseView(), base.get());
    EXPECT_TRUE(layout.dynamicSize());
    // The box lies between the base's side margins, 320 - 2 * 10 = 300, and took over the margin
    // of 10, which leaves 300 - 2 * 10 = 280 for its rows.
    EXPECT_EQ(layout.width(), 300);
    EXPECT_EQ(layout.paddedWidth(), 280);
    // Changes the open box alone: 300 - 2 * 20 = 260. The description below still shows 10 for the
    // outer level, and the pop brings that value back.
    layout.setSideMargin(20);
    EXPECT_EQ(layout.paddedWidth(), 260);
    EXPECT_EQ(layout.margin(), 10);
    // The outer totalHeight is already 10: opening the box counted the top margin and its starting
    // height of 0. The rest is added when the box closes.
    EXPECT_EQ(layout.description(),
              "w:300, h:0, topMargin:10, sideMargin:10, totalHeight:10, componentGap:5, "
              "sublayout:w:300, h:0, topMargin:10, sideMargin:20, totalHeight:0, "
              "componentGap:5, sublayout:(null)");
    auto* label = ui::make<QLabel>(nullptr);
    layout.addViewWithHeight(label, 20);
    EXPECT_EQ(label->parentWidget(), box);
    EXPECT_EQ(label->geometry(), QRect(20, 10, 260, 20));
    EXPECT_TRUE(layout.popBox());
    EXPECT_EQ(layout.sideMargin(), 10);
    // The box closes at 10 + 20 + 10 = 40 high: top margin, label, and the top margin again below
    // it.
    EXPECT_EQ(box->geometry(), QRect(10, 10, 300, 40));
}

TEST(LayoutTest, BoxStylesAndAnUnknownStyleIsRefused) {
    ui::OwnedView<QWidget> base(ui::make<QWidget>(nullptr));
    base->resize(320, 480);
    QXLayout layout(base.get());
    layout.setMargin(10);

    QWidget* plain = layout.addBoxWithStyle(QXLayout::kBoxPlain, 20);
    ASSERT_TRUE(plain);
    // Passes for a box with no layer as well as for one whose layer has no border; the null test
    // must come first. The background check after it likewise accepts an unset or a fully
    // transparent colour.
    EXPECT_FALSE(ui::Layer::existing(plain) && ui::Layer::existing(plain)->borderWidth() > 0);
    EXPECT_FALSE(ui::backgroundColor(plain).isValid() && ui::backgroundColor(plain).alpha() > 0);
    // Each box is closed before the next style is tried, otherwise the next one would be opened
    // inside it.
    EXPECT_TRUE(layout.popBox());

    QWidget* framed = layout.addBoxWithStyle(QXLayout::kBoxFramed, 20);
    ASSERT_TRUE(framed);
    const ui::Layer* layer = ui::Layer::existing(framed);
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->cornerRadius(), 10.0);
    EXPECT_EQ(layer->borderWidth(), 1.0);
    EXPECT_EQ(layer->borderColor(), QXUIUtil::profileColorMain75());
    EXPECT_EQ(layer->background().color(), QXUIUtil::profileColorMain15());
    EXPECT_TRUE(layout.popBox());

    QWidget* floating = layout.addBoxWithStyle(QXLayout::kBoxFloating, 20);
    // The cast gives null for any other class, so this checks the box's type as well as that a box
    // was made.
    EXPECT_TRUE(qobject_cast<QXFloatingBox*>(floating));
    EXPECT_TRUE(layout.popBox());

    // Taken before the refused calls, to show that they leave neither a stray child in the base
    // nor any height behind.
    const auto childrenBefore = base->children().size();
    const auto usedBefore = layout.usedHeight();
    for (int style : {3, -1}) {
        EXPECT_EQ(layout.addBoxWithStyle(style, 20), nullptr) << style;
        EXPECT_EQ(layout.addDynamicBoxWithStyle(style), nullptr) << style;
    }
    EXPECT_EQ(base->children().size(), childrenBefore);
    EXPECT_EQ(layout.usedHeight(), usedBefore);
    // A refused style must not leave a level open: later rows would then go there instead of to
    // the base, which the row added next confirms.
    EXPECT_FALSE(layout.popBox()) << "no box was opened";
    auto* row = ui::make<QWidget>(nullptr);
    row->resize(50, 10);
    layout.addView(row);
    EXPECT_EQ(row->parentWidget(), base.get()) << "rows still go to the screen";
}

namespace {

// The colour of `image` at a point (in points).
QColor colourAtPoint(const ui::Image& image, double x, double y) {
    // Pixel positions are points times the image's scale, with the fraction cut off: at scale 2
    // the point (10.5, 4) reads pixel (21, 8).
    return image.pixels().pixelColor(static_cast<int>(x * image.scale()),
                                     static_cast<int>(y * image.scale()));
}

// Whether `shown` is `source` cut at `origin`: compared at a few points across it.
bool cutFrom(const ui::Image& shown, const ui::Image& source, QPoint origin) {
    // A missing image counts as no match, so a failed crop cannot pass by having nothing to
    // compare.
    if (shown.isNull() || source.isNull()) return false;
    const QSize size = shown.size();
    // Nine points at 10, 50 and 90 percent of each side; for a crop of 200 x 80 that is x 20, 100,
    // 180 and y 8, 40, 72. They follow the shown image's own size, so a crop cut short at the
    // picture's edge is still compared within its bounds. The colours may differ by the tolerance
    // of 8.
    for (double fx : {0.1, 0.5, 0.9}) {
        for (double fy : {0.1, 0.5, 0.9}) {
            const double x = size.width() * fx;
            const double y = size.height() * fy;
            if (!nearColour(colourAtPoint(shown, x, y),
                            colourAtPoint(source, origin.x() + x, origin.y() + y), 8))
                return false;
        }
    }
    return true;
}

}  // namespace

TEST(FloatingBoxTest, ShowsTheBackgroundUnderItsFrameAndCropsAgainOnlyOnASizeChange) {
    UiHarness ui;
    const ui::Image background = ui::Image::named("Bakgrunn");
    ASSERT_FALSE(background.isNull());
    auto screen = std::make_shared<WhiteScreen>();
    ui.showRoot(screen);
    QXFloatingBox* box = QXFloatingBox::viewWithFrame(QRect(20, 100, 200, 80));
    ui::addSubview(screen->view(), box);
    EXPECT_EQ(box->geometry(), QRect(20, 100, 200, 80));
    EXPECT_EQ(box->shownSize(), QSize(200, 80));
    EXPECT_EQ(box->shownBackground().size(), QSize(200, 80));
    EXPECT_TRUE(cutFrom(box->shownBackground(), background, QPoint(20, 100)));
    EXPECT_EQ(ui::autoresizingMask(box), unsigned(ui::FlexibleWidth));
    const ui::Layer* layer = ui::Layer::existing(box);
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->cornerRadius(), 5.0);
    EXPECT_EQ(layer->borderWidth(), 1.0);
    EXPECT_EQ(layer->borderColor(), QXUIUtil::profileColorMain40());
    EXPECT_DOUBLE_EQ(layer->shadowOpacity(), 0.7);
    EXPECT_EQ(layer->shadowOffset(), QPointF(3, 3));
    EXPECT_EQ(layer->shadowRadius(), 3.0);
    EXPECT_EQ(box->topMargin(), 0.0);

    // Moved only: the old crop stays.
    box->setGeometry(QRect(60, 200, 200, 80));
    // The size is unchanged, so the picture still matches the box's first place at (20, 100), not
    // (60, 200).
    EXPECT_TRUE(cutFrom(box->shownBackground(), background, QPoint(20, 100)));
    // Resized: cut again where it now is.
    box->setGeometry(QRect(60, 200, 210, 90));
    EXPECT_EQ(box->shownBackground().size(), QSize(210, 90));
    EXPECT_TRUE(cutFrom(box->shownBackground(), background, QPoint(60, 200)));
    // Wider than the phone's background: "Bakgrunn" again (the phone has one picture), cut
    // at its right edge.
    box->setGeometry(QRect(0, 0, 400, 50));
    // The box is 400 wide and starts at x 0, so the crop is as wide as the whole picture, and
    // narrower than the box.
    EXPECT_EQ(box->shownBackground().size(), QSize(background.size().width(), 50));
}

TEST(FloatingBoxTest, OnThePadAWideBoxCropsTheLandscapeBackground) {
    UiHarness ui(UiHarness::pad());
    const ui::Image portrait = ui::Image::named("background-portrait-ipad.png");
    const ui::Image landscape = ui::Image::named("background-landscape-ipad.png");
    ASSERT_FALSE(portrait.isNull());
    ASSERT_FALSE(landscape.isNull());
    // Low on the page, where the portrait picture (1024 high) reaches below the box and
    // the landscape one (768 high) ends inside it.
    std::unique_ptr<QXFloatingBox> narrow(QXFloatingBox::viewWithFrame(QRect(30, 700, 700, 200)));
    EXPECT_EQ(narrow->shownBackground().size(), QSize(700, 200));
    EXPECT_TRUE(cutFrom(narrow->shownBackground(), portrait, QPoint(30, 700)));
    // The landscape picture has 768 - 700 = 68 points left below the box's top, so the crop is 68
    // high, not 200. That height also tells the two pictures apart: the portrait one would fill
    // the box, since 700 + 200 = 900 is less than 1024.
    std::unique_ptr<QXFloatingBox> wide(QXFloatingBox::viewWithFrame(QRect(30, 700, 900, 200)));
    EXPECT_EQ(wide->shownBackground().size(), QSize(900, 68));
    EXPECT_TRUE(cutFrom(wide->shownBackground(), landscape, QPoint(30, 700)));
}

TEST(LayoutTest, ASampleFormShowsItsRowsInOrderWithoutOverlap) {
    UiHarness ui;
    auto screen = std::make_shared<WhiteScreen>();
    ui.showRoot(screen);
    QWidget* content = screen->view();
    QXLayout layout(content);
    layout.setMargin(10);
    layout.setComponentGap(8);

    auto* heading = QXUIUtil::qxLabelWithText("Endre PIN", 17);
    layout.addViewWithHeight(heading, 24);
    QWidget* framed = layout.addDynamicBoxWithStyle(QXLayout::kBoxFramed);
    // Read after the box was opened, so this is the box's inner width: 375 - 20 = 355, less its
    // own margins 335. The frame's position does not matter, because addView places the row and
    // keeps its size.
    auto* name = QXLabeledText::viewWithFrame(QRect(0, 0, layout.paddedWidth(), 30), 150, "Navn");
    name->text()->setText("Ola Nordmann");
    layout.addView(name);
    auto* pin =
        QXLabeledTextField::viewWithFrame(QRect(0, 0, layout.paddedWidth(), 30), 150, "Ny PIN");
    pin->setTextLength(4);
    layout.addView(pin);
    // Closing the box fixes its final height and lets the rows after it go to the page again;
    // without it the floating box would be opened inside this one.
    EXPECT_TRUE(layout.popBox());
    QWidget* floating = layout.addBoxWithStyle(QXLayout::kBoxFloating, 60);
    auto* note = QXUIUtil::qxLabelWithText("Velg fire siffer.", 15);
    QPalette light = note->palette();
    light.setColor(QPalette::WindowText, QXUIUtil::profileColorMain15());
    note->setPalette(light);
    layout.addViewWithHeight(note, 40);
    EXPECT_TRUE(layout.popBox());
    auto* footer = QXUIUtil::qxValueLabelWithText("Saldo: NOK 42,50", 15);
    layout.addViewWithHeight(footer, 24);
    ui.settle();
    ui.snapshot("layout-sample");

    // The heading ends at 10 + 24 = 34, so the framed box starts at 34 + 8 = 42. Its height is 10
    // + 30 + 8 + 30 + 10 = 88, which ends it at 130. The floating box runs from 138 to 198, and
    // the footer from 206 to 230.
    EXPECT_EQ(framed->geometry(), QRect(10, 42, 355, 88));
    EXPECT_EQ(floating->geometry(), QRect(10, 138, 355, 60));
    EXPECT_EQ(footer->geometry(), QRect(10, 206, 355, 24));
    EXPECT_EQ(layout.usedHeight(), 230);
    // Each row ends above the next one in the window.
    const QWidget* order[] = {heading, name, pin, note, footer};
    for (std::size_t i = 1; i < std::size(order); ++i) {
        // The rows have different parents, so their frames compare only after conversion to the
        // page's coordinates. QRect's bottom() is top + height - 1, which means rows that just
        // touch would still pass.
        const QRect above = ui::convertRect(order[i - 1]->rect(), order[i - 1], content);
        const QRect below = ui::convertRect(order[i]->rect(), order[i], content);
        EXPECT_LT(above.bottom(), below.top()) << i;
    }
    const QImage shot = ui.screenshot();
    // The screenshot is read in window coordinates, so the page's offset in the window is added to
    // each point.
    const QPoint origin = content->mapTo(content->window(), QPoint(0, 0));
    // The framed box's fill shows between its rows; the floating box shows the dark page.
    EXPECT_TRUE(
        nearColour(shot.pixelColor(origin + QPoint(300, 48)), QXUIUtil::profileColorMain15(), 6));
    // The note ends at 138 + 10 + 40 = 188 and the box at 198, so y 190 hits the box's own
    // background below the text.
    EXPECT_LT(shot.pixelColor(origin + QPoint(340, 190)).lightness(), 120);
    // Right of the boxes, which end at x 365, and below the last row at 230: the bare page.
    EXPECT_TRUE(nearColour(shot.pixelColor(origin + QPoint(370, 300)), Qt::white, 3));
}
