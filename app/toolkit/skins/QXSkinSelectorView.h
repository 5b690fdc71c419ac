#pragma once

#include <QPointer>
#include <QRect>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Image.h"
#include "NavigationBar.h"
#include "TableView.h"
#include "UITextViewFixed.h"
#include "View.h"

// One merchant a person can pick: its logo (may be null), its name and the skin it fixes.
struct QXSelectionSkin {
    ui::Image logo;
    std::string title;
    std::int64_t skinId = 0;
};

// The full-screen start view on which a person picks the merchant for whom the device is
// enrolled: a bar with the product logo, the "Aktivering" header with its explanation,
// and a short table with one row per merchant. The view feeds the table; the screen that
// owns it makes itself the table's delegate and reacts to the chosen row. Main thread only.
class QXSkinSelectorView : public ui::View {
    Q_OBJECT

  public:
    static constexpr const char* kCellIdentifier = "MenuItem";
    static constexpr int kRowSpace = 55;
    static constexpr std::int64_t kHeaderTag = 42;

    // The two merchants, then the whole layout at `frame`'s width.
    explicit QXSkinSelectorView(const QRect& frame, QWidget* parent = nullptr);
    ~QXSkinSelectorView() override;
    QXSkinSelectorView(const QXSkinSelectorView&) = delete;
    QXSkinSelectorView& operator=(const QXSkinSelectorView&) = delete;

    // The merchants in row order; a change shows after the table's reloadData.
    std::vector<QXSelectionSkin>& skins() { return skins_; }
    const std::vector<QXSelectionSkin>& skins() const { return skins_; }
    ui::TableView* table() const { return table_; }
    ui::NavigationBar* navigationBar() const { return navigationBar_; }
    UITextViewFixed* textView() const { return textView_; }

  private:
    class DataSource;

    void createSubviews();

    std::vector<QXSelectionSkin> skins_;
    std::shared_ptr<DataSource> dataSource_;
    QPointer<ui::TableView> table_;
    QPointer<ui::NavigationBar> navigationBar_;
    QPointer<UITextViewFixed> textView_;
};
