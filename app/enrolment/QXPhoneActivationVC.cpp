/*
 * Shows the mobile number as a table form, checks it and asks for the short code with it. One
 * flag, showSSNField_, governs the texts, the rows and how they are set up, so a change of it has
 * to be followed by clearing the field cells and reloading the table. Rebuilt rows are refilled
 * from ssn() and phoneNumber(). A granted request resets the flag and moves on to the link or code
 * step. The first refusal sets it, which adds the identity number and the self-service button; a
 * further one raises an alert.
 */
#include "QXPhoneActivationVC.h"

#include <QLabel>

#include "BarButtonItem.h"
#include "ImageView.h"
#include "Keyboard.h"
#include "MainLoop.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "PlainCells.h"
#include "QXAnalytic.h"
#include "QXBaseActivationVC.h"
#include "QXCodeSentActivationVC.h"
#include "QXColors.h"
#include "QXDeviceInfo.h"
#include "QXFNRActivationVC.h"
#include "QXTypography.h"
#include "QXUIUtil.h"
#include "ResourceNames.h"
#include "SHSTextField.h"
#include "SelfServiceVC.h"
#include "Storyboard.h"

namespace {

constexpr const char* kUnwindToPhoneActivation = "unwindToPhoneActivation";
constexpr double kCorrectiveHeadingGap = 8;

// The grouped digits a formatting field shows, without its prefix.
std::string shownWithoutPrefix(const ui::TextField* field) {
    // The prefix is cut only where the text starts with it: "+47  123 45 678" gives "123 45 678".
    // A null field gives an empty text.
    std::string text = field ? field->textValue() : std::string();
    const std::string prefix = QXPhoneActivationVC::kPrefix;
    if (text.rfind(prefix, 0) == 0) text.erase(0, prefix.size());
    return text;
}

void styleUnderlinedButton(ui::Button* button, const std::string& title) {
    if (!button) return;
    QFont font = QXTypography::qxButtonActive();
    font.setUnderline(true);
    button->setTitleFont(font);
    button->setTitle(title);
    button->setTitleColor(QXColors::qxBlueColor());
}

// The counter of a field this step fills itself: the known value's length out of the
// field's maximum, written once the step has set that maximum (the base's counter comes
// before it).
void showFieldCount(ActivationTextFieldCell& field, const std::optional<std::string>& known) {
    if (!field.counterLabel) return;
    // Counts the stored value, without prefix or grouping: "12345678" with a maximum of 8 gives "8
    // / 8", an unset number "0 / 8".
    const qsizetype typed = known ? QString::fromStdString(*known).size() : 0;
    field.counterLabel->setText(
        QString("%1 / %2").arg(typed).arg(static_cast<qulonglong>(field.maxFieldTextLength)));
}

}  // namespace

std::optional<std::string> QXPhoneActivationVC::headerTitle() const {
    // The corrective heading tells of the refusal itself, which is why the first refusal needs no
    // alert.
    if (showSSNField_)
        return std::string(
            "Beklager, men denne kombinasjonen av fødselsnummer og mobilnummer fant vi ikke. "
            "Har du skrevet rett?");
    return std::string("Hva er ditt telefonnummer?");
}

std::optional<std::string> QXPhoneActivationVC::footerText() const {
    if (showSSNField_)
        return std::string(
            "Stemmer opplysningene ovenfor? Mobilnummer må være registrert på ditt kundeforhold "
            "hos Dazodoz.");
    return std::string("Vi sender deg en SMS med aktiveringskoden om alt stemmer");
}

std::vector<std::string> QXPhoneActivationVC::cellIdentifiers() const {
    // The order matters: configureCell() takes row 1 for the identity number in this state and the
    // other text field row for the mobile number.
    if (showSSNField_)
        return {names::nib::kActivationHeaderCell, names::nib::kActivationPhoneTextFieldCell,
                names::nib::kActivationPhoneTextFieldCell, names::nib::kActivationFooterCell,
                names::nib::kRoundButtonCell};
    // In the plain state row 1 is the mobile number, and there is no button row. The footer
    // depends on the device type.
    std::vector<std::string> rows{names::nib::kActivationHeaderCell,
                                  names::nib::kActivationPhoneTextFieldCell};
    if (QXDeviceInfo::getDeviceType() >= 3) rows.push_back(names::nib::kActivationFooterCell);
    return rows;
}

void QXPhoneActivationVC::declareOutlets(ui::Outlets& outlets) {
    QXBaseActivationVC::declareOutlets(outlets);
    outlets.action("onChangeNumberClick", actionHandler(&QXPhoneActivationVC::onChangeNumberClick));
}

void QXPhoneActivationVC::viewDidLoad() {
    QXBaseActivationVC::viewDidLoad();
    if (auto* table = tableView()) {
        // Registered under the same names that cellIdentifiers() returns, so the table can find
        // the nib for each of these rows.
        table->registerNib(names::nib::kRoundButtonCell, names::nib::kRoundButtonCell);
        table->registerNib(names::nib::kActivationFooterCell, names::nib::kActivationFooterCell);
    }
}

void QXPhoneActivationVC::viewDidAppear(bool animated) {
    QXBaseActivationVC::viewDidAppear(animated);
    // A number already shown (the step under a later one, come back to) can be sent as
    // it is.
    if (actionView()) actionView()->setEnabled(checkTextFields());
}

void QXPhoneActivationVC::viewDidDisappear(bool animated) {
    QXBaseActivationVC::viewDidDisappear(animated);
    // Rebuilds the rows once the step is off view, so they show the stored numbers and the current
    // state on return.
    if (auto* table = tableView()) table->reloadData();
}

void QXPhoneActivationVC::setShowSSNField(bool show) {
    // Changes the flag only. Until the caller has cleared the field cells and reloaded the table,
    // the rows on screen still belong to the earlier state.
    showSSNField_ = show;
}

// Sets up a row by the class of its cell, after the base has had its turn. A cell that is no
// header, footer, button or text field stays as the base left it.
void QXPhoneActivationVC::configureCell(ui::TableViewCell& cell, ui::IndexPath indexPath) {
    QXBaseActivationVC::configureCell(cell, indexPath);
    if (auto* header = qobject_cast<ActivationHeaderCell*>(&cell); header && header->titleLabel) {
        header->titleLabel->setWordWrap(true);
        if (showSSNField_) {
            header->titleLabel->setFont(QXTypography::qxTitle());
            // The long heading, both fields and the keyboard share the screen: closer to
            // the first field, the heading and the typed number's whole row show together.
            if (const auto& bottom = header->bottomConstraint())
                bottom->setConstant(kCorrectiveHeadingGap);
        }
        return;
    }
    if (auto* footer = qobject_cast<ActivationFooterCell*>(&cell)) {
        if (footer->iconImageView)
            footer->iconImageView->setImage(
                ui::Image::named(showSSNField_ ? "FingerprintBlack" : "messageSmall"));
        return;
    }
    if (auto* round = qobject_cast<RoundButtonCell*>(&cell)) {
        if (round->button) {
            round->button->setBorderWidth(0);
            styleUnderlinedButton(round->button, "Legg til ditt nummer");
            // Rows are reused: the button is wired once.
            if (!round->button->property("enrolment.wired").toBool()) {
                round->button->setProperty("enrolment.wired", true);
                // The target holds the screen weakly: the button sits in the screen's own table,
                // and a strong pointer would let the two keep each other alive.
                auto weak = std::weak_ptr<ViewController>(weak_from_this());
                round->button->addTarget(
                    [weak](QWidget* sender) {
                        if (auto self = std::static_pointer_cast<QXPhoneActivationVC>(weak.lock()))
                            self->onChangeNumberClick(sender);
                    },
                    ui::ControlEventTouchUpInside);
            }
        }
        return;
    }
    auto* field = qobject_cast<ActivationTextFieldCell*>(&cell);
    if (!field) return;
    // Both numbers use the same cell class, so the state and the row index tell them apart: row 1
    // is the identity number in the corrective state, the mobile number in the plain one.
    const bool isSsnRow = showSSNField_ && indexPath.row == 1;
    auto* formatted = qobject_cast<SHSTextField*>(field->textField.data());
    if (isSsnRow) {
        configureSsnCell(*field);
        // A template cell is set up like the others but not remembered as the step's field.
        if (!field->isTemplate()) ssnTextFieldCell = field;
        // A reused row may have shown the mobile number before, so its prefix is removed before
        // the identity number is set.
        if (formatted) formatted->formatter().setPrefix(std::nullopt);
        if (formatted && ssn()) formatted->setFormattedText(*ssn());
        showFieldCount(*field, ssn());
        return;
    }
    field->setTag(RowTypePhone);
    if (formatted) {
        // Pattern and prefix are in place before the number is set further down: 12345678 then
        // shows as "+47  123 45 678".
        formatted->formatter().setDefaultOutputPattern("### ## ###");
        formatted->formatter().setPrefix(std::string(kPrefix));
    }
    if (field->titleLabel) field->titleLabel->setText(QStringLiteral("Mobilnummer"));
    if (field->helperLabel) field->helperLabel->clear();
    field->maxFieldTextLength = 8;
    field->incompleteHelpString = "For få siffer";
    field->invalidHelpString = "Ukjent nummer";
    if (formatted) formatted->setFormattedText(phoneNumber().value_or(""));
    showFieldCount(*field, phoneNumber());
    if (!field->isTemplate()) {
        phoneTextFieldCell = field;
        // Only the plain state, with its single field, chooses the field to edit. In the
        // corrective state either number may be the wrong one, and showAllFields() leaves none
        // chosen.
        if (!showSSNField_ && field->textField) {
            setCurrentEditingField(field->textField.data());
            // A step that is not on view takes the keyboard when it appears.
            if (isAppearingOrVisible()) field->textField->becomeFirstResponder();
        }
    }
}

void QXPhoneActivationVC::actionButtonClicked(ActivationActionView&) {
    // A form that fails the check sends nothing. Editing ends before the request goes, and only if
    // the view is loaded, so that view() is not asked for without need.
    if (!checkTextFields()) return;
    if (isViewLoaded()) ui::Keyboard::shared().endEditing(view(), true);
    attemptActivationWithPhone();
}

void QXPhoneActivationVC::handleRequestCodeResponse() {
    // Back to the plain form before leaving, so that a return to this step asks for the mobile
    // number alone. The flag goes first because the reload reads it through cellIdentifiers().
    setShowSSNField(false);
    clearFieldCells();
    if (auto* table = tableView()) table->reloadData();
    // A device that can send SMS goes to the link step, any other to the step where the code is
    // typed.
    performSegueWithIdentifier(QXDeviceInfo::canSendSMS() ? names::segue::kSegueToLinkSent
                                                          : names::segue::kSegueToCodeSent);
}

void QXPhoneActivationVC::handleActivationFailure() {
    // The flag doubles as the memory of an earlier refusal: unset, this is the first and the form
    // turns corrective; set, the alert below follows. A granted code resets it, so a later refusal
    // counts as the first again.
    if (!showSSNField_) {
        showAllFields();
        return;
    }
    // The current field may be null or a widget that is no Responder; the cast gives null for
    // both, and nothing is resigned.
    if (auto* responder = dynamic_cast<ui::Responder*>(currentEditingField()))
        responder->resignFirstResponder();
    // The alert comes 600 ms after the field has given up the keyboard. The weak pointer keeps the
    // waiting task from holding the screen alive.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    MainLoop::main().postDelayed(std::chrono::milliseconds(600), [weak] {
        QXUIUtil::showAlertWithTitle(std::nullopt,
                                     "Kombinasjonen av mobilnummer og fødselsnummer stemmer ikke "
                                     "med tidligere lagret informasjon",
                                     ui::Speaker::screen(weak.lock()));
    });
}

void QXPhoneActivationVC::handleActivationSuccess() {
    QXAnalytic::logEvent("ActivationSuccess");
    // The dismissal goes to the navigation controller, so the whole enrolment closes and not just
    // this step.
    if (auto navigation = navigationController()) navigation->dismissViewController(true);
}

void QXPhoneActivationVC::showAllFields() {
    // The flag comes first, as the reload builds the rows from it. The fields are checked last,
    // when the form has its new layout.
    setShowSSNField(true);
    clearFieldCells();
    if (auto* table = tableView()) table->reloadData();
    // The person may send the corrected pair, or the same one again.
    const bool valid = checkTextFields();
    if (actionView()) actionView()->setEnabled(valid);
    // No field counts as the one being edited after the change, whichever was chosen in the plain
    // form.
    setCurrentEditingField(nullptr);
}

void QXPhoneActivationVC::prepareForSegue(ui::StoryboardSegue& segue, QObject* sender) {
    QXBaseActivationVC::prepareForSegue(segue, sender);
    // Only the code step is given the number here; the link step gets what the base hands over.
    if (segue.identifier() != names::segue::kSegueToCodeSent) return;
    if (auto code =
            std::dynamic_pointer_cast<QXCodeSentActivationVC>(segue.destinationViewController()))
        code->formattedPhoneNumber =
            shownWithoutPrefix(phoneTextFieldCell ? phoneTextFieldCell->textField.data() : nullptr);
}

void QXPhoneActivationVC::onChangeNumberClick(QObject*) {
    // Self-service opens with both numbers filled in, so they have to pass the field check first.
    if (!checkTextFields()) return;
    gotoSelfServiceView();
}

void QXPhoneActivationVC::gotoSelfServiceView() {
    auto navigation = navigationController();
    if (!navigation) return;
    // Opens the change of the mobile number with the numbers typed here; an unset one goes over as
    // an empty text.
    auto screen =
        SelfServiceVC::createSelfServiceVC(manager(), SelfServiceVC::kChangeMobileNumber,
                                           ssn().value_or(""), phoneNumber().value_or(""));
    // Set before the push, on this step's own navigation item, so that the way back from
    // self-service reads as a cancel.
    navigationItem().setBackBarButtonItem(std::make_shared<ui::BarButtonItem>("Avbryt"));
    navigation->pushViewController(screen, true);
}

bool QXPhoneActivationVC::canPerformUnwindSegueAction(const std::string& action,
                                                      ui::ViewController&, QObject*) {
    return action == kUnwindToPhoneActivation;
}

void QXPhoneActivationVC::unwindAction(const std::string& action, ui::StoryboardSegue&) {
    if (action == kUnwindToPhoneActivation) unwindToPhoneActivation();
}

void QXPhoneActivationVC::unwindToPhoneActivation() {
    // Unwinding here leads to the corrective form even if no refusal came before, so both numbers
    // can be corrected and sent again.
    showAllFields();
}
