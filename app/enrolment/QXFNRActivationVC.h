#pragma once

#include <QPointer>

#include "ActivationTextFieldCell.h"
#include "QXBaseActivationVC.h"
#include "SHSTextField.h"

// The national identity number: one field of eleven digits, checked in full; the action
// button leads on to the mobile number.
class QXFNRActivationVC : public QXBaseActivationVC {
  public:
    std::string className() const override { return "QXFNRActivationVC"; }
    double progressValue() const override { return 0.25; }
    std::optional<std::string> headerTitle() const override;
    std::optional<std::string> footerText() const override;
    std::vector<std::string> cellIdentifiers() const override;
    void configureCell(ui::TableViewCell& cell, ui::IndexPath indexPath) override;
    void actionButtonClicked(ActivationActionView& view) override;
    void prepareForSegue(ui::StoryboardSegue& segue, QObject* sender) override;

    QPointer<ActivationTextFieldCell> ssnCell;
    QPointer<SHSTextField> ssnTextField;
};

// Sets up a form cell for the national identity number (both enrolment steps that ask
// for it use it).
void configureSsnCell(ActivationTextFieldCell& cell);
