#pragma once

#include "ViewController.h"

// A plain screen whose turning follows one switch: off (the default), it keeps the
// orientation it has, portrait included.
class QXRotatingViewController : public ui::ViewController {
  public:
    bool shouldRotate() const { return shouldRotate_; }
    void setShouldRotate(bool shouldRotate) { shouldRotate_ = shouldRotate; }

    virtual bool shouldAutorotateToInterfaceOrientation(
        ui::InterfaceOrientation orientation) const {
        (void)orientation;
        return shouldRotate_;
    }
    bool shouldAutorotate() const override { return shouldRotate_; }

  private:
    bool shouldRotate_ = false;
};
