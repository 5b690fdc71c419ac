#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Bytes.h"
#include "SecretWipe.h"
#include "catalogue/AccountMessages.h"
#include "catalogue/CredentialMessages.h"
#include "catalogue/EnrolmentMessages.h"
#include "catalogue/IdentificationMessages.h"
#include "catalogue/PaymentMessages.h"
#include "catalogue/SessionMessages.h"
#include "catalogue/TransactionMessages.h"

// Builds the request messages of the binary service. Every operation returns its message
// with the properties set from the arguments and the bytes already generated, ready to be
// wrapped in the encryption envelope. A text argument that cannot be written in
// ISO 8859-1 leaves the message not generated (isGenerated() false), and wrapping it
// then fails: such a request is never sent.
//
// `clientSignedMsg` is the signed part of a signed request. Callers that build a request
// before it is signed pass no value; the request fills it in when it signs and generates
// the message again.
class Mid2RequestCreator {
  public:
    Mid2RequestCreator() = delete;

    // Every wallet request carries a merchant id; the app's own requests use this one.
    static constexpr std::int32_t kNoMerchantId = -1;

    // The fields of the establish-session message, filled by name.
    struct EstablishSessionFields {
        std::optional<Bytes> serialNumber{};
        std::optional<Bytes> hashedClientElements{};
        std::optional<Bytes> existingSmsSessionId{};
        std::int64_t midRequestCounter = 0;
        std::int64_t midSequenceNumber = 0;
        std::optional<std::string> policy{};
        bool support2cc = false;
        bool returnPaymentCardInfo = false;
        bool returnAccountInfo = false;
        std::int32_t clientContext = 0;
        std::optional<Bytes> cc2SessionId{};
    };
    // The counters travel as 8 big-endian bytes each. With client context 1 (a pushed 2cc
    // assignment) the session id sent is `cc2SessionId`, otherwise `existingSmsSessionId`.
    static VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg establishSession(
        EstablishSessionFields fields);

    // Generated with message version 2, which the server expects for this request.
    static VazaMid2RequestActivationShortCodeReqMsg requestActivationShortCode(
        std::optional<std::string> mobileNumber, std::optional<std::string> userAgent,
        std::optional<std::string> identifier, std::int32_t clientSmsSupport, std::int32_t appType);

    // Secrets (PINs, card codes) are borrowed and copied once, into the message, which
    // wipes them when it goes; keys are borrowed or moved in the same way.
    struct ActivateFields {
        std::optional<std::string> identifier{};
        std::optional<std::string_view> pin{};
        std::optional<Bytes> hwData{};
        std::optional<Bytes> shortActivationCode{};
        std::optional<std::string> mobileNumber{};
        std::optional<std::string> userAgent{};
        std::int32_t clientSmsSupport = 0;
        std::optional<std::string> clientDeviceToken{};
        bool support2cc = false;
        std::int32_t appType = 0;
        std::optional<std::string> dazodozId{};
    };
    // The app type goes out twice: as the product id and as the app type.
    static VazaMid2ActivateShortCodeReqMsg activate(ActivateFields fields);

    static VazaMid2RequestAutomaticPhoneNumberDetectReqMsg detectPhoneNumber(
        std::optional<std::string> identifier, std::int32_t clientSmsSupport, std::int32_t appType);

    static VazaMid2GetTransactionsListReqMsg getTransactions(std::optional<Bytes> clientSignedMsg,
                                                             bool includeDivoTransactions);

    // The card code is borrowed and copied once, into the message.
    static VazaMid2WithdrawReqMsg withdraw(std::optional<Bytes> clientSignedMsg,
                                           std::optional<std::string_view> cvc,
                                           std::optional<Bytes> encryptedCvc,
                                           const std::optional<Bytes>& cvcEncryptionKey);

    static VazaMid2DepositReqMsg deposit(std::optional<Bytes> clientSignedMsg,
                                         std::optional<std::string> depositAccountNumber);

    static VazaMid2GetCreditCardInfoReqMsg getCreditcardInfo(std::optional<Bytes> clientSignedMsg);

    static VazaMid2SetCreditCardInfoReqMsg setCreditcardInfo(
        std::optional<Bytes> clientSignedMsg, std::optional<std::string> cardnumber,
        std::optional<std::string> expiryDate, std::optional<std::string> npsAccountId);

    // Sent unsigned.
    static VazaMid2GetSkinDataReqMsg getSkin(std::int32_t skinId, std::int32_t merchantId,
                                             std::int32_t scale);

    // A commit without a payment card or card code leaves those fields empty.
    struct Commit2ccFields {
        std::optional<Bytes> clientSignedMsg{};
        std::optional<std::string> requestId2cc{};
        std::optional<std::string> midId{};
        std::optional<VazaMid2PaymentCardMsg> paymentcard{};
        std::optional<std::string_view> cvc{};
        bool cancelTransaction = false;
        std::optional<Bytes> encryptedCvc{};
        std::optional<SecretBytes> cvcEncryptionKey{};
    };
    static VazaMid2Commit2ccReqMsg commit2cc(Commit2ccFields fields);

    static VazaMid2ChangePinReqMsg changePin(std::optional<Bytes> clientSignedMsg,
                                             std::optional<std::string_view> newPin);

    static VazaMid2GenerateUbcReqMsg generateUnblockCode(std::optional<Bytes> clientSignedMsg);

    static VazaMid2UnblockPinByUbcReqMsg unblockPinByUbc(std::optional<Bytes> clientSignedMsg,
                                                         std::optional<std::string> ubc,
                                                         std::optional<std::string_view> newPin);

    struct UnblockPinBySqFields {
        std::optional<Bytes> clientSignedMsg{};
        std::int64_t questionId1 = 0;
        std::int64_t questionId2 = 0;
        std::optional<std::string> answer1{};
        std::optional<std::string> answer2{};
        std::optional<std::string_view> newPin{};
        bool isSspPrepared = false;
    };
    static VazaMid2UnblockPinBySecurityQuestionsReqMsg unblockPinBySq(UnblockPinBySqFields fields);

    struct SecurityAnswersFields {
        std::optional<Bytes> clientSignedMsg{};
        std::optional<std::string> qaToken{};
        std::int64_t questionId1 = 0;
        std::int64_t questionId2 = 0;
        std::optional<std::string> answer1{};
        std::optional<std::string> answer2{};
        bool isSspPrepared = false;
    };
    static VazaMid2SetSecurityAnswersReqMsg setSecurityAnswers(SecurityAnswersFields fields);

    static VazaMid2GetSecurityQuestionsReqMsg getSecurityQuestions(
        std::optional<Bytes> clientSignedMsg);

    // The push token comes first here and the signed part second.
    static VazaMid2SetDeviceTokenReqMsg setDeviceToken(std::optional<std::string> deviceToken,
                                                       std::optional<Bytes> signature,
                                                       std::optional<std::string> policy);

    // Asks for every agreement: merchant id and contract id both -1.
    static VazaMid2GetRecurringPaymentsListReqMsg getRecurringPayments(
        std::optional<Bytes> clientSignedMsg, std::int32_t status);

    static VazaMid2StopRecurringPaymentReqMsg stopRecurringPayment(
        std::optional<Bytes> clientSignedMsg, std::int64_t contractId);

    static VazaMid2GetAccountInfoReqMsg getAccountInfo(std::optional<Bytes> clientSignedMsg,
                                                       bool includeDivoAccount,
                                                       std::int32_t merchantId);

    static VazaMid2AppLoginReqMsg login(std::optional<Bytes> clientSignedMsg);
    static VazaMid2AppLogoutReqMsg logout(std::optional<Bytes> clientSignedMsg);
    static VazaMid2VerifyMidReqMsg verifyMid(std::optional<Bytes> clientSignedMsg);
    static VazaMid2GetDazodozIdReqMsg getDazodozId(std::optional<Bytes> clientSignedMsg);
    static VazaMid2ActivateFingerprintReqMsg activateFingerprint(
        std::optional<Bytes> clientSignedMsg);
    static VazaMid2InitActivationByIpsReqMsg initActivationByIps(
        std::optional<Bytes> clientSignedMsg);

    struct ShortCodeByIpsFields {
        std::optional<std::string> userAgent{};
        std::int32_t clientSmsSupport = 0;
        std::int32_t appType = 0;
        std::optional<std::string> logTraceId{};
        std::optional<std::string> pe{};
        std::optional<std::string> requestId{};
    };
    // Sent unsigned, for an enrolment that a web identification started.
    static VazaMid2RequestActivationShortCodeByIpsReqMsg requestActivationShortCodeByIps(
        ShortCodeByIpsFields fields);
};
