#pragma once

#include <QPointer>

#include "ActivityIndicatorView.h"
#include "ViewController.h"

// A screen showing only a QXPlaceholderView: the black busy screen the application shows
// while it decides where to go. On a phone it stays in portrait; on a pad it turns.
class QXPlaceholderViewController : public ui::ViewController {
  public:
    // The tag of the placeholder's indicator.
    static constexpr std::int64_t kActivityIndicatorTag = 42;

    ui::ActivityIndicatorView* activityIndicator() const { return activityIndicator_; }
    void setActivityIndicator(ui::ActivityIndicatorView* indicator) {
        activityIndicator_ = indicator;
    }

    // Portrait always; every orientation on a device of the pad idiom.
    virtual bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) const;
    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;

  protected:
    // The placeholder view over the screen below the status bar.
    void loadView() override;

  private:
    QPointer<ui::ActivityIndicatorView> activityIndicator_;
};
