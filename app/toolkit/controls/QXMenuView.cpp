/*
 * Fills a table with one row per stored text and passes taps on to the menu delegate. The view
 * answers its own table's questions: the row count and the cells both come from items_, and a
 * selection arrives in didSelectRowAtIndexPath.
 */
#include "QXMenuView.h"

#include <QLabel>
#include <QString>

#include "QXUIUtil.h"
#include "TableViewCell.h"
#include "View.h"

// self_ has a deleter that does nothing, because it does not own the view: it exists to supply the
// weak pointers the table takes, and a real deleter would destroy the view a second time.
QXMenuView::QXMenuView(const QRect& frame, Style style, QWidget* parent)
    : ui::TableView(style, parent),
      textColor_(QXUIUtil::profileColorMain()),
      self_(this, [](QXMenuView*) {}) {
    setGeometry(frame);
    items_.reserve(3);
    setDataSource(std::weak_ptr<ui::TableViewDataSource>(self_));
    setDelegate(std::weak_ptr<ui::TableViewDelegate>(self_));
    setSeparatorColor(QXUIUtil::tableSeparatorLineColor());
    ui::setBackgroundColor(this, Qt::transparent);
    ui::setBackgroundColor(viewport(), Qt::transparent);
    setScrollEnabled(false);
}

QXMenuView::~QXMenuView() = default;

void QXMenuView::addItem(const std::string& item) {
    items_.push_back(item);
}

void QXMenuView::setTextColor(const QColor& color) {
    textColor_ = color;
    reloadData();
}

int QXMenuView::numberOfRowsInSection(ui::TableView& table, int section) {
    (void)table;
    (void)section;
    return static_cast<int>(items_.size());
}

ui::TableViewCell* QXMenuView::cellForRowAtIndexPath(ui::TableView& table,
                                                     ui::IndexPath indexPath) {
    ui::TableViewCell* cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) {
        cell = ui::make<ui::TableViewCell>(nullptr, ui::TableViewCell::Style::Default,
                                           kCellIdentifier);
        ui::setBackgroundColor(cell, QXUIUtil::profileColorMain15());
        cell->setAccessoryType(ui::TableViewCell::AccessoryType::DisclosureIndicator);
    }
    // Done for reused cells too, which may still carry another row's text or an older colour.
    QLabel* label = cell->textLabel();
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, textColor_);
    label->setPalette(palette);
    const auto row = static_cast<std::size_t>(indexPath.row);
    // A row outside the list, a negative one included, gives an empty text.
    label->setText(row < items_.size() ? QString::fromStdString(items_[row]) : QString());
    return cell;
}

void QXMenuView::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    (void)table;
    const auto delegate = menuDelegate_.lock();
    if (!delegate) return;
    if (delegate->implementsMenuView()) {
        delegate->MenuView(*this, indexPath.row);
    } else {
        delegate->itemSelected(indexPath.row);
    }
}
