/*
 * Collects the eleven-digit national identity number and carries it to the next enrolment step.
 * configureCell sets up the table cells and keeps hold of the live field; the action button starts
 * the segue to the phone step, during which prepareForSegue reads the digits from that field and
 * hands them on.
 */
#include "QXFNRActivationVC.h"

#include "QXSignRequest.h"
#include "ResourceNames.h"
#include "Storyboard.h"

void configureSsnCell(ActivationTextFieldCell& cell) {
    cell.setTag(QXBaseActivationVC::RowTypeSsn);
    if (cell.titleLabel) cell.titleLabel->setText(QStringLiteral("Fødselsnummer"));
    if (cell.helperLabel) cell.helperLabel->clear();
    cell.maxFieldTextLength = 11;
    cell.incompleteHelpString = "Må inneholde 11 tegn";
    cell.invalidHelpString = "Ugyldig fødselsnummer, prøv igjen";
    // Eleven # places and no separators, in step with maxFieldTextLength; a field of another type
    // is left without a pattern.
    if (auto* field = qobject_cast<SHSTextField*>(cell.textField.data()))
        field->formatter().setDefaultOutputPattern("###########");
}

std::optional<std::string> QXFNRActivationVC::headerTitle() const {
    return std::string("Kom i gang med Dazodoz\u00a0ID");
}

std::optional<std::string> QXFNRActivationVC::footerText() const {
    return "Ingen Dazodoz ID? Kom i gang på: " + QXSignRequest::serviceDomain();
}

std::vector<std::string> QXFNRActivationVC::cellIdentifiers() const {
    return {names::nib::kActivationHeaderCell, names::nib::kActivationPhoneTextFieldCell};
}

void QXFNRActivationVC::configureCell(ui::TableViewCell& cell, ui::IndexPath indexPath) {
    if (auto* field = qobject_cast<ActivationTextFieldCell*>(&cell)) {
        // A template cell gets the same texts but is neither remembered nor given the keyboard, so
        // ssnTextField keeps pointing at a live field.
        if (!field->isTemplate()) {
            ssnCell = field;
            ssnTextField = qobject_cast<SHSTextField*>(field->textField.data());
        }
        configureSsnCell(*field);
        if (field->textField && !field->isTemplate()) {
            setCurrentEditingField(field->textField.data());
            // A step that is not on view takes the keyboard when it appears.
            if (isAppearingOrVisible()) field->textField->becomeFirstResponder();
        }
    }
    QXBaseActivationVC::configureCell(cell, indexPath);
}

void QXFNRActivationVC::actionButtonClicked(ActivationActionView& view) {
    QXBaseActivationVC::actionButtonClicked(view);
    performSegueWithIdentifier(names::segue::kSegueToPhone, &view);
}

void QXFNRActivationVC::prepareForSegue(ui::StoryboardSegue& segue, QObject* sender) {
    QXBaseActivationVC::prepareForSegue(segue, sender);
    auto next = std::dynamic_pointer_cast<QXBaseActivationVC>(segue.destinationViewController());
    if (!next) return;
    next->setMerchantID(merchantID());
    // The digits go on without their formatting. With no live field, the next step gets the
    // merchant ID alone.
    if (ssnTextField) next->setSsn(ssnTextField->textWithoutFormat());
}
