#pragma once

#include <QLabel>
#include <QPointer>

#include "QXBaseActivationVC.h"
#include "QXGradientButton.h"

// The welcome step, the storyboard's first screen: the start button leads on to the
// terms, and a footer links to the page where a person gets a Dazodoz ID.
class QXFirstActivationVC : public QXBaseActivationVC {
  public:
    std::string className() const override { return "QXFirstActivationVC"; }
    // The bar shows only for a new person on a shared pad: it holds the way back to the
    // person picker.
    bool navBarHidden() const override { return !multiUserMode(); }
    void declareOutlets(ui::Outlets& outlets) override;
    void viewWillAppear(bool animated) override;
    void setupUI() override;

    // The start button.
    void onActivateButtonClick(QObject* sender);

    // The address of the page where a person registers for a Dazodoz ID.
    static std::string registrationUrl();

    QPointer<QXGradientButton> activateButton;
    QPointer<QLabel> footerTextView;
};
