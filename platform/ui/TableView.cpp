/*
 * Builds all rows of a sectioned list at once and stacks them as child widgets of the scroll
 * view's content. reloadData returns the old cells to pools kept by reuse identifier, asks the
 * data source for sections and cells, and hands over to layoutRows. layoutRows gives the rows
 * their frames, which point lookups, visibility and scrolling then read. Taps arrive through
 * cellTapped, which consults the delegate before changing the single selected path. There are no
 * rows until the first reloadData.
 */
#include "TableView.h"

#include <QLabel>
#include <QResizeEvent>

#include "Nib.h"
#include "PlatformLog.h"
#include "TableViewCell.h"

namespace ui {

namespace {
const QColor kGroupedBackground(239, 239, 244);
}

TableView::TableView(Style style, QWidget* parent) : ScrollView(parent), style_(style) {
    setBackgroundColor(this, style == Style::Grouped ? kGroupedBackground : QColor(Qt::white));
    setBackgroundColor(viewport(),
                       style == Style::Grouped ? kGroupedBackground : QColor(Qt::white));
}

TableView::~TableView() = default;

// The style reaches the cells as a property that layoutRows writes, so a repaint alone would not
// apply it.
void TableView::setSeparatorStyle(SeparatorStyle style) {
    separatorStyle_ = style;
    layoutRows();
}

void TableView::setSeparatorColor(const QColor& color) {
    separatorColor_ = color;
    contentView()->update();
}

void TableView::setSeparatorInset(const QMargins& inset) {
    separatorInset_ = inset;
    contentView()->update();
}

// Takes the view at the height it already has, as layoutRows changes only its position and width.
// A height changed later moves the rows at the next layout. Null removes the header.
void TableView::setTableHeaderView(QWidget* view) {
    if (header_) removeFromSuperview(header_);
    header_ = view;
    if (view) addSubview(contentView(), view);
    layoutRows();
}

void TableView::setTableFooterView(QWidget* view) {
    if (footer_) removeFromSuperview(footer_);
    footer_ = view;
    if (view) addSubview(contentView(), view);
    layoutRows();
}

void TableView::registerNib(const std::string& nibName, const std::string& identifier) {
    // The lambda holds copies of both names because it runs at dequeue time, loading the nib anew
    // for each cell the pool cannot supply.
    registrations_[identifier] = [nibName, identifier]() -> TableViewCell* {
        for (QObject* object : Nib::loadNibNamed(nibName, nullptr)) {
            if (auto* cell = qobject_cast<TableViewCell*>(object)) return cell;
        }
        PlatformLog::write("The nib '" + nibName + "' for cells '" + identifier +
                           "' holds no cell");
        return nullptr;
    };
}

void TableView::registerCellBuilder(const std::string& identifier,
                                    std::function<TableViewCell*()> builder) {
    // Shares the map with registerNib, so the later registration of an identifier wins, though
    // cells already pooled under it are still handed out first.
    registrations_[identifier] = std::move(builder);
}

TableViewCell* TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    auto& waiting = pool_[identifier];
    while (!waiting.empty()) {
        // Last in, first out: after a reload of three rows sharing an identifier, row 0 gets the
        // cell that showed row 2. A cell destroyed while waiting reads as null and is passed over.
        QPointer<TableViewCell> cell = waiting.back();
        waiting.pop_back();
        if (!cell) continue;
        // reloadData forgets the selected path without touching the cells, so a pooled cell may
        // still carry its old selected look.
        cell->setSelected(false, false);
        cell->setHighlighted(false, false);
        cell->prepareForReuse();
        return cell;
    }
    const auto found = registrations_.find(identifier);
    if (found == registrations_.end()) return nullptr;
    TableViewCell* cell = found->second();
    if (!cell) return nullptr;
    // Replaces whatever the builder set, so that recycle later files the cell in the pool this
    // method searches.
    cell->setReuseIdentifier(identifier);
    cell->setParent(contentView());
    cell->hide();
    return cell;
}

// Takes a cell out of use. One without a reuse identifier could not be dequeued again, so it is
// deleted, by deleteLater because the reload may have started in a call from that very cell.
void TableView::recycle(TableViewCell* cell) {
    if (!cell) return;
    cell->hide();
    cell->setProperty("ui.separator", false);
    if (cell->reuseIdentifier().empty()) {
        cell->deleteLater();
        return;
    }
    pool_[cell->reuseIdentifier()].emplace_back(cell);
}

// Makes the title strip of a section, or null for an empty title, which layoutRows treats as a
// section without that view. layoutRows finds the label again by its object name, so the name must
// match in both places.
QWidget* TableView::standardHeader(const std::string& title, bool footer) {
    if (title.empty()) return nullptr;
    auto* box = make<QWidget>(contentView());
    auto* label = make<QLabel>(box, QString::fromStdString(title));
    label->setObjectName(QStringLiteral("sectionTitle"));
    QFont f = label->font();
    QPalette p = label->palette();
    if (style_ == Style::Grouped) {
        f.setPixelSize(13);
        if (!footer) label->setText(label->text().toUpper());
        p.setColor(QPalette::WindowText, QColor(109, 109, 114));
        label->setWordWrap(true);
    } else {
        f.setPixelSize(15);
        f.setBold(true);
        setBackgroundColor(box, QColor(247, 247, 247));
    }
    label->setFont(f);
    label->setPalette(p);
    setAutoresizingMask(label, FlexibleWidth | FlexibleHeight);
    return box;
}

// The order matters: old cells are pooled before the source is asked, so that it can dequeue them;
// layout follows once all sections exist; willDisplayCell comes last, when the cells have their
// frames. While the source answers, the table's lookups see only the sections already finished.
void TableView::reloadData() {
    for (auto& section : sections_) {
        for (auto& row : section.rows) recycle(row.cell);
        // Deletion is deferred, so the old views are hidden at once to keep them from showing
        // beside the new ones.
        for (QPointer<QWidget>* extra : {&section.header, &section.footer}) {
            if (*extra) {
                (*extra)->hide();
                (*extra)->deleteLater();
            }
        }
    }
    sections_.clear();
    selected_.reset();
    auto source = dataSource_.lock();
    auto delegate = delegate_.lock();
    if (source) {
        const int count = std::max(0, source->numberOfSectionsInTableView(*this));
        for (int s = 0; s < count; ++s) {
            Section section;
            QWidget* header = delegate ? delegate->viewForHeaderInSection(*this, s) : nullptr;
            if (header) addSubview(contentView(), header);
            section.customHeader = header != nullptr;
            section.header =
                header ? header : standardHeader(source->titleForHeaderInSection(*this, s), false);
            const int rows = std::max(0, source->numberOfRowsInSection(*this, s));
            for (int r = 0; r < rows; ++r) {
                TableViewCell* cell = source->cellForRowAtIndexPath(*this, {s, r});
                if (!cell) {
                    PlatformLog::write("The table's data source gave no cell for row " +
                                       std::to_string(r) + " of section " + std::to_string(s));
                    // A blank cell fills the gap, so that later rows keep the source's numbering.
                    cell = make<TableViewCell>(nullptr);
                }
                if (cell->parentWidget() != contentView()) cell->setParent(contentView());
                section.rows.push_back({cell, {}});
            }
            QWidget* footer = delegate ? delegate->viewForFooterInSection(*this, s) : nullptr;
            if (footer) addSubview(contentView(), footer);
            section.customFooter = footer != nullptr;
            section.footer =
                footer ? footer : standardHeader(source->titleForFooterInSection(*this, s), true);
            sections_.push_back(std::move(section));
        }
    }
    layoutRows();
    if (delegate) {
        for (int s = 0; s < numberOfSections(); ++s) {
            for (int r = 0; r < numberOfRowsInSection(s); ++r) {
                if (TableViewCell* cell = cellForRowAtIndexPath({s, r}))
                    delegate->willDisplayCell(*this, *cell, {s, r});
            }
        }
    }
}

// The delegate's answer wins over rowHeight_, and either may be kAutomaticDimension to leave the
// choice to the cell. With the default 44, an answer of none gives 44, 60 gives 60, and -1 gives
// the cell's heightForWidth.
int TableView::heightFor(IndexPath indexPath, TableViewCell& cell) {
    const int width = viewport()->width();
    std::optional<int> height;
    if (auto delegate = delegate_.lock())
        height = delegate->heightForRowAtIndexPath(*this, indexPath);
    const int chosen = height ? *height : rowHeight_;
    return chosen == kAutomaticDimension ? cell.heightForWidth(width) : chosen;
}

// Stacks everything downwards with a running y, whose final value becomes the content height.
void TableView::layoutRows() {
    const int width = viewport()->width();
    auto delegate = delegate_.lock();
    int y = 0;
    if (header_) {
        header_->setGeometry(0, 0, width, header_->height());
        header_->show();
        y += header_->height();
    }
    for (int s = 0; s < numberOfSections(); ++s) {
        Section& section = sections_[static_cast<std::size_t>(s)];
        std::optional<int> headerHeight =
            delegate ? delegate->heightForHeaderInSection(*this, s) : std::nullopt;
        // With no height set, a grouped section gets 55 with a header view and a gap of 35 without
        // one; a plain section gets 28 or nothing.
        const int standard = sectionHeaderHeight_ >= 0 ? sectionHeaderHeight_
                             : section.header          ? (style_ == Style::Grouped ? 55 : 28)
                                                       : (style_ == Style::Grouped ? 35 : 0);
        const int h = headerHeight ? *headerHeight
                      : section.customHeader
                          ? (section.header->height() > 0 ? section.header->height() : standard)
                          : standard;
        if (section.header) {
            section.header->setGeometry(0, y, width, h);
            // A grouped title keeps to the bottom of its strip: in a height of 55 it starts at 27
            // and is 22 high. A plain title fills the strip.
            if (QLabel* title = section.header->findChild<QLabel*>(QStringLiteral("sectionTitle")))
                title->setGeometry(15, style_ == Style::Grouped ? h - 28 : 0, width - 30,
                                   style_ == Style::Grouped ? 22 : h);
            section.header->show();
        }
        y += h;
        for (std::size_t r = 0; r < section.rows.size(); ++r) {
            Row& row = section.rows[r];
            if (!row.cell) continue;
            const int height = heightFor({s, static_cast<int>(r)}, *row.cell);
            row.frame = QRect(0, y, width, height);
            row.cell->setGeometry(row.frame);
            // In grouped style the last row of a section gets no separator: of three rows, only 0
            // and 1 have one. In plain style all three do.
            const bool last = r + 1 == section.rows.size();
            row.cell->setProperty("ui.separator", separatorStyle_ == SeparatorStyle::SingleLine &&
                                                      (!last || style_ == Style::Plain));
            row.cell->show();
            row.cell->update();
            y += height;
        }
        std::optional<int> footerHeight =
            delegate ? delegate->heightForFooterInSection(*this, s) : std::nullopt;
        const int f = footerHeight           ? *footerHeight
                      : section.customFooter ? section.footer->height()
                      : section.footer       ? 35
                                             : 0;
        if (section.footer) {
            section.footer->setGeometry(0, y, width, f);
            if (QLabel* title = section.footer->findChild<QLabel*>(QStringLiteral("sectionTitle")))
                title->setGeometry(15, 6, width - 30, f - 6);
            section.footer->show();
        }
        y += f;
    }
    if (footer_) {
        footer_->setGeometry(0, y, width, footer_->height());
        footer_->show();
        y += footer_->height();
    }
    setContentSize(QSize(width, y));
}

void TableView::resizeEvent(QResizeEvent* event) {
    ScrollView::resizeEvent(event);
    // Rows span the viewport's width and automatic heights depend on it, so the frames must be
    // computed again.
    layoutRows();
}

int TableView::numberOfRowsInSection(int section) const {
    // Answering 0 for a bad section lets the row lookups reject either bad index with one
    // comparison.
    if (section < 0 || section >= numberOfSections()) return 0;
    return static_cast<int>(sections_[static_cast<std::size_t>(section)].rows.size());
}

TableViewCell* TableView::cellForRowAtIndexPath(IndexPath indexPath) const {
    if (indexPath.row < 0 || indexPath.row >= numberOfRowsInSection(indexPath.section))
        return nullptr;
    return sections_[static_cast<std::size_t>(indexPath.section)]
        .rows[static_cast<std::size_t>(indexPath.row)]
        .cell;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
    for (int s = 0; s < numberOfSections(); ++s) {
        const auto& rows = sections_[static_cast<std::size_t>(s)].rows;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (rows[r].cell == cell) return IndexPath{s, static_cast<int>(r)};
        }
    }
    return std::nullopt;
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(const QPoint& point) const {
    for (int s = 0; s < numberOfSections(); ++s) {
        const auto& rows = sections_[static_cast<std::size_t>(s)].rows;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // Adjoining frames share no pixel: with rows 44 high from the top, y 43 is row 0 and y
            // 44 is row 1. Headers and footers give none.
            if (rows[r].frame.contains(point)) return IndexPath{s, static_cast<int>(r)};
        }
    }
    return std::nullopt;
}

QRect TableView::rectForRowAtIndexPath(IndexPath indexPath) const {
    if (indexPath.row < 0 || indexPath.row >= numberOfRowsInSection(indexPath.section)) return {};
    return sections_[static_cast<std::size_t>(indexPath.section)]
        .rows[static_cast<std::size_t>(indexPath.row)]
        .frame;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> visible;
    const QRect area = visibleContentRect();
    for (int s = 0; s < numberOfSections(); ++s) {
        const auto& rows = sections_[static_cast<std::size_t>(s)].rows;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (rows[r].frame.intersects(area)) visible.push_back({s, static_cast<int>(r)});
        }
    }
    return visible;
}

void TableView::selectRowAtIndexPath(std::optional<IndexPath> indexPath, bool animated,
                                     ScrollPosition position) {
    // The old selection goes first, so a path of none, or one without a cell, leaves nothing
    // selected.
    if (selected_) {
        if (TableViewCell* old = cellForRowAtIndexPath(*selected_))
            old->setSelected(false, animated);
    }
    selected_.reset();
    if (!indexPath) return;
    TableViewCell* cell = cellForRowAtIndexPath(*indexPath);
    if (!cell) return;
    cell->setSelected(true, animated);
    selected_ = indexPath;
    // Here None means no scrolling, while scrollToRowAtIndexPath takes it as a request to make the
    // row visible.
    if (position != ScrollPosition::None) scrollToRowAtIndexPath(*indexPath, position, animated);
}

void TableView::deselectRowAtIndexPath(IndexPath indexPath, bool animated) {
    if (TableViewCell* cell = cellForRowAtIndexPath(indexPath)) cell->setSelected(false, animated);
    if (selected_ && *selected_ == indexPath) selected_.reset();
}

void TableView::scrollToRowAtIndexPath(IndexPath indexPath, ScrollPosition position,
                                       bool animated) {
    const QRect row = rectForRowAtIndexPath(indexPath);
    if (row.isNull()) return;
    const int visible = viewport()->height();
    // For a row at 440, 44 high, in a viewport of 400: Top asks for offset 440, Middle for 461 -
    // 200 = 261 and Bottom for 483 + 1 - 400 = 84. The 1 is there because QRect's bottom is the
    // last pixel inside.
    switch (position) {
        case ScrollPosition::Top:
            setContentOffset(QPoint(0, row.top()), animated);
            break;
        case ScrollPosition::Middle:
            setContentOffset(QPoint(0, row.center().y() - visible / 2), animated);
            break;
        case ScrollPosition::Bottom:
            setContentOffset(QPoint(0, row.bottom() + 1 - visible), animated);
            break;
        case ScrollPosition::None:
            scrollRectToVisible(row, animated);
            break;
    }
}

// The delegate can redirect or refuse the tap, then hears of the old row's deselection before the
// new selection. allowsSelection_ stops only taps; selecting from code still works.
void TableView::cellTapped(TableViewCell& cell) {
    if (!allowsSelection_) return;
    const auto tapped = indexPathForCell(&cell);
    if (!tapped) return;
    auto delegate = delegate_.lock();
    const std::optional<IndexPath> target =
        delegate ? delegate->willSelectRowAtIndexPath(*this, *tapped) : tapped;
    if (!target || !cellForRowAtIndexPath(*target)) return;
    // Tapping the selected row again skips the deselection but still sends
    // didSelectRowAtIndexPath.
    if (selected_ && *selected_ != *target) {
        // Copied because deselectRowAtIndexPath resets selected_ before the delegate is told.
        const IndexPath old = *selected_;
        deselectRowAtIndexPath(old, false);
        if (delegate) delegate->didDeselectRowAtIndexPath(*this, old);
    }
    selectRowAtIndexPath(*target, false, ScrollPosition::None);
    if (delegate) delegate->didSelectRowAtIndexPath(*this, *target);
}

}  // namespace ui
