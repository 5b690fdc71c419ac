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

    // What the service holds of a request whose answer or cancel it refused as answered
    // before, as it tells the holder of the request's session.
    struct AnsweredRequest {
        // Approved, or else cancelled.
        bool approved = false;
        // Approved: the answer for the caller as daruIdentityRequestSuccess hands it (the
        // completion address, or the calling app's {"PE": ...,"address": ...}). Cancelled:
        // the address the caller was sent back to. None where the service named none.
        std::optional<std::string> answer;
        // The service's words, as a failure carries them.
        std::optional<std::string> message;
        std::optional<std::string> heading;
    };
    // The request was answered before (an approval whose own answer was lost, say). A
    // target that does not take it hears the refusal as the failure the service's page is.
    virtual void daruIdentityRequestAnswered(const AnsweredRequest& answered) {
        daruIdentityRequestFailure(answered.message, answered.heading, 0);
    }

    // The service wants a new SMS session first: the approval goes on once the user has
    // followed the link in the text message the service sent.
    virtual void daruIdentityRequestEstablishNewSMSSession() = 0;
};
