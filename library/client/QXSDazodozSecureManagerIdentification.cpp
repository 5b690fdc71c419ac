// The secure manager's starts of the identification service: which approval a screen's
// request turns into. The rest of the class is in QXSDazodozSecureManager.cpp.

#include "QXSDaruIdentityRequest.h"
#include "QXSDazodozSecureManager.h"
#include "VAZLogger.h"

namespace {

// The target is set before start, so the request already has its callback when it begins to run.
// Each method below ends here; they differ in the factory that builds the request and in what they
// set beforehand.
void startWith(const std::shared_ptr<QXSDaruIdentityRequest>& request,
               std::shared_ptr<QXSDaruIdentityRequestCallback> delegate) {
    request->setTarget(std::move(delegate));
    request->start();
}

}  // namespace

// The first step of an identification: std::nullopt stands where
// continueIdentificationWithChallenge passes the SMS key. The fingerprint flag is cleared before
// the start, so a true left by an earlier fingerprint approval does not carry over.
void QXSDazodozSecureManager::prepareIdentificationWithChallenge(
    Approval approval, std::shared_ptr<QXSDaruIdentityRequestCallback> delegate) {
    VAZLogger::debug("in prepareIdentificationWithChallenge");
    setIsFingerprintLogin(false);
    startWith(QXSDaruIdentityRequest::initForIdentificationWithChallenge(std::move(approval),
                                                                         std::nullopt, self()),
              std::move(delegate));
}

void QXSDazodozSecureManager::prepareIdentificationWithFingerprintToken(
    const Bytes& fingerprintToken, Approval approval,
    std::shared_ptr<QXSDaruIdentityRequestCallback> delegate) {
    setIsFingerprintLogin(true);
    // Replaces whatever PIN the caller filled in, since the fingerprint token goes along as an
    // argument of its own. The approval is a by-value copy, so the caller's object keeps its PIN.
    approval.pinCode = SecretText(kPlaceholderPin);
    startWith(QXSDaruIdentityRequest::initForIdentificationWithFingerprintToken(
                  fingerprintToken, std::move(approval), std::nullopt, self()),
              std::move(delegate));
}

// The second step, with the SMS key filled in. It leaves the fingerprint flag as it finds it.
void QXSDazodozSecureManager::continueIdentificationWithChallenge(
    Approval approval, std::shared_ptr<QXSDaruIdentityRequestCallback> delegate,
    const std::string& smsKey) {
    startWith(QXSDaruIdentityRequest::initForIdentificationWithChallenge(std::move(approval),
                                                                         smsKey, self()),
              std::move(delegate));
}

// Nothing of the payment or approval is kept in the manager: continuePaymentWithOffer takes both
// again, so a caller that may have to continue must hold on to its own copies.
void QXSDazodozSecureManager::preparePaymentWithOffer(
    Payment payment, Approval approval, std::shared_ptr<QXSDaruIdentityRequestCallback> delegate) {
    startWith(QXSDaruIdentityRequest::initForPaymentWithOffer(
                  std::move(payment), std::move(approval), std::nullopt, self()),
              std::move(delegate));
}

void QXSDazodozSecureManager::continuePaymentWithOffer(
    Payment payment, Approval approval, std::shared_ptr<QXSDaruIdentityRequestCallback> delegate,
    const std::string& smsKey) {
    startWith(QXSDaruIdentityRequest::initForPaymentWithOffer(std::move(payment),
                                                              std::move(approval), smsKey, self()),
              std::move(delegate));
}

void QXSDazodozSecureManager::cancelDaruIdentityWithPolicyId(
    const std::optional<std::string>& policyId, const std::optional<std::string>& url,
    const std::optional<std::string>& userAgent,
    std::shared_ptr<QXSDaruIdentityRequestCallback> delegate) {
    const auto request =
        QXSDaruIdentityRequest::initCancelRequestWithPolicyID(policyId, url, self());
    // Has to come before startWith, which starts the request at once.
    request->setUserAgent(userAgent);
    startWith(request, std::move(delegate));
}
