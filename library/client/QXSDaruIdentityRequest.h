#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Bytes.h"
#include "QXSCommunication.h"
#include "QXSDaruIdentityRequestCallback.h"
#include "SecretWipe.h"
#include "SourceMsg.h"
#include "VazaMsg.h"

class QXSDazodozSecureManager;
struct cJSON;
class QXSDefaultCommHandler;
class SignedMsg;
class UserManager;
class VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg;

// The user's approval of a web or app-to-app request (an identification or a payment),
// carried to the identification service. It opens with the binary service's
// establish-session exchange for a fresh challenge, then GETs the request's answer
// address with the approval, signed over that challenge with the PIN (or the Touch ID
// token) and wrapped in the identification service's envelope, as "signresponse" in the
// query. The service's JSON answer becomes one call to the target: the completion address
// (web), the answer for the calling app (app-to-app), or a failure (with the service's code
// when it refused with its error reply).
//
// When the service first wants a new SMS session, the request keeps the establish
// exchange's key and the enciphered session data in two files and the target hears so;
// a later request made with the key from the SMS link reads them back, takes up the new
// session and sends the approval straight away.
//
// Both exchanges carry the device's counters, so the request takes its turn on the binary
// service's request queue (QXSRequest) and holds it from its first exchange to its outcome:
// a check or a commit sent beside it would spend counters in between, and the service would
// refuse one of them. start() sends at once when nothing else is on the queue. Make it with
// the factories; main thread only. The request holds its target until the outcome; the queue
// holds the request until its turn, and the transport while an exchange is in flight.
class QXSDaruIdentityRequest : public QXSCommunication,
                               public std::enable_shared_from_this<QXSDaruIdentityRequest> {
  public:
    // daruIdentityRequestType values.
    static constexpr std::uint64_t kTypeIdentification = 0;
    static constexpr std::uint64_t kTypePayment = 1;
    // Exchange types: the binary service's establish session, the identification service.
    static constexpr std::int32_t kExchangeEstablishSession = 1;
    static constexpr std::int32_t kExchangeIdentification = 2;

    // The texts the target hears.
    // The approval did not reach the service: nothing was approved.
    static constexpr const char* kNetworkFailureText = "Kunne ikke koble til nettverket";
    // The approval may have reached the service and its answer was lost: the service may
    // have taken it, and nothing here tells whether it did.
    static constexpr const char* kAnswerLostText =
        "Vi fikk ikke bekreftet om forespørselen ble godkjent. Sjekk hos butikken før du "
        "prøver igjen.";
    // The cancel went out and its answer was lost: the service may have cancelled the
    // request, and nothing here tells whether it did.
    static constexpr const char* kCancelAnswerLostText =
        "Vi fikk ikke bekreftet at forespørselen ble avbrutt.";
    // A cancel the service confirmed; a cancel it refused is told as its refusal page says.
    static constexpr const char* kCancelledText = "Identifisering avbrutt!";
    static constexpr const char* kCancelledHeading = "Avbrutt";
    // Customer service, as the generic failure names it.
    static constexpr const char* kCustomerServicePhone = "21 00 00 00";
    static constexpr const char* kCustomerServiceEmail = "kundeservice@dazodoz.no";
    // "msg_daru_identity_request_failure": the service's answer could not be used. A
    // payment's (kTypePayment) names the payment, not an identification.
    static std::string genericFailureText(std::uint64_t type = kTypeIdentification);

    // Only the factories make requests; the pass keeps std::make_shared usable.
    class Pass {
        friend class QXSDaruIdentityRequest;
        Pass() = default;
    };
    QXSDaruIdentityRequest(Pass, std::optional<std::string> policyId,
                           const std::optional<std::string>& url,
                           std::shared_ptr<QXSDazodozSecureManager> secureManager);
    // Stops an exchange still in flight; wipes the PIN and the token.
    ~QXSDaruIdentityRequest() override;
    QXSDaruIdentityRequest(const QXSDaruIdentityRequest&) = delete;
    QXSDaruIdentityRequest& operator=(const QXSDaruIdentityRequest&) = delete;

    // ---- Creation ----

    // The identification service address `url` of the request (no usable text leaves
    // none: "URL not found." is logged, and the request will fail for want of an address).
    static std::shared_ptr<QXSDaruIdentityRequest> initWithPolicyID(
        std::optional<std::string> policyId, const std::optional<std::string>& url,
        std::shared_ptr<QXSDazodozSecureManager> secureManager);
    // Cancels the request at `url` instead of approving it.
    static std::shared_ptr<QXSDaruIdentityRequest> initCancelRequestWithPolicyID(
        std::optional<std::string> policyId, const std::optional<std::string>& url,
        std::shared_ptr<QXSDazodozSecureManager> secureManager);
    // What an identification and a payment share, filled by name.
    struct Approval {
        // The text whose SHA-1 an identification's signature covers; a payment signs none.
        std::string challenge{};
        // The PIN, or the placeholder PIN.
        SecretText pinCode{};
        // The sign request's challenge.
        std::optional<std::string> merchantChallenge{};
        // The sign request's source message: its reference and, for an identification, its
        // signature type go into the signature.
        std::optional<SourceMsg> sourceMessage{};
        std::optional<std::string> policyId{};
        // The service answers with a redirect page (web) instead of a PE answer (app-to-app).
        bool oneMoreStepBeforeFinalize = false;
        // The sign request's answer address.
        std::optional<std::string> url{};
    };
    // A payment's own fields.
    struct Payment {
        // In øre.
        std::int64_t amount = 0;
        // The card code, which travels in the query.
        std::optional<SecretText> cvc2{};
        // A remembered card code and its key (hexadecimal texts), or one enciphered to be
        // remembered; they travel in the query when they are hexadecimal text.
        std::optional<std::string> encryptedCVC{};
        std::optional<SecretText> key{};
    };

    // A request of `type` for `approval`; the factories below start from it. An SMS key
    // (from a session-confirm link) continues an approval the service interrupted for a new
    // SMS session.
    static std::shared_ptr<QXSDaruIdentityRequest> initWithType(
        std::uint64_t type, Approval approval, std::optional<std::string> smsKey,
        std::shared_ptr<QXSDazodozSecureManager> secureManager);
    // An identification signed with the approval's PIN over its challenge text and the
    // merchant challenge; the signature type is the source message's own.
    static std::shared_ptr<QXSDaruIdentityRequest> initForIdentificationWithChallenge(
        Approval approval, std::optional<std::string> smsKey,
        std::shared_ptr<QXSDazodozSecureManager> secureManager);
    // The same signed with the Touch ID token while the manager's Touch ID login flag is
    // set (with the PIN otherwise).
    static std::shared_ptr<QXSDaruIdentityRequest> initForIdentificationWithFingerprintToken(
        Bytes fingerprintToken, Approval approval, std::optional<std::string> smsKey,
        std::shared_ptr<QXSDazodozSecureManager> secureManager);
    // A payment, always signed with the approval's PIN.
    static std::shared_ptr<QXSDaruIdentityRequest> initForPaymentWithOffer(
        Payment payment, Approval approval, std::optional<std::string> smsKey,
        std::shared_ptr<QXSDazodozSecureManager> secureManager);

    void setTarget(std::shared_ptr<QXSDaruIdentityRequestCallback> target) {
        target_ = std::move(target);
    }
    // The browser that opens a cancellation's completion address.
    void setUserAgent(std::optional<std::string> userAgent) { userAgent_ = std::move(userAgent); }

    // Sends the first exchange (or, with an SMS key, the approval itself) in its turn on
    // the request queue. Whatever stops the request before anything is sent reaches the
    // target through the main loop.
    void start();

    // The transport's report of either exchange.
    void CommunicationCallback(const std::optional<Bytes>& data, std::int32_t requestType,
                               bool responseOk) override;
    void ShowWaitScreen(std::int32_t) override {}
    void UpdateWaitScreenMessage(const std::string&) override {}

    // ---- Properties ----

    std::uint64_t daruIdentityRequestType() const { return type_; }
    const std::optional<std::string>& url() const { return url_; }
    bool oneMoreStepBeforeFinalize() const { return oneMoreStepBeforeFinalize_; }
    bool cancelRequest() const { return cancelRequest_; }
    std::int64_t amount() const { return amount_; }
    const std::shared_ptr<QXSDefaultCommHandler>& commHandler() const { return commHandler_; }

    // ---- Building blocks ----

    // The signed approval for the current exchange: an identification or a payment by
    // the request's type. Spends a sequence number. None when it cannot be made honestly
    // (a missing key, a text that ISO 8859-1 cannot hold, no source message).
    std::optional<SignedMsg> createSignMessage();
    // The identification service's envelope of `signedMsg`, and the fresh session key
    // (also the session cache's) that enciphers 8 random bytes and the message and
    // travels wrapped with the service's RSA key. None without a usable service key or
    // random bytes.
    std::optional<VazaEncryptedMsg> createDaruMsg(const SignedMsg& signedMsg);

    // `url` with `parameters` added to its query: after "?" when it has none, directly
    // when it ends in "?", else after "&"; before a fragment. None for no URL.
    static std::optional<std::string> addressWithParameters(const std::optional<std::string>& url,
                                                            std::string_view parameters);
    // Character references decoded in one pass: "&#<decimal>;" and the five XML entities
    // and "&nbsp;" become their characters; an unknown name keeps "&name;"; an "&" with no
    // ";" before the next "&" or the end is dropped with its name.
    static std::string decodeXMLEntities(std::string_view text);
    // "<br>" and "<br/>" become line breaks; every other tag goes.
    static std::string replaceHTMLTags(std::string_view text);

  private:
    // The request's place on the request queue.
    class Turn;

    // What start() does once the request's turn has come.
    void startInTurn();
    // Gives the queue to the next request: the outcome has been told.
    void endTurn();
    void startWithoutSmsKey();
    void startWithSmsKey();
    // Takes up the SMS session the interrupted exchange left in the two files.
    bool takeUpNewSmsSession();
    void sendIdentification();
    void handleEstablishReply(const VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg& reply);
    void processResponse(const std::string& reply);
    void processResponseOneMoreStep(const std::string& reply);
    void processResponsePE(const std::string& reply);
    void handleIPSError(const std::string& reply);
    // The service's refusal of a request answered before, where its page says how it was
    // answered: the target hears that, and true; false for any other page.
    bool tellAnsweredBefore(const cJSON* modules, bool exact,
                            const std::optional<std::string>& message,
                            const std::optional<std::string>& heading);
    void processCancelRequest(const std::string& reply);
    std::optional<SignedMsg> createSignedMessage(bool payment);

    void succeed(const std::string& response);
    void failWith(const std::optional<std::string>& message,
                  const std::optional<std::string>& heading, std::int32_t errorCode);
    // The service's error reply, told with its code.
    void refuseWith(std::int32_t errorCode, const std::optional<std::string>& message);
    // A failure found before anything was sent: told through the main loop.
    void failLocally(const char* reason);
    void send(const char* method, const std::optional<std::string>& url, const Bytes& body,
              std::int32_t exchangeType, std::optional<Bytes> replyKey);

    std::uint64_t type_ = kTypeIdentification;
    std::string challenge_;
    std::optional<std::string> merchantChallenge_;
    std::optional<SourceMsg> sourceMessage_;
    SecretText pinCode_;
    std::optional<Bytes> fingerprintToken_;
    std::optional<std::string> policyId_;
    std::optional<std::string> url_;
    std::optional<std::string> smsKey_;
    bool oneMoreStepBeforeFinalize_ = false;
    bool cancelRequest_ = false;
    std::int64_t amount_ = 0;
    std::optional<SecretText> cvc2Code_;
    std::optional<std::string> encryptedCVC_;
    std::optional<SecretText> encryptionKey_;
    std::optional<std::string> userAgent_;
    std::shared_ptr<QXSDazodozSecureManager> secureManager_;
    std::shared_ptr<UserManager> userManager_;
    std::shared_ptr<QXSDefaultCommHandler> commHandler_;
    std::shared_ptr<QXSDaruIdentityRequestCallback> target_;
    // The key the reply of the exchange in flight is enciphered under.
    std::optional<Bytes> replyKey_;
    // Held by the queue while it waits or runs.
    std::weak_ptr<Turn> turn_;
    bool started_ = false;
};
