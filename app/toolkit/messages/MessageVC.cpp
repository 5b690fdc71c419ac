/*
 * Shows one message as a table with a single self-sizing row. registerNibs supplies the two cell
 * layouts and must run before the table needs a cell; loadView builds the table and viewDidLoad
 * connects it to this controller. The message, icon and type fields are read when the table asks
 * for the cell, so a later change shows only after a reload.
 */
#include "MessageVC.h"

#include "DeviceScreen.h"
#include "MessageView.h"
#include "QXTypography.h"
#include "View.h"

namespace {

constexpr int kCellWidth = 375;
constexpr int kCellIcon = 24;
constexpr int kCellMargin = 8;

std::vector<QObject*> messageCellNib(bool iconLeft) {
    auto* cell = ui::make<MessageViewCell>(nullptr);
    cell->resize(kCellWidth, 60);
    QWidget* content = cell->contentView();
    auto* border = ui::makeNamed<QWidget>(content, "borderView", QRect(0, 0, 4, 60));
    ui::setAutoresizingMask(
        border, ui::FlexibleHeight | (iconLeft ? ui::FlexibleRightMargin : ui::FlexibleLeftMargin));
    if (!iconLeft) border->move(kCellWidth - 4, 0);
    auto* icon = ui::makeNamed<ui::ImageView>(
        content, "icon",
        QRect(iconLeft ? kCellMargin + 4 : kCellWidth - kCellIcon - kCellMargin - 4, kCellMargin,
              kCellIcon, kCellIcon));
    icon->setContentMode(ui::ImageView::ContentMode::ScaleAspectFit);
    ui::setAutoresizingMask(icon, iconLeft ? ui::FlexibleRightMargin : ui::FlexibleLeftMargin);
    // With the icon on the left (x 12 to 36) the text starts at 44. With the icon on the right
    // (from 339) it runs from 12 to 331. The label is 319 wide in both cases: 375 - 24 - 24 - 8.
    const int textX = iconLeft ? kCellIcon + 2 * kCellMargin + 4 : kCellMargin + 4;
    auto* label = ui::makeNamed<QLabel>(
        content, "labelMessage",
        QRect(textX, kCellMargin, kCellWidth - kCellIcon - 3 * kCellMargin - 8, 44));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setFont(QXTypography::qxBody1());
    ui::setAutoresizingMask(label, ui::FlexibleWidth);
    return {cell};
}

}  // namespace

void MessageViewCell::declareOutlets(ui::Outlets& outlets) {
    outlets.outlet("icon", icon);
    outlets.outlet("labelMessage", labelMessage);
    outlets.outlet("borderView", borderView);
}

int MessageViewCell::heightForWidth(int width) const {
    if (!labelMessage) return 60;
    // Repeats the label width of messageCellNib, so the two formulas must change together; a width
    // of 375 gives 319 here as well. Text 70 high then makes a row of 86, while short text keeps
    // the minimum of 60.
    const int labelWidth = std::max(0, width - kCellIcon - 3 * kCellMargin - 8);
    return std::max(60, labelMessage->heightForWidth(labelWidth) + 2 * kCellMargin);
}

void MessageVC::registerNibs() {
    ui::Nib::registerNib(kCellLeft, [] { return messageCellNib(true); });
    ui::Nib::registerNib(kCellRight, [] { return messageCellNib(false); });
}

void MessageVC::loadView() {
    const QSize size = ui::DeviceScreen::current().size(ui::InterfaceOrientation::Portrait);
    auto* view = ui::make<QWidget>(nullptr);
    view->resize(size);
    ui::setBackgroundColor(view, Qt::white);
    tableView_ = ui::makeNamed<ui::TableView>(view, "tableView", view->rect());
    ui::setAutoresizingMask(tableView_, ui::FlexibleWidth | ui::FlexibleHeight);
    setView(view);
}

void MessageVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    setupUI();
}

void MessageVC::setupUI() {
    if (!tableView_) return;
    tableView_->setEstimatedRowHeight(60);
    tableView_->setRowHeight(ui::TableView::kAutomaticDimension);
    tableView_->registerNib(kCellLeft, kCellLeft);
    tableView_->registerNib(kCellRight, kCellRight);
    // shared_from_this needs the controller to be held by a shared_ptr already. The table gets
    // weak pointers, so it does not keep its own controller alive.
    auto self = std::dynamic_pointer_cast<MessageVC>(shared_from_this());
    tableView_->setDataSource(std::weak_ptr<ui::TableViewDataSource>(self));
    tableView_->setDelegate(std::weak_ptr<ui::TableViewDelegate>(self));
    // Comes last, since the reload relies on the nibs and the data source set above.
    tableView_->reloadData();
}

int MessageVC::numberOfRowsInSection(ui::TableView&, int) {
    return 1;
}

ui::TableViewCell* MessageVC::cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath) {
    // The cast also gives null for a cell of another class, so the lines below can rely on the
    // outlets' types.
    auto* cell = qobject_cast<MessageViewCell*>(
        table.dequeueReusableCellWithIdentifier(cellType == 1 ? kCellLeft : kCellRight));
    if (!cell) return nullptr;
    if (cell->labelMessage) cell->labelMessage->setText(QString::fromStdString(message));
    if (cell->icon) cell->icon->setImage(icon);
    if (cell->borderView)
        ui::setBackgroundColor(cell->borderView, MessageView::borderColorForType(messageType));
    cell->layoutIfNeeded();
    return cell;
}
