/*
 * Tells the person to open the link sent by SMS and offers to send it again. The underlined button
 * opens an action sheet, and its choice repeats the activation request with the phone number;
 * handleRequestCodeResponse confirms with a short alert, and the person stays on this screen.
 */
#include "QXLinkSentActivationVC.h"

#include "QXColors.h"
#include "QXTypography.h"
#include "QXUIUtil.h"

std::optional<std::string> QXLinkSentActivationVC::headerTitle() const {
    return std::string(
        "\nVi har sendt deg en sms\n\nÅpne meldingen og trykk på lenken og kontoen vil være "
        "aktivert på denne telefonen\n");
}

void QXLinkSentActivationVC::declareOutlets(ui::Outlets& outlets) {
    QXBaseActivationVC::declareOutlets(outlets);
    outlets.outlet("smsNotReceivedButton", smsNotReceivedButton);
    outlets.action("onSMSNotReceivedClicked",
                   actionHandler(&QXLinkSentActivationVC::onSMSNotReceivedClicked));
}

void QXLinkSentActivationVC::setupUI() {
    QXBaseActivationVC::setupUI();
    if (!smsNotReceivedButton) return;
    QFont font = QXTypography::qxButtonActive();
    font.setUnderline(true);
    smsNotReceivedButton->setTitleFont(font);
    smsNotReceivedButton->setTitle("Har du ikke mottatt koden?");
    smsNotReceivedButton->setTitleColor(QXColors::qxBlueColor());
}

void QXLinkSentActivationVC::onSMSNotReceivedClicked(QObject*) {
    auto sheet = ui::ActionSheet::create("Fikk du ikke SMS?", selfAs<ui::ActionSheetDelegate>(),
                                         "Avbryt", std::nullopt, {"Send SMS på nytt"});
    sheet->showInView(view());
}

void QXLinkSentActivationVC::actionSheetButtonClicked(ui::ActionSheet& sheet, int index) {
    // The sheet has one button besides cancel, so any other index means a new SMS; another button
    // would need its own check here.
    if (index == sheet.cancelButtonIndex()) return;
    attemptActivationWithPhone();
}

void QXLinkSentActivationVC::handleRequestCodeResponse() {
    QXUIUtil::showAlertWithTitle(std::nullopt, "Sendt", ui::Speaker::screen(*this));
}
