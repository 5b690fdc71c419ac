/*
 * Declares a table row that keeps the payment last given to it along with the label showing it, so
 * the whole message can be read back from the cell.
 */
#pragma once

#include <QLabel>
#include <QPointer>
#include <optional>
#include <string>

#include "TableViewCell.h"
#include "catalogue/TransactionMessages.h"

// A row of the recurring-payments list: the merchant's name.
class QXRecurringPaymentCell : public ui::TableViewCell {
    Q_OBJECT

  public:
    explicit QXRecurringPaymentCell(const std::string& reuseIdentifier, int width);

    void setRecurringPayment(const VazaMid2RecurringPaymentMsg& payment);
    // Empty until setRecurringPayment has been called.
    const std::optional<VazaMid2RecurringPaymentMsg>& recPay() const { return recPay_; }
    QLabel* lblMerchantName() const { return lblMerchantName_; }

  private:
    std::optional<VazaMid2RecurringPaymentMsg> recPay_;
    QPointer<QLabel> lblMerchantName_;
};
