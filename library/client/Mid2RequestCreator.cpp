/*
 * Builds the request messages of the binary service from plain values. Each builder fills a fresh
 * message and passes it through generated(), so the fields must be complete before that last step.
 * Nothing is kept between calls and nothing is sent. A builder that takes clientSignedMsg may be
 * called before a signature exists, since Mid2Request can store one later in the classes it knows.
 */
#include "Mid2RequestCreator.h"

#include <utility>

#include "VizMessage.h"

namespace {

// The context in which the establish-session message opens a pushed 2cc assignment's
// session rather than the user's SMS session.
constexpr std::int32_t kClientContext2cc = 1;

// Takes the message by value, so returning it moves it rather than copying it. The outcome of
// generateMessage is not passed on; Mid2Request::createRequest generates again and acts on the
// result there.
template <class Message>
Message generated(Message message) {
    message.generateMessage();
    return message;
}

// Serves messages whose one field to fill is the signed part. The type cannot be deduced from the
// argument, so each caller names it. A message that needs a further field, even a fixed merchant
// id, has to be built by hand.
template <class Message>
Message signedOnly(std::optional<Bytes> clientSignedMsg) {
    Message message;
    message.clientSignedMsg = std::move(clientSignedMsg);
    return generated(std::move(message));
}

}  // namespace

VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg Mid2RequestCreator::establishSession(
    EstablishSessionFields fields) {
    VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg message;
    message.midSerialNumber = std::move(fields.serialNumber);
    message.hashedClientElements = std::move(fields.hashedClientElements);
    message.policyId = std::move(fields.policy);
    // Both counters are turned into bytes by the same helper. They must be the values already
    // increased and saved for this request, as the establish-session message binds them.
    message.midRequestCounter = VizMessage::longToBytes(fields.midRequestCounter);
    message.midSequenceNumber = VizMessage::longToBytes(fields.midSequenceNumber);
    message.compatibility2cc = fields.support2cc;
    message.returnPaymentCardInfo = fields.returnPaymentCardInfo;
    message.returnAccountInfo = fields.returnAccountInfo;
    message.clientContext = fields.clientContext;
    // Only one of the two session ids is sent. With clientContext 1 it is cc2SessionId; with 0, or
    // any value other than 1, it is existingSmsSessionId. The id not chosen is dropped with the
    // fields, even if it was the only one filled.
    message.existingSmsSessionId = fields.clientContext == kClientContext2cc
                                       ? std::move(fields.cc2SessionId)
                                       : std::move(fields.existingSmsSessionId);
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
    // Set before generated(), so that the version is in place when the bytes are made. The other
    // builders here leave the version as the message class sets it.
    message.setVersion(2);
    return generated(std::move(message));
}

VazaMid2ActivateShortCodeReqMsg Mid2RequestCreator::activate(ActivateFields fields) {
    VazaMid2ActivateShortCodeReqMsg message;
    message.identifier = std::move(fields.identifier);
    // Without a PIN the message's field is left untouched, which is not the same as an empty PIN.
    // The other optional secrets that are emplaced in these builders follow the same rule.
    if (fields.pin) message.pin.emplace(*fields.pin);
    message.hwData = std::move(fields.hwData);
    // The code goes in as given: no encoding happens here, so the caller must supply it in the
    // form the field expects.
    message.encodedActivationCode = std::move(fields.shortActivationCode);
    message.mobileNumber = std::move(fields.mobileNumber);
    message.platformId = std::move(fields.userAgent);
    // The app type fills two fields, here and in appType below: a value of 4 makes both 4. A
    // change to one has to consider the other.
    message.productId = fields.appType;
    message.clientSmsSupport = fields.clientSmsSupport;
    message.clientDeviceToken = std::move(fields.clientDeviceToken);
    message.compatibility2cc = fields.support2cc;
    message.appType = fields.appType;
    // Set next to the phone number and the identifier, not in place of them. Which of them are
    // filled is the caller's choice, and nothing here clears the rest.
    message.dazodozIdInsteadOfPhoneAndIdentifier = std::move(fields.dazodozId);
    return generated(std::move(message));
}

// Has no signed part and no phone number parameter.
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
    // The merchant is fixed here and in several other builders; getAccountInfo and getSkin let the
    // caller choose it.
    message.merchantId = kNoMerchantId;
    message.includeDivoAccount = includeDivoTransactions;
    return generated(std::move(message));
}

// No amount is set, because Mid2PaymentRequest puts it into the source its signature covers. The
// plain code, the enciphered code and the key are independent of one another: whichever are given
// go in, and the caller decides on the combination.
VazaMid2WithdrawReqMsg Mid2RequestCreator::withdraw(std::optional<Bytes> clientSignedMsg,
                                                    std::optional<std::string_view> cvc,
                                                    std::optional<Bytes> encryptedCvc,
                                                    const std::optional<Bytes>& cvcEncryptionKey) {
    VazaMid2WithdrawReqMsg message;
    message.clientSignedMsg = std::move(clientSignedMsg);
    if (cvc) message.cvc2.emplace(*cvc);
    message.merchantId = kNoMerchantId;
    message.encryptedCvc = std::move(encryptedCvc);
    // The key comes by const reference and is handed on as a view, so the caller's bytes stay as
    // they were, whereas the enciphered code is moved out of its argument.
    if (cvcEncryptionKey) message.cvcEncryptionKey.emplace(ByteView(*cvcEncryptionKey));
    return generated(std::move(message));
}

// As with a withdrawal, the amount is not a parameter but part of what the payment's signature
// covers. A missing account number is passed on as missing.
VazaMid2DepositReqMsg Mid2RequestCreator::deposit(std::optional<Bytes> clientSignedMsg,
                                                  std::optional<std::string> depositAccountNumber) {
    VazaMid2DepositReqMsg message;
    message.clientSignedMsg = std::move(clientSignedMsg);
    message.depositAccountNumber = std::move(depositAccountNumber);
    message.merchantId = kNoMerchantId;
    return generated(std::move(message));
}

// Cannot use signedOnly, because the merchant id has to be set before the message is generated.
VazaMid2GetCreditCardInfoReqMsg Mid2RequestCreator::getCreditcardInfo(
    std::optional<Bytes> clientSignedMsg) {
    VazaMid2GetCreditCardInfoReqMsg message;
    message.clientSignedMsg = std::move(clientSignedMsg);
    message.merchantId = kNoMerchantId;
    return generated(std::move(message));
}

// The three card values are all optional strings next to each other, so swapped arguments would
// still compile. They are passed on without a format check.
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

// Carries no signed part, and its class is not in the list of updateSignedMsgToReqMsg. The two ids
// and the scale share one type, so their order matters at the call.
VazaMid2GetSkinDataReqMsg Mid2RequestCreator::getSkin(std::int32_t skinId, std::int32_t merchantId,
                                                      std::int32_t scale) {
    VazaMid2GetSkinDataReqMsg message;
    message.skinId = skinId;
    message.merchantId = merchantId;
    message.scale = scale;
    return generated(std::move(message));
}

VazaMid2Commit2ccReqMsg Mid2RequestCreator::commit2cc(Commit2ccFields fields) {
    VazaMid2Commit2ccReqMsg message;
    message.clientSignedMsg = std::move(fields.clientSignedMsg);
    message.requestId2cc = std::move(fields.requestId2cc);
    message.midId = std::move(fields.midId);
    message.paymentCard = std::move(fields.paymentcard);
    if (fields.cvc) message.cvc2.emplace(*fields.cvc);
    message.cancelTransaction = fields.cancelTransaction;
    message.encryptedCvc = std::move(fields.encryptedCvc);
    // Moved out of the fields, unlike in withdraw, where the key is only viewed.
    message.cvcEncryptionKey = std::move(fields.cvcEncryptionKey);
    return generated(std::move(message));
}

// Only the new PIN is a field of the message. The current one takes part through the signature,
// which Mid2Request makes with the PIN it was given.
VazaMid2ChangePinReqMsg Mid2RequestCreator::changePin(std::optional<Bytes> clientSignedMsg,
                                                      std::optional<std::string_view> newPin) {
    VazaMid2ChangePinReqMsg message;
    message.clientSignedMsg = std::move(clientSignedMsg);
    if (newPin) message.pinCodeNew.emplace(*newPin);
    return generated(std::move(message));
}

VazaMid2GenerateUbcReqMsg Mid2RequestCreator::generateUnblockCode(
    std::optional<Bytes> clientSignedMsg) {
    return signedOnly<VazaMid2GenerateUbcReqMsg>(std::move(clientSignedMsg));
}

// The message needs both the code and the new PIN to be useful, yet either may be missing here and
// is then left out without an error.
VazaMid2UnblockPinByUbcReqMsg Mid2RequestCreator::unblockPinByUbc(
    std::optional<Bytes> clientSignedMsg, std::optional<std::string> ubc,
    std::optional<std::string_view> newPin) {
    VazaMid2UnblockPinByUbcReqMsg message;
    message.clientSignedMsg = std::move(clientSignedMsg);
    message.ubc = std::move(ubc);
    if (newPin) message.pinCodeNew.emplace(*newPin);
    return generated(std::move(message));
}

VazaMid2UnblockPinBySecurityQuestionsReqMsg Mid2RequestCreator::unblockPinBySq(
    UnblockPinBySqFields fields) {
    VazaMid2UnblockPinBySecurityQuestionsReqMsg message;
    message.clientSignedMsg = std::move(fields.clientSignedMsg);
    // Ids and answers are passed on in the given order, so the first answer has to belong to the
    // first id.
    message.questionId1 = fields.questionId1;
    message.questionId2 = fields.questionId2;
    message.answer1 = std::move(fields.answer1);
    message.answer2 = std::move(fields.answer2);
    if (fields.newPin) message.pinCodeNew.emplace(*fields.newPin);
    // The flag only travels with the answers: nothing here prepares them, so the caller must set
    // it to match what it put in.
    message.isSspPrepared = fields.isSspPrepared;
    return generated(std::move(message));
}

// Takes the same question and answer pairs as unblockPinBySq, but with a token in place of the new
// PIN.
VazaMid2SetSecurityAnswersReqMsg Mid2RequestCreator::setSecurityAnswers(
    SecurityAnswersFields fields) {
    VazaMid2SetSecurityAnswersReqMsg message;
    message.clientSignedMsg = std::move(fields.clientSignedMsg);
    message.qaToken = std::move(fields.qaToken);
    message.questionId1 = fields.questionId1;
    message.questionId2 = fields.questionId2;
    message.answer1 = std::move(fields.answer1);
    message.answer2 = std::move(fields.answer2);
    message.isSspPrepared = fields.isSspPrepared;
    return generated(std::move(message));
}

VazaMid2GetSecurityQuestionsReqMsg Mid2RequestCreator::getSecurityQuestions(
    std::optional<Bytes> clientSignedMsg) {
    return signedOnly<VazaMid2GetSecurityQuestionsReqMsg>(std::move(clientSignedMsg));
}

// The signature is the second parameter here, not the first as elsewhere. The device token and the
// policy are both optional strings, so exchanging them would compile unnoticed.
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
    // Fixed at -1 whatever the caller asks for; only the status varies between calls.
    message.contractId = -1;
    message.status = status;
    return generated(std::move(message));
}

// The contract id is 64 bits wide, unlike the 32-bit ids of the other builders, so callers should
// not narrow it on the way.
VazaMid2StopRecurringPaymentReqMsg Mid2RequestCreator::stopRecurringPayment(
    std::optional<Bytes> clientSignedMsg, std::int64_t contractId) {
    VazaMid2StopRecurringPaymentReqMsg message;
    message.clientSignedMsg = std::move(clientSignedMsg);
    message.contractId = contractId;
    return generated(std::move(message));
}

// Both the Divo choice and the merchant come from the caller; passing kNoMerchantId gives the
// value the other account requests use.
VazaMid2GetAccountInfoReqMsg Mid2RequestCreator::getAccountInfo(
    std::optional<Bytes> clientSignedMsg, bool includeDivoAccount, std::int32_t merchantId) {
    VazaMid2GetAccountInfoReqMsg message;
    message.clientSignedMsg = std::move(clientSignedMsg);
    message.includeDivoAccount = includeDivoAccount;
    message.merchantId = merchantId;
    return generated(std::move(message));
}

// When the login reply to this message arrives, Mid2Request drops the Touch ID flag and token and
// clears the person's entry in EndedSessions.
VazaMid2AppLoginReqMsg Mid2RequestCreator::login(std::optional<Bytes> clientSignedMsg) {
    return signedOnly<VazaMid2AppLoginReqMsg>(std::move(clientSignedMsg));
}

// A logout reply also clears the person's entry in EndedSessions, but leaves the Touch ID state
// alone.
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

// The class is not among those updateSignedMsgToReqMsg fills, so a signed part has to be given
// here.
VazaMid2InitActivationByIpsReqMsg Mid2RequestCreator::initActivationByIps(
    std::optional<Bytes> clientSignedMsg) {
    return signedOnly<VazaMid2InitActivationByIpsReqMsg>(std::move(clientSignedMsg));
}

// Unlike requestActivationShortCode, it takes no phone number or identifier and leaves the message
// version as the class sets it.
VazaMid2RequestActivationShortCodeByIpsReqMsg Mid2RequestCreator::requestActivationShortCodeByIps(
    ShortCodeByIpsFields fields) {
    VazaMid2RequestActivationShortCodeByIpsReqMsg message;
    message.userAgent = std::move(fields.userAgent);
    message.clientSmsSupport = fields.clientSmsSupport;
    message.appType = fields.appType;
    message.logTraceId = std::move(fields.logTraceId);
    message.pe = std::move(fields.pe);
    message.requestId = std::move(fields.requestId);
    return generated(std::move(message));
}
