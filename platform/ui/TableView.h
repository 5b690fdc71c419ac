#pragma once

#include <QColor>
#include <QMargins>
#include <compare>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ScrollView.h"
#include "View.h"

namespace ui {

class TableView;
class TableViewCell;

// A row of a table: its section and its row within the section.
struct IndexPath {
    int section = 0;
    int row = 0;
    auto operator<=>(const IndexPath&) const = default;
};

// What a table shows. Held weakly.
class TableViewDataSource {
  public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView& table) {
        (void)table;
        return 1;
    }
    virtual int numberOfRowsInSection(TableView& table, int section) = 0;
    // The cell for the row, usually from dequeueReusableCellWithIdentifier.
    virtual TableViewCell* cellForRowAtIndexPath(TableView& table, IndexPath indexPath) = 0;
    virtual std::string titleForHeaderInSection(TableView& table, int section) {
        (void)table;
        (void)section;
        return {};
    }
    virtual std::string titleForFooterInSection(TableView& table, int section) {
        (void)table;
        (void)section;
        return {};
    }
};

// Told about a table's rows and asked about their sizes. Held weakly; every operation is
// optional. Size questions answer none when the delegate does not decide them.
class TableViewDelegate {
  public:
    virtual ~TableViewDelegate() = default;
    virtual std::optional<int> heightForRowAtIndexPath(TableView& table, IndexPath indexPath) {
        (void)table;
        (void)indexPath;
        return std::nullopt;
    }
    virtual std::optional<int> heightForHeaderInSection(TableView& table, int section) {
        (void)table;
        (void)section;
        return std::nullopt;
    }
    virtual std::optional<int> heightForFooterInSection(TableView& table, int section) {
        (void)table;
        (void)section;
        return std::nullopt;
    }
    // A view for the section's header; the table takes it. Null: the standard header.
    virtual QWidget* viewForHeaderInSection(TableView& table, int section) {
        (void)table;
        (void)section;
        return nullptr;
    }
    virtual QWidget* viewForFooterInSection(TableView& table, int section) {
        (void)table;
        (void)section;
        return nullptr;
    }
    virtual void willDisplayCell(TableView& table, TableViewCell& cell, IndexPath indexPath) {
        (void)table;
        (void)cell;
        (void)indexPath;
    }
    // Which row a tap selects: the row itself by default, another one, or none.
    virtual std::optional<IndexPath> willSelectRowAtIndexPath(TableView& table,
                                                              IndexPath indexPath) {
        (void)table;
        return indexPath;
    }
    virtual void didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) {
        (void)table;
        (void)indexPath;
    }
    virtual void didDeselectRowAtIndexPath(TableView& table, IndexPath indexPath) {
        (void)table;
        (void)indexPath;
    }
};

// A list of rows in sections, plain or grouped. Cells are registered by reuse identifier
// (from a nib or a builder) and dequeued by the data source; a tap selects a row through
// the delegate. Every row is built at reload: the tables of this application are short.
class TableView : public ScrollView {
    Q_OBJECT

  public:
    enum class Style { Plain = 0, Grouped = 1 };
    enum class SeparatorStyle { None = 0, SingleLine = 1 };
    enum class ScrollPosition { None = 0, Top = 1, Middle = 2, Bottom = 3 };
    // A row height the cell decides (its heightForWidth).
    static constexpr int kAutomaticDimension = -1;

    explicit TableView(Style style = Style::Plain, QWidget* parent = nullptr);
    ~TableView() override;

    Style style() const { return style_; }

    void setDataSource(std::weak_ptr<TableViewDataSource> source) {
        dataSource_ = std::move(source);
    }
    void setDelegate(std::weak_ptr<TableViewDelegate> delegate) { delegate_ = std::move(delegate); }

    int rowHeight() const { return rowHeight_; }
    void setRowHeight(int height) { rowHeight_ = height; }
    void setEstimatedRowHeight(int height) { estimatedRowHeight_ = height; }
    // The height of a section's header when neither the delegate nor a header view of its
    // own decides it; kAutomaticDimension (the default) keeps the style's standard spacing.
    int sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(int height) { sectionHeaderHeight_ = height; }
    SeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(SeparatorStyle style);
    QColor separatorColor() const { return separatorColor_; }
    void setSeparatorColor(const QColor& color);
    QMargins separatorInset() const { return separatorInset_; }
    void setSeparatorInset(const QMargins& inset);
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
    // A view above and below all rows; the table takes it.
    void setTableHeaderView(QWidget* view);
    void setTableFooterView(QWidget* view);

    // Cells for `identifier` come from the nib of that name (its first cell), or from
    // `builder`.
    void registerNib(const std::string& nibName, const std::string& identifier);
    void registerCellBuilder(const std::string& identifier,
                             std::function<TableViewCell*()> builder);
    // A waiting cell of that identifier, else a new one from its registration, else null.
    TableViewCell* dequeueReusableCellWithIdentifier(const std::string& identifier);

    // Asks the data source for everything again; the selection is cleared.
    void reloadData();

    int numberOfSections() const { return static_cast<int>(sections_.size()); }
    int numberOfRowsInSection(int section) const;
    TableViewCell* cellForRowAtIndexPath(IndexPath indexPath) const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
    // The row under `point` in content coordinates, or none.
    std::optional<IndexPath> indexPathForRowAtPoint(const QPoint& point) const;
    QRect rectForRowAtIndexPath(IndexPath indexPath) const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;

    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    // Selects from code: no delegate is told.
    void selectRowAtIndexPath(std::optional<IndexPath> indexPath, bool animated,
                              ScrollPosition position);
    void deselectRowAtIndexPath(IndexPath indexPath, bool animated);
    void scrollToRowAtIndexPath(IndexPath indexPath, ScrollPosition position, bool animated);

    // A person's tap on a row, as a cell reports it.
    void cellTapped(TableViewCell& cell);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Row {
        QPointer<TableViewCell> cell;
        QRect frame;
    };
    struct Section {
        QPointer<QWidget> header;
        QPointer<QWidget> footer;
        bool customHeader = false;
        bool customFooter = false;
        std::vector<Row> rows;
    };

    void layoutRows();
    int heightFor(IndexPath indexPath, TableViewCell& cell);
    QWidget* standardHeader(const std::string& title, bool footer);
    void recycle(TableViewCell* cell);

    Style style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    int rowHeight_ = 44;
    int estimatedRowHeight_ = 0;
    int sectionHeaderHeight_ = kAutomaticDimension;
    SeparatorStyle separatorStyle_ = SeparatorStyle::SingleLine;
    QColor separatorColor_{200, 199, 204};
    QMargins separatorInset_{15, 0, 0, 0};
    bool allowsSelection_ = true;
    QPointer<QWidget> header_;
    QPointer<QWidget> footer_;
    std::map<std::string, std::function<TableViewCell*()>> registrations_;
    std::map<std::string, std::vector<QPointer<TableViewCell>>> pool_;
    std::vector<Section> sections_;
    std::optional<IndexPath> selected_;
};

}  // namespace ui
