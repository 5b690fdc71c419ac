/*
 * Builds a list row around a single label, placed once in the constructor from the given width;
 * setRecurringPayment then keeps the payment and replaces the label's text.
 */
#include "QXRecurringPaymentCell.h"

#include "QXDeviceInfo.h"
#include "QXUIUtil.h"
#include "View.h"

QXRecurringPaymentCell::QXRecurringPaymentCell(const std::string& reuseIdentifier, int width)
    : ui::TableViewCell(Style::Default, reuseIdentifier) {
    const int margin = QXDeviceInfo::isIPadUI() ? 15 : 10;
    // The margin is taken off both sides: 10 leaves a label 30 high, 15 leaves 20, each centred in
    // 50 pixels.
    lblMerchantName_ =
        ui::makeNamed<QLabel>(contentView(), "lblMerchantName",
                              QRect(margin, margin, width - 2 * margin, 50 - 2 * margin));
    QFont font;
    font.setPixelSize(18);
    lblMerchantName_->setFont(font);
    lblMerchantName_->setTextFormat(Qt::PlainText);
    QPalette palette = lblMerchantName_->palette();
    palette.setColor(QPalette::WindowText, QXUIUtil::profileColorMain());
    lblMerchantName_->setPalette(palette);
}

void QXRecurringPaymentCell::setRecurringPayment(const VazaMid2RecurringPaymentMsg& payment) {
    recPay_ = payment;
    // A payment without a name clears the text the row showed before.
    lblMerchantName_->setText(QString::fromStdString(payment.merchantName.value_or("")));
}
