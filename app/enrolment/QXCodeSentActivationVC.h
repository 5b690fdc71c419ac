#pragma once

#include <QPointer>
#include <string>

#include "ActionSheet.h"
#include "ActivationTextFieldCell.h"
#include "QXBaseActivationVC.h"

// The short code from the SMS: four hexadecimal characters. With a code the step goes on
// to choose a PIN when the service allows it, else completes the enrolment at once. A
// refused code marks the field with the service's text; a new SMS can be asked for.
class QXCodeSentActivationVC : public QXBaseActivationVC, public ui::ActionSheetDelegate {
  public:
    std::string className() const override { return "QXCodeSentActivationVC"; }
    double progressValue() const override { return 0.7; }
    std::optional<std::string> headerTitle() const override {
        return std::string("Venter på å motta aktiveringskode. Det tar vanligvis kort tid.");
    }
    std::vector<std::string> cellIdentifiers() const override;
    // The way to ask for a new text stays in sight under the code's field.
    int rowsKeptWithEditingRow() const override { return 1; }
    void configureCell(ui::TableViewCell& cell, ui::IndexPath indexPath) override;
    void actionButtonClicked(ActivationActionView& view) override;
    void handleActivationFailure() override;
    bool shouldChangeCharacters(ui::TextField& field, ui::TextRange range,
                                const std::string& replacement) override;

    void viewDidAppear(bool animated) override;
    // Marks the code in the field as refused, with the service's text, once the step is on
    // view again: a later step's refusal leads back here.
    void showRefusedCode();

    void onSendAgainClicked(QObject* sender);
    void actionSheetButtonClicked(ui::ActionSheet& sheet, int index) override;

    // The mobile number as shown ("### ## ###").
    std::string formattedPhoneNumber;
    QPointer<ActivationTextFieldCell> codeFieldCell;

  private:
    bool refusedCodeToShow_ = false;
};
