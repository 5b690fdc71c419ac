#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "BarButtonItem.h"
#include "IdentificationBaseVC.h"

// Approves an identification another app asked for (type 4): the screen loads the request
// from the identification service with the app's values, the holder approves with the PIN
// or Touch ID (or, for a request that needs no PIN, with the one button), and the answer
// goes back to the calling app as "signresponse" on its return address. When the app asks
// for an enrolment ("activate"), the button leads back to that app. A payment the app asked
// for goes to the approval form in this screen's place. The result screen follows an
// answer or a cancel; its close ends the flow.
class IdentificationAppToAppVC : public IdentificationBaseVC,
                                 public QXSDaruIdentityRequestCallback {
  public:
    static constexpr const char* kGreetingText = "Fra nå av vil innlogging skjer i ";
    // Said when the answer is ready but nothing on the device opens its address.
    static constexpr const char* kAnswerNotOpenedText =
        "Svaret kunne ikke sendes tilbake: ingen nettleser kunne åpne adressen.";

    std::string className() const override { return "IdentificationAppToAppVC"; }

    bool showAppToAppActivationUI() const { return showAppToAppActivationUI_; }
    std::int32_t signatureType() const { return signatureType_; }
    const std::optional<std::string>& btLoginTitle() const { return btLoginTitle_; }
    ui::BarButtonItem* cancelButton() const { return cancelButton_.get(); }

    void setupNavigationButtons() override;
    void viewDidAppear(bool animated) override;
    void showTouchID() override;
    void didPressActionButton() override;
    void didPressCancelButton(ui::BarButtonItem* sender);
    void requestLoaded();
    // The request has loaded (or failed to).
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
    void layoutUI();
    std::shared_ptr<QXSDaruIdentityRequestCallback> callbackSelf() {
        return std::dynamic_pointer_cast<QXSDaruIdentityRequestCallback>(shared_from_this());
    }

    bool loadStarted_ = false;
    // "Avbryt" has asked the service to cancel.
    bool cancelling_ = false;
    bool loaded_ = false;
    bool showAppToAppActivationUI_ = false;
    std::int32_t signatureType_ = 0;
    std::optional<std::string> btLoginTitle_;
    std::shared_ptr<ui::BarButtonItem> cancelButton_;
};
