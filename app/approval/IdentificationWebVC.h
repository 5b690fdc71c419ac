#pragma once

#include <cstdint>
#include <memory>

#include "BarButtonItem.h"
#include "IdentificationServiceVC.h"

// Approves an identification a web page asked for: the page's launch link carried the
// request (type 3); the screen loads it, the holder approves with the PIN or Touch ID, and
// the service's completion address opens in the browser the request names. The result
// screen then follows (approved, or cancelled after "Tilbake"), whose close ends the flow.
class IdentificationWebVC : public IdentificationServiceVC {
  public:
    std::string className() const override { return "IdentificationWebVC"; }

    ui::BarButtonItem* backButton() const { return backButton_.get(); }

    void setupNavigationButtons() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void showTouchID() override;
    void didPressActionButton() override;
    void didPressBackButton(ui::BarButtonItem* sender);
    // The request has loaded (or failed to).
    void requestLoaded();
    bool requestHasLoaded() const { return loaded_; }

    // QXSDaruIdentityRequestCallback
    void daruIdentityRequestSuccess(const std::string& response) override;
    void daruIdentityRequestFailure(const std::optional<std::string>& message,
                                    const std::optional<std::string>& heading,
                                    std::int32_t errorCode) override;
    void daruIdentityRequestEstablishNewSMSSession() override;

  private:
    bool loadStarted_ = false;
    bool loaded_ = false;
    std::shared_ptr<ui::BarButtonItem> backButton_;
};
