/*
 * Builds the small widgets the wallet screens are put together from, for the most part by handing
 * the request on to QXUIUtil, where the shared look is decided. The PIN row, the white account
 * line and the heading are put together here instead, the last two coloured through the palette's
 * WindowText role. Two functions work on widgets that exist already: balanceLine() finds a label
 * again by its tag, and clearBackground() makes a table transparent.
 */
#include "WalletViews.h"

#include <QAbstractScrollArea>

#include "Image.h"
#include "QXLabeledText.h"
#include "QXLabeledTextField.h"
#include "QXUIUtil.h"
#include "View.h"

namespace WalletViews {

QWidget* header(const std::string& name) {
    return QXUIUtil::headerWithName(name);
}

QWidget* header(const std::string& name, QWidget* accountInfo) {
    return QXUIUtil::headerWithName(name, accountInfo);
}

QXLabeledTextField* pinField(int width, int height, std::int64_t labelWidth, const char* name,
                             const char* textName) {
    auto* field = QXLabeledTextField::viewWithFrame(QRect(0, 0, width, height), labelWidth,
                                                    "Dazodoz PIN-kode");
    field->setObjectName(QString::fromLatin1(name));
    field->textField()->setObjectName(QString::fromLatin1(textName));
    field->textField()->setKeyboardType(ui::KeyboardType::NumberPad);
    field->textField()->setSecureTextEntry(true);
    field->textField()->setPlaceholder("4 siffer");
    return field;
}

QWidget* accountNumberLine(const std::string& caption, const std::string& number) {
    auto* line = QXLabeledText::viewWithFrame(QRect(0, 0, 300, 30), 150, caption);
    line->text()->setText(QString::fromStdString(number));
    line->text()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->label()->setFont(QXUIUtil::valueLabelFont());
    line->text()->setFont(QXUIUtil::valueLabelFont());
    // The palette is copied, changed and set back, so the other colour roles of both labels stay
    // as they were.
    for (QLabel* label : {line->label(), line->text()}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(palette);
    }
    return line;
}

// A missing currency is written as NOK, as in formatAmount(); a currency that is present but empty
// is passed on as it is.
QWidget* header(const std::string& name, std::int64_t balance,
                const std::optional<std::string>& currency) {
    return QXUIUtil::headerWithName(name, balance, currency.value_or("NOK"), true);
}

QLabel* balanceLine(QWidget* header) {
    // The cast gives null when the tagged view is no QLabel, so a caller has to check the result
    // before using it.
    return qobject_cast<QLabel*>(ui::viewWithTag(header, QXUIUtil::kHeaderBalanceTag));
}

QLabel* heading(const std::string& text, int width, int height) {
    auto* label = ui::make<QLabel>(nullptr);
    label->resize(width, height);
    label->setText(QString::fromStdString(text));
    label->setFont(QXUIUtil::iPadVCHeadingFont());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

ui::Button* greenButton(const std::string& title) {
    return QXUIUtil::stdGreenButtonWithTitle(title);
}

ui::Button* blueButton(const std::string& title) {
    return QXUIUtil::stdBlueButtonWithTitle(title);
}

ui::Button* imageButton(const std::string& imageName) {
    return QXUIUtil::imageButton(ui::Image::named(imageName));
}

QWidget* separator(int width) {
    return QXUIUtil::blueSeparatorLineAtX(0, 0, width);
}

void clearBackground(QWidget* table) {
    ui::setBackgroundColor(table, Qt::transparent);
    // A scroll area shows its rows on a separate viewport widget; clearing the table alone would
    // leave the viewport's own background in the way.
    if (auto* scroll = qobject_cast<QAbstractScrollArea*>(table)) {
        ui::setBackgroundColor(scroll->viewport(), Qt::transparent);
    }
}

std::string formatAmount(std::int64_t ore, const std::optional<std::string>& currency) {
    return QXUIUtil::formatAmount(ore, currency.value_or("NOK"));
}

QWidget* infoView(const std::string& html, bool big) {
    return QXUIUtil::infoViewWithText(html, big);
}

}  // namespace WalletViews
