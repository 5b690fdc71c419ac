/*
 * Checks table views through their geometry, selection calls, cell colours and keyboard focus. The
 * first test follows the fixture menu from a row tap to the segue and back. Others put a bare
 * table on a Probe screen and feed it from Numbers, which can be data source and delegate at once,
 * counts the cells built and notes selections in heard. A changed row count or header height is
 * followed by reloadData() before the new layout is read.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include "FixtureJournal.h"
#include "FixtureNames.h"
#include "FixtureScreens.h"
#include "FixtureStoryboard.h"
#include "NavigationController.h"
#include "Nib.h"
#include "Probe.h"
#include "Storyboard.h"
#include "TableView.h"
#include "TableViewCell.h"
#include "UiHarness.h"

using Lines = std::vector<std::string>;

TEST(TableTest, TheFixtureMenuShowsNibCellsAndARowSelectsThroughTheDelegate) {
    UiHarness ui;
    ui::Storyboard::resetForTesting();
    ui::Nib::resetForTesting();
    fixture::defineFixtureStoryboard();
    auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(
        ui::Storyboard::storyboardWithName(fixture::kStoryboard)
            ->instantiateInitialViewController());
    ui.showRoot(navigation);
    auto home = std::dynamic_pointer_cast<fixture::FixtureHomeVC>(navigation->topViewController());
    ui::TableView& table = *home->menu->menuTable;
    EXPECT_EQ(table.numberOfRowsInSection(0), 3);
    EXPECT_EQ(table.numberOfRowsInSection(1), 2);
    auto* cell = qobject_cast<fixture::FixtureCell*>(table.cellForRowAtIndexPath({0, 1}));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->titleLabel->text(), "Kort");
    EXPECT_EQ(cell->valueLabel->text(), "2 stk");
    fixture::takeJournal();

    ui.tap("Kort");
    ui.advance(0.35);
    const Lines journal = fixture::takeJournal();
    ASSERT_GE(journal.size(), 2u);
    EXPECT_EQ(journal[0], "FixtureMenu.didSelect 0,1 Kort");
    EXPECT_EQ(journal[1], "FixtureHome.prepare showDetail -> FixtureDetailVC");
    EXPECT_EQ(qobject_cast<QLabel*>(ui.find("itemLabel"))->text(), "Valgt: Kort");
    EXPECT_EQ(table.indexPathForSelectedRow(), (ui::IndexPath{0, 1}));

    // Coming back, the menu clears its selection as it appears.
    ui.tap("backButton");
    ui.advance(0.35);
    EXPECT_FALSE(table.indexPathForSelectedRow());
    ui::Storyboard::resetForTesting();
    ui::Nib::resetForTesting();
}

namespace {

// Counts its own construction through made, which is used in the constructor and not kept, so a
// test can tell new cells from reused ones. reused counts the calls to prepareForReuse().
class NumberCell : public ui::TableViewCell {
  public:
    explicit NumberCell(int* made) : ui::TableViewCell(Style::Value1, "Number") { ++*made; }
    int reused = 0;
    void prepareForReuse() override { ++reused; }
    // Taller for longer texts, as a cell that measures itself would be.
    int heightForWidth(int) const override { return 30 + 10 * static_cast<int>(text.size() >= 2); }
    // Its length sets the automatic height: "9" gives 30 + 10 * 0 = 30 and "10" gives 30 + 10 * 1
    // = 40. It must be filled in before the cell is measured.
    std::string text;
};

class Numbers : public ui::TableViewDataSource, public ui::TableViewDelegate {
  public:
    int rows = 30;
    int made = 0;
    Lines heard;
    // When set, this row is selected in place of whichever was tapped. refuse is looked at first,
    // so it wins over a redirect.
    std::optional<ui::IndexPath> redirect;
    bool refuse = false;

    int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
    int numberOfRowsInSection(ui::TableView&, int section) override {
        return section == 0 ? rows : 1;
    }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath ip) override {
        // The unchecked cast relies on a NumberCell builder being registered under "Number" before
        // the table loads.
        auto* cell = static_cast<NumberCell*>(table.dequeueReusableCellWithIdentifier("Number"));
        // Gives row 29 of section 0 the text 29 and row 0 of section 1 the text 100. Texts stay
        // unique while section 0 has at most 100 rows, which matters because the tests tap a row
        // by its text.
        cell->text = std::to_string(ip.section * 100 + ip.row);
        cell->textLabel()->setText(QString::fromStdString(cell->text));
        return cell;
    }
    std::string titleForHeaderInSection(ui::TableView&, int section) override {
        return section ? "Slutt" : "";
    }
    std::optional<ui::IndexPath> willSelectRowAtIndexPath(ui::TableView&,
                                                          ui::IndexPath ip) override {
        if (refuse) return std::nullopt;
        return redirect ? redirect : ip;
    }
    void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath ip) override {
        heard.push_back("select " + std::to_string(ip.section) + "," + std::to_string(ip.row));
    }
    void didDeselectRowAtIndexPath(ui::TableView&, ui::IndexPath ip) override {
        heard.push_back("deselect " + std::to_string(ip.section) + "," + std::to_string(ip.row));
    }
};

}  // namespace

TEST(TableTest, CellsAreReusedRowsAreFoundByPointAndTheTableScrollsToARow) {
    UiHarness ui;
    auto screen = std::make_shared<Probe>("List", std::make_shared<Probe::Journal>());
    ui.showRoot(screen);
    auto numbers = std::make_shared<Numbers>();
    auto* table = ui::make<ui::TableView>(screen->view(), ui::TableView::Style::Plain);
    table->setGeometry(0, 20, 375, 400);
    // The lambda holds numbers by value, so the counter behind made exists for as long as the
    // table can build cells.
    table->registerCellBuilder("Number",
                               [numbers] { return ui::make<NumberCell>(nullptr, &numbers->made); });
    table->setRowHeight(ui::TableView::kAutomaticDimension);
    table->setDataSource(numbers);
    table->setDelegate(numbers);
    table->reloadData();
    // One cell for each of the 30 + 1 rows, not just those in the 400-point view: with automatic
    // height, a row is measured by its cell.
    EXPECT_EQ(numbers->made, 31);
    // One-digit rows are 30 points high, the rest 40; the second section has a 28-point header.
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 9}), QRect(0, 270, 375, 30));
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 10}), QRect(0, 300, 375, 40));
    // Ten rows of 30 and twenty of 40 end at 1100, and the header takes 1100 to 1127, so the row
    // starts at 1128. The point at y 1110 tested below falls in that header and belongs to no row.
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}).top(), 300 + 20 * 40 + 28);
    EXPECT_EQ(table->indexPathForRowAtPoint(QPoint(100, 305)), (ui::IndexPath{0, 10}));
    EXPECT_FALSE(table->indexPathForRowAtPoint(QPoint(100, 1110)));  // the header

    numbers->rows = 5;
    table->reloadData();
    EXPECT_EQ(numbers->made, 31) << "every cell came back from the pool";
    EXPECT_EQ(static_cast<NumberCell*>(table->cellForRowAtIndexPath({0, 0}))->reused, 1);

    numbers->rows = 30;
    table->reloadData();
    table->scrollToRowAtIndexPath({0, 29}, ui::TableView::ScrollPosition::Bottom, true);
    ui.advance(0.3);
    // QRect::bottom() is top + height - 1, hence the + 1. Row 29 starts at 300 + 19 * 40 = 1060
    // and ends at 1100, which puts the offset at 1100 - 400 = 700.
    EXPECT_EQ(table->contentOffset().y(), table->rectForRowAtIndexPath({0, 29}).bottom() + 1 - 400);
    EXPECT_EQ(table->indexPathsForVisibleRows().back(), (ui::IndexPath{0, 29}));

    table->scrollToRowAtIndexPath({0, 3}, ui::TableView::ScrollPosition::Top, false);
    ui.tap("3");
    ui.tap("4");
    // The tap on 5 selects row 6 instead, after row 4 is let go. The refused tap on 7 adds nothing
    // to heard, not even a deselect, so row 6 stays selected.
    numbers->redirect = ui::IndexPath{0, 6};
    ui.tap("5");
    numbers->redirect.reset();
    numbers->refuse = true;
    ui.tap("7");
    EXPECT_EQ(numbers->heard,
              (Lines{"select 0,3", "deselect 0,3", "select 0,4", "deselect 0,4", "select 0,6"}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (ui::IndexPath{0, 6}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 6})->isSelected());

    // From code, nothing is told.
    table->selectRowAtIndexPath(ui::IndexPath{0, 8}, false, ui::TableView::ScrollPosition::None);
    table->deselectRowAtIndexPath({0, 8}, false);
    EXPECT_EQ(numbers->heard.size(), 5u);
    // Selecting row 8 from code had already replaced row 6, so taking 8 away leaves no selection
    // at all.
    EXPECT_FALSE(table->indexPathForSelectedRow());
    ui.snapshot("plain-table");
}

// A grouped table opens each section with the style's spacing, unless the table is given a
// section header height; the delegate's answer would still come first.
TEST(TableTest, AGivenSectionHeaderHeightReplacesTheGroupedSpacing) {
    UiHarness ui;
    auto screen = std::make_shared<Probe>("List", std::make_shared<Probe::Journal>());
    ui.showRoot(screen);
    auto numbers = std::make_shared<Numbers>();
    numbers->rows = 2;
    auto* table = ui::make<ui::TableView>(screen->view(), ui::TableView::Style::Grouped);
    table->setGeometry(0, 20, 375, 400);
    table->registerCellBuilder("Number",
                               [numbers] { return ui::make<NumberCell>(nullptr, &numbers->made); });
    // No delegate is set, so the spacing comes from the table itself.
    table->setDataSource(numbers);
    table->reloadData();
    EXPECT_EQ(table->sectionHeaderHeight(), ui::TableView::kAutomaticDimension);
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}).top(), 35);
    // 35 above the first section, 88 for its two rows and 55 between the sections make 178. With a
    // height of 10 the same sum is 108.
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}).top(), 35 + 2 * 44 + 55);

    table->setSectionHeaderHeight(10);
    table->reloadData();
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}), QRect(0, 10, 375, 44));
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}).top(), 10 + 2 * 44 + 10);
}

// A cell shows the background colour it is given, and white without one.
TEST(TableTest, ACellShowsItsOwnBackgroundColour) {
    UiHarness ui;
    auto screen = std::make_shared<Probe>("List", std::make_shared<Probe::Journal>());
    ui.showRoot(screen);
    auto* plain = ui::make<ui::TableViewCell>(screen->view());
    plain->setGeometry(0, 100, 375, 44);
    auto* tinted = ui::make<ui::TableViewCell>(screen->view());
    tinted->setGeometry(0, 200, 375, 44);
    ui::setBackgroundColor(tinted, QColor(0xE3, 0xE8, 0xEF));
    ui.settle();
    const QImage picture = ui.screenshot();
    // The picture may have more pixels than the window has points. At a scale of 2, the point
    // 100,120 is read from pixel 200,240.
    const double scale = static_cast<double>(picture.width()) / ui.window().width();
    auto at = [&](int x, int y) {
        return picture.pixelColor(static_cast<int>(x * scale), static_cast<int>(y * scale));
    };
    EXPECT_EQ(at(100, 120), QColor(Qt::white));
    EXPECT_EQ(at(100, 220), QColor(0xE3, 0xE8, 0xEF));
}

// Tab reaches every row of a table, each scrolled into sight as the focus comes to it,
// and Enter or the space bar selects the row as a tap does.
TEST(TableTest, TabReachesEveryRowScrollingItIntoSightAndEnterSelectsIt) {
    UiHarness ui;
    auto screen = std::make_shared<Probe>("List", std::make_shared<Probe::Journal>());
    ui.showRoot(screen);
    auto numbers = std::make_shared<Numbers>();
    numbers->rows = 12;
    auto* table = ui::make<ui::TableView>(screen->view(), ui::TableView::Style::Plain);
    // Rows are 44 points high by default, so the twelve of section 0 come to 528, well over the
    // 200 in view. The later ones can pass the check below only if the table has scrolled.
    table->setGeometry(0, 20, 375, 200);
    table->registerCellBuilder("Number",
                               [numbers] { return ui::make<NumberCell>(nullptr, &numbers->made); });
    table->setDataSource(numbers);
    table->setDelegate(numbers);
    table->reloadData();
    ui.settle();

    std::vector<std::string> reached;
    for (int i = 0; i < 13; ++i) {
        ui.pressKey(Qt::Key_Tab);
        auto* cell = qobject_cast<ui::TableViewCell*>(QApplication::focusWidget());
        ASSERT_TRUE(cell) << "after " << reached.size() << " rows";
        reached.push_back(cell->textLabel()->text().toStdString());
        // Measured in viewport coordinates, so a cell that is partly cut off fails as much as one
        // out of sight.
        const QRect shown(cell->mapTo(table->viewport(), QPoint()), cell->size());
        EXPECT_TRUE(table->viewport()->rect().contains(shown)) << reached.back();
    }
    EXPECT_EQ(reached,
              (Lines{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "100"}));
    ui.snapshot("table-focus-last-row");

    // Back up to a row above the part in sight, then Enter; the space bar selects another.
    for (int i = 0; i < 12; ++i) ui.pressKey(Qt::Key_Tab, Qt::ShiftModifier);
    // Twelve steps back from the thirteenth row end on row 0, which Enter selects. Tab then moves
    // the focus alone; row 0 stays selected until the space bar picks row 1.
    ui.pressKey(Qt::Key_Return);
    ui.pressKey(Qt::Key_Tab);
    ui.pressKey(Qt::Key_Space);
    EXPECT_EQ(numbers->heard, (Lines{"select 0,0", "deselect 0,0", "select 0,1"}));
    EXPECT_EQ(table->contentOffset().y(), 0);
}
