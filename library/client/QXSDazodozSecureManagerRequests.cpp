// The secure manager's request factory: which operation sends which message with which
// kind of signature. The rest of the class is in QXSDazodozSecureManager.cpp.

#include "Mid2PaymentRequest.h"
#include "Mid2Request.h"
#include "Mid2RequestCreator.h"
#include "QXSDazodozSecureManager.h"
#include "QXSVerifyMidRequest.h"
#include "QXSelfServiceRequest.h"

namespace {

// The signature types of a binary-service request.
constexpr std::uint8_t kSignedWithPin = 50;
constexpr std::uint8_t kSignedWithPlaceholder = 51;
// The client context of every request here but the enrolment check, which asks whether
// a 2cc assignment waits.
constexpr std::int32_t kNoCc2Context = 0;
constexpr std::int32_t kAssignmentCc2Context = 2;

template <class Message>
std::shared_ptr<VazaMsg> shared(Message message) {
    return std::make_shared<Message>(std::move(message));
}

}  // namespace

std::shared_ptr<Mid2Request> QXSDazodozSecureManager::createAccountInfoRequestWithDelegate(
    std::weak_ptr<QXSRequestDelegate> delegate, bool includeDivoAccount, std::int32_t marchantId) {
    auto request = std::make_shared<Mid2Request>(
        self(),
        shared(Mid2RequestCreator::getAccountInfo(std::nullopt, includeDivoAccount, marchantId)),
        std::move(delegate), environment().vazaUrl(), VazaMid2GetAccountInfoReqMsg::kType,
        kSignedWithPlaceholder, kNoCc2Context, "GetAccountInfo", kPlaceholderPin);
    request->start();
    return request;
}

std::shared_ptr<Mid2Request> QXSDazodozSecureManager::createLoginRequestWithDelegate(
    std::weak_ptr<QXSRequestDelegate> delegate, const std::string& pinCode) {
    setIsFingerprintLogin(false);
    auto request = std::make_shared<Mid2Request>(
        self(), shared(Mid2RequestCreator::login(std::nullopt)), std::move(delegate),
        environment().vazaUrl(), VazaMid2AppLoginReqMsg::kType, kSignedWithPin, kNoCc2Context,
        "Login", pinCode);
    request->start();
    return request;
}

std::shared_ptr<Mid2Request> QXSDazodozSecureManager::createFingerPrintLoginRequestWithDelegate(
    std::weak_ptr<QXSRequestDelegate> delegate, const Bytes& fingerPrintToken) {
    setIsFingerprintLogin(true);
    auto request = std::make_shared<Mid2Request>(
        fingerPrintToken, self(), shared(Mid2RequestCreator::login(std::nullopt)),
        std::move(delegate), environment().vazaUrl(), VazaMid2AppLoginReqMsg::kType, kSignedWithPin,
        kNoCc2Context, "Login");
    request->start();
    return request;
}

std::shared_ptr<Mid2Request> QXSDazodozSecureManager::createLogoutRequestWithDelegate(
    std::weak_ptr<QXSRequestDelegate> delegate) {
    auto request = std::make_shared<Mid2Request>(
        self(), shared(Mid2RequestCreator::logout(std::nullopt)), std::move(delegate),
        environment().vazaUrl(), VazaMid2AppLogoutReqMsg::kType, kSignedWithPlaceholder,
        kNoCc2Context, "Logout", kPlaceholderPin);
    request->start();
    return request;
}

std::shared_ptr<QXSVerifyMidRequest> QXSDazodozSecureManager::createVerifyMidRequestWithDelegate(
    std::weak_ptr<QXSRequestDelegate> delegate, bool requireLoggedIn) {
    (void)requireLoggedIn;
    auto request = std::make_shared<QXSVerifyMidRequest>(
        self(), shared(Mid2RequestCreator::verifyMid(std::nullopt)), std::move(delegate),
        environment().vazaUrl(), VazaMid2VerifyMidReqMsg::kType, kSignedWithPlaceholder,
        kAssignmentCc2Context, "VerifyMid", kPlaceholderPin);
    request->setLoggedInRequired(true);
    request->start();
    return request;
}

std::shared_ptr<Mid2Request> QXSDazodozSecureManager::createSetCreditcardInfoRequestWithCardNumber(
    const std::string& cardNumber, const std::string& expiryDate, const std::string& pin,
    const std::string& npsAccountNumber, std::weak_ptr<QXSRequestDelegate> delegate) {
    auto request = std::make_shared<Mid2Request>(
        self(),
        shared(Mid2RequestCreator::setCreditcardInfo(std::nullopt, cardNumber, expiryDate,
                                                     npsAccountNumber)),
        std::move(delegate), environment().vazaUrl(), VazaMid2SetCreditCardInfoReqMsg::kType,
        kSignedWithPin, kNoCc2Context, "SetCreditCard", pin);
    request->start();
    return request;
}

// ---- Payments ----

std::shared_ptr<Mid2PaymentRequest> QXSDazodozSecureManager::createWithdrawRequestWithAmount(
    std::int64_t amount, const std::optional<std::string>& plainCVC,
    const std::optional<Bytes>& encryptedCVC, const std::optional<Bytes>& encryptionKey,
    const std::string& pin, std::weak_ptr<QXSRequestDelegate> delegate) {
    auto request = std::make_shared<Mid2PaymentRequest>(
        self(),
        shared(Mid2RequestCreator::withdraw(std::nullopt, plainCVC, encryptedCVC, encryptionKey)),
        std::move(delegate), environment().vazaUrl(), VazaMid2WithdrawReqMsg::kType, kSignedWithPin,
        kNoCc2Context, "WithdrawMoney", pin, amount);
    request->start();
    return request;
}

std::shared_ptr<Mid2PaymentRequest> QXSDazodozSecureManager::createDepositRequestWithAmount(
    std::int64_t amount, const std::string& pin, std::weak_ptr<QXSRequestDelegate> delegate) {
    auto request = std::make_shared<Mid2PaymentRequest>(
        self(), shared(Mid2RequestCreator::deposit(std::nullopt, std::nullopt)),
        std::move(delegate), environment().vazaUrl(), VazaMid2DepositReqMsg::kType, kSignedWithPin,
        kNoCc2Context, "Deposit", pin, amount);
    request->start();
    return request;
}

std::shared_ptr<Mid2PaymentRequest> QXSDazodozSecureManager::createDepositRequestWithBankAccount(
    const std::string& bankAccount, std::int64_t amount, const std::string& pin,
    std::weak_ptr<QXSRequestDelegate> delegate) {
    auto request = std::make_shared<Mid2PaymentRequest>(
        self(), shared(Mid2RequestCreator::deposit(std::nullopt, bankAccount)), std::move(delegate),
        environment().vazaUrl(), VazaMid2DepositReqMsg::kType, kSignedWithPin, kNoCc2Context,
        bankAccount, pin, amount);
    request->start();
    return request;
}

// ---- Self-service ----

std::shared_ptr<QXSelfServiceRequest> QXSDazodozSecureManager::createSelfServiceRequestWithFunction(
    std::int64_t function, const std::string& completeUrl,
    std::weak_ptr<QXSelfServiceRequestDelegate> delegate) {
    auto request = std::make_shared<QXSelfServiceRequest>(
        self(), environment().vazaUrl(), environment().getSelfServiceHost(), completeUrl, function,
        std::move(delegate));
    request->start();
    return request;
}

std::shared_ptr<QXSelfServiceRequest> QXSDazodozSecureManager::createSelfServiceRequestWithSSN(
    const std::optional<std::string>& ssn, const std::optional<std::string>& mobileNumber,
    const std::string& completeUrl, std::weak_ptr<QXSelfServiceRequestDelegate> delegate) {
    auto request = std::make_shared<QXSelfServiceRequest>(
        ssn, mobileNumber, environment().vazaUrl(), environment().getSelfServiceHost(), completeUrl,
        std::move(delegate));
    request->start();
    return request;
}
