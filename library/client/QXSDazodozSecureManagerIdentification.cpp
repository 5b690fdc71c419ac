// The secure manager's starts of the identification service: which approval a screen's
// request turns into. The rest of the class is in QXSDazodozSecureManager.cpp.

#include "QXSDaruIdentityRequest.h"
#include "QXSDazodozSecureManager.h"
#include "VAZLogger.h"

namespace {

void startWith(const std::shared_ptr<QXSDaruIdentityRequest>& request,
               std::shared_ptr<QXSDaruIdentityRequestCallback> delegate) {
    request->setTarget(std::move(delegate));
    request->start();
}

}  // namespace

void QXSDazodozSecureManager::prepareIdentificationWithChallenge(
    const std::string& challenge, const std::string& pincode,
    const std::optional<std::string>& merchantChallenge,
    const std::optional<SourceMsg>& sourceMessage, std::uint8_t signatureType,
    const std::optional<std::string>& policyId, bool oneMoreStepBeforeFinalize,
    const std::optional<std::string>& url,
    std::shared_ptr<QXSDaruIdentityRequestCallback> delegate) {
    VAZLogger::debug("in prepareIdentificationWithChallenge");
    setIsFingerprintLogin(false);
    startWith(QXSDaruIdentityRequest::initForIdentificationWithChallenge(
                  challenge, pincode, merchantChallenge, sourceMessage, signatureType, policyId,
                  oneMoreStepBeforeFinalize, self(), url, std::nullopt),
              std::move(delegate));
}

void QXSDazodozSecureManager::prepareIdentificationWithFingerprintToken(
    const Bytes& fingerprintToken, const std::string& chal,
    const std::optional<std::string>& merchantChallenge,
    const std::optional<SourceMsg>& sourceMessage, std::uint8_t signatureType,
    const std::optional<std::string>& policyId, bool oneMoreStepBeforeFinalize,
    const std::optional<std::string>& url,
    std::shared_ptr<QXSDaruIdentityRequestCallback> delegate) {
    setIsFingerprintLogin(true);
    startWith(QXSDaruIdentityRequest::initForIdentificationWithFingerprintToken(
                  fingerprintToken, chal, kPlaceholderPin, merchantChallenge, sourceMessage,
                  signatureType, policyId, oneMoreStepBeforeFinalize, self(), url, std::nullopt),
              std::move(delegate));
}

void QXSDazodozSecureManager::continueIdentificationWithChallenge(
    const std::string& challenge, const std::string& pincode,
    const std::optional<std::string>& merchantChallenge,
    const std::optional<SourceMsg>& sourceMessage, std::uint8_t signatureType,
    const std::optional<std::string>& policyId, bool oneMoreStepBeforeFinalize,
    const std::optional<std::string>& url, std::shared_ptr<QXSDaruIdentityRequestCallback> delegate,
    const std::string& smsKey) {
    startWith(QXSDaruIdentityRequest::initForIdentificationWithChallenge(
                  challenge, pincode, merchantChallenge, sourceMessage, signatureType, policyId,
                  oneMoreStepBeforeFinalize, self(), url, smsKey),
              std::move(delegate));
}

void QXSDazodozSecureManager::preparePaymentWithOffer(
    const std::optional<std::string>& offer, const std::optional<std::string>& currency,
    std::int64_t amount, const std::string& pincode, const std::optional<std::string>& cvc2,
    const std::optional<std::string>& encryptedCVC, const std::optional<std::string>& key,
    const std::optional<std::string>& merchantChallenge,
    const std::optional<SourceMsg>& sourceMessage, std::uint8_t signatureType,
    const std::optional<std::string>& policyId, bool oneMoreStepBeforeFinalize,
    const std::optional<std::string>& url,
    std::shared_ptr<QXSDaruIdentityRequestCallback> delegate) {
    startWith(QXSDaruIdentityRequest::initForPaymentWithOffer(
                  offer, currency, amount, pincode, cvc2, encryptedCVC, key, merchantChallenge,
                  sourceMessage, signatureType, policyId, oneMoreStepBeforeFinalize, self(), url,
                  std::nullopt),
              std::move(delegate));
}

void QXSDazodozSecureManager::continuePaymentWithOffer(
    const std::optional<std::string>& offer, const std::optional<std::string>& currency,
    std::int64_t amount, const std::string& pincode, const std::optional<std::string>& cvc2,
    const std::optional<std::string>& encryptedCVC, const std::optional<std::string>& key,
    const std::optional<std::string>& merchantChallenge,
    const std::optional<SourceMsg>& sourceMessage, std::uint8_t signatureType,
    const std::optional<std::string>& policyId, bool oneMoreStepBeforeFinalize,
    const std::optional<std::string>& url, std::shared_ptr<QXSDaruIdentityRequestCallback> delegate,
    const std::string& smsKey) {
    startWith(
        QXSDaruIdentityRequest::initForPaymentWithOffer(
            offer, currency, amount, pincode, cvc2, encryptedCVC, key, merchantChallenge,
            sourceMessage, signatureType, policyId, oneMoreStepBeforeFinalize, self(), url, smsKey),
        std::move(delegate));
}

void QXSDazodozSecureManager::cancelDaruIdentityWithPolicyId(
    const std::optional<std::string>& policyId, const std::optional<std::string>& url,
    const std::optional<std::string>& userAgent,
    std::shared_ptr<QXSDaruIdentityRequestCallback> delegate) {
    const auto request =
        QXSDaruIdentityRequest::initCancelRequestWithPolicyID(policyId, url, self());
    request->setUserAgent(userAgent);
    startWith(request, std::move(delegate));
}
