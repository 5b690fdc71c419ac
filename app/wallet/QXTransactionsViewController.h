/*
 * Declares the screen that is at once the request's delegate and the table's data source and
 * delegate. Replies change the private state below, and the table reads it back when it is
 * reloaded, so the rows hold no state of their own.
 */
#pragma once

#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

#include "QXSAccount.h"
#include "TableView.h"
#include "WalletViewController.h"
#include "catalogue/TransactionMessages.h"

class Mid2Request;
class QXSDazodozSecureManager;

// "Transaksjoner": the recent transactions of one account (the own or the Divo account)
// under a first row with its balance. The list loads once per screen; a load that fails
// says so in the list, and tapping that row asks again.
class QXTransactionsViewController : public WalletViewController,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate {
  public:
    static constexpr const char* kWaitingText = "Henter transaksjoner ...";
    static constexpr const char* kNoneText = "Ingen transaksjoner funnet for de siste 30 dager";
    static constexpr const char* kFailedText =
        "Transaksjonene kunne ikke hentes. Trykk her for å prøve igjen.";

    // `account` may be null; an empty account then takes its place.
    QXTransactionsViewController(std::shared_ptr<QXSDazodozSecureManager> manager,
                                 std::shared_ptr<QXSAccount> account);
    ~QXTransactionsViewController() override;
    std::string className() const override { return "QXTransactionsViewController"; }

    const std::shared_ptr<QXSAccount>& account() const { return account_; }
    const std::vector<VazaMid2TransactionMsg>& transactions() const { return transactions_; }
    // Tells an empty list that was received from one that has not come yet.
    bool receivedTransactions() const { return receivedTransactions_; }
    ui::TableView* tvTransactions() const { return tvTransactions_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Request delegate.
    void requestCallBack(const std::shared_ptr<VazaMsg>& reply) override;
    void requestFailed() override;
    void responseError(const std::optional<std::string>& error,
                       const std::optional<std::string>& errorMsg, std::int32_t errorCode) override;

    // Table.
    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView& table,
                                             ui::IndexPath indexPath) override;
    std::optional<int> heightForRowAtIndexPath(ui::TableView& table,
                                               ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;

  protected:
    // Lets go of the request without cancelling it; until this has run, no new load can start.
    void forgetRequests() override { transactionsRequest_.reset(); }

  private:
    void sendTransactionsRequest();

    std::shared_ptr<QXSAccount> account_;
    // Only the list of the account shown, replaced as a whole by each list reply.
    std::vector<VazaMid2TransactionMsg> transactions_;
    // Set by the first list reply and not cleared again.
    bool receivedTransactions_ = false;
    // True from a failure or an error answer until the next request starts.
    bool loadFailed_ = false;
    // Non-null while a load counts as running, which is what keeps a second one from starting.
    std::shared_ptr<Mid2Request> transactionsRequest_;
    // Becomes null when Qt destroys the table, hence the checks before each reload.
    QPointer<ui::TableView> tvTransactions_;
};
