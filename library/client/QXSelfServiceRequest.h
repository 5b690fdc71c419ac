#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Bytes.h"
#include "HttpClient.h"
#include "QXSRequest.h"
#include "SignedMsg.h"

class QXSDazodozSecureManager;
class QXSelfServiceRequest;

// What the self-service screen hears from its request: the entry address of the
// self-service pages, or an error. Called on the main thread, once per request.
class QXSelfServiceRequestDelegate {
  public:
    virtual ~QXSelfServiceRequestDelegate() = default;

    // The address to open in the web view.
    virtual void selfServiceRequest(QXSelfServiceRequest& request,
                                    const std::string& endPointUrl) = 0;

    // Optional: a signed message (the request never sends it).
    virtual void selfServiceRequest(QXSelfServiceRequest& request, const SignedMsg& signedMsg) {
        (void)request;
        (void)signedMsg;
    }

    // Optional: the request failed, with an error key, a code and a message; from the
    // self-service API these are its "message", "code" and "details".
    virtual void selfServiceRequest(QXSelfServiceRequest& request,
                                    const std::optional<std::string>& error, std::int32_t errorCode,
                                    const std::optional<std::string>& errorMessage) {
        (void)request;
        (void)error;
        (void)errorCode;
        (void)errorMessage;
    }
};

// Produces the address through which the self-service pages (change of PIN, change or
// registration of the mobile number) let the user in, in one of two ways:
//
// - Signed entry, for the enrolled user: an establish-session exchange with the binary
//   service brings a fresh challenge; the request signs an identification over it with
//   the placeholder PIN (signature type 51, challenge text "SelfService", the sequence
//   number after the session's) and the address carries the signed message as upper-case
//   hexadecimal text.
// - Access-token entry, for a person without an enrolment on the device: a JSON POST to
//   the self-service API trades the national identity number for an access token, which
//   the address carries. This POST goes through the platform's HTTP client directly, not
//   the transport: no session cookie goes with it.
//
// Either way the request waits its turn on the request queue and ends with exactly one
// call to its self-service delegate: the address, or an error. Values that go into the
// address are percent-encoded. Make it with std::make_shared; main thread only.
class QXSelfServiceRequest : public QXSRequest {
  public:
    static constexpr const char* kDefaultClient =
        "dazodoz-embedded-completeurl-authenticationmethods";
    static constexpr const char* kMobilePhoneClient =
        "dazodoz-embedded-completeurl-authenticationmethods-mobilephone";
    static constexpr const char* kChallengeText = "SelfService";
    // The signed entry's functions.
    static constexpr std::int64_t kFunctionChangePin = 1;
    static constexpr std::int64_t kFunctionChangeMobileNumber = 3;

    // A signed entry for `functionType` (1 or 3) through the binary service at `vazaUrl`;
    // `host` is the self-service API's base address, `completeUrl` where the pages go when
    // they are done.
    QXSelfServiceRequest(std::shared_ptr<QXSDazodozSecureManager> secureManager,
                         std::string vazaUrl, std::string host, std::string completeUrl,
                         std::int64_t functionType,
                         std::weak_ptr<QXSelfServiceRequestDelegate> delegate);
    // An access-token entry for the holder of `ssn`, with `mobileNumber` when one is to be
    // registered.
    QXSelfServiceRequest(std::optional<std::string> ssn, std::optional<std::string> mobileNumber,
                         std::string vazaUrl, std::string host, std::string completeUrl,
                         std::weak_ptr<QXSelfServiceRequestDelegate> delegate);
    ~QXSelfServiceRequest() override;

    // The signed entry's establish-session exchange, or the access-token POST.
    void doStart() override;
    // The establish-session reply of the signed entry.
    void CommunicationCallback(const std::optional<Bytes>& data, std::int32_t requestType,
                               bool responseOk) override;
    // Also stops the access-token POST in flight: its outcome is never delivered.
    void cancel() override;

    // The request sends no message of the base class's kind.
    std::optional<QXSOutgoingMessage> createRequest() override { return std::nullopt; }
    void sendCallback(const std::shared_ptr<VazaMsg>& reply) override { (void)reply; }

    std::int64_t functionType() const { return functionType_; }
    bool useSignature() const { return useSignature_; }
    const std::string& completeUrl() const { return completeUrl_; }
    const std::string& selfServiceHost() const { return selfServiceHost_; }
    const std::optional<std::string>& mobileNumber() const { return mobileNumber_; }
    const std::string& clientString() const { return clientString_; }
    const std::string& challengeText() const { return challengeText_; }
    // The signed entry's signed message once made; cleared when an error is reported.
    const std::optional<SignedMsg>& signedMsg() const { return signedMsg_; }

  private:
    // A local error (one found before anything was sent) reaches the self-service
    // delegate with code 0.
    void tellLocalError(const std::string& error, const std::string& userText) override;
    void sendSignedRequest();
    std::optional<SignedMsg> createSignMessage();
    void getAccessToken();
    void handleJsonResponse(const Bytes& body);
    // Reports the error to the delegate (when it is still there) and finishes.
    void sendError(const std::optional<std::string>& error, std::int32_t code,
                   const std::optional<std::string>& message);
    // Reports the error to the delegate (when it is still there); the signed message goes.
    void tellError(const std::optional<std::string>& error, std::int32_t code,
                   const std::optional<std::string>& message);
    void sendEndPoint(const std::string& url);

    std::shared_ptr<QXSDazodozSecureManager> secureManager_;
    std::weak_ptr<QXSelfServiceRequestDelegate> ssDelegate_;
    std::int64_t functionType_ = 0;
    bool useSignature_ = false;
    std::string completeUrl_;
    std::string selfServiceHost_;
    std::string pinCode_;
    std::optional<std::string> ssn_;
    std::optional<std::string> mobileNumber_;
    std::string clientString_ = kDefaultClient;
    std::string challengeText_;
    std::optional<SignedMsg> signedMsg_;
    // The access-token POST in flight; 0 when none.
    HttpClient::TaskId tokenTask_ = 0;
};
