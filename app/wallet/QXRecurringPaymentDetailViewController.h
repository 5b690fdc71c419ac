/*
 * Declares the screen that the agreements list opens for one of its rows. Whoever opens it hands
 * over a copy of the agreement and the shared vector it came from; the rows are then drawn through
 * the table callbacks. Ending the agreement starts in stop(), goes through the alert's answer in
 * alertButtonClicked, and the server's reply arrives in requestCallBack.
 */
#pragma once

#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AlertView.h"
#include "QXRecurringPaymentsListViewController.h"
#include "TableView.h"
#include "WalletViewController.h"

// One agreement in six rows, with "Stopp", which ends it on the server once the person
// has confirmed.
class QXRecurringPaymentDetailViewController : public WalletViewController,
                                               public ui::TableViewDataSource,
                                               public ui::TableViewDelegate,
                                               public ui::AlertViewDelegate {
  public:
    static constexpr std::int64_t kConfirmStopTag = 1301;
    static constexpr const char* kConfirmStopText = "Vil du stoppe abonnementet?";
    static constexpr const char* kStoppedText = "Abonnementet er nå stoppet";

    explicit QXRecurringPaymentDetailViewController(
        std::shared_ptr<QXSDazodozSecureManager> manager);
    ~QXRecurringPaymentDetailViewController() override;
    std::string className() const override { return "QXRecurringPaymentDetailViewController"; }

    // Keeps the list screen's own vector, not a copy of it, so a change made through this pointer
    // is there when the list redraws.
    void setRecurringPayments(std::shared_ptr<RecurringPayments> payments) {
        recurringPayments_ = std::move(payments);
    }
    // Stores a copy: the value stays good whatever happens to the vector element it was taken
    // from, and a later change to one does not reach the other.
    void setRecurringPayment(const VazaMid2RecurringPaymentMsg& payment) {
        recurringPayment_ = payment;
    }
    const std::optional<VazaMid2RecurringPaymentMsg>& recurringPayment() const {
        return recurringPayment_;
    }
    const std::vector<std::string>& fieldLabels() const { return fieldLabels_; }
    // The value of each row, as shown.
    std::string valueForRow(int row) const;

    void loadView() override;
    void viewDidLoad() override;

    // "Stopp": asks first; "Ja" ends the agreement.
    void stop();

    void requestCallBack(const std::shared_ptr<VazaMsg>& reply) override;
    void alertButtonClicked(ui::AlertView& alert, int buttonIndex) override;

    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView& table,
                                             ui::IndexPath indexPath) override;
    std::optional<int> heightForRowAtIndexPath(ui::TableView& table,
                                               ui::IndexPath indexPath) override;

  protected:
    void forgetRequests() override { stopRecurringPaymentRequest_.reset(); }

  private:
    void sendStop();

    // Empty until setRecurringPayment is called, so a reader has to allow for no agreement.
    std::optional<VazaMid2RecurringPaymentMsg> recurringPayment_;
    std::shared_ptr<RecurringPayments> recurringPayments_;
    std::shared_ptr<Mid2Request> stopRecurringPaymentRequest_;
    std::vector<std::string> fieldLabels_;
    // Becomes null by itself when the table widget is destroyed, so test it before use.
    QPointer<ui::TableView> tableView_;
};
