/*
 * Exercises a menu list from its public side: the rows it draws, the delegate it calls on a tap
 * and the colour of its text. MenuScreen builds the same three-row menu for each test, and the
 * tests then reach the rows through cell() and judge them by their properties or by counting
 * pixels in a grabbed image. The two delegate types record what they hear, so that a test can
 * compare the calls with the taps it made. Items reach the screen only through reloadData, while a
 * new text colour needs no reload.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <memory>
#include <string>
#include <vector>

#include "QXMenuView.h"
#include "QXUIUtil.h"
#include "TableViewCell.h"
#include "UiHarness.h"
#include "View.h"
#include "WhiteScreen.h"

namespace {

// Hears both operations and says it implements the first.
struct FullMenuDelegate : QXMenuViewDelegate {
    std::vector<std::pair<QXMenuView*, int>> menuCalls;
    std::vector<int> itemCalls;
    void MenuView(QXMenuView& menuView, int selected) override {
        menuCalls.emplace_back(&menuView, selected);
    }
    // This answer is what steers a tap to MenuView instead of itemSelected. RowOnlyMenuDelegate
    // leaves it at the base class's answer and gets itemSelected.
    bool implementsMenuView() const override { return true; }
    void itemSelected(int selected) override { itemCalls.push_back(selected); }
};

// Implements only the row-number operation.
struct RowOnlyMenuDelegate : QXMenuViewDelegate {
    std::vector<int> itemCalls;
    void itemSelected(int selected) override { itemCalls.push_back(selected); }
};

// A screen with a menu of three rows at (0, 100, 320, 132).
struct MenuScreen {
    // The screen must be shown before its view can take the menu, and the items must be added
    // before reloadData, because the row count is taken at the reload. settle() then lets the
    // cells come into being for cell() to find.
    explicit MenuScreen(UiHarness& ui) {
        ui.showRoot(screen);
        menu = ui::make<QXMenuView>(screen->view(), QRect(0, 100, 320, 132));
        for (const char* item : {"Endre PIN", "Glemt PIN", "Om appen"}) menu->addItem(item);
        menu->reloadData();
        ui.settle();
    }
    ui::TableViewCell* cell(int row) const { return menu->cellForRowAtIndexPath({0, row}); }

    std::shared_ptr<WhiteScreen> screen = std::make_shared<WhiteScreen>();
    QXMenuView* menu = nullptr;
};

// How many pixels of the row's text are drawn in `colour`.
int textPixels(ui::TableViewCell* cell, const QColor& colour) {
    // Only the left half of the row is searched, so that whatever the accessory draws at the right
    // is not counted as text. The tolerance of 30 lets in pixels slightly off the pure colour.
    const QImage image = cell->grab().toImage();
    return countNear(image, QRect(0, 0, image.width() / 2, image.height()), colour, 30);
}

}  // namespace

TEST(MenuViewTest, RowsShowTheItemsAndDoNotScroll) {
    UiHarness ui;
    MenuScreen s(ui);
    EXPECT_EQ(s.menu->items().size(), 3u);
    ASSERT_EQ(s.menu->numberOfRowsInSection(0), 3);
    EXPECT_FALSE(s.menu->isScrollEnabled());
    // The colours are compared with the QXUIUtil functions and not with literals, so a change of
    // palette there needs no change here.
    EXPECT_EQ(s.menu->separatorColor(), QXUIUtil::tableSeparatorLineColor());
    EXPECT_EQ(s.menu->textColor(), QXUIUtil::profileColorMain());
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        ui::TableViewCell* cell = s.cell(row);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->reuseIdentifier(), QXMenuView::kCellIdentifier);
        EXPECT_EQ(cell->accessoryType(), ui::TableViewCell::AccessoryType::DisclosureIndicator);
        EXPECT_EQ(ui::backgroundColor(cell), QXUIUtil::profileColorMain15());
        EXPECT_GT(textPixels(cell, QXUIUtil::profileColorMain()), 20);
        // The row shows the light tint, not the plain cell's white.
        EXPECT_TRUE(nearColour(cell->grab().toImage().pixelColor(cell->width() / 2, 4),
                               QXUIUtil::profileColorMain15(), 2));
    }
    ui.snapshot("menu-view");
    EXPECT_EQ(s.cell(1)->textLabel()->text(), "Glemt PIN");

    // An item added later shows at the next reload.
    s.menu->addItem("Logg ut");
    // addItem changes the list alone: the table still counts 3 rows until reloadData makes it 4.
    EXPECT_EQ(s.menu->numberOfRowsInSection(0), 3);
    s.menu->reloadData();
    ui.settle();
    EXPECT_EQ(s.menu->numberOfRowsInSection(0), 4);
}

TEST(MenuViewTest, ATapTellsTheDelegateWhatItImplements) {
    UiHarness ui;
    MenuScreen s(ui);
    // Without a delegate a tap only selects the row.
    ASSERT_TRUE(ui.tap(s.cell(2)));
    EXPECT_EQ(s.menu->indexPathForSelectedRow(), (ui::IndexPath{0, 2}));

    auto full = std::make_shared<FullMenuDelegate>();
    s.menu->setMenuDelegate(full);
    // Row 1 is tapped so that the reported number differs from a default of 0.
    ASSERT_TRUE(ui.tap(s.cell(1)));
    ASSERT_EQ(full->menuCalls.size(), 1u);
    EXPECT_EQ(full->menuCalls[0].first, s.menu);
    EXPECT_EQ(full->menuCalls[0].second, 1);
    EXPECT_TRUE(full->itemCalls.empty());
    // The row stays selected.
    EXPECT_EQ(s.menu->indexPathForSelectedRow(), (ui::IndexPath{0, 1}));

    auto rowOnly = std::make_shared<RowOnlyMenuDelegate>();
    s.menu->setMenuDelegate(rowOnly);
    ASSERT_TRUE(ui.tap(s.cell(0)));
    ASSERT_TRUE(ui.tap(s.cell(2)));
    EXPECT_EQ(rowOnly->itemCalls, (std::vector<int>{0, 2}));
    // The count stays at 1 after two more taps, which shows that setMenuDelegate replaces the
    // former delegate and does not add to it.
    EXPECT_EQ(full->menuCalls.size(), 1u);

    // A delegate that is gone hears nothing, and nothing breaks.
    rowOnly.reset();
    // The test held the owning pointer, so after the reset the menu's delegate is null: the menu
    // does not keep its delegate alive. The caller has to hold it for as long as it wants to hear
    // taps.
    ASSERT_TRUE(ui.tap(s.cell(1)));
    EXPECT_EQ(s.menu->menuDelegate(), nullptr);
}

TEST(MenuViewTest, ANewTextColourRecoloursTheShownRowsAtOnce) {
    UiHarness ui;
    MenuScreen s(ui);
    const QColor red(0xC0, 0x10, 0x10);
    // Red is absent at first, so the red pixels counted later can only come from setTextColor. No
    // reload or settle() follows that call.
    ASSERT_EQ(textPixels(s.cell(0), red), 0);
    s.menu->setTextColor(red);
    EXPECT_EQ(s.menu->textColor(), red);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        ASSERT_NE(s.cell(row), nullptr);
        EXPECT_GT(textPixels(s.cell(row), red), 20);
        // A count of zero for the old colour rules out a row that is only partly repainted.
        EXPECT_EQ(textPixels(s.cell(row), QXUIUtil::profileColorMain()), 0);
    }
    ui.snapshot("menu-view-recoloured");
}
