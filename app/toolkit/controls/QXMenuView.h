#pragma once

#include <QColor>
#include <memory>
#include <string>
#include <vector>

#include "TableView.h"

class QXMenuView;

// Hears which row of a menu view was tapped. Both operations are optional; a delegate that
// implements MenuView (and says so) hears that one alone.
class QXMenuViewDelegate {
  public:
    virtual ~QXMenuViewDelegate() = default;
    // The menu and the tapped row.
    virtual void MenuView(QXMenuView& menuView, int selected) {
        (void)menuView;
        (void)selected;
    }
    virtual bool implementsMenuView() const { return false; }
    // The tapped row alone.
    virtual void itemSelected(int selected) { (void)selected; }
};

// A short list of texts drawn as a table that does not scroll: one row per text, each with
// a disclosure arrow, in one text colour on the light profile tint. A tap selects the row
// (it stays selected) and tells the menu delegate its number. The view is its own table
// data source and delegate.
class QXMenuView : public ui::TableView,
                   public ui::TableViewDataSource,
                   public ui::TableViewDelegate {
    Q_OBJECT

  public:
    static constexpr const char* kCellIdentifier = "MenuCell";

    explicit QXMenuView(const QRect& frame = QRect(), Style style = Style::Plain,
                        QWidget* parent = nullptr);
    ~QXMenuView() override;
    QXMenuView(const QXMenuView&) = delete;
    QXMenuView& operator=(const QXMenuView&) = delete;

    // Appends a row text. The table shows it at its next reloadData (add the items before
    // the menu is first shown, or reload).
    void addItem(const std::string& item);
    const std::vector<std::string>& items() const { return items_; }

    // The text colour of every row; setting it redraws the rows at once.
    const QColor& textColor() const { return textColor_; }
    void setTextColor(const QColor& color);

    void setMenuDelegate(std::weak_ptr<QXMenuViewDelegate> delegate) {
        menuDelegate_ = std::move(delegate);
    }
    std::shared_ptr<QXMenuViewDelegate> menuDelegate() const { return menuDelegate_.lock(); }

    // --- The table's questions --------------------------------------------------------------

    // The table's own answers stay in reach beside the data source's.
    using ui::TableView::cellForRowAtIndexPath;
    using ui::TableView::numberOfRowsInSection;

    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView& table,
                                             ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;

  private:
    std::vector<std::string> items_;
    QColor textColor_;
    std::weak_ptr<QXMenuViewDelegate> menuDelegate_;
    // The view as the table's data source and delegate, which the table holds weakly: it
    // lives exactly as long as the view.
    std::shared_ptr<QXMenuView> self_;
};
