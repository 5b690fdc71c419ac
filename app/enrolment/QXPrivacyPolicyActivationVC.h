#pragma once

#include <QLabel>
#include <QPointer>

#include "Button.h"
#include "QXBaseActivationVC.h"

// The terms in short: four information rows, a link to the full terms and the accept
// button that leads on to the identity number.
class QXPrivacyPolicyActivationVC : public QXBaseActivationVC {
  public:
    std::string className() const override { return "QXPrivacyPolicyActivationVC"; }
    std::vector<std::string> cellIdentifiers() const override;
    double progressValue() const override { return 0.1; }
    void declareOutlets(ui::Outlets& outlets) override;
    void setupUI() override;
    void configureCell(ui::TableViewCell& cell, ui::IndexPath indexPath) override;

    void onAcceptPolicyButtonClick(QObject* sender);

    // The page with the full terms, over https.
    static std::string fullTermsUrl();

    QPointer<QLabel> linkTextView;
    QPointer<ui::Button> actionButton;
};
