#pragma once

#include <QPointer>

#include "ActionSheet.h"
#include "QXBaseActivationVC.h"
#include "QXButton.h"

// Tells that an SMS with a link was sent; the link reopens the application with the short
// code. A new SMS can be asked for.
class QXLinkSentActivationVC : public QXBaseActivationVC, public ui::ActionSheetDelegate {
  public:
    std::string className() const override { return "QXLinkSentActivationVC"; }
    double progressValue() const override { return 0.7; }
    std::optional<std::string> headerTitle() const override;
    void declareOutlets(ui::Outlets& outlets) override;
    void setupUI() override;
    void handleRequestCodeResponse() override;

    void onSMSNotReceivedClicked(QObject* sender);
    void actionSheetButtonClicked(ui::ActionSheet& sheet, int index) override;

    QPointer<QXButton> smsNotReceivedButton;
};
