/*
 * Fetches the holder's recurring payments once when the view has loaded and shows them as table
 * rows. The reply is stored in a vector held by shared_ptr, and its three states (none yet, empty,
 * filled) decide the row count, the kind of cell and whether a row can be chosen. Choosing a row
 * builds the detail screen around the same vector, and the table is read again when this screen
 * reappears, so changes made there become visible.
 */
#include "QXRecurringPaymentsListViewController.h"

#include "GroupedRowBackground.h"
#include "Mid2Request.h"
#include "NavigationBar.h"
#include "NavigationController.h"
#include "QXAnalytic.h"
#include "QXDeviceInfo.h"
#include "QXLayout.h"
#include "QXRecurringPaymentCell.h"
#include "QXRecurringPaymentDetailViewController.h"
#include "QXSDazodozSecureManager.h"
#include "QXUIUtil.h"
#include "TableViewCell.h"
#include "View.h"
#include "WalletViews.h"

QXRecurringPaymentsListViewController::QXRecurringPaymentsListViewController(
    std::shared_ptr<QXSDazodozSecureManager> manager) {
    setSecureManager(std::move(manager));
}

QXRecurringPaymentsListViewController::~QXRecurringPaymentsListViewController() {
    // A request still held when the screen goes is cancelled. After forgetRequests the pointer is
    // null and there is nothing to cancel.
    if (recurringPaymentsRequest_) recurringPaymentsRequest_->cancel();
}

void QXRecurringPaymentsListViewController::loadView() {
    setTitle("Abonnement");
    setBackTitle("Tilbake");
    QWidget* root = makeRootView();
    QXLayout layout(root);
    if (QXDeviceInfo::isIPadUI()) {
        layout.setTopMargin(0);
        layout.setSideMargin(30);
        layout.setComponentGap(0);
        layout.addViewWithHeight(WalletViews::heading("Abonnement", 0, 80), 80);
    }
    layout.setTopMargin(10);
    auto* table = ui::make<ui::TableView>(nullptr, ui::TableView::Style::Plain);
    table->setObjectName(QStringLiteral("tvAvtaler"));
    table->setSeparatorInset(QMargins());
    table->setSeparatorStyle(ui::TableView::SeparatorStyle::None);
    WalletViews::clearBackground(table);
    // The table gets the height left over: with a root of 900 and 80 already used by the heading,
    // 900 - 10 - 80 = 810. The 10 repeats the top margin set above, so change both together.
    layout.addViewWithHeight(table, root->height() - 10 - static_cast<int>(layout.usedHeight()));
    tvAvtaler_ = table;
    setView(root);
}

void QXRecurringPaymentsListViewController::viewDidLoad() {
    QXViewController::viewDidLoad();
    QXAnalytic::logScreen("RecurringPayments");
    // shared_from_this() needs the screen to be owned by a shared_ptr already, which is why this
    // wiring is done here and not in the constructor.
    auto self =
        std::dynamic_pointer_cast<QXRecurringPaymentsListViewController>(shared_from_this());
    tvAvtaler_->setDataSource(self);
    tvAvtaler_->setDelegate(self);
    installBarIndicator();
    startIndicator();
    if (secureManager()) {
        recurringPaymentsRequest_ =
            secureManager()->createGetRecurringPaymentsListRequestWithDelegate(
                std::dynamic_pointer_cast<QXSRequestDelegate>(shared_from_this()), kListStatus);
    }
}

void QXRecurringPaymentsListViewController::viewWillAppear(bool animated) {
    WalletViewController::viewWillAppear(animated);
    // The detail screen holds the same vector, so the rows are drawn again in case an agreement
    // was changed there. The pointer is null if the view has not been loaded.
    if (tvAvtaler_) tvAvtaler_->reloadData();
}

void QXRecurringPaymentsListViewController::requestCallBack(const std::shared_ptr<VazaMsg>& reply) {
    const auto* list = dynamic_cast<VazaMid2GetRecurringPaymentsListRespMsg*>(reply.get());
    // A reply of another type, or a null one, leaves the rows as they were.
    if (!list) return;
    // A new vector is made instead of refilling the old one, so a detail screen that holds the
    // earlier vector keeps it unchanged. When the reply has no list the vector stays empty, which
    // shows the "none" text and not a blank table.
    recurringPayments_ = std::make_shared<RecurringPayments>();
    if (list->recurringPaymentsList) {
        recurringPayments_->assign(list->recurringPaymentsList->begin(),
                                   list->recurringPaymentsList->end());
    }
    if (tvAvtaler_) tvAvtaler_->reloadData();
}

int QXRecurringPaymentsListViewController::numberOfRowsInSection(ui::TableView&, int) {
    // No answer yet gives 0 rows, an empty answer gives 1 row for the text, and three agreements
    // give 3.
    if (!recurringPayments_) return 0;
    return recurringPayments_->empty() ? 1 : static_cast<int>(recurringPayments_->size());
}

ui::TableViewCell* QXRecurringPaymentsListViewController::cellForRowAtIndexPath(
    ui::TableView& table, ui::IndexPath indexPath) {
    ui::TableViewCell* cell = nullptr;
    // Dereferences the vector without a test: this relies on numberOfRowsInSection giving 0 rows
    // while there is no answer, so the two must change together.
    if (recurringPayments_->empty()) {
        cell = ui::make<ui::TableViewCell>(nullptr);
        cell->textLabel()->setText(QString::fromUtf8(kEmptyText));
        cell->textLabel()->setFont(QXUIUtil::labelFont());
        QPalette palette = cell->textLabel()->palette();
        palette.setColor(QPalette::WindowText, QXUIUtil::profileColorMain());
        cell->textLabel()->setPalette(palette);
        cell->setSelectionStyle(ui::TableViewCell::SelectionStyle::None);
    } else {
        auto* row = ui::make<QXRecurringPaymentCell>(nullptr, "RecurringPayment", table.width());
        row->setRecurringPayment((*recurringPayments_)[static_cast<std::size_t>(indexPath.row)]);
        cell = row;
    }
    // The count comes from the same method the table uses, so the text row is passed as row 0 of 1
    // and agreements as, say, row 2 of 3.
    setGroupedRowBackground(cell, QXUIUtil::profileColorMain15(), indexPath.row,
                            numberOfRowsInSection(table, 0));
    return cell;
}

std::optional<int> QXRecurringPaymentsListViewController::heightForRowAtIndexPath(ui::TableView&,
                                                                                  ui::IndexPath) {
    return 50;
}

std::optional<ui::IndexPath> QXRecurringPaymentsListViewController::willSelectRowAtIndexPath(
    ui::TableView&, ui::IndexPath indexPath) {
    // With an empty vector the one row is the text, not an agreement, so it must not be
    // selectable.
    if (!recurringPayments_ || recurringPayments_->empty()) return std::nullopt;
    return indexPath;
}

void QXRecurringPaymentsListViewController::didSelectRowAtIndexPath(ui::TableView& table,
                                                                    ui::IndexPath indexPath) {
    if (!recurringPayments_ || recurringPayments_->empty()) return;
    // A reference into the shared vector; it holds because nothing here changes the vector, and
    // the detail takes its own copy.
    const auto& payment = (*recurringPayments_)[static_cast<std::size_t>(indexPath.row)];
    auto detail = std::make_shared<QXRecurringPaymentDetailViewController>(secureManager());
    detail->setTitle(payment.merchantName.value_or(""));
    detail->setRecurringPayments(recurringPayments_);
    detail->setRecurringPayment(payment);
    detail->setCustomNavigator(customNavigator());
    table.deselectRowAtIndexPath(indexPath, true);
    openScreen(detail);
}
