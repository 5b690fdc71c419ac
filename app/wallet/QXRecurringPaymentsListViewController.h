#pragma once

#include <QPointer>
#include <memory>
#include <vector>

#include "TableView.h"
#include "WalletViewController.h"
#include "catalogue/TransactionMessages.h"

class Mid2Request;
class QXSDazodozSecureManager;

// The agreements shared by the list and the detail screen it opens: a stop made on the
// detail shows in the list when it appears again.
using RecurringPayments = std::vector<VazaMid2RecurringPaymentMsg>;

// "Abonnement": the holder's recurring-payment agreements, one row per merchant; a row
// opens the agreement in detail. Loaded once per screen.
class QXRecurringPaymentsListViewController : public WalletViewController,
                                              public ui::TableViewDataSource,
                                              public ui::TableViewDelegate {
  public:
    static constexpr const char* kEmptyText = "Ingen abonnementer";
    // The status the list asks for.
    static constexpr std::int32_t kListStatus = 2;

    explicit QXRecurringPaymentsListViewController(
        std::shared_ptr<QXSDazodozSecureManager> manager);
    ~QXRecurringPaymentsListViewController() override;
    std::string className() const override { return "QXRecurringPaymentsListViewController"; }

    // None until the first answer.
    const std::shared_ptr<RecurringPayments>& recurringPayments() const {
        return recurringPayments_;
    }
    ui::TableView* tvAvtaler() const { return tvAvtaler_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void requestCallBack(const std::shared_ptr<VazaMsg>& reply) override;

    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView& table,
                                             ui::IndexPath indexPath) override;
    std::optional<int> heightForRowAtIndexPath(ui::TableView& table,
                                               ui::IndexPath indexPath) override;
    std::optional<ui::IndexPath> willSelectRowAtIndexPath(ui::TableView& table,
                                                          ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;

  protected:
    void forgetRequests() override { recurringPaymentsRequest_.reset(); }

  private:
    std::shared_ptr<Mid2Request> recurringPaymentsRequest_;
    std::shared_ptr<RecurringPayments> recurringPayments_;
    QPointer<ui::TableView> tvAvtaler_;
};
