#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "BarButtonItem.h"
#include "IdentificationServiceVC.h"

// Approves an identification another app asked for (type 4): the screen loads the request
// from the identification service with the app's values, the holder approves with the PIN
// or Touch ID (or, for a request that needs no PIN, with the one button), and the answer
// goes back to the calling app as "signresponse" on its return address. When the app asks
// for an enrolment ("activate"), the button leads back to that app. A payment the app asked
// for goes to the approval form in this screen's place. The result screen follows an
// answer or a cancel; its close ends the flow.
class IdentificationAppToAppVC : public IdentificationServiceVC {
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
    void viewWillAppear(bool animated) override;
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
    void daruIdentityRequestEstablishNewSMSSession() override;

  private:
    void layoutUI();

    bool loadStarted_ = false;
    bool loaded_ = false;
    bool showAppToAppActivationUI_ = false;
    std::int32_t signatureType_ = 0;
    std::optional<std::string> btLoginTitle_;
    std::shared_ptr<ui::BarButtonItem> cancelButton_;
};
