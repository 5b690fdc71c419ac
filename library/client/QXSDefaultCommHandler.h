#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Bytes.h"
#include "HttpClient.h"
#include "QXSCommunication.h"

// Carries one HTTP exchange for one caller: POSTs a body (or GETs a URL) with the
// session cookie of the shared cookie store, keeps the service's session cookie from the
// reply, and reports the outcome to the caller on the main thread through
// QXSCommunication. Make it with std::make_shared; use it on the main thread.
//
// While an exchange is in flight the transport keeps itself and its caller alive, as a
// platform session keeps its delegate; once the one callback has run, or the exchange is
// cancelled (here or by the HTTP client), it lets go of the caller. The hold lives in the
// exchange's completion, never in the transport itself: a caller usually owns its
// transport, and a member holding the caller back would tie the two into a cycle that an
// exchange dropped without its callback never undoes. A transport whose exchange has ended
// can carry another one.
class QXSDefaultCommHandler : public std::enable_shared_from_this<QXSDefaultCommHandler> {
  public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{std::chrono::seconds(40)};

    QXSDefaultCommHandler() = default;
    QXSDefaultCommHandler(const QXSDefaultCommHandler&) = delete;
    QXSDefaultCommHandler& operator=(const QXSDefaultCommHandler&) = delete;

    // POSTs `body` to `url`. Without a usable URL (https, or http where the deployment
    // marks the environment as development) the caller hears one failure, on the main
    // loop, and nothing is sent. An exchange still in flight on
    // this transport is cancelled first.
    void sendRequest(const Bytes& body, std::shared_ptr<QXSCommunication> caller,
                     std::int32_t requestType, const std::optional<std::string>& url);

    // GETs `url`, otherwise as sendRequest().
    void sendGetRequest(const std::optional<std::string>& url,
                        std::shared_ptr<QXSCommunication> caller, std::int32_t requestType);
    // GETs `url` for a reply that only reads: the service does nothing on it, so a copy
    // may go out again where a kept connection turns out closed (HttpRequest::repeatable).
    void sendReadRequest(const std::optional<std::string>& url,
                         std::shared_ptr<QXSCommunication> caller, std::int32_t requestType);

    // A new transport that has started the POST.
    static std::shared_ptr<QXSDefaultCommHandler> commHandlerWithRequest(
        const Bytes& body, std::shared_ptr<QXSCommunication> caller, std::int32_t requestType,
        const std::optional<std::string>& url);

    // Stops the exchange and forgets the caller: no callback follows, even when the
    // reply is already on its way.
    void cancel();

    // Whether the last exchange of the process that ended (of any transport) failed for
    // trust: the service answered with a certificate that could not be verified. False after
    // an exchange that succeeded or failed otherwise.
    static bool lastExchangeUntrusted();

    // Whether the request of the last exchange that ended may have reached the service
    // (HttpResponse::requestWentOut): false after a failure before any of it went out.
    bool requestWentOut() const { return requestWentOut_; }
    // The description of the last connection failure; empty when none happened.
    const std::string& errorMessage() const { return errorMessage_; }
    std::int32_t requestType() const { return requestType_; }
    // The caller of the exchange in flight; null once it has heard the outcome or the
    // exchange was cancelled.
    std::shared_ptr<QXSCommunication> caller() const { return caller_.lock(); }

    // The timeout of every exchange started from now on (40 seconds unless changed).
    static void setTimeoutForTesting(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds timeout();

    // Reads the session cookie from the reply's "Set-Cookie" header fields and puts it
    // into the shared cookie store for `url`'s host, secure, with the header's path.
    // A field without a path stores nothing.
    static void storeSessionCookie(const HttpResponse& response, std::string_view url);
    static void storeSessionCookie(const HttpResponse& response, const HttpUrl& target);

  private:
    void send(const char* method, const std::optional<std::string>& url, const Bytes& body,
              std::shared_ptr<QXSCommunication> caller, std::int32_t requestType,
              bool repeatable = false);
    void finished(HttpResponse response, const std::shared_ptr<QXSCommunication>& caller);

    std::weak_ptr<QXSCommunication> caller_;
    std::int32_t requestType_ = 0;
    std::string errorMessage_;
    bool requestWentOut_ = false;
    std::string url_;
    std::optional<HttpUrl> target_;
    HttpClient::TaskId task_ = 0;
};
