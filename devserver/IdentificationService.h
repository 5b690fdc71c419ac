#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Bytes.h"
#include "HttpServer.h"
#include "RsaKeyPair.h"
#include "ServiceEnvelope.h"
#include "ServiceStore.h"
#include "SignedOperations.h"

struct cJSON;

namespace devserver {

// What a merchant places with the identification service for a holder to approve.
struct SignRequestOrder {
    // 1 payment, 2 identification, 3 load and pay.
    std::int64_t type = 2;
    std::string text = "Identifiser deg hos Butikken";
    std::string challenge = "Butikken-1";
    std::int64_t merchant = 1234;
    std::int64_t merchantSkin = 7;
    // In øre; payments only.
    std::int64_t amount = 0;
    std::string currency = "NOK";
    // The source message's signature digit: '2' and '4' are signed with the holder's PIN,
    // any other with the placeholder PIN. Payments are always signed with the PIN.
    char signatureDigit = '2';
    std::string policyId = "20";
    // The browser the answer opens in.
    std::string userAgent = "safari";
    std::string basketDescription;
    // Where the browser goes when a web request is done ("?status=cancelled" added when
    // it is cancelled).
    std::string completeUrl = "https://butikken.example/ferdig";
    // The address the answer for a calling app names; none when empty.
    std::string returnAddress = "https://butikken.example/app-svar";
};

// The four values a calling app hands the device.
struct AppToAppValues {
    std::string pse;
    std::string e;
    std::string m;
    std::string op;
};

// A placed request as the service keeps it.
struct PlacedSignRequest {
    enum class State { Pending, Approved, Cancelled };

    std::string requestId;
    // The reference of its source message: an approval must name it.
    std::string reference;
    SignRequestOrder order;
    std::string webHost;
    // The value of the JSESSIONID cookie every exchange about the request must carry.
    std::string sessionId;
    AppToAppValues appValues;
    // The calling app's return address as the app-to-app load named it ("ERU").
    std::string callerReturnAddress;
    State state = State::Pending;
    // Set by the approval: who approved, how the answer was given, and the answer for the
    // calling app.
    std::string approvedBy;
    bool answeredWithRedirect = false;
    std::string pe;
    // The card code the approval carried in its query, as received: typed, or enciphered
    // (with its key when the holder asked to remember it).
    std::string cvc2;
    Bytes encryptedCvc;
    Bytes cvcEncryptionKey;
    // A payment as approved: the sum and currency the holder signed.
    std::int64_t approvedAmount = 0;
    std::string approvedCurrency;
};

// The JSON identification service ("daru") as the device sees it, on the web hosts:
//
//  - GET kReloadPath?rid=..: a web request's page, for the session cookie the launch
//    payload named; POST kServicePath: an app-to-app request's page for its four values,
//    with a new session cookie. The page carries the request text after
//    "://sign?request=" as hexadecimal text; an app-to-app request the service does not
//    know gets an error page with an answer (PE) for the calling app instead.
//  - GET kServicePath?rid=..&signresponse=..: the approval in the service's envelope,
//    opened with the identification service's private key and checked against the
//    challenge the preceding establish session issued (counters, device binding,
//    transaction MAC, PIN tries, the request's reference, challenge and amount); the
//    answer is a redirect page (web) or an answer page with a PE (app-to-app). A refused
//    signature gets the binary service's error reply under the envelope's session key,
//    anything else an error page. "signresponse=cancel" cancels.
//
// A holder marked with requireNewSmsSession() gets, at the next establish session, a new
// SMS session instead of a challenge: its data enciphered under a key that the
// session-confirm text message and the exchange's own key make together. The first
// approval signed in that session makes it the holder's.
//
// Requests are kept in the store as well: a service started again on the same store serves
// the pending ones on, so a person may restart the service between placing a request and
// opening its link, and knows the answered ones as answered, so that a link opened again
// says so. The last kAnswersKept answered requests are kept; older answers are forgotten.
//
// Every call takes `mutex`, the simulated service's, except the establish-session hook,
// which runs inside the service's own call.
class IdentificationService {
  public:
    static constexpr const char* kServicePath = "/daru/service";
    static constexpr const char* kReloadPath = "/daru/reload";
    // The answer an unknown app-to-app request gets for its calling app.
    static constexpr const char* kUnknownRequestAnswer = "ERROR:REQUEST_NOT_FOUND";
    // How many answered requests the service remembers, in memory and in its store.
    static constexpr std::size_t kAnswersKept = 1000;
    // The start of the session-confirm link in the text message.
    static constexpr const char* kSessionConfirmLink =
        "ridizavodurirav://sessionconfirm?sessiondata=";

    using SmsSender = std::function<void(const std::string& mobileNumber, const std::string& text)>;

    // All references must outlive the service.
    IdentificationService(std::mutex& mutex, ServiceStore& store, SignedOperations& operations,
                          const RsaKeyPair& ipsKey, SmsSender sendSms);
    IdentificationService(const IdentificationService&) = delete;
    IdentificationService& operator=(const IdentificationService&) = delete;

    // Serves both paths on each host of `keyIdsByHost`; an approval's envelope is read only
    // when it names one of its host's key identifiers.
    void serve(HttpServer& server,
               const std::map<std::string, std::vector<std::uint32_t>>& keyIdsByHost);

    // A merchant's web request on `webHost`: the hexadecimal launch payload a web page
    // hands the device (the reload address and the session cookie).
    std::string placeWebRequest(const std::string& webHost, SignRequestOrder order);
    // A merchant's request for a calling app on `webHost`: the four values.
    AppToAppValues placeAppRequest(const std::string& webHost, SignRequestOrder order);
    std::optional<PlacedSignRequest> placedRequest(const std::string& requestId) const;
    std::vector<PlacedSignRequest> placedRequests() const;

    // The holder's next establish session asks for a new SMS session.
    void requireNewSmsSession(const std::string& nationalId);

    // For tests: the answers for calling apps leave out the return address, as the service
    // may, so that the device falls back on the address the request was loaded with. The
    // load still refuses an address the merchant did not register.
    void setAnswersNameNoAddressForTesting(bool nameNone);
    // For tests: how many answered requests are remembered, instead of kAnswersKept.
    void setAnswersKeptForTesting(std::size_t kept);

    Reply handle(const RecordedRequest& request);

  private:
    struct SmsRenewal {
        Bytes smsSessionId;
        Bytes smsSessionData;
    };
    // What checking an approval came to: a binary error code, an error page text, or
    // none of those (approved).
    struct Refusal {
        std::int32_t errorCode = 0;
        std::string pageText;
    };

    PlacedSignRequest& place(const std::string& webHost, SignRequestOrder order);
    // Keeps the request in the store as it stands; an answered one past the bound of those
    // remembered makes the oldest answered one go.
    void keep(const PlacedSignRequest& placed);
    void forgetOldestAnswers();
    std::string requestText(const PlacedSignRequest& placed, bool web) const;
    Reply reload(const RecordedRequest& request);
    Reply appToAppLoad(const RecordedRequest& request);
    Reply answer(const RecordedRequest& request);
    // The answer an approved app's request gives its caller: the address and the PE.
    void addResponseModule(cJSON* modules, const PlacedSignRequest& placed) const;
    // The refusal of an answer or cancel to a request answered before, with what the
    // service holds of it: approved or cancelled, and the answer, or the address, its
    // caller was given.
    Reply answeredPage(const PlacedSignRequest& placed) const;
    std::optional<Refusal> checkApproval(PlacedSignRequest& placed, ByteView signedMessage,
                                         std::string& nationalId);
    std::optional<Bytes> newSmsSession(const EnrolledUser& user,
                                       const envelope::OpenedEnvelope& opened);
    PlacedSignRequest* byRequestId(const std::string& requestId);

    std::mutex& mutex_;
    ServiceStore& store_;
    SignedOperations& operations_;
    const RsaKeyPair& ipsKey_;
    SmsSender sendSms_;
    std::map<std::string, PlacedSignRequest> requests_;
    // The answered requests, the oldest answer first.
    std::deque<std::string> answered_;
    std::size_t answersKept_ = kAnswersKept;
    std::set<std::string> renewalsRequested_;
    bool answersNameNoAddress_ = false;
    // By serial number.
    std::map<Bytes, SmsRenewal> renewals_;
    // The key identifiers approvals may carry, by web host.
    std::map<std::string, std::vector<std::uint32_t>> keyIdsByHost_;
};

}  // namespace devserver
