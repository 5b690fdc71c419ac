/*
 * Checks what table cells hold after loading from a nib: the set-up hook that ran, the margin
 * constraints, the outlets and the row height that follows from them. A nib here is a function
 * registered under a name; loading it runs the function and hands back the objects it built, and
 * the test then owns the cell. The registry is shared, so the tests that load nibs reset it before
 * registering their own. The harness is made before the widgets because its screen height decides
 * which hook runs and which font size is used.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <memory>
#include <string>

#include "LayoutConstraint.h"
#include "Nib.h"
#include "PlainCells.h"
#include "QXTableViewCell.h"
#include "TableView.h"
#include "UiHarness.h"
#include "WhiteScreen.h"

namespace {

using ui::LayoutAttribute;
using ui::LayoutConstraint;

// Records which set-up hook ran.
class HookCell : public QXTableViewCell {
  public:
    using QXTableViewCell::QXTableViewCell;
    // Empty until a hook runs; both hooks assign to it, so a second call would overwrite the
    // first.
    std::string hook;

  protected:
    void setup() override { hook = "setup"; }
    void setupForIPhone4() override { hook = "setupForIPhone4"; }
};

// A cell 320 x 60 with a wrapping label: label.top = content.top + 10 and
// content.bottom = label.bottom + 12, as the nib writes them; `margins` chooses which.
std::vector<QObject*> labelCell(bool top, bool bottom, bool namedTop) {
    // The cell has no parent, so whoever loads the nib must take ownership of it.
    auto* cell = ui::make<HookCell>(nullptr);
    cell->resize(320, 60);
    ui::setAutoresizingMask(cell->contentView(), ui::FlexibleWidth | ui::FlexibleHeight);
    // The label starts at y 0, which its top constraint contradicts, so a later y of 10 shows that
    // a layout pass ran.
    auto* label = ui::makeNamed<QLabel>(cell->contentView(), "titleLabel", QRect(15, 0, 290, 20));
    label->setWordWrap(true);
    QFont font = label->font();
    // A fixed pixel size keeps the wrapping independent of the default font size; at 290 wide the
    // text has to need more than one line.
    font.setPixelSize(17);
    label->setFont(font);
    label->setText(
        QStringLiteral("Velg en PIN-kode med fire siffer som du husker godt, "
                       "men som andre ikke kan gjette."));
    QWidget* content = cell->contentView();
    if (top) {
        auto constraint = LayoutConstraint::pin(label, LayoutAttribute::Top, content, 10);
        ui::addConstraint(content, constraint);
        // Only the top margin can be handed to the cell by name. The bottom constraint below goes
        // to the content view alone.
        if (namedTop) cell->setTopConstraint(constraint);
    }
    // A horizontal constraint the margin search passes over.
    ui::addConstraint(content, LayoutConstraint::pin(label, LayoutAttribute::Leading, content, 15));
    if (bottom)
        ui::addConstraint(content,
                          LayoutConstraint::pin(content, LayoutAttribute::Bottom, label, 12));
    return {cell};
}

// Takes the first HookCell among the nib's objects, or null when there is none, so callers assert
// before use.
HookCell* load(const std::string& nib) {
    for (QObject* object : ui::Nib::loadNibNamed(nib, nullptr))
        if (auto* cell = dynamic_cast<HookCell*>(object)) return cell;
    return nullptr;
}

}  // namespace

TEST(TableCellTest, ACellFindsItsMarginsAndMeasuresItsHeight) {
    UiHarness ui;
    ui::Nib::resetForTesting();
    ui::Nib::registerNib("BothMargins", [] { return labelCell(true, true, false); });
    std::unique_ptr<HookCell> cell(load("BothMargins"));
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->isTemplate());
    EXPECT_EQ(cell->hook, "setup");
    // Neither margin was named, so both were found by searching the content view's constraints.
    ASSERT_TRUE(cell->topConstraint());
    ASSERT_TRUE(cell->bottomConstraint());
    EXPECT_EQ(cell->topConstraint()->firstAttribute(), LayoutAttribute::Top);
    EXPECT_TRUE(cell->secondItemMatchesTopConstraint(*cell->topConstraint()));
    EXPECT_TRUE(cell->firstItemMatchesBottomConstraint(*cell->bottomConstraint()));

    auto* table = ui::make<ui::TableView>(nullptr);
    std::unique_ptr<ui::TableView> owned(table);
    table->resize(320, 400);
    auto* label = cell->findChild<QLabel*>(QStringLiteral("titleLabel"));
    const int labelHeight = label->heightForWidth(label->width());
    EXPECT_GT(labelHeight, 30) << "the text wraps over lines";
    // One point more than the content's fitting height.
    EXPECT_DOUBLE_EQ(cell->rowHeightInTableView(*table), 10 + labelHeight + 12 + 1);
    // Measuring also lays the cell out: the label has moved from y 0 to its top margin.
    EXPECT_EQ(label->y(), 10);

    // A screen that changes the spacing changes the height.
    cell->topConstraint()->setConstant(20);
    // Margins of 20 and 20 instead of 10 and 12 add 18 to the height, so the constants must be
    // read again when measuring.
    cell->bottomConstraint()->setConstant(20);
    EXPECT_DOUBLE_EQ(cell->rowHeightInTableView(*table), 20 + labelHeight + 20 + 1);
    EXPECT_EQ(label->y(), 20);
}

TEST(TableCellTest, MissingMarginsStayMissing) {
    UiHarness ui(UiHarness::phone(480));
    ui::Nib::resetForTesting();
    // The nib names its top constraint only: the search does not run.
    ui::Nib::registerNib("NamedTop", [] { return labelCell(true, true, true); });
    ui::Nib::registerNib("NoMargins", [] { return labelCell(false, false, false); });
    std::unique_ptr<HookCell> named(load("NamedTop"));
    ASSERT_TRUE(named);
    EXPECT_TRUE(named->topConstraint());
    // The content view does hold a bottom constraint, but one named margin is enough to stop the
    // search for the other.
    EXPECT_FALSE(named->bottomConstraint());
    EXPECT_EQ(named->hook, "setupForIPhone4");

    std::unique_ptr<HookCell> none(load("NoMargins"));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->topConstraint());
    EXPECT_FALSE(none->bottomConstraint());
    // Without constraints that reach its bottom the content keeps its height.
    auto* table = ui::make<ui::TableView>(nullptr);
    std::unique_ptr<ui::TableView> owned(table);
    table->resize(320, 400);
    EXPECT_DOUBLE_EQ(none->rowHeightInTableView(*table), 60 + 1);
}

TEST(TableCellTest, HeaderCellsAndOutletCellsTakeTheirNibsOutlets) {
    for (const double screenHeight : {667.0, 480.0}) {
        UiHarness ui(UiHarness::phone(screenHeight));
        ui::Nib::resetForTesting();
        ui::Nib::registerNib("ActivationHeaderCell", [] {
            auto* cell = ui::make<ActivationHeaderCell>(nullptr);
            // The object name is the link to the outlet: the builder never assigns titleLabel, so
            // only loading can fill it.
            ui::makeNamed<QLabel>(cell->contentView(), "titleLabel", QRect(15, 10, 290, 30));
            return std::vector<QObject*>{cell};
        });
        std::unique_ptr<ActivationHeaderCell> header;
        for (QObject* object : ui::Nib::loadNibNamed("ActivationHeaderCell", nullptr))
            header.reset(qobject_cast<ActivationHeaderCell*>(object));
        ASSERT_TRUE(header && header->titleLabel);
        EXPECT_EQ(header->titleLabel->palette().color(QPalette::WindowText),
                  QColor(0x00, 0x51, 0x73));
        EXPECT_EQ(header->titleLabel->font().pixelSize(), screenHeight == 480 ? 20 : 24);
        EXPECT_EQ(header->titleLabel->font().family(), QStringLiteral("Roboto"));
    }

    UiHarness ui;
    ui::Nib::resetForTesting();
    ui::Nib::registerNib("PinCell", [] {
        auto* cell = ui::make<PinCell>(nullptr);
        ui::makeNamed<QLabel>(cell->contentView(), "labelConfirm", QRect(15, 0, 290, 20));
        // The pin view comes from its own loader, so its outlet name and its parent are set by
        // hand, which makeNamed does for the other two.
        PinView* pin = PinView::loadFromNib();
        pin->setObjectName(QStringLiteral("pinView"));
        ui::addSubview(cell->contentView(), pin);
        ui::makeNamed<ui::Button>(cell->contentView(), "btTouchId", QRect(260, 0, 44, 44));
        return std::vector<QObject*>{cell};
    });
    std::unique_ptr<PinCell> pinCell;
    for (QObject* object : ui::Nib::loadNibNamed("PinCell", nullptr))
        pinCell.reset(qobject_cast<PinCell*>(object));
    ASSERT_TRUE(pinCell);
    EXPECT_TRUE(pinCell->labelConfirm);
    ASSERT_TRUE(pinCell->pinView);
    EXPECT_EQ(pinCell->pinView->pinLabels().size(), 4u);
    EXPECT_TRUE(pinCell->btTouchId);
}

TEST(TableCellTest, AFixedTextViewStartsAtItsEdges) {
    UiHarness ui;
    auto screen = std::make_shared<WhiteScreen>();
    ui.showRoot(screen);
    auto* text = ui::makeNamed<UITextViewFixed>(screen->view(), "textView", QRect(0, 100, 200, 80));
    text->setPlainText(QStringLiteral("Vilkår"));
    ui.settle();
    // Qt's default document margin is 4, which would push the text in from the edge.
    EXPECT_EQ(text->document()->documentMargin(), 0);
    EXPECT_EQ(text->viewport()->geometry(), text->rect());
}
