#pragma once

#include <cstdint>
#include <memory>

#include "BarButtonItem.h"
#include "IdentificationBaseVC.h"

// Approves an identification a web page asked for: the page's launch link carried the
// request (type 3); the screen loads it, the holder approves with the PIN or Touch ID, and
// the service's completion address opens in the browser the request names. The result
// screen then follows (approved, or cancelled after "Tilbake"), whose close ends the flow.
class IdentificationWebVC : public IdentificationBaseVC, public QXSDaruIdentityRequestCallback {
  public:
    std::string className() const override { return "IdentificationWebVC"; }

    ui::BarButtonItem* backButton() const { return backButton_.get(); }

    void setupNavigationButtons() override;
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
    void daruIdentityRequestRefused(std::int32_t errorCode,
                                    const std::optional<std::string>& message,
                                    const std::optional<std::string>& heading) override;
    void daruIdentityRequestEstablishNewSMSSession() override;

    // The request is cancelled with the service, which tells its page or app.
    bool endForNewRequest(const std::string& newPayload) override;

  protected:
    // The request is cancelled with the service as the bar's cancel does; the result that
    // follows leads on to the blocked person's road.
    void cancelForBlockedPin() override;

  private:
    std::shared_ptr<QXSDaruIdentityRequestCallback> callbackSelf() {
        return std::dynamic_pointer_cast<QXSDaruIdentityRequestCallback>(shared_from_this());
    }

    bool loadStarted_ = false;
    bool loaded_ = false;
    // "Tilbake" has asked the service to cancel.
    bool cancelling_ = false;
    std::shared_ptr<ui::BarButtonItem> backButton_;
};
