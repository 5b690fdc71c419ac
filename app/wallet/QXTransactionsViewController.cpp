/*
 * Loads an account's transactions once its view has loaded and shows them in a table under a
 * balance row. sendTransactionsRequest() starts the load, and the reply, failure and error
 * handlers record how it ended and reload the table. The table methods build their rows from that
 * state alone: the account, the list and two flags. State therefore has to change before
 * reloadData() is called. While the list is empty, one message row stands in for it, and after a
 * failed load a tap on that row starts the next one.
 */
#include "QXTransactionsViewController.h"

#include "GroupedRowBackground.h"
#include "Mid2Request.h"
#include "NavigationBar.h"
#include "NavigationController.h"
#include "QXAnalytic.h"
#include "QXDeviceInfo.h"
#include "QXLabeledText.h"
#include "QXLayout.h"
#include "QXSDazodozSecureManager.h"
#include "QXTransactionCell.h"
#include "QXUIUtil.h"
#include "TableViewCell.h"
#include "View.h"
#include "WalletViews.h"

namespace {

constexpr const char* kBalanceRow = "Saldo";
constexpr const char* kNoTransactionRow = "NoTransaction";
constexpr const char* kTransactionRow = "Transaction";

// The grouped look of the list: the first row rounds its top, the last its bottom.
void paintRowBackground(QWidget* cell, const QColor& color, int row, int rows) {
    setGroupedRowBackground(cell, color, row, rows);
}

}  // namespace

// A null account is replaced by an empty one, so the other methods use account_ without checking
// it.
QXTransactionsViewController::QXTransactionsViewController(
    std::shared_ptr<QXSDazodozSecureManager> manager, std::shared_ptr<QXSAccount> account)
    : account_(account ? std::move(account) : std::make_shared<QXSAccount>()) {
    setSecureManager(std::move(manager));
}

QXTransactionsViewController::~QXTransactionsViewController() {
    // A request still held is called off, as its answer has no screen left to fill.
    if (transactionsRequest_) transactionsRequest_->cancel();
}

void QXTransactionsViewController::loadView() {
    setTitle("Transaksjoner");
    QWidget* root = makeRootView();
    QXLayout layout(root);
    const bool pad = QXDeviceInfo::isIPadUI();
    // The height kept free above the table: a fixed 300 on the pad, the header's measured height
    // on the phone.
    int reserved = 0;
    if (pad) {
        layout.setSideMargin(30);
        layout.addViewWithHeight(WalletViews::heading("Kontooversikt - Transaksjoner", 0, 80), 80);
        reserved = 300;
    } else {
        QWidget* line = WalletViews::accountNumberLine(
            account_->isDivoAccount ? "Dazodozkonto nr:" : "Spillerkonto nr:",
            account_->accountNumber.value_or(""));
        QWidget* header = WalletViews::header(
            secureManager() ? secureManager()->commonName().value_or("") : "", line);
        ui::setTag(header, 101);
        layout.addView(header);
        // Read before the margin and gap are set below, as the table's height subtracts the gaps
        // itself.
        reserved = static_cast<int>(layout.usedHeight());
    }
    const int gap = pad ? 30 : 10;
    layout.setMargin(pad ? 30 : 5);
    layout.setComponentGap(gap);
    auto* table = ui::make<ui::TableView>(nullptr, ui::TableView::Style::Plain);
    table->setObjectName(QStringLiteral("tvTransactions"));
    table->setSeparatorStyle(ui::TableView::SeparatorStyle::None);
    WalletViews::clearBackground(table);
    // On a pad with a root view 700 high, the table gets 700 - 300 - 2 * 30 - 10 = 330.
    table->resize(static_cast<int>(layout.paddedWidth()), root->height() - reserved - 2 * gap - 10);
    layout.addView(table);
    tvTransactions_ = table;
    setView(root);
}

void QXTransactionsViewController::viewDidLoad() {
    QXViewController::viewDidLoad();
    QXAnalytic::logScreen(account_->isDivoAccount ? "TransactionsDivo" : "Transactions");
    // The table and the request both get shared pointers to this controller, so a shared_ptr must
    // own it before its view loads.
    auto self = std::dynamic_pointer_cast<QXTransactionsViewController>(shared_from_this());
    tvTransactions_->setDataSource(self);
    tvTransactions_->setDelegate(self);
    // Installed before the request goes, because sendTransactionsRequest() starts the indicator.
    installBarIndicator();
    sendTransactionsRequest();
}

void QXTransactionsViewController::viewWillAppear(bool animated) {
    WalletViewController::viewWillAppear(animated);
}

void QXTransactionsViewController::sendTransactionsRequest() {
    // A held request blocks a second one, so repeated taps cannot start parallel loads;
    // forgetRequests() opens the way again.
    if (!secureManager() || transactionsRequest_) return;
    // Cleared before the reload below, which turns the failure row back into the waiting text.
    loadFailed_ = false;
    startIndicator();
    transactionsRequest_ = secureManager()->createTransactionsRequestWithDelegate(
        std::dynamic_pointer_cast<QXSRequestDelegate>(shared_from_this()), account_->isDivoAccount);
    if (tvTransactions_) tvTransactions_->reloadData();
}

void QXTransactionsViewController::requestCallBack(const std::shared_ptr<VazaMsg>& reply) {
    if (const auto* list = dynamic_cast<VazaMid2GetTransactionsListRespMsg*>(reply.get())) {
        receivedTransactions_ = true;
        // The reply has a separate list for each account. A missing list leaves transactions_
        // empty but still counts as received, so the row says that none were found.
        const auto& chosen = account_->isDivoAccount ? list->transactionsDivo : list->transactions;
        transactions_.clear();
        if (chosen) transactions_.assign(chosen->begin(), chosen->end());
    }
    if (tvTransactions_) tvTransactions_->reloadData();
}

void QXTransactionsViewController::requestFailed() {
    // Set before the reload, so that the message row is built as the one that can be tapped.
    loadFailed_ = true;
    if (tvTransactions_) tvTransactions_->reloadData();
    WalletViewController::requestFailed();
}

void QXTransactionsViewController::responseError(const std::optional<std::string>& error,
                                                 const std::optional<std::string>& errorMsg,
                                                 std::int32_t errorCode) {
    loadFailed_ = true;
    if (tvTransactions_) tvTransactions_->reloadData();
    WalletViewController::responseError(error, errorMsg, errorCode);
}

int QXTransactionsViewController::numberOfRowsInSection(ui::TableView&, int) {
    // The balance row is always there: no transactions give 2 rows (balance and message), five
    // give 6.
    return transactions_.empty() ? 2 : static_cast<int>(transactions_.size()) + 1;
}

ui::TableViewCell* QXTransactionsViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                       ui::IndexPath indexPath) {
    const bool pad = QXDeviceInfo::isIPadUI();
    if (indexPath.row == 0) {
        // The balance is dressed as a transaction so that it shares the cell's layout and amount
        // formatting. It comes from account_, so it shows before any reply, and the list's reply
        // does not change it.
        auto* cell = ui::make<QXTransactionCell>(nullptr, kBalanceRow);
        VazaMid2TransactionMsg balance;
        balance.transactionDate = "Saldo";
        balance.currency = account_->currency;
        balance.amount = std::to_string(account_->balance);
        // Only the pad needs the account named here; on the phone the header above the table has
        // its number.
        if (pad) {
            balance.transactionText =
                account_->accountName.value_or("") + " " + account_->accountNumber.value_or("");
        }
        cell->setTransaction(balance, false);
        paintRowBackground(cell, QColor(255, 255, 255, 230), 0, numberOfRowsInSection(table, 0));
        return cell;
    }
    if (transactions_.empty()) {
        auto* cell = ui::make<ui::TableViewCell>(nullptr, ui::TableViewCell::Style::Default,
                                                 kNoTransactionRow);
        // Only the failure row reacts to a tap, so only that one shows a selection.
        cell->setSelectionStyle(loadFailed_ ? ui::TableViewCell::SelectionStyle::Default
                                            : ui::TableViewCell::SelectionStyle::None);
        QLabel* label = cell->textLabel();
        // A failure is checked first, then a received list; with neither, the load is still under
        // way.
        label->setText(QString::fromUtf8(loadFailed_             ? kFailedText
                                         : receivedTransactions_ ? kNoneText
                                                                 : kWaitingText));
        label->setFont(QXUIUtil::labelFont());
        label->setWordWrap(true);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText,
                         QXUIUtil::colorWithHexString("A6A6B0").value_or(Qt::gray));
        label->setPalette(palette);
        paintRowBackground(cell, QXUIUtil::profileColorMain15(), 1, 2);
        return cell;
    }
    auto* cell = ui::make<QXTransactionCell>(nullptr, kTransactionRow);
    // Row 0 is the balance, so row 1 shows transactions_[0], and the last row, size(), shows the
    // last element.
    cell->setTransaction(transactions_[static_cast<std::size_t>(indexPath.row - 1)],
                         account_->isDivoAccount);
    paintRowBackground(cell, QXUIUtil::profileColorMain15(), indexPath.row,
                       numberOfRowsInSection(table, 0));
    return cell;
}

// The phone's message row is the tallest, 80, for its wrapped text; Divo rows get 5 more than the
// others for the id line.
std::optional<int> QXTransactionsViewController::heightForRowAtIndexPath(ui::TableView&,
                                                                         ui::IndexPath indexPath) {
    if (QXDeviceInfo::isIPadUI()) return 45;
    if (indexPath.row == 0) return 40;
    if (transactions_.empty()) return 80;
    return account_->isDivoAccount ? 65 : 60;
}

void QXTransactionsViewController::didSelectRowAtIndexPath(ui::TableView& table,
                                                           ui::IndexPath indexPath) {
    table.deselectRowAtIndexPath(indexPath, true);
    // The retry clears loadFailed_, so a second tap on the same row does nothing unless that load
    // fails too.
    if (indexPath.row == 1 && transactions_.empty() && loadFailed_) sendTransactionsRequest();
}
