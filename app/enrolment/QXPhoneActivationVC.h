#pragma once

#include <QPointer>

#include "ActivationTextFieldCell.h"
#include "QXBaseActivationVC.h"

// The mobile number. It asks the service for the short code; a refused pair of identity
// number and mobile number turns the step corrective: both fields show, with a button to
// register the number in self-service, and a second refusal is told in an alert.
class QXPhoneActivationVC : public QXBaseActivationVC {
  public:
    static constexpr const char* kPrefix = "+47  ";

    std::string className() const override { return "QXPhoneActivationVC"; }
    double progressValue() const override { return 0.5; }
    std::optional<std::string> headerTitle() const override;
    std::optional<std::string> footerText() const override;
    std::vector<std::string> cellIdentifiers() const override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void declareOutlets(ui::Outlets& outlets) override;
    void configureCell(ui::TableViewCell& cell, ui::IndexPath indexPath) override;
    void actionButtonClicked(ActivationActionView& view) override;
    void handleRequestCodeResponse() override;
    void handleActivationFailure() override;
    void handleActivationSuccess() override;
    void prepareForSegue(ui::StoryboardSegue& segue, QObject* sender) override;
    bool canPerformUnwindSegueAction(const std::string& action, ui::ViewController& source,
                                     QObject* sender) override;
    void unwindAction(const std::string& action, ui::StoryboardSegue& segue) override;

    bool showSSNField() const { return showSSNField_; }
    // The corrective state: rows rebuilt and reloaded, fields checked again.
    void showAllFields();
    void onChangeNumberClick(QObject* sender);
    void gotoSelfServiceView();
    void unwindToPhoneActivation();

    QPointer<ActivationTextFieldCell> ssnTextFieldCell;
    QPointer<ActivationTextFieldCell> phoneTextFieldCell;

  private:
    void setShowSSNField(bool show);

    bool showSSNField_ = false;
};
