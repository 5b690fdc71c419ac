#pragma once

#include <QLabel>
#include <QPointer>
#include <optional>
#include <string>

#include "TableViewCell.h"
#include "catalogue/TransactionMessages.h"

// One row of the transactions list: date and amount on the first line, the text and (for
// the Divo account) the transaction id below; on the pad, text and id beside the date.
class QXTransactionCell : public ui::TableViewCell {
    Q_OBJECT

  public:
    explicit QXTransactionCell(const std::string& reuseIdentifier);

    // Fills the labels from `transaction`; the id shows only for a Divo transaction with one.
    void setTransaction(const VazaMid2TransactionMsg& transaction, bool isDivoTransaction);
    const std::optional<VazaMid2TransactionMsg>& transaction() const { return transaction_; }

    QLabel* lblDate() const { return lblDate_; }
    QLabel* lblAmount() const { return lblAmount_; }
    QLabel* lblDescription() const { return lblDescription_; }
    QLabel* lblTransactionId() const { return lblTransactionId_; }

  protected:
    void layoutSubviews() override;

  private:
    std::optional<VazaMid2TransactionMsg> transaction_;
    QPointer<QLabel> lblDate_;
    QPointer<QLabel> lblAmount_;
    QPointer<QLabel> lblDescription_;
    QPointer<QLabel> lblTransactionId_;
};
