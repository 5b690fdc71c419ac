/*
 * Shows the wallet's two-section menu, payments above settings, and pushes the screen that belongs
 * to a tapped row. Rows are found by position alone, so the captions, the row counts and the
 * action switches have to agree. The table is rebuilt from the session's account and a few
 * remembered flags, so balance and switch position come from there and not from old cells. Turning
 * the fingerprint switch on without a stored token opens an offer screen, and the return from it,
 * by unwind or by plain reappearance, sets the switch from the token actually stored.
 */
#include "PaymentMenuVC.h"

#include <QLabel>

#include "BarButtonItem.h"
#include "FingerprintToken.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "QXDepositViewController.h"
#include "QXDeviceInfo.h"
#include "QXFetchFundsViewController.h"
#include "QXRecurringPaymentsListViewController.h"
#include "QXRegisterCardViewController.h"
#include "QXSDazodozSecureManager.h"
#include "QXSetPinViewController.h"
#include "QXTransactionsViewController.h"
#include "QXUIUtil.h"
#include "RequestInstance.h"
#include "ResourceNames.h"
#include "SelfServiceVC.h"
#include "SettingsManager.h"
#include "Storyboard.h"
#include "TableViewCell.h"
#include "View.h"
#include "WalletTexts.h"
#include "WalletViewController.h"

namespace {

// The order is the contract: an index here is the row number that actionForPayment switches on,
// and the length must match the 5 in numberOfRowsInSection.
constexpr const char* kPaymentRows[] = {"Hente penger", "Tilbakeføre penger", "Transaksjoner",
                                        "Abonnement", "Betalingskort"};
// Row 0 carries the switch instead of opening a screen; rows 1 to 3 match the cases in
// actionForSettings, and the length must match the 4 in numberOfRowsInSection.
constexpr const char* kSettingsRows[] = {"Pålogging med fingeravtrykk", "Glemt PIN-kode",
                                         "Endre PIN-kode", "Endre mobilnummer"};
constexpr const char* kTouchIdScene = "QXTouchIDActivationVC";
constexpr int kMenuRowHeight = 44;

QLabel* menuHeaderLabel(QWidget* header, int tag, const QRect& frame, Qt::Alignment alignment) {
    auto* label = ui::make<QLabel>(header);
    label->setObjectName(tag == PaymentMenuVC::kHeaderTitleTag ? "headerTitle" : "headerValue");
    ui::setTag(label, tag);
    label->setGeometry(frame);
    label->setAlignment(alignment | Qt::AlignVCenter);
    label->setFont(QXUIUtil::headingBoxTextFont());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QXUIUtil::profileColorMain());
    label->setPalette(palette);
    return label;
}

std::shared_ptr<QXSAccount> sessionOwnAccount() {
    return sharedAccount(RequestInstance::sharedInstance().qxAccount());
}

}  // namespace

bool PaymentMenuVC::isFingerprintTokenSet() {
    return FingerprintToken::stored().has_value();
}

// The amount comes from the session's own account and counts as 0 while there is none; the
// currency comes from the account this menu holds, or is passed on as absent.
std::string PaymentMenuVC::balanceText() const {
    const auto& own = RequestInstance::sharedInstance().qxAccount();
    const std::int64_t balance = own ? own->balance : 0;
    return WalletTexts::amountNokDotOre(balance) + " " +
           WalletTexts::currencyText(account_ ? account_->currency : std::nullopt);
}

// Rebuilding the table also rebuilds the section header, which is where the balance is read.
// Before the view is loaded there is no table and the call does nothing.
void PaymentMenuVC::reloadAccount() {
    if (tableView_) tableView_->reloadData();
}

void PaymentMenuVC::loadView() {
    const QSize frame = applicationFrameSize();
    auto* table = ui::make<ui::TableView>(nullptr, ui::TableView::Style::Grouped);
    table->setObjectName(QStringLiteral("paymentMenuTable"));
    table->resize(frame);
    table->setContentsMargins(0, 16, 0, 0);
    tableView_ = table;
    // The menu starts below the bar, not under it.
    setEdgesForExtendedLayout(ui::RectEdgeNone);
    setView(table);
}

void PaymentMenuVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // Needs the menu to be owned by a shared_ptr already, because shared_from_this throws
    // otherwise.
    auto self = std::dynamic_pointer_cast<PaymentMenuVC>(shared_from_this());
    tableView_->setDataSource(self);
    tableView_->setDelegate(self);
    // Both flags are read before the reload below, since the height of the switch row and the
    // switch position depend on them.
    isTouchIdAvailable_ = QXDeviceInfo::isTouchIDAvailable();
    // The switch says whether the person logs in by fingerprint: an offer left unanswered
    // (the window closed on it) turned nothing on.
    touchIdOn_ = FingerprintToken::isInUse();
    tableView_->reloadData();
}

void PaymentMenuVC::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Still waiting here means the offer screen was left without its unwind action, so the switch
    // is settled now, ahead of the reload that draws it.
    if (awaitingTouchIdOffer_) unwind();
    // The balance in the header is read again.
    if (tableView_) tableView_->reloadData();
}

int PaymentMenuVC::numberOfRowsInSection(ui::TableView&, int section) {
    return section == 0 ? 5 : 4;
}

ui::TableViewCell* PaymentMenuVC::cellForRowAtIndexPath(ui::TableView& table,
                                                        ui::IndexPath indexPath) {
    auto* cell =
        ui::make<ui::TableViewCell>(nullptr, ui::TableViewCell::Style::Default, "PaymentMenuItem");
    const bool payments = indexPath.section == 0;
    const auto row = static_cast<std::size_t>(indexPath.row);
    // The captions hold Norwegian letters as UTF-8, so they are decoded explicitly.
    cell->textLabel()->setText(
        QString::fromUtf8(payments ? kPaymentRows[row] : kSettingsRows[row]));
    QPalette palette = cell->textLabel()->palette();
    palette.setColor(QPalette::WindowText, QXUIUtil::profileColorMain());
    cell->textLabel()->setPalette(palette);
    if (!payments && indexPath.row == 0) {
        cell->setSelectionStyle(ui::TableViewCell::SelectionStyle::None);
        // Each build of the row makes its switch; the position lives in the menu.
        auto* toggle = ui::make<ui::Switch>(cell->contentView());
        toggle->setObjectName(QStringLiteral("switchTouchId"));
        toggle->setOn(touchIdOn_);
        // Placed 15 points from the right edge and centred in the row: a switch 30 high gets y =
        // (44 - 30) / 2 = 7.
        toggle->move(table.width() - toggle->width() - 15, (kMenuRowHeight - toggle->height()) / 2);
        toggle->addTarget(
            [weak = std::weak_ptr<ui::ViewController>(weak_from_this())](QWidget*) {
                if (auto menu = std::static_pointer_cast<PaymentMenuVC>(weak.lock()))
                    menu->switchTouchIdValueChanged();
            },
            ui::ControlEventValueChanged);
        switchTouchId_ = toggle;
    } else {
        cell->setAccessoryType(ui::TableViewCell::AccessoryType::DisclosureIndicator);
    }
    return cell;
}

std::optional<int> PaymentMenuVC::heightForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
    // Without a fingerprint reader the row collapses to height 0 instead of being left out, so the
    // other settings rows keep their numbers.
    if (indexPath.section == 1 && indexPath.row == 0 && !isTouchIdAvailable_) return 0;
    return kMenuRowHeight;
}

std::optional<int> PaymentMenuVC::heightForHeaderInSection(ui::TableView&, int) {
    return 30;
}

QWidget* PaymentMenuVC::viewForHeaderInSection(ui::TableView& table, int section) {
    if (section > 1) return nullptr;
    auto* header = ui::make<QWidget>(nullptr);
    header->resize(table.width(), 30);
    // With a table 320 wide this is 290: the title covers x 15 to 160 and the value 160 to 305.
    // When the width is odd, the spare point goes to the value.
    const int width = table.width() - 30;
    QLabel* title =
        menuHeaderLabel(header, kHeaderTitleTag, QRect(15, 0, width / 2, 30), Qt::AlignLeft);
    if (section == 0) {
        title->setText(QStringLiteral("Dazodozkonto"));
        QLabel* value =
            menuHeaderLabel(header, kHeaderValueTag,
                            QRect(15 + width / 2, 0, width - width / 2, 30), Qt::AlignRight);
        value->setText(QString::fromStdString(balanceText()));
    } else {
        title->setText(QStringLiteral("Innstillinger"));
    }
    return header;
}

std::optional<ui::IndexPath> PaymentMenuVC::willSelectRowAtIndexPath(ui::TableView&,
                                                                     ui::IndexPath indexPath) {
    return indexPath;
}

void PaymentMenuVC::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    table.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.section == 0) {
        actionForPayment(indexPath.row);
    } else if (indexPath.section == 1) {
        actionForSettings(indexPath.row);
    }
}

void PaymentMenuVC::push(const std::shared_ptr<ui::ViewController>& screen, const char* backTitle) {
    auto navigation = navigationController();
    // Outside a navigation stack the tap has no effect.
    if (!navigation) return;
    // A null title leaves the back items as they are, including one set by an earlier push.
    if (backTitle) {
        // The pushed screen's back button reads so; the menu sits inside the container.
        auto item =
            std::make_shared<ui::BarButtonItem>(backTitle, ui::BarButtonItem::Style::Bordered);
        navigationItem().setBackBarButtonItem(item);
        if (auto parent = parentViewController())
            parent->navigationItem().setBackBarButtonItem(item);
        if (auto home = homeVC_.lock()) home->navigationItem().setBackBarButtonItem(item);
    }
    navigation->pushViewController(screen, true);
}

void PaymentMenuVC::actionForPayment(int row) {
    // May be null when the session has no account yet; the screens then get empty strings and a
    // null account.
    const auto own = sessionOwnAccount();
    switch (row) {
        case 0:
            push(std::make_shared<QXFetchFundsViewController>(
                     secureManager_, own ? own->accountNumber.value_or("") : "", own),
                 "Tilbake");
            break;
        case 1:
            push(std::make_shared<QXDepositViewController>(
                     secureManager_,
                     secureManager_ ? secureManager_->commonName().value_or("") : "", own),
                 "Tilbake");
            break;
        case 2:
            push(std::make_shared<QXTransactionsViewController>(secureManager_, own), "Tilbake");
            break;
        case 3:
            push(std::make_shared<QXRecurringPaymentsListViewController>(secureManager_),
                 "Tilbake");
            break;
        case 4: {
            // A home opened by a start with the card check's way back made this menu before
            // the session knew its account; the card belongs to the session's own account.
            const auto card = account_ && account_->accountNumber ? account_ : own;
            push(std::make_shared<QXRegisterCardViewController>(
                     secureManager_, card ? card->accountNumber.value_or("") : "",
                     card ? card->accountName.value_or("") : ""),
                 nullptr);
            break;
        }
        default:
            break;
    }
}

void PaymentMenuVC::actionForSettings(int row) {
    // Runs for every settings row, row 0 included, and the screen is pushed without looking at any
    // outcome.
    if (repeatIdentityCheck_) repeatIdentityCheck_();
    switch (row) {
        case 1: {
            auto selfService = SelfServiceVC::createSelfServiceVC(secureManager_, 1);
            selfService->setOpenedFromMenu(true);
            push(selfService, "Avbryt");
            break;
        }
        case 2:
            push(std::make_shared<QXSetPinViewController>(secureManager_,
                                                          QXSetPinViewController::kChangePin),
                 "Tilbake");
            break;
        case 3:
            push(SelfServiceVC::createSelfServiceVC(secureManager_, 3), "Avbryt");
            break;
        default:
            break;
    }
}

void PaymentMenuVC::switchTouchIdValueChanged() {
    if (!switchTouchId_) return;
    const bool on = switchTouchId_->isOn();
    // Remembered in the menu because the next reload replaces the switch with a new one that
    // starts from this value.
    touchIdOn_ = on;
    FingerprintToken::setChoice(on);
    if (!on) {
        // Off means off: the token that would log in by fingerprint goes too.
        FingerprintToken::forget();
        return;
    }
    // A token is already stored, so there is nothing to offer.
    if (isFingerprintTokenSet()) return;
    auto storyboard = ui::Storyboard::storyboardWithName(names::storyboard::kActivation);
    auto offer =
        storyboard ? storyboard->instantiateViewControllerWithIdentifier(kTouchIdScene) : nullptr;
    if (!offer) return;
    // Set before the push, so that both ways back, the unwind action and viewWillAppear, find the
    // offer pending.
    awaitingTouchIdOffer_ = true;
    push(offer, nullptr);
}

// Ends the wait for the offer and lets the stored token decide: a switch turned on returns to off
// if the offer produced no token. Clearing the flag first means a later viewWillAppear does not
// settle it again.
void PaymentMenuVC::unwind() {
    awaitingTouchIdOffer_ = false;
    touchIdOn_ = isFingerprintTokenSet();
    if (switchTouchId_) switchTouchId_->setOn(touchIdOn_, false);
}

bool PaymentMenuVC::canPerformUnwindSegueAction(const std::string& action, ui::ViewController&,
                                                QObject*) {
    // The unwind is accepted only while an offer is pending; at other times this menu declines to
    // be its destination.
    return action == names::segue::kUnwind && awaitingTouchIdOffer_;
}

void PaymentMenuVC::unwindAction(const std::string&, ui::StoryboardSegue&) {
    unwind();
}
