/*
 * Builds the account overview and routes taps on it to the transaction, card and pay-out screens.
 * The constructor settles which account fills which slot, loadView makes a table for each slot,
 * and viewDidLoad then connects the tables to this object and fills them. One set of data source
 * and delegate methods serves both tables, so each callback that needs an account finds it from
 * the table passed in. A tap is recorded in shared state (the account, the table and the row)
 * before a screen is opened, because the card path reads it back from there.
 */
#include "QXAccountsViewController.h"

#include "QXAnalytic.h"
#include "QXDepositViewController.h"
#include "QXDeviceInfo.h"
#include "QXLayout.h"
#include "QXRegisterCardViewController.h"
#include "QXSDazodozSecureManager.h"
#include "QXTransactionsViewController.h"
#include "QXUIUtil.h"
#include "TableViewCell.h"
#include "View.h"
#include "WalletTexts.h"
#include "WalletViews.h"

namespace {

// Gives an empty string both without a manager and when the manager has no common name, so callers
// need no check of their own.
std::string commonNameOf(const std::shared_ptr<QXSDazodozSecureManager>& manager) {
    return manager ? manager->commonName().value_or("") : "";
}

}  // namespace

QXAccountsViewController::QXAccountsViewController(std::shared_ptr<QXSDazodozSecureManager> manager,
                                                   std::shared_ptr<QXSAccount> qxAccount,
                                                   std::shared_ptr<QXSAccount> divoAccount) {
    setSecureManager(std::move(manager));
    setTitle("Kontooversikt");
    // The second slot is filled only behind an own account. With an own account the screen name is
    // "AccountBoth" even if the Divo account is null; without one, the first slot takes the Divo
    // pointer as it comes, null included.
    if (qxAccount) {
        account1_ = std::move(qxAccount);
        account2_ = std::move(divoAccount);
        screenName_ = "AccountBoth";
    } else {
        account1_ = std::move(divoAccount);
        screenName_ = "AccountsDivo";
    }
    QXAnalytic::logScreen(screenName_);
}

unsigned QXAccountsViewController::supportedInterfaceOrientations() const {
    return ui::OrientationMaskPortrait;
}

ui::TableView* QXAccountsViewController::makeTable(int width) {
    auto* table = ui::make<ui::TableView>(nullptr, ui::TableView::Style::Plain);
    table->resize(width, 130);
    // As wide as the screen between its margins, also in the turned pad's wider panel.
    ui::setAutoresizingMask(table, ui::FlexibleWidth);
    table->setSeparatorColor(QXUIUtil::tableSeparatorLineColor());
    table->setSeparatorInset(QMargins());
    table->setScrollEnabled(false);
    table->setAllowsSelection(true);
    ui::setBackgroundColor(table, QXUIUtil::profileColorMain15());
    ui::setBackgroundColor(table->viewport(), QXUIUtil::profileColorMain15());
    return table;
}

// Margins are set before the table width is read, since paddedWidth depends on them: 30 a side on
// the pad, 10 on the phone. The tables get no data here; that waits for viewDidLoad.
void QXAccountsViewController::loadView() {
    setBackTitle("Tilbake");
    QWidget* root = makeRootView();
    QXLayout layout(root);
    const bool pad = QXDeviceInfo::isIPadUI();
    if (pad) {
        layout.setTopMargin(0);
        layout.setSideMargin(30);
        layout.setComponentGap(0);
        layout.addViewWithHeight(WalletViews::heading("Kontooversikt", 750, 80), 80);
    } else {
        QWidget* header = WalletViews::header(commonNameOf(secureManager()));
        ui::setTag(header, 101);
        layout.addView(header);
        layout.setComponentGap(10);
        layout.setMargin(10);
    }
    layout.setComponentGap(10);
    // The tables follow the screen's width, as their flexible width makes them.
    // On the pad as wide as the space between the margins, which the pad's content panel
    // makes narrower than the heading.
    const int width = static_cast<int>(layout.paddedWidth());
    accountTable1_ = makeTable(width);
    accountTable1_->setObjectName(QStringLiteral("accountTable1"));
    layout.addView(accountTable1_);
    // The balance counts øre, so a single øre is enough for the marker. It is added after the
    // table has its place in the layout, because its position is worked out from the table's.
    if (account1_ && account1_->isDivoAccount && account1_->balance >= 1) {
        addDepositAlert(root, accountTable1_);
    }
    if (account2_) {
        accountTable2_ = makeTable(width);
        accountTable2_->setObjectName(QStringLiteral("accountTable2"));
        layout.addView(accountTable2_);
        if (account2_->isDivoAccount && account2_->balance >= 1) {
            addDepositAlert(root, accountTable2_);
        }
    }
    setView(root);
}

void QXAccountsViewController::viewDidLoad() {
    QXViewController::viewDidLoad();
    auto self = std::dynamic_pointer_cast<QXAccountsViewController>(shared_from_this());
    for (ui::TableView* table : {accountTable1_.data(), accountTable2_.data()}) {
        // With one account the second table was never made, and its pointer is null.
        if (!table) continue;
        table->setDataSource(self);
        table->setDelegate(self);
        table->reloadData();
    }
}

// Puts the marker on the root view as a sibling above the table, not inside it. The table must
// already sit under that view, as mapTo needs an ancestor.
void QXAccountsViewController::addDepositAlert(QWidget* view, ui::TableView* table) {
    ui::Button* marker = WalletViews::imageButton("transferAlert.png");
    marker->setObjectName(QStringLiteral("transferAlert"));
    ui::setTag(marker, kTransferMarkerTag);
    const bool pad = QXDeviceInfo::isIPadUI();
    const QPoint corner = table->mapTo(view, QPoint(table->width(), 0));
    marker->setParent(view);
    // On the phone, a table 300 wide at (10, 100) has its right corner at (310, 100); a marker 30
    // wide then lands at x = 310 - 10 - 30 = 270 and y = 120.
    marker->move(corner.x() - (pad ? 50 : 10) - marker->width(), corner.y() + (pad ? 40 : 20));
    // It keeps to the table's right edge as the table follows the screen's width.
    ui::setAutoresizingMask(marker, ui::FlexibleLeftMargin);
    marker->show();
    marker->raise();
    // The button's action holds the screen weakly: a strong pointer would make the screen own a
    // view whose action owns the screen, and neither would be freed.
    auto weak = std::weak_ptr<ui::ViewController>(weak_from_this());
    marker->addTarget(
        [weak](QWidget*) {
            if (auto self = std::static_pointer_cast<QXAccountsViewController>(weak.lock()))
                self->showTransfer();
        },
        ui::ControlEventTouchUpInside);
}

// Takes the first slot that holds a Divo account and does nothing if neither does. The pay-out
// form shares the account object, so the balance it writes there is also the one this screen's
// cells read when they are next built.
void QXAccountsViewController::showTransfer() {
    std::shared_ptr<QXSAccount> divo;
    if (account1_ && account1_->isDivoAccount) {
        divo = account1_;
    } else if (account2_ && account2_->isDivoAccount) {
        divo = account2_;
    } else {
        return;
    }
    auto payout = std::make_shared<QXDepositViewController>(secureManager(),
                                                            commonNameOf(secureManager()), divo);
    // Set before the screen opens, since a screen hosted by the pad's container leaves through its
    // navigator; the pay-out form also chooses its way of closing by it.
    payout->setCustomNavigator(customNavigator());
    openScreen(payout);
}

void QXAccountsViewController::gotoCardView() {
    // Called before a row was tapped, or for a slot without an account, this stores an empty
    // account, so the lines below can read it and pass on empty texts for a missing number or
    // name.
    if (!currentAccount_) currentAccount_ = std::make_shared<QXSAccount>();
    auto card = std::make_shared<QXRegisterCardViewController>(
        secureManager(), currentAccount_->accountNumber.value_or(""),
        currentAccount_->accountName.value_or(""), currentAccount_->isDivoAccount);
    card->setCallingActionButtonIndex(PadMenuAction::AccountOverview);
    card->setCustomNavigator(customNavigator());
    openScreen(card);
    // Both are set by a row tap; the table pointer also turns null if the table has been
    // destroyed.
    if (selectedTableView_ && selectedIndexPath_) {
        selectedTableView_->deselectRowAtIndexPath(*selectedIndexPath_, true);
    }
}

// Compares by address: whatever is not the first table counts as the second, so the result can be
// null.
std::shared_ptr<QXSAccount> QXAccountsViewController::accountOf(const ui::TableView& table) const {
    return &table == accountTable1_.data() ? account1_ : account2_;
}

int QXAccountsViewController::numberOfRowsInSection(ui::TableView&, int) {
    return 3;
}

ui::TableViewCell* QXAccountsViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                   ui::IndexPath indexPath) {
    auto* cell =
        ui::make<ui::TableViewCell>(nullptr, ui::TableViewCell::Style::Subtitle, "AccountMenuItem");
    const auto account = accountOf(table);
    // Without an account the row still appears, with a zero balance and no detail line.
    const std::int64_t balance = account ? account->balance : 0;
    switch (indexPath.row) {
        case 0: {
            cell->textLabel()->setText(QString::fromStdString(
                "Dazodozkonto (" + WalletTexts::decimalKroner(balance) + ")"));
            if (account) {
                cell->detailTextLabel()->setText(
                    QString::fromStdString(account->accountName.value_or("") + " (" +
                                           account->accountNumber.value_or("") + ")"));
            }
            cell->setSelectionStyle(ui::TableViewCell::SelectionStyle::None);
            break;
        }
        case 1:
            cell->textLabel()->setText(QStringLiteral("Transaksjoner"));
            cell->setAccessoryType(ui::TableViewCell::AccessoryType::DisclosureIndicator);
            break;
        default:
            cell->textLabel()->setText(QStringLiteral("Betalingskort"));
            cell->setAccessoryType(ui::TableViewCell::AccessoryType::DisclosureIndicator);
            break;
    }
    QXUIUtil::styleMenuCell(cell, table);
    return cell;
}

std::optional<int> QXAccountsViewController::heightForRowAtIndexPath(ui::TableView&,
                                                                     ui::IndexPath) {
    return 44;
}

std::optional<ui::IndexPath> QXAccountsViewController::willSelectRowAtIndexPath(
    ui::TableView&, ui::IndexPath indexPath) {
    // The account row cannot be highlighted.
    if (indexPath.row == 0) return std::nullopt;
    return indexPath;
}

void QXAccountsViewController::didSelectRowAtIndexPath(ui::TableView& table,
                                                       ui::IndexPath indexPath) {
    // Recorded before the branches, because gotoCardView takes no arguments and reads all three:
    // the account to register a card for, and the row to deselect afterwards.
    selectedIndexPath_ = indexPath;
    selectedTableView_ = &table;
    currentAccount_ = accountOf(table);
    if (indexPath.row == 1) {
        auto transactions =
            std::make_shared<QXTransactionsViewController>(secureManager(), currentAccount_);
        transactions->setCustomNavigator(customNavigator());
        openScreen(transactions);
        table.deselectRowAtIndexPath(indexPath, true);
    } else if (indexPath.row == 2) {
        gotoCardView();
    } else {
        table.deselectRowAtIndexPath(indexPath, false);
    }
}
