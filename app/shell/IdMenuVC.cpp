/*
 * Shows the identity settings as a one-section table: a fingerprint login switch and rows for a
 * forgotten PIN, a new PIN and a new mobile number. The view is built in code, and viewDidLoad
 * then registers the cell builders, loads the section header and attaches the table, which asks
 * back here for rows, heights and header. A tap on a row goes through actionForSettings, which
 * first tells the home screen to check the identity again and then pushes the screen for that row.
 * The switch bypasses that path and writes its choice straight to FingerprintToken.
 */
#include "IdMenuVC.h"

#include <QLabel>

#include "BarButtonItem.h"
#include "DeviceScreen.h"
#include "FingerprintToken.h"
#include "HomeVC.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "Nib.h"
#include "QXColors.h"
#include "QXDeviceInfo.h"
#include "QXSetPinViewController.h"
#include "QXTypography.h"
#include "SelfServiceVC.h"
#include "TableViewCell.h"
#include "View.h"

namespace {

constexpr int kMenuRowHeight = 52;
constexpr int kMenuHeaderHeight = 30;
constexpr const char* kMenuCell = "IdMenuCell";
constexpr const char* kMenuSwitchCell = "IdMenuSwitchCell";

// Tags 1 and 2 are how viewForHeaderInSection finds the title and the line again, so they must
// match there. The line at y 29 fills the last pixel of the 30 high header, just below the title,
// which ends at 28.
std::vector<QObject*> sectionHeaderNib() {
    auto* header = ui::make<QWidget>(nullptr);
    header->resize(375, kMenuHeaderHeight);
    auto* title = ui::makeNamed<QLabel>(header, "sectionTitle", QRect(16, 6, 343, 22));
    ui::setTag(title, 1);
    title->setFont(QXTypography::qxLabel());
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, QXColors::qxDarkBlueColor());
    title->setPalette(palette);
    ui::setAutoresizingMask(title, ui::FlexibleWidth);
    auto* line = ui::makeNamed<QWidget>(header, "sectionLine", QRect(16, 29, 343, 1));
    ui::setTag(line, 2);
    ui::setBackgroundColor(line, QXColors::qxGray77Color());
    return {header};
}

const char* menuRowTitle(int row) {
    switch (row) {
        case IdMenuVC::RowTouchId:
            return "Logg inn med fingeravtrykk";
        case IdMenuVC::RowForgottenPin:
            return "Glemt PIN-kode";
        case IdMenuVC::RowChangePin:
            return "Endre PIN-kode";
        case IdMenuVC::RowChangeMobile:
            return "Endre mobilnummer";
        default:
            return "";
    }
}

}  // namespace

// Must run before viewDidLoad, which loads the header by this same name.
void IdMenuVC::registerNibs() {
    ui::Nib::registerNib(kSectionHeaderNib, sectionHeaderNib);
}

void IdMenuVC::loadView() {
    auto* view = ui::make<QWidget>(nullptr);
    view->resize(375, 330);
    ui::setBackgroundColor(view, Qt::white);
    tableView_ = ui::makeNamed<ui::TableView>(view, "tableView", view->rect());
    ui::setBackgroundColor(tableView_, Qt::white);
    ui::setAutoresizingMask(tableView_, ui::FlexibleWidth | ui::FlexibleHeight);
    setView(view);
}

void IdMenuVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    auto self = std::static_pointer_cast<IdMenuVC>(shared_from_this());
    if (tableView_) {
        // Room above the first section.
        auto* inset = ui::make<QWidget>(nullptr);
        inset->resize(tableView_->width(), 16);
        tableView_->setTableHeaderView(inset);
        tableView_->setSeparatorColor(QXColors::qxGray77Color());
        // The builders set only what is fixed for a kind of cell; cellForRowAtIndexPath fills in
        // title and font.
        tableView_->registerCellBuilder(kMenuCell, [] {
            auto* cell = ui::make<ui::TableViewCell>(nullptr);
            cell->setReuseIdentifier(kMenuCell);
            cell->setAccessoryType(ui::TableViewCell::AccessoryType::DisclosureIndicator);
            return cell;
        });
        tableView_->registerCellBuilder(kMenuSwitchCell, [] {
            auto* cell = ui::make<ui::TableViewCell>(nullptr);
            cell->setReuseIdentifier(kMenuSwitchCell);
            cell->setSelectionStyle(ui::TableViewCell::SelectionStyle::None);
            // The left edge is 375 - 51 - 16 = 308, which leaves a margin of 16 on the right. The
            // flexible left margin keeps that distance when the cell gets wider.
            auto* toggle = ui::makeNamed<ui::Switch>(cell->contentView(), "switchTouchId",
                                                     QRect(375 - 51 - 16, 10, 51, 31));
            ui::setAutoresizingMask(toggle, ui::FlexibleLeftMargin);
            return cell;
        });
    }
    // The first widget in the nib becomes the header. If there is none, the pointer stays empty
    // and viewForHeaderInSection returns null.
    for (QObject* object : ui::Nib::loadNibNamed(kSectionHeaderNib, nullptr)) {
        if (auto* header = qobject_cast<QWidget*>(object)) {
            sectionHeaderViewSettings_.reset(header);
            break;
        }
    }
    // Read before the table gets its data source, because row height and cell visibility both
    // depend on it.
    isTouchIdAvailable_ = QXDeviceInfo::isTouchIDAvailable();
    if (tableView_) {
        // Weak pointers, so that the table doesn't keep its own controller alive.
        tableView_->setDataSource(std::weak_ptr<ui::TableViewDataSource>(self));
        tableView_->setDelegate(std::weak_ptr<ui::TableViewDelegate>(self));
        tableView_->reloadData();
    }
    // The switch is known only once cellForRowAtIndexPath has met its cell, hence the null check.
    if (switchTouchId) switchTouchId->setOn(FingerprintToken::isSwitchedOn(), true);
}

void IdMenuVC::switchTouchIdValueChanged() {
    if (switchTouchId) FingerprintToken::setChoice(switchTouchId->isOn());
}

// The count stays 4 even without Touch ID, so row numbers keep matching the Row constants. A new
// row needs this count, menuRowTitle and actionForSettings changed together.
int IdMenuVC::numberOfRowsInSection(ui::TableView&, int section) {
    return section == 0 ? 4 : 0;
}

ui::TableViewCell* IdMenuVC::cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    const bool switchRow = indexPath.row == RowTouchId;
    ui::TableViewCell* cell =
        table.dequeueReusableCellWithIdentifier(switchRow ? kMenuSwitchCell : kMenuCell);
    if (!cell) return nullptr;
    cell->textLabel()->setText(QString::fromUtf8(menuRowTitle(indexPath.row)));
    cell->textLabel()->setFont(QXTypography::qxBody1());
    if (switchRow) {
        auto* toggle = cell->findChild<ui::Switch*>(QStringLiteral("switchTouchId"));
        // A reused cell brings back the same switch, and this test keeps it from getting a second
        // handler. A different switch is remembered, set to the stored choice and connected.
        if (toggle && toggle != switchTouchId.data()) {
            switchTouchId = toggle;
            toggle->setOn(FingerprintToken::isSwitchedOn());
            // The handler outlives this call, so it holds the controller weakly and does nothing
            // once that is gone.
            std::weak_ptr<ui::ViewController> weak = weak_from_this();
            toggle->addTarget(
                [weak](QWidget*) {
                    if (auto self = std::static_pointer_cast<IdMenuVC>(weak.lock()))
                        self->switchTouchIdValueChanged();
                },
                ui::ControlEventValueChanged);
        }
        // Over the row's title, which spans the row.
        if (toggle) toggle->raise();
        // Goes with the zero height from heightForRowAtIndexPath, so that nothing of the cell
        // shows in the collapsed row.
        ui::setHidden(cell, !isTouchIdAvailable_);
    }
    return cell;
}

std::optional<int> IdMenuVC::heightForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
    // Without Touch ID the switch row goes.
    if (!isTouchIdAvailable_ && indexPath.row == RowTouchId) return 0;
    // With the inset of 16 and the header of 30, four rows take 16 + 30 + 4 * 52 = 254; without
    // Touch ID it is 202.
    return kMenuRowHeight;
}

std::optional<int> IdMenuVC::heightForHeaderInSection(ui::TableView&, int) {
    return kMenuHeaderHeight;
}

QWidget* IdMenuVC::viewForHeaderInSection(ui::TableView&, int section) {
    if (section != 0 || !sectionHeaderViewSettings_) return nullptr;
    QWidget* header = sectionHeaderViewSettings_.get();
    if (auto* title = qobject_cast<QLabel*>(ui::viewWithTag(header, 1)))
        title->setText(QStringLiteral("Innstillinger"));
    // The header is one kept widget, so the line stays away after the first call; later calls find
    // no tag 2 and skip this.
    if (QWidget* line = ui::viewWithTag(header, 2)) ui::removeFromSuperview(line);
    return header;
}

void IdMenuVC::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    table.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.section == 0) actionForSettings(indexPath.row);
}

void IdMenuVC::actionForSettings(int row) {
    // Set before leaving, so that home asks the server about the identity when it next appears, as
    // these screens can change the PIN or number.
    if (auto home = homeVC()) home->setShouldCallVerifyMid(true);
    switch (row) {
        case RowForgottenPin:
            gotoSelfServiceView(SelfServiceVC::kForgottenPin);
            break;
        case RowChangePin:
            gotoChangePin();
            break;
        case RowChangeMobile:
            gotoSelfServiceView(SelfServiceVC::kChangeMobileNumberWithSSN);
            break;
        default:
            break;
    }
}

void IdMenuVC::gotoChangePin() {
    auto navigation = navigationController();
    if (!navigation) return;
    // The back button of a pushed screen comes from the item of the screen below it, so it is set
    // here, before the push.
    navigationItem().setBackBarButtonItem(
        std::make_shared<ui::BarButtonItem>("Tilbake", ui::BarButtonItem::Style::Bordered));
    navigation->pushViewController(std::make_shared<QXSetPinViewController>(
                                       secureManager_, QXSetPinViewController::kChangePin),
                                   true);
}

void IdMenuVC::gotoSelfServiceView(std::uint64_t functionType) {
    auto navigation = navigationController();
    if (!navigation) return;
    navigationItem().setBackBarButtonItem(
        std::make_shared<ui::BarButtonItem>("Avbryt", ui::BarButtonItem::Style::Bordered));
    auto selfService = SelfServiceVC::createSelfServiceVC(secureManager_, functionType);
    // Told before the push, so the screen knows where it was opened from by the time it appears.
    selfService->setOpenedFromMenu(true);
    navigation->pushViewController(selfService, true);
}
