#include <gtest/gtest.h>

#include <QLabel>
#include <memory>
#include <optional>

#include "ImageView.h"
#include "NavigationBar.h"
#include "NavigationItem.h"
#include "QXSkinSelectorView.h"
#include "QXUIUtil.h"
#include "TableViewCell.h"
#include "UITextViewFixed.h"
#include "UiHarness.h"
#include "ViewController.h"

namespace {

// The screen that owns the selector: the table's delegate, keeping the merchant picked.
class SkinPickingScreen : public ui::ViewController, public ui::TableViewDelegate {
  public:
    std::string className() const override { return "SkinPickingScreen"; }
    void loadView() override {
        const QSize size = ui::DeviceScreen::current().size(ui::InterfaceOrientation::Portrait);
        selector = ui::make<QXSkinSelectorView>(nullptr, QRect(QPoint(0, 0), size));
        setView(selector);
        selector->table()->setDelegate(
            std::dynamic_pointer_cast<ui::TableViewDelegate>(shared_from_this()));
    }
    void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override {
        picked = selector->skins()[static_cast<std::size_t>(indexPath.row)].skinId;
    }

    QXSkinSelectorView* selector = nullptr;
    std::optional<std::int64_t> picked;
};

}  // namespace

// Two merchants, each in a row of the table's own height, with logo, name in the main
// colour and the disclosure mark; the owner hears the row picked and reads its skin.
TEST(SkinSelectorTest, ShowsTheTwoMerchantsInATableThatFitsThemAndTellsTheOwnerThePick) {
    UiHarness ui;
    auto screen = std::make_shared<SkinPickingScreen>();
    ui.showRoot(screen);
    QXSkinSelectorView* selector = screen->selector;
    ASSERT_TRUE(selector);

    ASSERT_EQ(selector->skins().size(), 2u);
    EXPECT_EQ(selector->skins()[0].title, "Rezerazu");
    EXPECT_EQ(selector->skins()[0].skinId, 1);
    EXPECT_EQ(selector->skins()[1].title, "Dazodoz");
    EXPECT_EQ(selector->skins()[1].skinId, 0);

    EXPECT_EQ(selector->navigationBar()->geometry(), QRect(0, 0, selector->width(), 44));
    ASSERT_TRUE(selector->navigationBar()->topItem());
    EXPECT_EQ(selector->navigationBar()->topItem()->title(), "Aktivering");
    auto* logo = qobject_cast<ui::ImageView*>(selector->navigationBar()->topItem()->titleView());
    ASSERT_TRUE(logo);
    EXPECT_FALSE(logo->image().isNull());
    EXPECT_TRUE(ui.find("Aktivering"));
    EXPECT_EQ(selector->textView()->toPlainText(),
              QStringLiteral("Dazodoz Roduvov må aktiveres før bruk. Velg brukersted for å "
                             "starte aktiveringen"));

    // Below the 44-point bar and the 97-point header box, five points down.
    ui::TableView* table = selector->table();
    EXPECT_EQ(table->geometry(), QRect(0, 44 + 97 + 5, selector->width(), 110));
    EXPECT_FALSE(table->isScrollEnabled());
    for (int row = 0; row < 2; ++row) {
        const QRect rect = table->rectForRowAtIndexPath({0, row});
        EXPECT_GE(rect.top(), 0) << row;
        EXPECT_LE(rect.bottom(), 109) << row;
        ui::TableViewCell* cell = table->cellForRowAtIndexPath({0, row});
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->reuseIdentifier(), QXSkinSelectorView::kCellIdentifier);
        EXPECT_EQ(cell->accessoryType(), ui::TableViewCell::AccessoryType::DisclosureIndicator);
        EXPECT_FALSE(cell->imageView()->image().isNull()) << row;
        EXPECT_EQ(cell->textLabel()->palette().color(QPalette::WindowText),
                  QXUIUtil::profileColorMain());
    }
    ui.snapshot("skin-selector");

    ASSERT_TRUE(ui.tap("Dazodoz"));
    EXPECT_EQ(screen->picked, 0);
    ASSERT_TRUE(ui.tap("Rezerazu"));
    EXPECT_EQ(screen->picked, 1);

    // A merchant without a logo shows none, also in a cell that had one.
    selector->skins()[0].logo = ui::Image();
    table->reloadData();
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 0})->imageView()->image().isNull());
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 1})->imageView()->image().isNull());
}
