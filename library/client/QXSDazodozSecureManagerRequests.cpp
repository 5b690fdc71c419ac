// The secure manager's request factory: which operation sends which message with which
// kind of signature. The rest of the class is in QXSDazodozSecureManager.cpp.

#include "Mid2Request.h"
#include "Mid2RequestCreator.h"
#include "QXSDazodozSecureManager.h"

namespace {

// The signature types of a binary-service request.
constexpr std::uint8_t kSignedWithPin = 50;
constexpr std::uint8_t kSignedWithPlaceholder = 51;
// The client context of every request here.
constexpr std::int32_t kNoCc2Context = 0;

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
