#pragma once

#include <QPointer>
#include <cstdint>

#include "StatusBarView.h"
#include "ViewController.h"

class QLabel;

namespace ui {
class ActivityIndicatorView;
class Button;
}  // namespace ui

// The service screen shown while the network cannot be reached: the reachability monitor
// and the screens' request failures show and hide it through the service-screen helpers.
// It turns the status bar light while it shows and gives back the style it found.
//
// It is never a dead end: "Prøv igjen" asks the service at once, and while it shows it asks
// again every kCheckSeconds. The first answer of the service, whatever it says, takes the
// screen away, and the screen under it, appearing again, goes on from where it failed.
class QXNoConnectionViewController : public ui::ViewController {
  public:
    static constexpr const char* kTryAgainTitle = "Prøv igjen";
    // How often the screen asks the service on its own while it shows.
    static constexpr double kCheckSeconds = 5.0;
    // How long one check waits for the service.
    static constexpr int kCheckTimeoutSeconds = 15;

    ~QXNoConnectionViewController() override;

    std::string className() const override { return "QXNoConnectionViewController"; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // The status bar style to give back.
    ui::StatusBarStyle preservedStyle() const { return preservedStyle_; }

    // The screen's view as the storyboard "ServiceScreens" lays it out.
    static QWidget* layout(QXNoConnectionViewController& screen);

    // Asks the service now, unless a check is on its way; the button's action.
    void checkContact();

  private:
    void setupUI();
    void scheduleCheck();
    void cancelScheduledCheck();
    void checkEnded(bool answered);

    ui::StatusBarStyle preservedStyle_ = ui::StatusBarStyle::Default;
    QPointer<ui::Button> tryAgainButton_;
    QPointer<ui::ActivityIndicatorView> indicator_;
    std::uint64_t scheduledCheck_ = 0;
    bool checking_ = false;
};
