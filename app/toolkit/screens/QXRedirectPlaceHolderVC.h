#pragma once

#include <optional>
#include <string>

#include "QXPlaceholderViewController.h"

// The black busy screen that, once on the screen, hands its address to the system, which
// leaves the application for the address's handler. The application delegate makes it the
// root when an enrolment another app asked for cannot be served, so that the person goes
// back to the calling app. The address is handed over once, however often the screen
// appears again.
class QXRedirectPlaceHolderVC : public QXPlaceholderViewController {
  public:
    // None: the screen opens nothing.
    explicit QXRedirectPlaceHolderVC(std::optional<std::string> url)
        : redirectUrl_(std::move(url)) {}

    const std::optional<std::string>& redirectUrl() const { return redirectUrl_; }

    void viewDidAppear(bool animated) override;

  private:
    std::optional<std::string> redirectUrl_;
    bool opened_ = false;
};
