#pragma once

#include <QPointer>
#include <memory>
#include <optional>

#include "TableView.h"
#include "WalletViewController.h"

class QXSDazodozSecureManager;

// "Kontooversikt": one or two accounts, each a small table of three rows (the account with
// its balance, its transactions, its payment card); a Divo account holding money carries
// a marker that leads to paying it back to a bank account. Sends no request of its own.
class QXAccountsViewController : public WalletViewController,
                                 public ui::TableViewDataSource,
                                 public ui::TableViewDelegate {
  public:
    static constexpr int kTransferMarkerTag = 9876;

    // With an own account it comes first and the Divo account (if any) second; without,
    // the Divo account is the only one.
    QXAccountsViewController(std::shared_ptr<QXSDazodozSecureManager> manager,
                             std::shared_ptr<QXSAccount> qxAccount,
                             std::shared_ptr<QXSAccount> divoAccount);
    std::string className() const override { return "QXAccountsViewController"; }

    const std::shared_ptr<QXSAccount>& account1() const { return account1_; }
    const std::shared_ptr<QXSAccount>& account2() const { return account2_; }
    const std::shared_ptr<QXSAccount>& currentAccount() const { return currentAccount_; }
    ui::TableView* accountTable1() const { return accountTable1_; }
    ui::TableView* accountTable2() const { return accountTable2_; }
    // The screen names it gives the analytics hooks ("AccountBoth", "AccountsDivo").
    const std::string& screenName() const { return screenName_; }

    void loadView() override;
    void viewDidLoad() override;
    unsigned supportedInterfaceOrientations() const override;

    // The pay-out screen for the Divo account (the marker's action).
    void showTransfer();
    // Card registration for the account of the row last tapped.
    void gotoCardView();

    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView& table,
                                             ui::IndexPath indexPath) override;
    std::optional<int> heightForRowAtIndexPath(ui::TableView& table,
                                               ui::IndexPath indexPath) override;
    std::optional<ui::IndexPath> willSelectRowAtIndexPath(ui::TableView& table,
                                                          ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;

  private:
    ui::TableView* makeTable(int width);
    void addDepositAlert(QWidget* view, ui::TableView* table);
    std::shared_ptr<QXSAccount> accountOf(const ui::TableView& table) const;

    std::shared_ptr<QXSAccount> account1_;
    std::shared_ptr<QXSAccount> account2_;
    std::shared_ptr<QXSAccount> currentAccount_;
    std::optional<ui::IndexPath> selectedIndexPath_;
    QPointer<ui::TableView> selectedTableView_;
    QPointer<ui::TableView> accountTable1_;
    QPointer<ui::TableView> accountTable2_;
    std::string screenName_;
};
