#include "Mid2RequestCreator.h"

#include <utility>

#include "VizMessage.h"

namespace {

// The context in which the establish-session message opens a pushed 2cc assignment's
// session rather than the user's SMS session.
constexpr std::int32_t kClientContext2cc = 1;

template <class Message>
Message generated(Message message) {
    message.generateMessage();
    return message;
}

template <class Message>
Message signedOnly(std::optional<Bytes> clientSignedMsg) {
    Message message;
    message.clientSignedMsg = std::move(clientSignedMsg);
    return generated(std::move(message));
}

}  // namespace

VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg Mid2RequestCreator::establishSession(
    std::optional<Bytes> serialNumber, std::optional<Bytes> hashedClientElements,
    std::optional<Bytes> existingSmsSessionId, std::int64_t midRequestCounter,
    std::int64_t midSequenceNumber, std::optional<std::string> policy, bool support2cc,
    bool returnPaymentCardInfo, bool returnAccountInfo, std::int32_t clientContext,
    std::optional<Bytes> cc2SessionId) {
    VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg message;
    message.midSerialNumber = std::move(serialNumber);
    message.hashedClientElements = std::move(hashedClientElements);
    message.policyId = std::move(policy);
    message.midRequestCounter = VizMessage::longToBytes(midRequestCounter);
    message.midSequenceNumber = VizMessage::longToBytes(midSequenceNumber);
    message.compatibility2cc = support2cc;
    message.returnPaymentCardInfo = returnPaymentCardInfo;
    message.returnAccountInfo = returnAccountInfo;
    message.clientContext = clientContext;
    message.existingSmsSessionId = clientContext == kClientContext2cc
                                       ? std::move(cc2SessionId)
                                       : std::move(existingSmsSessionId);
    return generated(std::move(message));
}

VazaMid2RequestActivationShortCodeReqMsg Mid2RequestCreator::requestActivationShortCode(
    std::optional<std::string> mobileNumber, std::optional<std::string> userAgent,
    std::optional<std::string> identifier, std::int32_t clientSmsSupport, std::int32_t appType) {
    VazaMid2RequestActivationShortCodeReqMsg message;
    message.phonenumber = std::move(mobileNumber);
    message.useragent = std::move(userAgent);
    message.identifier = std::move(identifier);
    message.clientSmsSupport = clientSmsSupport;
    message.appType = appType;
    message.setVersion(2);
    return generated(std::move(message));
}

VazaMid2ActivateShortCodeReqMsg Mid2RequestCreator::activate(
    std::optional<std::string> identifier, std::optional<std::string> pin,
    std::optional<Bytes> hwData, std::optional<Bytes> shortActivationCode,
    std::optional<std::string> mobileNumber, std::optional<std::string> userAgent,
    std::int32_t clientSmsSupport, std::optional<std::string> clientDeviceToken, bool support2cc,
    std::int32_t appType, std::optional<std::string> dazodozId) {
    VazaMid2ActivateShortCodeReqMsg message;
    message.identifier = std::move(identifier);
    message.pin = std::move(pin);
    message.hwData = std::move(hwData);
    message.encodedActivationCode = std::move(shortActivationCode);
    message.mobileNumber = std::move(mobileNumber);
    message.platformId = std::move(userAgent);
    message.productId = appType;
    message.clientSmsSupport = clientSmsSupport;
    message.clientDeviceToken = std::move(clientDeviceToken);
    message.compatibility2cc = support2cc;
    message.appType = appType;
    message.dazodozIdInsteadOfPhoneAndIdentifier = std::move(dazodozId);
    return generated(std::move(message));
}

VazaMid2RequestAutomaticPhoneNumberDetectReqMsg Mid2RequestCreator::detectPhoneNumber(
    std::optional<std::string> identifier, std::int32_t clientSmsSupport, std::int32_t appType) {
    VazaMid2RequestAutomaticPhoneNumberDetectReqMsg message;
    message.identifier = std::move(identifier);
    message.clientSmsSupport = clientSmsSupport;
    message.appType = appType;
    return generated(std::move(message));
}

VazaMid2GetTransactionsListReqMsg Mid2RequestCreator::getTransactions(
    std::optional<Bytes> clientSignedMsg, bool includeDivoTransactions) {
    VazaMid2GetTransactionsListReqMsg message;
    message.clientSignedMsg = std::move(clientSignedMsg);
    message.merchantId = kNoMerchantId;
    message.includeDivoAccount = includeDivoTransactions;
    return generated(std::move(message));
}

VazaMid2WithdrawReqMsg Mid2RequestCreator::withdraw(std::optional<Bytes> clientSignedMsg,
                                                    std::optional<std::string> cvc,
                                                    std::optional<Bytes> encryptedCvc,
                                                    std::optional<Bytes> cvcEncryptionKey) {
    VazaMid2WithdrawReqMsg message;
    message.clientSignedMsg = std::move(clientSignedMsg);
    message.cvc2 = std::move(cvc);
    message.merchantId = kNoMerchantId;
    message.encryptedCvc = std::move(encryptedCvc);
    message.cvcEncryptionKey = std::move(cvcEncryptionKey);
    return generated(std::move(message));
}

VazaMid2DepositReqMsg Mid2RequestCreator::deposit(std::optional<Bytes> clientSignedMsg,
                                                  std::optional<std::string> depositAccountNumber) {
    VazaMid2DepositReqMsg message;
    message.clientSignedMsg = std::move(clientSignedMsg);
    message.depositAccountNumber = std::move(depositAccountNumber);
    message.merchantId = kNoMerchantId;
    return generated(std::move(message));
}

VazaMid2GetCreditCardInfoReqMsg Mid2RequestCreator::getCreditcardInfo(
    std::optional<Bytes> clientSignedMsg) {
    VazaMid2GetCreditCardInfoReqMsg message;
    message.clientSignedMsg = std::move(clientSignedMsg);
    message.merchantId = kNoMerchantId;
    return generated(std::move(message));
}

VazaMid2SetCreditCardInfoReqMsg Mid2RequestCreator::setCreditcardInfo(
    std::optional<Bytes> clientSignedMsg, std::optional<std::string> cardnumber,
    std::optional<std::string> expiryDate, std::optional<std::string> npsAccountId) {
    VazaMid2SetCreditCardInfoReqMsg message;
    message.clientSignedMsg = std::move(clientSignedMsg);
    message.creditcardNumber = std::move(cardnumber);
    message.expiryDate = std::move(expiryDate);
    message.npsAccountId = std::move(npsAccountId);
    message.merchantId = kNoMerchantId;
    return generated(std::move(message));
}

VazaMid2GetSkinDataReqMsg Mid2RequestCreator::getSkin(std::int32_t skinId, std::int32_t merchantId,
                                                      std::int32_t scale) {
    VazaMid2GetSkinDataReqMsg message;
    message.skinId = skinId;
    message.merchantId = merchantId;
    message.scale = scale;
    return generated(std::move(message));
}

VazaMid2Commit2ccReqMsg Mid2RequestCreator::commit2cc(
    std::optional<Bytes> clientSignedMsg, std::optional<std::string> requestId2cc,
    std::optional<std::string> midId, std::optional<VazaMid2PaymentCardMsg> paymentcard,
    std::optional<std::string> cvc, bool cancelTransaction, std::optional<Bytes> encryptedCvc,
    std::optional<Bytes> cvcEncryptionKey) {
    VazaMid2Commit2ccReqMsg message;
    message.clientSignedMsg = std::move(clientSignedMsg);
    message.requestId2cc = std::move(requestId2cc);
    message.midId = std::move(midId);
    message.paymentCard = std::move(paymentcard);
    message.cvc2 = std::move(cvc);
    message.cancelTransaction = cancelTransaction;
    message.encryptedCvc = std::move(encryptedCvc);
    message.cvcEncryptionKey = std::move(cvcEncryptionKey);
    return generated(std::move(message));
}

VazaMid2Commit2ccReqMsg Mid2RequestCreator::commit2cc(std::optional<Bytes> clientSignedMsg,
                                                      std::optional<std::string> requestId2cc,
                                                      std::optional<std::string> midId,
                                                      bool cancelTransaction) {
    return commit2cc(std::move(clientSignedMsg), std::move(requestId2cc), std::move(midId),
                     std::nullopt, std::nullopt, cancelTransaction, std::nullopt, std::nullopt);
}

VazaMid2ChangePinReqMsg Mid2RequestCreator::changePin(std::optional<Bytes> clientSignedMsg,
                                                      std::optional<std::string> newPin) {
    VazaMid2ChangePinReqMsg message;
    message.clientSignedMsg = std::move(clientSignedMsg);
    message.pinCodeNew = std::move(newPin);
    return generated(std::move(message));
}

VazaMid2GenerateUbcReqMsg Mid2RequestCreator::generateUnblockCode(
    std::optional<Bytes> clientSignedMsg) {
    return signedOnly<VazaMid2GenerateUbcReqMsg>(std::move(clientSignedMsg));
}

VazaMid2UnblockPinByUbcReqMsg Mid2RequestCreator::unblockPinByUbc(
    std::optional<Bytes> clientSignedMsg, std::optional<std::string> ubc,
    std::optional<std::string> newPin) {
    VazaMid2UnblockPinByUbcReqMsg message;
    message.clientSignedMsg = std::move(clientSignedMsg);
    message.ubc = std::move(ubc);
    message.pinCodeNew = std::move(newPin);
    return generated(std::move(message));
}

VazaMid2UnblockPinBySecurityQuestionsReqMsg Mid2RequestCreator::unblockPinBySq(
    std::optional<Bytes> clientSignedMsg, std::int64_t questionId1, std::int64_t questionId2,
    std::optional<std::string> answer1, std::optional<std::string> answer2,
    std::optional<std::string> newPin, bool isSspPrepared) {
    VazaMid2UnblockPinBySecurityQuestionsReqMsg message;
    message.clientSignedMsg = std::move(clientSignedMsg);
    message.questionId1 = questionId1;
    message.questionId2 = questionId2;
    message.answer1 = std::move(answer1);
    message.answer2 = std::move(answer2);
    message.pinCodeNew = std::move(newPin);
    message.isSspPrepared = isSspPrepared;
    return generated(std::move(message));
}

VazaMid2SetSecurityAnswersReqMsg Mid2RequestCreator::setSecurityAnswers(
    std::optional<Bytes> clientSignedMsg, std::optional<std::string> qaToken,
    std::int64_t questionId1, std::int64_t questionId2, std::optional<std::string> answer1,
    std::optional<std::string> answer2, bool isSspPrepared) {
    VazaMid2SetSecurityAnswersReqMsg message;
    message.clientSignedMsg = std::move(clientSignedMsg);
    message.qaToken = std::move(qaToken);
    message.questionId1 = questionId1;
    message.questionId2 = questionId2;
    message.answer1 = std::move(answer1);
    message.answer2 = std::move(answer2);
    message.isSspPrepared = isSspPrepared;
    return generated(std::move(message));
}

VazaMid2GetSecurityQuestionsReqMsg Mid2RequestCreator::getSecurityQuestions(
    std::optional<Bytes> clientSignedMsg) {
    return signedOnly<VazaMid2GetSecurityQuestionsReqMsg>(std::move(clientSignedMsg));
}

VazaMid2SetDeviceTokenReqMsg Mid2RequestCreator::setDeviceToken(
    std::optional<std::string> deviceToken, std::optional<Bytes> signature,
    std::optional<std::string> policy) {
    VazaMid2SetDeviceTokenReqMsg message;
    message.clientSignedMsg = std::move(signature);
    message.clientDeviceToken = std::move(deviceToken);
    message.policy = std::move(policy);
    return generated(std::move(message));
}

VazaMid2GetRecurringPaymentsListReqMsg Mid2RequestCreator::getRecurringPayments(
    std::optional<Bytes> clientSignedMsg, std::int32_t status) {
    VazaMid2GetRecurringPaymentsListReqMsg message;
    message.clientSignedMsg = std::move(clientSignedMsg);
    message.merchantId = kNoMerchantId;
    message.contractId = -1;
    message.status = status;
    return generated(std::move(message));
}

VazaMid2StopRecurringPaymentReqMsg Mid2RequestCreator::stopRecurringPayment(
    std::optional<Bytes> clientSignedMsg, std::int64_t contractId) {
    VazaMid2StopRecurringPaymentReqMsg message;
    message.clientSignedMsg = std::move(clientSignedMsg);
    message.contractId = contractId;
    return generated(std::move(message));
}

VazaMid2GetAccountInfoReqMsg Mid2RequestCreator::getAccountInfo(
    std::optional<Bytes> clientSignedMsg, bool includeDivoAccount, std::int32_t merchantId) {
    VazaMid2GetAccountInfoReqMsg message;
    message.clientSignedMsg = std::move(clientSignedMsg);
    message.includeDivoAccount = includeDivoAccount;
    message.merchantId = merchantId;
    return generated(std::move(message));
}

VazaMid2AppLoginReqMsg Mid2RequestCreator::login(std::optional<Bytes> clientSignedMsg) {
    return signedOnly<VazaMid2AppLoginReqMsg>(std::move(clientSignedMsg));
}

VazaMid2AppLogoutReqMsg Mid2RequestCreator::logout(std::optional<Bytes> clientSignedMsg) {
    return signedOnly<VazaMid2AppLogoutReqMsg>(std::move(clientSignedMsg));
}

VazaMid2VerifyMidReqMsg Mid2RequestCreator::verifyMid(std::optional<Bytes> clientSignedMsg) {
    return signedOnly<VazaMid2VerifyMidReqMsg>(std::move(clientSignedMsg));
}

VazaMid2GetDazodozIdReqMsg Mid2RequestCreator::getDazodozId(std::optional<Bytes> clientSignedMsg) {
    return signedOnly<VazaMid2GetDazodozIdReqMsg>(std::move(clientSignedMsg));
}

VazaMid2ActivateFingerprintReqMsg Mid2RequestCreator::activateFingerprint(
    std::optional<Bytes> clientSignedMsg) {
    return signedOnly<VazaMid2ActivateFingerprintReqMsg>(std::move(clientSignedMsg));
}

VazaMid2InitActivationByIpsReqMsg Mid2RequestCreator::initActivationByIps(
    std::optional<Bytes> clientSignedMsg) {
    return signedOnly<VazaMid2InitActivationByIpsReqMsg>(std::move(clientSignedMsg));
}

VazaMid2RequestActivationShortCodeByIpsReqMsg Mid2RequestCreator::requestActivationShortCodeByIps(
    std::optional<std::string> userAgent, std::int32_t clientSmsSupport, std::int32_t appType,
    std::optional<std::string> logTraceId, std::optional<std::string> pe,
    std::optional<std::string> requestId) {
    VazaMid2RequestActivationShortCodeByIpsReqMsg message;
    message.userAgent = std::move(userAgent);
    message.clientSmsSupport = clientSmsSupport;
    message.appType = appType;
    message.logTraceId = std::move(logTraceId);
    message.pe = std::move(pe);
    message.requestId = std::move(requestId);
    return generated(std::move(message));
}
