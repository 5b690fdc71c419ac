#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Bytes.h"
#include "QXSDaruIdentityRequest.h"
#include "QXSDazodozCoreManager.h"
#include "QxidUserInfo.h"
#include "RememberedCardCodes.h"
#include "SourceMsg.h"

class CDUser;
class Mid2PaymentRequest;
class Mid2Request;
class QXS2ccRequest;
class QXSPassive2ccRequest;
class QXSignRequest;
class QXSVerifyMidRequest;
class QXSelfServiceRequest;
class QXSelfServiceRequestDelegate;
class QXSRequestDelegate;
class UserManager;
class VazaMsg;
class VazaMid2ActivateShortCodeRespMsg;
class VazaMid2InitActivationByIpsRespMsg;
class VazaMid2RequestActivationShortCodeByIpsRespMsg;

// The facade through which the application reaches the service: the device's identity
// and enrolment state (QXSDazodozCoreManager), the enrolled users, and the enrolment
// exchanges themselves. Each enrolment step sends one binary-service message straight
// through the transport, outside the request queue; its reply moves the state on and
// tells the listeners.
//
// Between the steps the enrolment keeps small files in Documents ("id.number",
// "phone.number", "mid2.key", "dazodoz.id", "resp.url", "request.id"), mode 0600; none
// of them is ever logged. Make it with std::make_shared; main thread only.
class QXSDazodozSecureManager : public QXSDazodozCoreManager {
  public:
    // Names of the enrolment's small files.
    static constexpr const char* kIdNumberFile = "id.number";
    static constexpr const char* kPhoneNumberFile = "phone.number";
    static constexpr const char* kSessionKeyFile = "mid2.key";
    static constexpr const char* kDazodozIdFile = "dazodoz.id";
    static constexpr const char* kResponseUrlFile = "resp.url";
    static constexpr const char* kRequestIdFile = "request.id";

    // The texts the listeners show.
    static constexpr const char* kMissingParametersText =
        "En eller flere parameter for aktivering er feil. Du må starte aktiveringprosessen "
        "på nytt.";
    static constexpr const char* kNoServerContactText =
        "Programmet får ikke kontakt med nettverket. Prøv igjen senere.";
    // When the service answered with a certificate that could not be verified: the network
    // works, but the server is not to be trusted, and nothing was sent to it.
    static constexpr const char* kUntrustedServiceText =
        "Programmet kan ikke bekrefte at det snakker med Dazodoz, fordi tjenestens sertifikat "
        "ikke godkjennes. Ingenting er sendt. Prøv igjen senere, eller oppdater programmet.";
    // When the service, or something on the way, answered with what is no reply of the
    // service (an error page, an empty body): the network works. The login and the approvals
    // say the same of such an answer.
    static constexpr const char* kUnreadableReplyText = "Kunne ikke overføre responsen";
    // What the person is told of the last exchange that could not be made:
    // kUntrustedServiceText after a trust failure, else kNoServerContactText.
    static const char* connectionFailureText();
    static constexpr const char* kNoResponseUrlText = "Response URL is nil.";
    // When the device itself cannot prepare, keep or finish an enrolment step.
    static constexpr const char* kLocalFailureText =
        "Aktiveringen kunne ikke fullføres på denne enheten. Prøv igjen.";

    // The manager for `environment`: product id and 2cc support by device (iPod 200008,
    // tablet layout 200007, both without 2cc; phone 200303 with 2cc), the shared user
    // manager, and state 7 when it holds a user.
    explicit QXSDazodozSecureManager(const Environment& environment);
    // Wipes the key of an exchange still in flight.
    ~QXSDazodozSecureManager() override;

    const std::shared_ptr<UserManager>& userManager() const { return userManager_; }
    // The current user of the users database; setting it also makes it the user
    // manager's.
    const std::optional<QxidUserInfo>& currentUser() const { return currentUser_; }
    void setCurrentUser(std::optional<QxidUserInfo> user);
    // Whether the login in progress signs with the Touch ID token.
    bool isFingerprintLogin() const { return isFingerprintLogin_; }
    void setIsFingerprintLogin(bool fingerprint) { isFingerprintLogin_ = fingerprint; }

    // "@QXSDazodozSecureManager [activated = Yes|No, Name: <common name>, hwId: <id>]"
    std::string description() const;

    // The user manager's answers.
    // The current user's name, from the store in use; none without a current user.
    std::optional<std::string> commonName() const;
    // The person whose remembered card codes the screens read and write (UserManager).
    CardCodeOwner cardCodeOwner() const;
    std::size_t getNumberOfUsers() const;
    std::vector<QxidUserInfo> getAllSqliteUser() const;
    std::optional<QxidUserInfo> getLastUserSqlite() const;
    bool deleteAllUsers();
    bool deleteUserByName(std::string_view name);
    // Whether any user is enrolled.
    bool activated() const;
    // What the server last said about the session (RequestInstance).
    bool isLoggedIn() const;
    bool isPinBlocked() const;

    // Step 1: asks the server to send a short code by SMS to `phoneNumber` for the holder
    // of `idNumber`. `smsSupport` is 2 when the device can send texts, else 0. State 1.
    void activateWithPhoneNumber(const std::string& phoneNumber, const std::string& idNumber,
                                 std::int32_t smsSupport,
                                 const std::shared_ptr<QXSActivationListener>& delegate);
    // Step 2: enrols with the short code and the new PIN, using what step 1 (or the road
    // by another app) kept. State 3, or 5 without the kept values (nothing is sent).
    void continueActivationWithShortcode(const std::string& shortcode, const std::string& pinCode,
                                         std::int32_t smsSupport,
                                         const std::shared_ptr<QXSActivationListener>& delegate);
    // Enrolment by another app: asks for the identification that the app at `respUrl` will
    // confirm. State 1.
    void createInitActivationByIpsRequest(const std::shared_ptr<QXSActivationListener>& delegate,
                                          const std::string& respUrl);
    // The other app came back with `pe`: asks for the service id and short code. State 1.
    void continueActivationByIps(const std::shared_ptr<QXSActivationListener>& delegate,
                                 std::int32_t clientSmsSupport, const std::string& pe);
    void canSetPinFromSMS(bool canSetPin) { setCanSetPin(canSetPin); }
    // An enrolment of one more person left before its end (its screens gone, at any step):
    // the people already enrolled find the device as before, enrolled. The exchange still in
    // flight is cancelled, so that its late reply moves nothing. Without anyone enrolled the
    // enrolment is the only road, and nothing changes.
    void leaveUnfinishedActivation();

    // The short code (hexadecimal text) masked with the SHA-1 of the session cache's
    // session key, as upper-case hexadecimal text of the masked bytes. None for a code that
    // is not hexadecimal text, longer than 20 bytes, or without a session key.
    static std::optional<std::string> mangleShortCode(std::string_view shortCode);

    // Enciphered SMS session data from a session-status reply: deciphered under the session
    // cache's 2cc request key, its first 8 bytes dropped, and kept in the current user when
    // it holds both the session data and its id. Otherwise nothing changes (logged).
    void parseSmsSessoinData(ByteView data);

    // ---- Requests ----
    // Each builds its operation's message, wraps it in a request with the operation's type
    // code, signature type and challenge text, starts it on the request queue and returns
    // it; `delegate` hears the outcome. Nothing is checked here: the server judges.

    // The placeholder PIN that operations signed without the user's PIN are signed with
    // (signature type 51); the server checks those signatures with the same value.
    static constexpr const char* kPlaceholderPin = "7429";

    // The user's account information (71), signed with the placeholder PIN.
    std::shared_ptr<Mid2Request> createAccountInfoRequestWithDelegate(
        std::weak_ptr<QXSRequestDelegate> delegate, bool includeDivoAccount,
        std::int32_t marchantId);
    // Login (142) signed with `pinCode`; the login is not a Touch ID login.
    std::shared_ptr<Mid2Request> createLoginRequestWithDelegate(
        std::weak_ptr<QXSRequestDelegate> delegate, const std::string& pinCode);
    // Login (142) signed with the Touch ID token; the login is a Touch ID login until its
    // reply arrives.
    std::shared_ptr<Mid2Request> createFingerPrintLoginRequestWithDelegate(
        std::weak_ptr<QXSRequestDelegate> delegate, const Bytes& fingerPrintToken);
    // Logout (140), signed with the placeholder PIN. The person's session is marked as ended
    // on the device first (EndedSessions), until the service's answer or the next login.
    std::shared_ptr<Mid2Request> createLogoutRequestWithDelegate(
        std::weak_ptr<QXSRequestDelegate> delegate);
    // The assignment announced by the sealed payload `data` (hexadecimal text), signed over
    // the text "cc2Request". No request for no or empty data.
    std::shared_ptr<QXS2ccRequest> create2ccRequestWithData(
        const std::optional<std::string>& data, std::weak_ptr<QXSRequestDelegate> delegate);
    // Of `users`, those whom the sealed payload `data` (hexadecimal text) may be an
    // assignment for: every one under whose keys it opens, the surest (the longest padding)
    // first. A payload also opens by chance under someone else's keys, about once in 256,
    // and a service may pad in its own way, so only the service can refuse one of them (it
    // does so when the assignment is fetched). Empty when it opens under nobody's; a rare
    // payload for somebody not among `users` passes, and the service refuses it.
    std::vector<std::shared_ptr<CDUser>> holdersOf2ccPayload(
        const std::vector<std::shared_ptr<CDUser>>& users, const std::string& data) const;
    // Fetches the assignment the server holds for the user (passive 2cc context), signed
    // over the text "Passive2ccRequest".
    std::shared_ptr<QXSPassive2ccRequest> createPassive2ccRequestWithDelegate(
        std::weak_ptr<QXSRequestDelegate> delegate);
    // For answering `signRequest`, an assignment already in hand; started, it fetches
    // nothing and leaves the queue at once.
    std::shared_ptr<QXSPassive2ccRequest> createPassive2ccRequestWithRequest(
        std::shared_ptr<QXSignRequest> signRequest, std::weak_ptr<QXSRequestDelegate> delegate);

    // The enrolment check (138) with 2cc context 2, signed with the placeholder PIN; its
    // session facts go to RequestInstance. The check is marked as requiring a login.
    std::shared_ptr<QXSVerifyMidRequest> createVerifyMidRequestWithDelegate(
        std::weak_ptr<QXSRequestDelegate> delegate);

    // The holder's service id (146), signed with the placeholder PIN.
    std::shared_ptr<Mid2Request> createGetDazodozIdRequestWithDelegate(
        std::weak_ptr<QXSRequestDelegate> delegate);
    // The registered payment cards (87), signed with the placeholder PIN.
    std::shared_ptr<Mid2Request> createCreditcardInfoRequestWithDelegate(
        std::weak_ptr<QXSRequestDelegate> delegate);
    // The account's transactions (59), with the Divo account's when asked; signed with the
    // placeholder PIN.
    std::shared_ptr<Mid2Request> createTransactionsRequestWithDelegate(
        std::weak_ptr<QXSRequestDelegate> delegate, bool includeDivoTransactions);
    // The recurring-payment agreements with `status` (134), signed with the placeholder PIN.
    // The message always asks for every contract of every merchant.
    std::shared_ptr<Mid2Request> createGetRecurringPaymentsListRequestWithDelegate(
        std::weak_ptr<QXSRequestDelegate> delegate, std::int32_t status);
    // Stops the agreement `contractId` (136), signed with the placeholder PIN.
    std::shared_ptr<Mid2Request> createStopRecurringPaymentRequestWithDelegate(
        std::weak_ptr<QXSRequestDelegate> delegate, std::int64_t contractId);
    // Registers the push token (hexadecimal text) with `policy` (115), signed with `pinCode`.
    std::shared_ptr<Mid2Request> createSetDeviceTokenRequestWithDelegate(
        std::weak_ptr<QXSRequestDelegate> delegate, const std::string& deviceToken,
        const std::string& pinCode, const std::string& policy);
    // The identification level (201), signed with the placeholder PIN.
    std::shared_ptr<Mid2Request> createGetIdInfoRequestWithDelegate(
        std::weak_ptr<QXSRequestDelegate> delegate);

    // Credentials.
    // Changes the PIN from `pin`, which signs, to `newPin` (44).
    std::shared_ptr<Mid2Request> createChangePinRequest(const std::string& pin,
                                                        const std::string& newPin,
                                                        std::weak_ptr<QXSRequestDelegate> delegate);
    // The security questions (128): every question to choose from, sent unsigned, with
    // `loadAllQuestions`; else the user's own two, signed with the placeholder PIN.
    std::shared_ptr<Mid2Request> createSecurityQuestionsRequestWithDelegate(
        std::weak_ptr<QXSRequestDelegate> delegate, bool loadAllQuestions);
    // Sets the answers to two questions with the token an unblocking gave (40), signed with
    // the placeholder PIN.
    std::shared_ptr<Mid2Request> createSetSecurityAnswersRequestWithQAToken(
        const std::string& qaToken, std::int64_t question1, const std::string& answer1,
        std::int64_t question2, const std::string& answer2,
        std::weak_ptr<QXSRequestDelegate> delegate);
    // Orders an unblock code by letter (42), signed with the placeholder PIN.
    std::shared_ptr<Mid2Request> createGenerateUBCRequestWithDelegate(
        std::weak_ptr<QXSRequestDelegate> delegate);
    // Unblocks the PIN with the letter's code, setting `newPin` (38); signed with the
    // placeholder PIN, since the user's PIN is blocked.
    std::shared_ptr<Mid2Request> createUnblockPinByUbcRequest(
        const std::string& ubc, const std::string& newPin,
        std::weak_ptr<QXSRequestDelegate> delegate);
    // Unblocks the PIN with the answers to the user's two security questions, setting
    // `newPin` (131); signed with the placeholder PIN.
    std::shared_ptr<Mid2Request> createUnblockPinByRequestQuestion1(
        std::int64_t question1, std::int64_t question2, const std::string& answer1,
        const std::string& answer2, const std::string& newPin,
        std::weak_ptr<QXSRequestDelegate> delegate);
    // Asks for a Touch ID token (148), signed with `pinCode`.
    std::shared_ptr<Mid2Request> createActivateFingerPrintRequestWithDelegate(
        std::weak_ptr<QXSRequestDelegate> delegate, const std::string& pinCode);

    // Registers the payment card `cardNumber` (expiry `expiryDate`) for the account
    // `npsAccountNumber` (61), signed with `pin`.
    std::shared_ptr<Mid2Request> createSetCreditcardInfoRequestWithCardNumber(
        const std::string& cardNumber, const std::string& expiryDate, const std::string& pin,
        const std::string& npsAccountNumber, std::weak_ptr<QXSRequestDelegate> delegate);

    // Payments, signed with `pin` over the amount (øre) and the currency.
    // Fetches `amount` from the registered card into the account (63), with the card code
    // as typed or the remembered one enciphered under `encryptionKey`.
    std::shared_ptr<Mid2PaymentRequest> createWithdrawRequestWithAmount(
        std::int64_t amount, std::optional<std::string_view> plainCVC,
        const std::optional<Bytes>& encryptedCVC, const std::optional<Bytes>& encryptionKey,
        const std::string& pin, std::weak_ptr<QXSRequestDelegate> delegate);
    // Pays `amount` back to the bank account the service knows for the user (65).
    std::shared_ptr<Mid2PaymentRequest> createDepositRequestWithAmount(
        std::int64_t amount, const std::string& pin, std::weak_ptr<QXSRequestDelegate> delegate);
    // Pays `amount` back to `bankAccount` (65); the account number is the challenge text.
    std::shared_ptr<Mid2PaymentRequest> createDepositRequestWithBankAccount(
        const std::string& bankAccount, std::int64_t amount, const std::string& pin,
        std::weak_ptr<QXSRequestDelegate> delegate);

    // The entry address of the self-service pages for `function` (1 change of PIN, 3 change
    // or registration of the mobile number), signed with the placeholder PIN over a fresh
    // challenge; the pages open `completeUrl` when they are done.
    std::shared_ptr<QXSelfServiceRequest> createSelfServiceRequestWithFunction(
        std::int64_t function, const std::string& completeUrl,
        std::weak_ptr<QXSelfServiceRequestDelegate> delegate);
    // The entry address for a person without an enrolment here, through an access token for
    // `ssn`; with `mobileNumber` the pages register that number.
    std::shared_ptr<QXSelfServiceRequest> createSelfServiceRequestWithSSN(
        const std::optional<std::string>& ssn, const std::optional<std::string>& mobileNumber,
        const std::string& completeUrl, std::weak_ptr<QXSelfServiceRequestDelegate> delegate);

    // ---- Identification service ----
    // Each makes an identification-service request for the approval's answer address, with
    // `delegate` as its target, and starts it; nothing is kept here and the outcome reaches
    // the target. An SMS key (from a session-confirm link) continues an approval the service
    // interrupted for a new SMS session.
    using Approval = QXSDaruIdentityRequest::Approval;
    using Payment = QXSDaruIdentityRequest::Payment;

    // An identification signed with the approval's PIN over its challenge text; not a
    // Touch ID login.
    void prepareIdentificationWithChallenge(
        Approval approval, std::shared_ptr<QXSDaruIdentityRequestCallback> delegate);
    // The same signed with the Touch ID token; the placeholder PIN stands by in place of the
    // approval's PIN. A Touch ID login until the approval ends.
    void prepareIdentificationWithFingerprintToken(
        const Bytes& fingerprintToken, Approval approval,
        std::shared_ptr<QXSDaruIdentityRequestCallback> delegate);
    void continueIdentificationWithChallenge(
        Approval approval, std::shared_ptr<QXSDaruIdentityRequestCallback> delegate,
        const std::string& smsKey);
    // A payment signed with the approval's PIN.
    void preparePaymentWithOffer(Payment payment, Approval approval,
                                 std::shared_ptr<QXSDaruIdentityRequestCallback> delegate);
    void continuePaymentWithOffer(Payment payment, Approval approval,
                                  std::shared_ptr<QXSDaruIdentityRequestCallback> delegate,
                                  const std::string& smsKey);
    // Cancels the request at `url`; its completion address opens in `userAgent`'s browser.
    void cancelDaruIdentityWithPolicyId(const std::optional<std::string>& policyId,
                                        const std::optional<std::string>& url,
                                        const std::optional<std::string>& userAgent,
                                        std::shared_ptr<QXSDaruIdentityRequestCallback> delegate);

    // State 6 with the network text.
    void sendNetworkError();
    // An answer came that cannot be read: told as such, on the road of a lost answer (the
    // service may have acted, and the step may be sent again).
    void sendUnreadableReply();

    // "ridizavodurirav://sign/?PSE=<pse>" with the query items E, M, op, respurl, cancelurl
    // and scheme=activate. PSE and E are URL-encoded in ISO 8859-1. None when a value cannot
    // be encoded or the result is no valid URL.
    static std::optional<std::string> prepareActivationUrlWithParams(const std::string& pse,
                                                                     const std::string& e,
                                                                     const std::string& m,
                                                                     const std::string& op,
                                                                     const std::string& respUrl);

    // The reply of the enrolment exchange in flight.
    void CommunicationCallback(const std::optional<Bytes>& data, std::int32_t requestType,
                               bool responseOk) override;

  protected:
    const char* className() const override { return "QXSDazodozSecureManager"; }

  private:
    std::shared_ptr<QXSDazodozSecureManager> self() {
        return std::static_pointer_cast<QXSDazodozSecureManager>(shared_from_this());
    }
    // Enciphers and sends `message` as the enrolment exchange; false (state 5, nothing
    // sent) when it cannot be enciphered or, with `keepSessionKey`, its key not kept.
    bool sendEnciphered(VazaMsg& message, std::int32_t requestType, bool keepSessionKey);
    void finishActivationBookKeeping(const VazaMid2ActivateShortCodeRespMsg& message);
    void localError(const char* text);
    void handleInitActivationByIpsReply(const VazaMid2InitActivationByIpsRespMsg& reply);
    void handleShortCodeByIpsReply(const VazaMid2RequestActivationShortCodeByIpsRespMsg& reply);

    std::shared_ptr<UserManager> userManager_;
    std::optional<QxidUserInfo> currentUser_;
    bool isFingerprintLogin_ = false;
    // The key of the enrolment request in flight: its reply is enciphered under it.
    std::optional<Bytes> exchangeKey_;
};
