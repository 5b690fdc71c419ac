/*
 * Runs the step where the short code from the SMS is typed, laid out as a code field, a line with
 * the phone number and a button that asks for a new text. configureCell dresses each cell by its
 * type and remembers the code cell, which the refusal display and the resend path then work on.
 * The action button leads either to the PIN step or straight to activation. A refusal reported by
 * a later step is held in refusedCodeToShow_ until this view has appeared again.
 */
#include "QXCodeSentActivationVC.h"

#include <QLabel>

#include "ActivationInfoImageCell.h"
#include "Layer.h"
#include "MainLoop.h"
#include "PlainCells.h"
#include "QXColors.h"
#include "QXDeviceInfo.h"
#include "QXSDazodozSecureManager.h"
#include "QXTypography.h"
#include "ResourceNames.h"

std::vector<std::string> QXCodeSentActivationVC::cellIdentifiers() const {
    return {names::nib::kActivationInfoImageCell, names::nib::kActivationTextFieldCell,
            names::nib::kRoundButtonCell};
}

void QXCodeSentActivationVC::configureCell(ui::TableViewCell& cell, ui::IndexPath indexPath) {
    // Runs first, so the settings made below stand over those of the base.
    QXBaseActivationVC::configureCell(cell, indexPath);
    const bool small = QXDeviceInfo::getDeviceType() == 1;
    if (auto* field = qobject_cast<ActivationTextFieldCell*>(&cell)) {
        if (field->textField) {
            field->textField->setKeyboardType(ui::KeyboardType::Default);
            field->textField->setDelegate(selfAs<ui::TextFieldDelegate>());
            field->textField->setAlignment(Qt::AlignCenter);
            ui::Layer::of(field->textField)->setBorderColor(QXColors::qxMidBlueColor());
        }
        field->setTag(RowTypeShortCode);
        // Belongs together with the "4 tegn" in the help text below; change both or neither.
        field->maxFieldTextLength = 4;
        if (field->titleLabel) field->titleLabel->setText(QStringLiteral("Aktiveringskode"));
        if (field->helperLabel) field->helperLabel->clear();
        field->incompleteHelpString = "Må inneholde 4 tegn";
        field->invalidHelpString = "Ugyldig kode";
        // The pointer is cleared after the removal, so configuring the same cell again skips this
        // block.
        if (field->counterLabel) {
            ui::removeFromSuperview(field->counterLabel);
            field->counterLabel = nullptr;
        }
        const double margin = small ? 94 : 60;
        if (field->leftConstraint) field->leftConstraint->setConstant(margin);
        if (field->rightConstraint) field->rightConstraint->setConstant(margin);
        // A template cell is neither remembered nor focused. Otherwise a refusal could be written
        // to the template instead of the cell the user sees.
        if (!field->isTemplate()) {
            codeFieldCell = field;
            setCurrentEditingField(field->textField.data());
            if (isAppearingOrVisible()) {
                // Focus is taken in a later turn of the main loop. The QPointer turns null if the
                // field is destroyed before then, and the task does nothing.
                QPointer<ui::TextField> text = field->textField;
                MainLoop::main().post([text] {
                    if (text) text->becomeFirstResponder();
                });
            }
        }
        return;
    }
    if (auto* info = qobject_cast<ActivationInfoImageCell*>(&cell)) {
        if (info->titleLabel)
            info->titleLabel->setText(QStringLiteral("SMS med aktiveringskode er sendt til:"));
        // The number is copied when the cell is configured, so formattedPhoneNumber has to be set
        // before that; a later change shows only once the cell is configured again.
        if (info->boldLabel) info->boldLabel->setText(QString::fromStdString(formattedPhoneNumber));
        if (info->topConstraint()) info->topConstraint()->setConstant(small ? 0 : 32);
        if (small && info->bottomConstraint()) info->bottomConstraint()->setConstant(0);
        return;
    }
    if (auto* round = qobject_cast<RoundButtonCell*>(&cell); round && round->button) {
        if (round->heightConstraint) round->heightConstraint->setConstant(24);
        if (round->bottomConstraint()) round->bottomConstraint()->setConstant(30);
        round->button->setBorderWidth(0);
        QFont font = QXTypography::qxBody1();
        font.setUnderline(true);
        round->button->setTitleFont(font);
        round->button->setTitle("Har du ikke mottatt koden?");
        round->button->setTitleColor(QXColors::qxBlueColor());
        // The same button can pass through here more than once. Without this mark each pass would
        // add another target, and one tap would open several sheets.
        if (!round->button->property("enrolment.wired").toBool()) {
            round->button->setProperty("enrolment.wired", true);
            // A weak reference, so the button does not keep its controller alive and a tap after
            // the controller is gone has no effect.
            auto weak = std::weak_ptr<ViewController>(weak_from_this());
            round->button->addTarget(
                [weak](QWidget* sender) {
                    if (auto self = std::static_pointer_cast<QXCodeSentActivationVC>(weak.lock()))
                        self->onSendAgainClicked(sender);
                },
                ui::ControlEventTouchUpInside);
        }
    }
}

void QXCodeSentActivationVC::viewDidAppear(bool animated) {
    QXBaseActivationVC::viewDidAppear(animated);
    if (!refusedCodeToShow_) return;
    // Cleared before the task is posted, so each call to showRefusedCode marks the field at most
    // once.
    refusedCodeToShow_ = false;
    // After the field has taken the keyboard, which shows it as being edited afresh.
    auto weak = std::weak_ptr<ViewController>(weak_from_this());
    MainLoop::main().post([weak] {
        if (auto self = std::static_pointer_cast<QXCodeSentActivationVC>(weak.lock()))
            self->handleActivationFailure();
    });
}

// Only sets the flag; the field changes at the next viewDidAppear. Call it before returning to
// this step.
void QXCodeSentActivationVC::showRefusedCode() {
    refusedCodeToShow_ = true;
}

void QXCodeSentActivationVC::onSendAgainClicked(QObject*) {
    auto sheet = ui::ActionSheet::create("Fikk du ikke SMS?", selfAs<ui::ActionSheetDelegate>(),
                                         "Avbryt", std::nullopt, {"Send SMS på nytt"});
    sheet->showInView(view());
}

void QXCodeSentActivationVC::actionSheetButtonClicked(ui::ActionSheet& sheet, int index) {
    // Every index other than cancel counts as the resend button, the only other one on the sheet.
    // A further button would need its own branch here.
    if (index == sheet.cancelButtonIndex()) return;
    // The new text brings a new code: the spent one, and what was said of it, go.
    setActivationShortCode(std::nullopt);
    refusedCodeToShow_ = false;
    if (codeFieldCell) {
        if (codeFieldCell->textField) codeFieldCell->textField->setTextValue("");
        codeFieldCell->setFieldState(ActivationFieldStateNormal);
        if (codeFieldCell->helperLabel) codeFieldCell->helperLabel->clear();
    }
    // Comes last, so the old code is gone from both the stored state and the field before the new
    // attempt starts.
    attemptActivationWithPhone();
}

void QXCodeSentActivationVC::actionButtonClicked(ActivationActionView&) {
    auto secure = manager();
    // Without a manager, or when no PIN can be set, control falls through to activation.
    if (secure && secure->canSetPin()) {
        performSegueWithIdentifier(names::segue::kSegueToMakePIN);
        return;
    }
    attemptActivation();
}

void QXCodeSentActivationVC::handleActivationFailure() {
    // The pointer is null until the code cell has been configured, and again if that cell is
    // destroyed. The field below is marked even without a manager; only the message needs one.
    if (!codeFieldCell) return;
    codeFieldCell->setFieldState(ActivationFieldStateInvalid);
    auto secure = manager();
    if (codeFieldCell->helperLabel && secure)
        codeFieldCell->helperLabel->setText(QString::fromStdString(secure->lastErrorMessage()));
}

bool QXCodeSentActivationVC::shouldChangeCharacters(ui::TextField& field, ui::TextRange range,
                                                    const std::string& replacement) {
    // The keyboard types every letter in capitals.
    return QXBaseActivationVC::shouldChangeCharacters(
        field, range, QString::fromStdString(replacement).toUpper().toStdString());
}
