#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What an application that embeds the library hears about an identification or a 2cc
// assignment it handed to QXIdPaymentFunctionsProvider. Every operation is optional;
// where the provider behaves differently for a delegate that lacks one, the delegate
// says through the implements... query next to it. Every call comes on the main thread.
class IdComponentIdentifyDelegate {
  public:
    virtual ~IdComponentIdentifyDelegate() = default;

    // A web identification succeeded (`result` is the completion address), or an
    // app-to-app one (`result` is the caller's return address with the answer
    // appended); open it in the browser `userAgent` names.
    virtual void identifyRequestSuccess(const std::string& result,
                                        const std::optional<std::string>& userAgent) {
        (void)result;
        (void)userAgent;
    }

    // An in-app identification succeeded with the service's answer `pe`.
    virtual void identifyRequestSuccessWithPe(const std::string& pe) { (void)pe; }

    // The request could not be read or loaded, or the identification failed: a message
    // for the user and its heading (either may be missing).
    virtual void identifyRequestError(const std::optional<std::string>& message,
                                      const std::optional<std::string>& heading) {
        (void)message;
        (void)heading;
    }

    // Bad input, a success that could not be passed on, or an error of a 2cc request:
    // an error key, a text and a code. A delegate without it leaves the error to the log.
    virtual bool implementsIdentifyRequestErrorWithCode() const { return false; }
    virtual void identifyRequestError(const std::optional<std::string>& error,
                                      const std::optional<std::string>& errorMsg,
                                      std::int32_t errorCode) {
        (void)error;
        (void)errorMsg;
        (void)errorCode;
    }

    // A 2cc assignment waits for approval: show `controlCode` as `cc2Policy3d` asks (1
    // show it, 2 have it typed) and ask for the PIN when `promptForPin` says so.
    virtual void twoCCIdentificationEstablishedWithControlCode(
        const std::optional<std::string>& controlCode, std::int32_t cc2Policy3d,
        bool promptForPin) {
        (void)controlCode;
        (void)cc2Policy3d;
        (void)promptForPin;
    }

    // The approval or cancellation of the 2cc assignment has been committed. A delegate
    // without it leaves the outcome to the log.
    virtual bool implementsFinished2CCIdentification() const { return false; }
    virtual void finished2CCIdentification() {}
};
