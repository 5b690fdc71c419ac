#pragma once

#include <QPointer>

#include "StatusBarView.h"
#include "ViewController.h"

class QLabel;

// The service screen shown while the network cannot be reached: the reachability monitor
// and the screens' request failures show and hide it through the service-screen helpers.
// It turns the status bar light while it shows and gives back the style it found.
class QXNoConnectionViewController : public ui::ViewController {
  public:
    std::string className() const override { return "QXNoConnectionViewController"; }

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

    // The status bar style to give back.
    ui::StatusBarStyle preservedStyle() const { return preservedStyle_; }

    // The screen's view as the storyboard "ServiceScreens" lays it out.
    static QWidget* layout(QXNoConnectionViewController& screen);

  private:
    void setupUI();

    ui::StatusBarStyle preservedStyle_ = ui::StatusBarStyle::Default;
};
