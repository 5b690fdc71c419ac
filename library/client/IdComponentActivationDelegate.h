#pragma once

#include <cstdint>
#include <optional>
#include <string>

class QxidUserInfo;

// What an application that embeds the library hears about an enrolment it started
// through QXIdPaymentFunctionsProvider. Every operation is optional; where the provider
// behaves differently for a delegate that lacks one, the delegate says through the
// implements... query next to it. Every call comes on the main thread.
class IdComponentActivationDelegate {
  public:
    virtual ~IdComponentActivationDelegate() = default;

    // An input, the activation link or an enrolment step failed; `message` is for the
    // user.
    virtual void activationError(const std::string& message) { (void)message; }

    // The enrolment moved to `state` (QXSActivationState).
    virtual void activationStateUpdated(std::int64_t state) { (void)state; }

    // The short code has been asked for (state 2); `shouldSetPin` tells whether the user
    // chooses the PIN. A delegate that takes this hears state 2 only here.
    virtual bool implementsActivationStateUpdatedShouldSetPin() const { return false; }
    virtual void activationStateUpdated(std::int64_t state, bool shouldSetPin) {
        (void)state;
        (void)shouldSetPin;
    }

    // Enrolment completed for `user`, the newest enrolled user. Only a delegate that
    // takes this makes that user the provider's current user.
    virtual bool implementsActivationSuccessForUser() const { return false; }
    virtual void activationSuccessForUser(const QxidUserInfo& user) { (void)user; }

    // The short code is known (from an activation link, or from the other app's
    // enrolment); finish with continueActivationWithShortcode. The code is none when the
    // link carried none.
    virtual void continueWithShortCode(const std::optional<std::string>& shortCode,
                                       bool shouldSetPin) {
        (void)shortCode;
        (void)shouldSetPin;
    }

    // Enrolment through another app: open `url`, the activation URL for that app.
    virtual void continueActivationByOpenUrl(const std::string& url) { (void)url; }
};
