#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Bytes.h"
#include "QXSCommunication.h"
#include "SignRequestKind.h"
#include "SourceMsg.h"

class QXSDefaultCommHandler;

// The four values another app hands over when it asks for an identification.
class PseValues {
  public:
    PseValues() = default;
    PseValues(std::optional<std::string> pse, std::optional<std::string> e,
              std::optional<std::string> m, std::optional<std::string> op)
        : PSE(std::move(pse)), E(std::move(e)), M(std::move(m)), Op(std::move(op)) {}

    std::optional<std::string> PSE;
    std::optional<std::string> E;
    std::optional<std::string> M;
    std::optional<std::string> Op;

    // All four are present.
    bool isValid() const { return PSE && E && M && Op; }
};

// A request the user is asked to approve (an identification, a signing or a payment a
// merchant placed with the identification service), whichever way it reached the device:
//
//  - a web page's launch URL carries a hexadecimal payload naming where the request is
//    fetched and with which session cookie (initWithString; source 1);
//  - another app hands over its four values, which are posted to the identification
//    service (initWithPse; source 2);
//  - a 2cc assignment carries the request text itself (initWithAssignmentJson; source 1);
//  - an earlier run parked it in a file of the documents folder (initWithFilename).
//
// The two loads that talk to the service end on the main loop: the request then performs
// its callback, on the next turn of the loop, whatever the outcome, and lets go of the
// callback's target. An error page meant for the calling app (errorType 3) is not opened:
// the request is simply not valid. A load that fails leaves the request not valid, never
// valid with empty fields.
//
// Make it through the factories (it lives in a std::shared_ptr, since the transport calls
// back into it); main thread only. The session cookie is a credential: it is never logged.
class QXSignRequest : public QXSCommunication, public std::enable_shared_from_this<QXSignRequest> {
  public:
    // What performs the callback: it is held, with its target, until it has run once.
    using Action = std::function<void()>;

    // errorType values.
    static constexpr std::int32_t kErrorNone = 0;
    static constexpr std::int32_t kErrorTransport = 1;
    static constexpr std::int32_t kErrorNotValid = 2;
    static constexpr std::int32_t kErrorPageWithPe = 3;
    // source values.
    static constexpr std::int32_t kSourceUrlString = 1;
    static constexpr std::int32_t kSourceAppToApp = 2;
    // The type of a request that carries an SSID challenge.
    static constexpr std::int64_t kTypeSsid = typeNumber(SignRequestKind::SsidIdentification);

    // What a fetched page holds in front of the request text.
    static constexpr const char* kRequestMarker = "://sign?request=";
    // The domain under which every address the request is fetched from must lie, unless
    // the configuration names another (setServiceDomain).
    static constexpr const char* kDefaultServiceDomain = "dazodoz.no";

    // Only the factories make requests; the pass keeps std::make_shared usable.
    class Pass {
        friend class QXSignRequest;
        Pass() = default;
    };
    QXSignRequest(Pass, std::optional<std::string> daruUrl);
    // Stops a load still in flight: its reply never arrives.
    ~QXSignRequest() override;
    QXSignRequest(const QXSignRequest&) = delete;
    QXSignRequest& operator=(const QXSignRequest&) = delete;

    // ---- Creation ----

    // Holds only the identification service's address.
    static std::shared_ptr<QXSignRequest> initWithDaruUrl(std::optional<std::string> daruUrl);

    // A web page's request: `text` is the launch URL's hexadecimal payload. Fetches the
    // request from the address the payload names, with its session cookie, then calls
    // back. `callbackTarget` is held until the callback has run.
    static std::shared_ptr<QXSignRequest> initWithString(std::optional<std::string> text,
                                                         std::shared_ptr<void> callbackTarget,
                                                         Action action);
    // The same with a target and one of its member functions.
    template <class Target>
    static std::shared_ptr<QXSignRequest> initWithString(std::optional<std::string> text,
                                                         std::shared_ptr<Target> callbackTarget,
                                                         void (Target::*action)()) {
        Target* target = callbackTarget.get();
        return initWithString(std::move(text), std::move(callbackTarget),
                              [target, action] { (target->*action)(); });
    }

    // Another app's request as its link hands it over: the four values, the caller's
    // return address and its cancel address.
    struct PseRequest {
        std::optional<std::string> pse{};
        std::optional<std::string> e{};
        std::optional<std::string> m{};
        std::optional<std::string> op{};
        std::optional<std::string> respurl{};
        std::optional<std::string> cancelurl{};
    };
    // Another app's request: posts the four values (and the caller's return address,
    // when there is one) to the identification service at `daruUrl`, then calls back.
    static std::shared_ptr<QXSignRequest> initWithPse(PseRequest values,
                                                      std::optional<std::string> daruUrl,
                                                      std::shared_ptr<void> callbackTarget,
                                                      Action action);
    template <class Target>
    static std::shared_ptr<QXSignRequest> initWithPse(PseRequest values,
                                                      std::optional<std::string> daruUrl,
                                                      std::shared_ptr<Target> callbackTarget,
                                                      void (Target::*action)()) {
        Target* target = callbackTarget.get();
        return initWithPse(std::move(values), std::move(daruUrl), std::move(callbackTarget),
                           [target, action] { (target->*action)(); });
    }

    // A 2cc assignment: the request text (JSON, or hexadecimal text of it). Complete on
    // return; no callback.
    static std::shared_ptr<QXSignRequest> initWithAssignmentJson(std::optional<std::string> json);
    // The same from the assignment as hexadecimal text, with the assignment's code policy
    // and control code.
    static std::shared_ptr<QXSignRequest> initWithAssignmentJson(
        std::optional<std::string> hexText, std::int32_t policy3d,
        std::optional<std::string> controlCode3d);

    // A request parked by persist() in the documents file `fileName`. `daruUrl`, when
    // given, is where its session cookie is restored for. Complete on return; not valid
    // when the file is missing, unreadable or lacks a required value.
    static std::shared_ptr<QXSignRequest> initWithFilename(std::string_view fileName,
                                                           std::optional<std::string> daruUrl);

    // ---- Other operations ----

    // Parks the request in the documents file `fileName` (mode 0600, since it carries
    // the session cookie), as one line of JSON in ISO 8859-1; every value is escaped, so
    // no text of the request can add or replace a key. Nothing happens for a request that
    // is not valid. False when the file could not be written.
    bool persist(std::string_view fileName) const;

    // Whether the request names a version newer than this application's bundle version:
    // only the number before the first "." counts. False without a version, or when
    // either text is empty or begins with ".".
    bool testShouldUpgrade() const;

    // The object under "response" of `json` when it holds all of "PSE", "E", "M" and
    // "op"; no values otherwise (a text that is no JSON is logged).
    static std::optional<PseValues> parseGetParamsForInternalSignRequest(std::string_view json);

    // Restores the request's session, `sessionCookie` ("name=value", as persist() keeps
    // it), for the host of `serviceAddress`, an https address on the service domain, so
    // that an exchange there about the request, in a later run too, carries it. False, and
    // nothing stored, for anything else.
    static bool restoreSessionCookie(std::string_view sessionCookie,
                                     const std::string& serviceAddress);

    // The domain every fetch address must end with (after a "."); one setting for the
    // whole program.
    static std::string serviceDomain();
    static void setServiceDomain(std::string domain);

    // A one-line summary for the log: no cookie, no addresses, no source message.
    std::string description() const;

    // The transport of the load in flight; none otherwise.
    const std::shared_ptr<QXSDefaultCommHandler>& commHandler() const { return commHandler_; }

    // The reply of the load in flight.
    void CommunicationCallback(const std::optional<Bytes>& data, std::int32_t requestType,
                               bool responseOk) override;
    void ShowWaitScreen(std::int32_t) override {}
    void UpdateWaitScreenMessage(const std::string&) override {}

    // ---- The request ----

    bool valid = false;
    // 1 payment, 2 identification, 3 load and pay, 4 identification with an SSID challenge.
    std::int64_t type = 0;
    std::optional<std::string> version;
    // The text shown to the user.
    std::optional<std::string> text;
    // The merchant's challenge text, signed as the merchant challenge.
    std::optional<std::string> challenge;
    std::int64_t merchant = 0;
    std::int64_t merchantSkin = 0;
    std::optional<std::string> requestId;
    std::optional<std::string> updateLink;
    std::optional<std::string> policyId;
    // The name of the browser that made the request; answers are opened in it.
    std::optional<std::string> userAgent;
    // Where the identification service takes the answer for this request.
    std::optional<std::string> responseUrl;
    std::optional<std::string> sourceMessageHex;
    std::optional<Bytes> sourceMessage;
    // The source message parsed.
    std::optional<IdentitySourceMsg> sourceMsg;
    // The data to be signed of an SSID signature.
    std::optional<Bytes> dtbs;
    std::optional<Bytes> ssidChallenge;
    // Where a web request is fetched from, and the service's session cookie
    // ("name=value").
    std::optional<std::string> reloadUrl;
    std::optional<std::string> sessionCookie;
    // In øre.
    std::int64_t amount = 0;
    std::optional<std::string> currency;
    std::optional<std::string> shoppingBasketDescription;
    // The calling app's return and cancel addresses.
    std::optional<std::string> bxRespUrl;
    std::optional<std::string> cancelUrl;
    std::int32_t source = 0;
    std::int32_t errorType = kErrorNone;
    // The service's answer for the calling app from an error page (base64).
    std::optional<std::string> peFromResponse;
    // The service's own words on an error page that refused the load ("the request was
    // already answered"), entities decoded and tags made plain; none when it gave none.
    std::optional<std::string> refusalText;
    // A 2cc assignment's code policy (1 show the control code, 2 type it) and code.
    std::int32_t policy3d = 0;
    std::optional<std::string> controlCode3d;
    // The identification service's address: app-to-app loads go there, and restored
    // cookies belong to its host.
    std::optional<std::string> daruUrl;

  private:
    // Reads a request text: `packaged` for a page from the service, in which the
    // request text follows kRequestMarker; otherwise JSON or hexadecimal text of JSON.
    void parseSignRequest(const std::optional<std::string>& requestText, bool packaged);
    void reloadRequest(const std::optional<std::string>& payload);
    void bxRequestLoad(const PseValues& values, const std::optional<std::string>& respurl);
    void handleIPSError(const std::string& page);
    void loadingFinished();
    void performCallback();
    void loadFromFile(std::string_view fileName);
    void fail();

    std::shared_ptr<QXSDefaultCommHandler> commHandler_;
    std::shared_ptr<void> callbackTarget_;
    Action callbackAction_;
};
