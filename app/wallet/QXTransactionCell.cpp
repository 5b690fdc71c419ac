/*
 * Shows one transaction in four labels. The constructor makes them without a place,
 * setTransaction() fills in the texts and fits the date's font, and layoutSubviews() places them
 * by the content view's width and the font heights. The last two both rely on dateFont() and on a
 * date width of 150, so a change to either has to be made in both.
 */
#include "QXTransactionCell.h"

#include <QFontMetrics>

#include "QXDeviceInfo.h"
#include "QXUIUtil.h"
#include "View.h"

namespace {

QLabel* transactionLabel(QWidget* parent, const char* name, const QFont& font,
                         const QColor& color) {
    auto* label = ui::makeNamed<QLabel>(parent, name, QRect());
    label->setFont(font);
    // Texts from the service are shown as written; Qt's automatic format would render one that
    // looks like rich text.
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

QFont systemFont(double size, bool bold) {
    QFont font;
    font.setPixelSize(static_cast<int>(size));
    font.setBold(bold);
    return font;
}

QFont dateFont() {
    return systemFont(18, true);
}

}  // namespace

QXTransactionCell::QXTransactionCell(const std::string& reuseIdentifier)
    : ui::TableViewCell(Style::Default, reuseIdentifier) {
    setSelectionStyle(SelectionStyle::None);
    QWidget* content = contentView();
    lblDate_ =
        transactionLabel(content, "lblDate", systemFont(18, true), QXUIUtil::profileColorMain());
    lblAmount_ = transactionLabel(content, "lblAmount", systemFont(18, true),
                                  QXUIUtil::profileColorMain75());
    lblAmount_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblDescription_ = transactionLabel(content, "lblDescription", systemFont(14, false),
                                       QXUIUtil::profileColorMain());
    lblTransactionId_ = transactionLabel(content, "lblTransactionId", systemFont(10, false),
                                         QXUIUtil::profileColorMain());
}

void QXTransactionCell::setTransaction(const VazaMid2TransactionMsg& transaction,
                                       bool isDivoTransaction) {
    // Kept as a copy, since the caller may pass a local message, as the list does for its balance
    // row.
    transaction_ = transaction;
    // The service writes the date as it likes; a long one gets a smaller font, not cut off.
    const std::string date = transaction.transactionDate.value_or("");
    // Fitted from dateFont(), not from the label's present font, so that a cell filled again with
    // a shorter date gets its full size back.
    lblDate_->setFont(QXUIUtil::resizeFont(dateFont(), date, 150));
    lblDate_->setText(QString::fromStdString(date));
    // A missing currency and an empty one both become NOK.
    const std::string currency =
        transaction.currency && !transaction.currency->empty() ? *transaction.currency : "NOK";
    lblAmount_->setText(QString::fromStdString(currency + " " + transaction.getAmountNokDotOre()));
    lblDescription_->setText(QString::fromStdString(transaction.transactionText.value_or("")));
    // An id of 0 counts as none. The label is then emptied, so a cell filled again keeps no older
    // id.
    lblTransactionId_->setText(
        isDivoTransaction && transaction.transactionId != 0
            ? QString::fromStdString("Trans ID " + std::to_string(transaction.transactionId))
            : QString());
}

void QXTransactionCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const bool pad = QXDeviceInfo::isIPadUI();
    const int x = pad ? 15 : 10;
    const int w = contentView()->width();
    // Measured on the unshrunk font: the lines below stay where they are, whatever size the date
    // was given.
    const int bold = QFontMetrics(dateFont()).height();
    const int line14 = QFontMetrics(lblDescription_->font()).height();
    const int line10 = QFontMetrics(lblTransactionId_->font()).height();
    lblDate_->setGeometry(x, 5, 150, bold);
    lblAmount_->setGeometry(w - 200 - x, 5, 200, bold);
    if (pad) {
        // The date ends at 15 + 150 = 165 and the text starts at 15 + 160 = 175, which leaves a
        // gap of 10.
        lblDescription_->setGeometry(x + 160, 5, w - 350, line14);
        lblTransactionId_->setGeometry(x + 160, 27, w - 350, 20);
    } else {
        lblDescription_->setGeometry(x, bold + 5, w - 2 * x, line14);
        lblTransactionId_->setGeometry(x, bold + 5 + line14, w - 2 * x, line10);
    }
}
