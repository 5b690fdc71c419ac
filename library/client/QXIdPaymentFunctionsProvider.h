#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Bytes.h"
#include "IdComponentActivationDelegate.h"
#include "IdComponentIdentifyDelegate.h"
#include "QXSActivationListener.h"
#include "QXSDaruIdentityRequestCallback.h"
#include "QXSRequestDelegate.h"
#include "QxidUserInfo.h"
#include "SourceMsg.h"

class Mid2Request;
class QXPinCode;
class QXS2ccRequest;
class QXSPassive2ccRequest;
class QXSDazodozSecureManager;
class QXSVerifyMidRequest;
class QXSelfServiceRequest;
class QXSelfServiceRequestDelegate;
class QXSignRequest;
class URLParser;

// The library's facade for an application that embeds it instead of driving the secure
// manager itself: device and user facts, enrolment, the server requests, identification
// of web, app-to-app and in-app requests, and 2cc assignments, in plain calls.
//
// Before it forwards anything it checks what the user typed and reports bad input to the
// caller's delegate itself. In the other direction it stands between the library and the
// caller: it is its secure manager's activation listener, the target of the
// identification requests and the delegate of the 2cc requests, and turns what they
// report into calls on its own delegates, which it holds weakly.
//
// Replies of the server requests made for a caller go to that caller's delegate directly.
// One identification at a time: a new one takes over the one in progress. Main thread
// only, except sharedProvider().
class QXIdPaymentFunctionsProvider
    : public QXSActivationListener,
      public QXSDaruIdentityRequestCallback,
      public QXSRequestDelegate,
      public std::enable_shared_from_this<QXIdPaymentFunctionsProvider> {
  public:
    static constexpr const char* kVersion = "VAZ-20170523";
    // The texts the provider reports itself.
    static constexpr const char* kInvalidPinError = "INVALID_PIN_CODE";
    static constexpr const char* kInvalidPinText = "Ugyldig PIN-kode";
    static constexpr const char* kInvalidTokenError = "INVALID_FINGERPRINT_TOKEN";
    static constexpr const char* kInvalidTokenText = "Feil oppsto ved fingeravtrykk innlogging";
    static constexpr const char* kInvalidRequestError = "INVALID_REQUEST";
    static constexpr const char* kInvalidRequestText = "Invalid request string";
    static constexpr const char* kInvalidTokenRequestText =
        "Noe gikk galt. Prøv igjen eller kontakt kundeservice (IRS)";
    static constexpr const char* kInputError = "INPUT_ERROR";
    static constexpr const char* kInputErrorText = "Ett eller flere felter er ikke riktig utfylt";
    static constexpr const char* kUnreadableRequestText =
        "Noe gikk galt. Prøv igjen eller kontakt kundeservice (ISR)";
    static constexpr const char* kUnreadableParamsText =
        "Noe gikk galt. Prøv igjen eller kontakt kundeservice (IIP)";
    static constexpr const char* kErrorHeading = "Feil";
    static constexpr const char* kTransferFailedText = "Kunne ikke overføre responsen";
    static constexpr const char* kInvalidMobileText = "Mobilnummeret er ikke gyldig";
    static constexpr const char* kInvalidIdNumberText = "Fødselsnummeret er ikke gyldig";
    static constexpr const char* kActivationLinkText = "Feil i aktiveringslenken";
    static constexpr const char* kActivationCancelledText = "Aktivering-forespørsel avbrutt";
    static constexpr const char* kMultiUserError = "errActivationByAppFailedForMultiUser";
    static constexpr const char* kMultiUserText =
        "Aktivering med Dazodoz app feilet for det var flere brukere på denne. Forsøk å "
        "aktivere app igjen.";
    static constexpr const char* kByAppFailedText = "Ikke mulig å aktivere med Dazodoz app.";
    static constexpr const char* kAppTypePrefixReason =
        "ProductId må være 3 sifre. Kontakt Dazodoz for detaljer";

    // The one provider, made on first use; two threads asking at once get the same one.
    static std::shared_ptr<QXIdPaymentFunctionsProvider> sharedProvider();
    // Forgets the shared provider, for a test that starts from a fresh process state.
    static void resetSharedProviderForTesting();

    // A provider with a secure manager of its own for production. `environment()` stays
    // none until setEnvironment.
    QXIdPaymentFunctionsProvider();
    ~QXIdPaymentFunctionsProvider() override;
    QXIdPaymentFunctionsProvider(const QXIdPaymentFunctionsProvider&) = delete;
    QXIdPaymentFunctionsProvider& operator=(const QXIdPaymentFunctionsProvider&) = delete;

    // ---- Set-up ----

    static std::string version() { return kVersion; }
    // "[QXIdPaymentFunctionsProvider: AppType = <product id>, Environment = <name>,
    // CustomAppUrl = <address>]", "(null)" for what is not set.
    std::string description() const;

    const std::shared_ptr<QXSDazodozSecureManager>& secureManager() const { return secureManager_; }
    const std::optional<std::string>& environment() const { return environment_; }
    // Works with the environment `name` from now on (an unknown name is production).
    void setEnvironment(const std::string& name);
    std::int64_t appTypePrefix() const { return appTypePrefix_; }
    // Makes the server know the device as `prefix` followed by the device's code (303 a
    // phone, 007 the tablet layout, 008 an iPod). Throws QXIdComponentException, changing
    // nothing, when `prefix` is not from 100 to 999.
    void setAppTypePrefix(std::int64_t prefix);
    const std::optional<Bytes>& clientDeviceToken() const { return clientDeviceToken_; }
    // Gives the secure manager the push token as upper-case hexadecimal text.
    void setClientDeviceToken(const Bytes& token);
    // An address the embedding application keeps here; only description() shows it.
    const std::optional<std::string>& customAppUrl() const { return customAppUrl_; }
    void setCustomAppUrl(std::optional<std::string> url) { customAppUrl_ = std::move(url); }
    // The user the caller works with; also the secure manager's current user.
    const std::optional<QxidUserInfo>& currentUser() const { return currentUser_; }
    void setCurrentUser(std::optional<QxidUserInfo> user);

    const std::weak_ptr<IdComponentActivationDelegate>& activationDelegate() const {
        return activationDelegate_;
    }
    void setActivationDelegate(std::weak_ptr<IdComponentActivationDelegate> delegate) {
        activationDelegate_ = std::move(delegate);
    }
    const std::weak_ptr<IdComponentIdentifyDelegate>& identifyDelegate() const {
        return identifyDelegate_;
    }
    void setIdentifyDelegate(std::weak_ptr<IdComponentIdentifyDelegate> delegate) {
        identifyDelegate_ = std::move(delegate);
    }
    const std::weak_ptr<IdComponentIdentifyDelegate>& twoCCIdentifyDelegate() const {
        return twoCCIdentifyDelegate_;
    }
    void setTwoCCIdentifyDelegate(std::weak_ptr<IdComponentIdentifyDelegate> delegate) {
        twoCCIdentifyDelegate_ = std::move(delegate);
    }
    const std::weak_ptr<QXSRequestDelegate>& requestDelegate() const { return requestDelegate_; }
    void setRequestDelegate(std::weak_ptr<QXSRequestDelegate> delegate) {
        requestDelegate_ = std::move(delegate);
    }

    // The identification in progress: the request to approve and its source message.
    const std::shared_ptr<QXSignRequest>& signRequest() const { return signRequest_; }
    const std::optional<SourceMsg>& sourceMsg() const { return sourceMsg_; }
    bool isInternalIdentificationWithParams() const { return isInternalIdentificationWithParams_; }
    // Whether a PIN or a Touch ID token of the identification in progress is held; the
    // values themselves are not handed out.
    bool holdsPinCode() const { return pinCode_.has_value(); }
    bool holdsFingerprintToken() const { return fingerprintToken_.has_value(); }

    // ---- Device and user facts ----

    bool activated() const;
    static bool canSendSMS();
    static bool supportMultiUser();
    static bool support2CC();
    bool isPinBlocked() const;
    bool isLoggedIn() const;
    std::optional<std::string> userName() const;
    std::int64_t getNumberOfUsers() const;
    std::vector<QxidUserInfo> getUserList() const;
    // The first enrolled user; none when no user is enrolled.
    std::optional<QxidUserInfo> getSingleUser() const;
    std::optional<QxidUserInfo> getLastUser() const;
    bool deleteAllUsers();
    bool deleteUserByName(const std::string& name);

    // ---- Enrolment ----
    // Each records `delegate` as the activation delegate first; the provider itself is
    // the secure manager's listener and relays its states (activationStateUpdated below).

    // Asks for the short code by SMS, once the mobile number and then the identity number
    // are valid; the first invalid one is reported through activationError.
    void activateWithPhoneNumber(const std::string& phoneNumber, const std::string& idNumber,
                                 const std::shared_ptr<IdComponentActivationDelegate>& delegate);
    // Starts an enrolment through another app, which will return to `respUrl`.
    void activateByAppWithDelegate(const std::shared_ptr<IdComponentActivationDelegate>& delegate,
                                   const std::string& respUrl);
    // Reads an activation link "...//activate?shortCode=<code>&pin=<0|1>" (the path in any
    // case): the delegate hears continueWithShortCode; the PIN may be chosen unless "pin"
    // is there and is not "1". Any other path: activationError.
    void parseActivationUrl(const std::string& url,
                            const std::shared_ptr<IdComponentActivationDelegate>& delegate);
    // Reads the address by which the other app returned: its cancel address (host
    // "cancel"), an "error", or a "signresponse" carrying the app's answer, with which the
    // enrolment goes on.
    void parseActivationByAppUrl(const std::string& url,
                                 const std::shared_ptr<IdComponentActivationDelegate>& delegate);
    // Finishes the enrolment with the short code, the server choosing the PIN.
    void continueActivationWithShortcode(
        const std::string& shortcode,
        const std::shared_ptr<IdComponentActivationDelegate>& delegate);
    // Finishes the enrolment with the short code and the user's new PIN (ISO 8859-1 C
    // text). A PIN that is not four digits sends nothing and is reported through
    // activationError.
    void continueActivationWithShortcode(
        const std::string& shortcode, const char* pinCode,
        const std::shared_ptr<IdComponentActivationDelegate>& delegate);
    // Hands `message` to the activation delegate's activationError.
    void sendActivationError(const std::string& message);

    // ---- Server requests ----
    // Each returns the started request, made with `delegate` as its delegate, so the
    // server's reply goes straight to the caller; none when the input is refused, which is
    // reported through the error relay (responseError below). Those that record the
    // delegate as requestDelegate say so. PINs are ISO 8859-1 C texts of four digits.

    // Records the delegate.
    std::shared_ptr<Mid2Request> createLoginRequestWithDelegate(
        const std::shared_ptr<QXSRequestDelegate>& delegate, const char* pinCode);
    // Records the delegate.
    std::shared_ptr<Mid2Request> createLoginWithFingerprintRequestWithDelegate(
        const std::shared_ptr<QXSRequestDelegate>& delegate, const Bytes& fingerprintToken);
    // Records the delegate.
    std::shared_ptr<Mid2Request> createActivateFingerprintRequestWithDelegate(
        const std::shared_ptr<QXSRequestDelegate>& delegate, const char* pinCode);
    // Records the delegate.
    std::shared_ptr<Mid2Request> createLogoutRequestWithDelegate(
        const std::shared_ptr<QXSRequestDelegate>& delegate);
    // Records the delegate. The check always requires a login.
    std::shared_ptr<QXSVerifyMidRequest> createVerifyMidRequestWithDelegate(
        const std::shared_ptr<QXSRequestDelegate>& delegate);
    // Records the delegate; the first invalid PIN is reported.
    std::shared_ptr<Mid2Request> createChangePinRequest(
        const char* pin, const char* newPin, const std::shared_ptr<QXSRequestDelegate>& delegate);
    // Records the delegate.
    std::shared_ptr<Mid2Request> createSecurityQuestionsRequestWithDelegate(
        const std::shared_ptr<QXSRequestDelegate>& delegate, bool loadAllQuestions);
    // Records the delegate. An answer that is empty once trimmed gives none and reports
    // nothing; the answers go out trimmed.
    std::shared_ptr<Mid2Request> createSetSecurityAnswersRequestWithQAToken(
        const std::string& qaToken, std::int64_t question1, const std::string& answer1,
        std::int64_t question2, const std::string& answer2,
        const std::shared_ptr<QXSRequestDelegate>& delegate);
    // Records the delegate. An empty answer or an invalid new PIN is reported as
    // "INPUT_ERROR"; the answers go out trimmed.
    std::shared_ptr<Mid2Request> createUnblockPinByRequestQuestion1(
        std::int64_t question1, std::int64_t question2, const char* answer1, const char* answer2,
        const char* newPin, const std::shared_ptr<QXSRequestDelegate>& delegate);
    // Records the delegate.
    std::shared_ptr<Mid2Request> createUnblockPinByUbcRequest(
        const std::string& ubc, const char* newPin,
        const std::shared_ptr<QXSRequestDelegate>& delegate);
    std::shared_ptr<Mid2Request> createGenerateUBCRequestWithDelegate(
        const std::shared_ptr<QXSRequestDelegate>& delegate);
    // Registers the push token with the policy "10". Records the delegate.
    std::shared_ptr<Mid2Request> setDeviceToken(
        const Bytes& deviceToken, const char* pinCode,
        const std::shared_ptr<QXSRequestDelegate>& delegate);
    std::shared_ptr<QXSelfServiceRequest> createSelfServiceRequestWithFunction(
        std::int64_t function, const std::string& completeUrl,
        const std::shared_ptr<QXSelfServiceRequestDelegate>& delegate);
    std::shared_ptr<QXSelfServiceRequest> createSelfServiceRequestWithSSN(
        const std::optional<std::string>& ssn, const std::optional<std::string>& mobileNumber,
        const std::string& completeUrl,
        const std::shared_ptr<QXSelfServiceRequestDelegate>& delegate);

    // Whether `pin` is valid; if not, the error relay hears "INVALID_PIN_CODE", code 0.
    bool validRequestPin(QXPinCode& pin);
    // Whether `token` is there and not empty; if not, the error relay hears
    // "INVALID_FINGERPRINT_TOKEN", code 0.
    bool validRequestFingerprintToken(const std::optional<Bytes>& token);

    // ---- Identification ----
    // The outcome reaches `delegate`, recorded as the identify delegate. Bad input is
    // reported through the error relay; a request that cannot be read or loaded through
    // the delegate's identifyRequestError(message, heading).

    // `requestString`: a web launch URL (carrying "request") or an app-to-app one
    // (carrying "pse", "e", "m", "op", and "respurl" and "cancelurl").
    void identifyWithPinCode(const char* pinCode, const std::optional<std::string>& requestString,
                             const std::shared_ptr<IdComponentIdentifyDelegate>& delegate);
    // An invalid token is reported before anything, the delegate included, is recorded.
    void identifyWithFingerprintToken(const std::optional<Bytes>& token,
                                      const std::optional<std::string>& requestString,
                                      const std::shared_ptr<IdComponentIdentifyDelegate>& delegate);
    // `requestString`: the application's own JSON text with "PSE", "E", "M" and "op"
    // under "response"; the delegate hears the service's answer (PE).
    void identifyWithPinCodeAndParams(const char* pinCode,
                                      const std::optional<std::string>& requestString,
                                      const std::shared_ptr<IdComponentIdentifyDelegate>& delegate);
    void identifyWithFingerprintTokenAndParams(
        const std::optional<Bytes>& token, const std::optional<std::string>& requestString,
        const std::shared_ptr<IdComponentIdentifyDelegate>& delegate);

    // The steps of an identification: each makes the sign request from its form of the
    // request, which replaces the one in progress and, once loaded, is approved with the
    // PIN or token recorded.
    void handleSignRequest(const std::optional<std::string>& launchUrl);
    void handleAppToAppSignRequest(const std::optional<std::string>& launchUrl);
    void handleInternalIdentificationWithParamsRequest(const std::optional<std::string>& json);

    // ---- 2cc assignments ----
    // Each records `delegate` as the 2cc delegate, which hears the assignment and the
    // commit; the caller approves or cancels through the returned request.

    // `payload`: the push's base64 payload. None when it decodes to no bytes.
    std::shared_ptr<QXS2ccRequest> create2ccRequestWithPayload(
        const std::string& payload, const std::shared_ptr<IdComponentIdentifyDelegate>& delegate);
    // Asks the server for the assignment it holds for the user.
    std::shared_ptr<QXSPassive2ccRequest> createPassive2ccRequestWithDelegate(
        const std::shared_ptr<IdComponentIdentifyDelegate>& delegate);

    // ---- What the provider hears ----

    // The enrolment relay: states 4, 5, 6 become activationError with the manager's text;
    // state 7 makes the newest user current for a delegate that takes the success.
    void activationStateUpdated(std::int64_t state) override;
    bool implementsActivationByAppWithUrl() const override { return true; }
    void activationByAppWithUrl(const std::string& url) override;
    bool implementsActivationByAppWithShortCode() const override { return true; }
    void activationByAppWithShortCode(const std::string& shortCode, bool shouldSetPin) override;

    // The success relay: the in-app identification's PE, the app-to-app caller's return
    // address with the answer, or the web request's completion address.
    void daruIdentityRequestSuccess(const std::string& response) override;
    void daruIdentityRequestFailure(const std::optional<std::string>& message,
                                    const std::optional<std::string>& heading,
                                    std::int32_t errorCode) override;
    // Parks the sign request in "signrequest.json"; the caller is not told.
    void daruIdentityRequestEstablishNewSMSSession() override;

    // Replies of the 2cc requests are not expected: logged.
    void requestCallBack(const std::shared_ptr<VazaMsg>& reply) override;
    // The error relay: to the 2cc delegate if one is recorded, else the identify
    // delegate, else the request delegate; logged when none can take it.
    void responseError(const std::optional<std::string>& error,
                       const std::optional<std::string>& errorMsg, std::int32_t errorCode) override;
    // The 2cc relay.
    void established2CCRequest(const std::shared_ptr<QXSRequest>& request,
                               const std::shared_ptr<QXSignRequest>& signRequest) override;
    void passive2ccRequest(const std::shared_ptr<QXSRequest>& request,
                           const std::shared_ptr<QXSignRequest>& signRequest) override;
    void finished2ccSignRequest(const std::shared_ptr<QXSRequest>& request) override;
    bool implementsFinished2ccSignRequest() const override { return true; }

  private:
    std::shared_ptr<IdComponentActivationDelegate> liveActivationDelegate() const {
        return activationDelegate_.lock();
    }
    using SignRequestMaker = std::function<std::shared_ptr<QXSignRequest>(
        std::shared_ptr<void> callbackTarget, std::function<void()> action)>;

    // The error relay with the provider's own texts.
    void relayError(const char* error, const char* errorMsg, std::int32_t code);
    // identifyRequestError(message, "Feil") to the identify delegate.
    void reportUnreadableRequest(const char* message);
    // Records a new identification's PIN (wiping the one before) or none.
    void setPinCode(std::optional<std::string> pin);
    // Starts an identification approved with `pinCode`, heard by `delegate`: the token of
    // the one before is wiped. An invalid PIN is reported to the delegate; false then.
    bool beginIdentificationWithPin(const char* pinCode, bool withParams,
                                    const std::shared_ptr<IdComponentIdentifyDelegate>& delegate);
    // The identification's PIN and token are not kept past its outcome.
    void forgetCredentials();
    // Makes the request `make` creates the one in progress; only its own load, not that
    // of a request it replaced, continues the identification (requestLoaded).
    void loadSignRequest(const SignRequestMaker& make);
    void requestLoaded(const std::shared_ptr<QXSignRequest>& loaded);
    void identifyWithPin(const std::optional<std::string>& pin);
    void identifyWithFingerprintToken();
    void relayTwoCC(const std::shared_ptr<QXSignRequest>& signRequest);
    bool handleActivationUrl(const URLParser& parser);

    std::shared_ptr<QXSDazodozSecureManager> secureManager_;
    std::optional<std::string> environment_;
    std::int64_t appTypePrefix_ = 0;
    std::optional<Bytes> clientDeviceToken_;
    std::optional<std::string> customAppUrl_;
    std::optional<QxidUserInfo> currentUser_;
    std::weak_ptr<IdComponentActivationDelegate> activationDelegate_;
    std::weak_ptr<IdComponentIdentifyDelegate> identifyDelegate_;
    std::weak_ptr<IdComponentIdentifyDelegate> twoCCIdentifyDelegate_;
    std::weak_ptr<QXSRequestDelegate> requestDelegate_;
    std::shared_ptr<QXSignRequest> signRequest_;
    std::optional<SourceMsg> sourceMsg_;
    std::optional<std::string> pinCode_;
    std::optional<Bytes> fingerprintToken_;
    bool isInternalIdentificationWithParams_ = false;
};
