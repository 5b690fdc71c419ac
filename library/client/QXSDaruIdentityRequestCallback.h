#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What an identification-service request tells its target, once, on the main thread.
class QXSDaruIdentityRequestCallback {
  public:
    virtual ~QXSDaruIdentityRequestCallback() = default;

    // The approval went through: the completion address (a web request) or the answer
    // for the calling app, {"PE": "<value>","address": "<address>"} (an app-to-app request).
    virtual void daruIdentityRequestSuccess(const std::string& response) = 0;

    // It did not: a message for the user and its heading (either may be missing), and the
    // code of the service's error reply (ServerErrorCode): LocalFailure when no answer came,
    // 0 when the answer carried no code (a page of the service's, or one that cannot be
    // read), so that a screen can tell which check the service refused.
    virtual void daruIdentityRequestFailure(const std::optional<std::string>& message,
                                            const std::optional<std::string>& heading,
                                            std::int32_t errorCode) = 0;

    // The service refused with its error reply: its code (a wrong or blocked PIN, say), and
    // the message and heading a failure carries. A target that does not react to the code
    // otherwise hears it as that failure, with the code.
    virtual void daruIdentityRequestRefused(std::int32_t errorCode,
                                            const std::optional<std::string>& message,
                                            const std::optional<std::string>& heading) {
        daruIdentityRequestFailure(message, heading, errorCode);
    }

    // The service wants a new SMS session first: the approval goes on once the user has
    // followed the link in the text message the service sent.
    virtual void daruIdentityRequestEstablishNewSMSSession() = 0;
};
