#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QXSRequest;
class QXSignRequest;
class VazaMsg;

// What a request tells its caller. Every operation is called on the main thread. A
// request holds its delegate weakly: a delegate that is gone hears nothing, and the
// request still finishes.
class QXSRequestDelegate {
  public:
    virtual ~QXSRequestDelegate() = default;

    // The operation's reply, parsed into its message class. The delegate may keep it.
    virtual void requestCallBack(const std::shared_ptr<VazaMsg>& reply) = 0;

    // The server refused the operation (its error text, its text for the user, its
    // code), or the request could not be carried out: an unreadable reply, a session the
    // server would not open, or a local failure before anything was sent. Those carry
    // code 0.
    virtual void responseError(const std::optional<std::string>& error,
                               const std::optional<std::string>& errorMsg,
                               std::int32_t errorCode) = 0;

    // Optional: a send has started. A two-exchange request tells it once per exchange.
    virtual void requestSent() {}

    // Optional: the transport failed (no connection, time-out). Whether a delegate takes
    // it changes what a binary-service request clears after the failure, so the request
    // asks implementsRequestFailed() first.
    virtual void requestFailed() {}
    virtual bool implementsRequestFailed() const { return false; }

    // Optional: the request has ended, whatever the outcome; sent by finishRequest().
    virtual void requestFinished() {}

    // Optional: the server asks the device to set up a new SMS session.
    virtual void requestEstablishNewSMSSession() {}

    // Optional: the enrolment check's reply (VazaMid2VerifyMidRespMsg); the check tells
    // nothing else on success.
    virtual void verifyMidRequestCallback(const std::shared_ptr<VazaMsg>& reply) { (void)reply; }

    // Optional: a server-held assignment has been fetched and waits for the user's
    // decision on `request` (a QXS2ccRequest); `signRequest` is what to show.
    virtual void established2CCRequest(const std::shared_ptr<QXSRequest>& request,
                                       const std::shared_ptr<QXSignRequest>& signRequest) {
        (void)request;
        (void)signRequest;
    }
    // Optional: the assignment the server held for the user has been fetched on the
    // device's own initiative and waits for the user's decision on `request` (a
    // QXSPassive2ccRequest); `signRequest` is what to show.
    virtual void passive2ccRequest(const std::shared_ptr<QXSRequest>& request,
                                   const std::shared_ptr<QXSignRequest>& signRequest) {
        (void)request;
        (void)signRequest;
    }
    // Optional: the decision on an assignment has been committed; the request tells
    // whether it was a cancellation.
    virtual void finished2ccSignRequest(const std::shared_ptr<QXSRequest>& request) {
        (void)request;
    }
    virtual bool implementsFinished2ccSignRequest() const { return false; }

    // Optional: the skin download's JSON text.
    virtual void skinDataRequestCallback(const std::optional<std::string>& skinData) {
        (void)skinData;
    }
};

// Told once when the request queue next drains.
class QXSRequestQueueEmptyDelegate {
  public:
    virtual ~QXSRequestQueueEmptyDelegate() = default;
    virtual void requestQueueEmpty() = 0;
};
