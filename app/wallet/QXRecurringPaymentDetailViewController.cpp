/*
 * Shows one recurring payment agreement as six rows of label and value, and lets the person stop
 * it. loadView builds the table and viewDidLoad makes this controller its data source and
 * delegate, so the rows are filled from recurringPayment_. Stopping runs from stop, which asks,
 * through alertButtonClicked to sendStop; the reply arrives in requestCallBack, which takes the
 * agreement out of recurringPayments_ and leaves the screen.
 */
#include "QXRecurringPaymentDetailViewController.h"

#include <QLabel>

#include "BarButtonItem.h"
#include "Button.h"
#include "Mid2Request.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "QXAnalytic.h"
#include "QXLayout.h"
#include "QXSDazodozSecureManager.h"
#include "QXUIUtil.h"
#include "TableViewCell.h"
#include "View.h"
#include "WalletAlerts.h"
#include "WalletTexts.h"
#include "WalletViews.h"

QXRecurringPaymentDetailViewController::QXRecurringPaymentDetailViewController(
    std::shared_ptr<QXSDazodozSecureManager> manager) {
    setSecureManager(std::move(manager));
}

QXRecurringPaymentDetailViewController::~QXRecurringPaymentDetailViewController() {
    if (stopRecurringPaymentRequest_) stopRecurringPaymentRequest_->cancel();
}

void QXRecurringPaymentDetailViewController::loadView() {
    setBackTitle("Tilbake");
    QWidget* root = makeRootView();
    QXLayout layout(root);
    if (customNavigator()) {
        // The pad's panel has no bar for the title either: it heads the screen, as the
        // list's does.
        layout.setTopMargin(0);
        layout.setSideMargin(30);
        layout.setComponentGap(0);
        layout.addViewWithHeight(WalletViews::heading(title(), 0, 80), 80);
        layout.setSideMargin(0);
    }
    auto* table = ui::make<ui::TableView>(nullptr, ui::TableView::Style::Grouped);
    table->setObjectName(QStringLiteral("recurringPaymentTable"));
    table->setSeparatorColor(QXUIUtil::tableSeparatorLineColor());
    WalletViews::clearBackground(table);
    // Inside the pad's panel there is no bar for "Stopp": it stands under the rows.
    const int tableHeight = customNavigator() ? 6 * 44 + 40 : root->height() - 10;
    // In the panel the table gets 6 * 44 + 40 = 304 pixels: the six rows of numberOfRowsInSection
    // at the height from heightForRowAtIndexPath, plus 40 to spare. A change to either method has
    // to be carried over here.
    layout.addViewWithHeight(table, tableHeight);
    if (customNavigator()) {
        ui::Button* stopButton = QXUIUtil::stdBlueButtonWithTitle("Stopp");
        // The button belongs to the view this controller holds, so a strong reference in its
        // handler would let the controller keep itself alive. Once the controller is gone, a press
        // does nothing.
        auto weak = std::weak_ptr<ui::ViewController>(weak_from_this());
        stopButton->addTarget(
            [weak](QWidget*) {
                if (auto self = std::static_pointer_cast<QXRecurringPaymentDetailViewController>(
                        weak.lock()))
                    self->stop();
            },
            ui::ControlEventTouchUpInside);
        layout.addSpacing(10);
        layout.addViewWithCustomMargin(stopButton, 10);
    }
    tableView_ = table;
    setView(root);
}

void QXRecurringPaymentDetailViewController::viewDidLoad() {
    QXViewController::viewDidLoad();
    QXAnalytic::logScreen("RecurringPaymentDetail");
    // shared_from_this needs a shared_ptr that already owns the controller, so this cannot move to
    // the constructor.
    auto self =
        std::dynamic_pointer_cast<QXRecurringPaymentDetailViewController>(shared_from_this());
    tableView_->setDataSource(self);
    tableView_->setDelegate(self);
    // The order must follow the cases of valueForRow: index 2, "Brukt", stands beside amountUsed.
    fieldLabels_ = {"Gyldig fra", "Gyldig til", "Brukt", "Maks beløp", "Sist brukt", "Kortnummer"};
    auto weak = std::weak_ptr<ui::ViewController>(weak_from_this());
    navigationItem().setRightBarButtonItem(std::make_shared<ui::BarButtonItem>(
        "Stopp", ui::BarButtonItem::Style::Plain, [weak](ui::BarButtonItem*) {
            if (auto self =
                    std::static_pointer_cast<QXRecurringPaymentDetailViewController>(weak.lock()))
                self->stop();
        }));
    // Comes last, so that the rows are asked for with the data source and the labels in place.
    tableView_->reloadData();
}

std::string QXRecurringPaymentDetailViewController::valueForRow(int row) const {
    // Without a payment the rows keep their labels and the values stay blank.
    if (!recurringPayment_) return {};
    const auto& payment = *recurringPayment_;
    switch (row) {
        case 0:
            return WalletTexts::shortDate(payment.minDate);
        case 1:
            return WalletTexts::shortDate(payment.maxDate);
        case 2:
            return WalletTexts::decimalKroner(payment.amountUsed);
        case 3:
            return WalletTexts::decimalKroner(payment.maxAmount);
        case 4:
            return WalletTexts::shortDateTime(payment.lastUsed);
        case 5:
            return payment.accountNumber.value_or("");
        default:
            return {};
    }
}

void QXRecurringPaymentDetailViewController::stop() {
    QXAnalytic::logEvent("RecurringPaymentStop");
    // Stopping cannot be undone here: Enter keeps the agreement.
    auto alert = ui::AlertView::create(
        "", kConfirmStopText, std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()),
        "Nei", {"Ja"});
    // The tag is what alertButtonClicked recognises this question by.
    alert->setTag(kConfirmStopTag);
    alert->setDefaultButtonIndex(alert->cancelButtonIndex());
    alert->show();
}

void QXRecurringPaymentDetailViewController::alertButtonClicked(ui::AlertView& alert,
                                                                int buttonIndex) {
    // "Ja" is the one button besides the cancel button, so anything but "Nei" confirms.
    if (alert.tag() == kConfirmStopTag && buttonIndex != alert.cancelButtonIndex()) sendStop();
}

void QXRecurringPaymentDetailViewController::sendStop() {
    // A request already held blocks a second one for the same agreement. The test comes before the
    // indicator starts, so an early return leaves no indicator running.
    if (!recurringPayment_ || !secureManager() || stopRecurringPaymentRequest_) return;
    installBarIndicator();
    startIndicator();
    stopRecurringPaymentRequest_ = secureManager()->createStopRecurringPaymentRequestWithDelegate(
        std::dynamic_pointer_cast<QXSRequestDelegate>(shared_from_this()),
        recurringPayment_->contractId);
}

void QXRecurringPaymentDetailViewController::requestCallBack(
    const std::shared_ptr<VazaMsg>& reply) {
    // Goes on only for the reply to a stop; a null reply also fails the cast and is ignored.
    if (!dynamic_cast<VazaMid2StopRecurringPaymentRespMsg*>(reply.get())) return;
    QXAnalytic::logEvent("RecurringPaymentSuccess");
    // Said as the detail goes back: for what holds it.
    WalletAlerts::message(kStoppedText, holderOfTheForm());
    // Entries are matched by contract id and not by position: with contract 7 stopped, a list of
    // 7, 9, 7 becomes 9, and a list without 7 stays as it is.
    if (recurringPayments_ && recurringPayment_) {
        const std::int64_t contract = recurringPayment_->contractId;
        std::erase_if(*recurringPayments_, [contract](const VazaMid2RecurringPaymentMsg& p) {
            return p.contractId == contract;
        });
    }
    // Back to the list, in the pad's panel as on the phone.
    leaveScreen();
}

int QXRecurringPaymentDetailViewController::numberOfRowsInSection(ui::TableView&, int) {
    // Must agree with the entries of fieldLabels_, the cases of valueForRow and the table height
    // in loadView.
    return 6;
}

ui::TableViewCell* QXRecurringPaymentDetailViewController::cellForRowAtIndexPath(
    ui::TableView& table, ui::IndexPath indexPath) {
    // A new cell is built on each call, so no text or labels from another row have to be cleared.
    auto* cell = ui::make<ui::TableViewCell>(nullptr, ui::TableViewCell::Style::Default,
                                             "RecurringPaymentIdentifier");
    cell->setSelectionStyle(ui::TableViewCell::SelectionStyle::None);
    ui::setBackgroundColor(cell, QXUIUtil::profileColorMain15());
    const auto row = static_cast<std::size_t>(indexPath.row);
    auto* label = ui::makeNamed<QLabel>(cell->contentView(), "fieldLabel", QRect(10, 10, 150, 25));
    // A row beyond the labels gets an empty text; a negative one turns into a huge unsigned number
    // and ends the same way.
    label->setText(QString::fromStdString(row < fieldLabels_.size() ? fieldLabels_[row] : ""));
    // The value is 200 wide and ends 30 short of the right edge: a table of 600 puts it at 370,
    // one of 320 at 90. Narrower tables keep 90.
    const int valueX = std::max(90, table.width() - 230);
    auto* value =
        ui::makeNamed<QLabel>(cell->contentView(), "fieldValue", QRect(valueX, 12, 200, 25));
    value->setText(QString::fromStdString(valueForRow(indexPath.row)));
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (QLabel* text : {label, value}) {
        text->setFont(QXUIUtil::labelFont());
        // Plain text shows the account number from the message as it stands, even if it holds
        // characters Qt would otherwise read as markup.
        text->setTextFormat(Qt::PlainText);
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, QXUIUtil::profileColorMain());
        text->setPalette(palette);
    }
    return cell;
}

std::optional<int> QXRecurringPaymentDetailViewController::heightForRowAtIndexPath(ui::TableView&,
                                                                                   ui::IndexPath) {
    // The panel's table height in loadView counts on this number.
    return 44;
}
