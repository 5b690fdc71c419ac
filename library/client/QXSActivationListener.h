#pragma once

#include <cstdint>
#include <string>

// The enrolment ("activation") states the secure manager announces.
enum QXSActivationState : std::int64_t {
    QXSActivationStateNone = 0,
    QXSActivationStateRequestSent = 1,
    QXSActivationStateShortCodeReceived = 2,
    QXSActivationStateActivationSent = 3,
    // The server refused; its text is in the manager's lastErrorMessage().
    QXSActivationStateServerError = 4,
    // Something on the device failed; the text is in lastErrorMessage().
    QXSActivationStateLocalError = 5,
    QXSActivationStateNoNetwork = 6,
    QXSActivationStateActivated = 7,
};

// Hears the secure manager's enrolment progress. Screens and the application delegate
// implement it; the manager holds listeners weakly, so a listener that is gone simply
// stops hearing. Every call comes on the main thread.
class QXSActivationListener {
  public:
    virtual ~QXSActivationListener() = default;

    // After every state change the manager announces.
    virtual void activationStateUpdated(std::int64_t state) = 0;

    // Enrolment by another app: the URL to open. Called only when
    // implementsActivationByAppWithUrl() says so.
    virtual bool implementsActivationByAppWithUrl() const { return false; }
    virtual void activationByAppWithUrl(const std::string& url) { (void)url; }

    // Enrolment by another app delivered the short code, and whether the PIN may be
    // chosen. Called only when implementsActivationByAppWithShortCode() says so.
    virtual bool implementsActivationByAppWithShortCode() const { return false; }
    virtual void activationByAppWithShortCode(const std::string& shortCode, bool shouldSetPin) {
        (void)shortCode;
        (void)shouldSetPin;
    }
};
