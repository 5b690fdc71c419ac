/*
 * Obtains an assignment, by fetching it or by taking one already held, and commits the user's
 * approval of it. A fetching request establishes a session in context 2 and announces the
 * resulting sign request to the delegate. The two factories instead fill in the sign request, its
 * id and its challenge and set the phase to Established, so that a commit can follow without a
 * fetch. On either path the continue methods record on the secure manager whether a fingerprint is
 * used, then pass the PIN or the token to commit().
 */
#include "QXSPassive2ccRequest.h"

#include <utility>

#include "MainLoop.h"
#include "QXSDazodozSecureManager.h"
#include "QXSignRequest.h"
#include "RequestInstance.h"
#include "SessionCache.h"
#include "UserManager.h"

namespace {

constexpr std::int32_t kClientContextPassive2cc = 2;

}  // namespace

QXSPassive2ccRequest::QXSPassive2ccRequest(std::shared_ptr<QXSDazodozSecureManager> secureManager,
                                           std::weak_ptr<QXSRequestDelegate> delegate,
                                           std::string challenge)
    : Assignment2ccRequest(std::move(secureManager), std::move(delegate), std::move(challenge),
                           kClientContextPassive2cc) {}

// Public so that std::make_shared can reach it, with Pass marking it as meant for the factories.
// The fixed challenge text stands where the other constructor takes one from its caller.
QXSPassive2ccRequest::QXSPassive2ccRequest(Pass,
                                           std::shared_ptr<QXSDazodozSecureManager> secureManager,
                                           std::weak_ptr<QXSRequestDelegate> delegate)
    : Assignment2ccRequest(WithoutCoreManager{}, std::move(secureManager), std::move(delegate),
                           kKnownAssignmentChallenge) {}

QXSPassive2ccRequest::~QXSPassive2ccRequest() = default;

// The id and the challenge are read from shared state during this call, so it must be made while
// both still belong to signRequest.
std::shared_ptr<QXSPassive2ccRequest> QXSPassive2ccRequest::initWithSignRequest(
    std::shared_ptr<QXSignRequest> signRequest,
    std::shared_ptr<QXSDazodozSecureManager> secureManager,
    std::weak_ptr<QXSRequestDelegate> delegate) {
    auto request = std::make_shared<QXSPassive2ccRequest>(Pass{}, std::move(secureManager),
                                                          std::move(delegate));
    request->signRequest_ = std::move(signRequest);
    request->requestId2cc_ = RequestInstance::sharedInstance().requestId();
    // The challenge that came with the assignment in hand is the one its answer signs.
    const SessionCache& cache = SessionCache::sharedCache();
    request->recievedChallengeId_ = cache.challengeId();
    request->recievedChallenge_ = cache.challengeData();
    request->phase_ = Phase::Established;
    return request;
}

std::shared_ptr<QXSPassive2ccRequest> QXSPassive2ccRequest::initWithOwnChallenge(
    const std::string& requestId2cc, const std::string& assignmentJson, std::int32_t policy3d,
    const std::optional<std::string>& controlCode3d, const Bytes& challengeId,
    const Bytes& challenge, std::shared_ptr<QXSDazodozSecureManager> secureManager,
    std::weak_ptr<QXSRequestDelegate> delegate) {
    auto signRequest =
        QXSignRequest::initWithAssignmentJson(assignmentJson, policy3d, controlCode3d);
    // Checked before anything is built: an answer needs a readable assignment, its id and both
    // parts of the challenge. If one is missing the result is null, which the caller must test
    // for. Shared session state is not consulted.
    if (!signRequest || !signRequest->valid || requestId2cc.empty() || challengeId.empty() ||
        challenge.empty())
        return nullptr;
    auto request = std::make_shared<QXSPassive2ccRequest>(Pass{}, std::move(secureManager),
                                                          std::move(delegate));
    request->signRequest_ = std::move(signRequest);
    request->requestId2cc_ = requestId2cc;
    // This inherited field is not the public assignmentJson that doStart() tests; here it is
    // signRequest_ that keeps a start from fetching.
    request->assignmentJson_ = assignmentJson;
    request->policy3d_ = policy3d;
    request->controlCode3d_ = controlCode3d;
    request->recievedChallengeId_ = challengeId;
    request->recievedChallenge_ = challenge;
    request->phase_ = Phase::Established;
    return request;
}

void QXSPassive2ccRequest::doStart() {
    if (signRequest_ || assignmentJson) {
        // Nothing to fetch: the request leaves the queue so that others are not held up
        // while the user decides. Through the main loop, so that start() is not re-entered;
        // a decision sent meanwhile keeps the queue until its answer.
        MainLoop::main().post([self = shared_from_this()] {
            const auto* request = static_cast<const QXSPassive2ccRequest*>(self.get());
            // Both conditions are asked when the posted task runs, since the request may have
            // ended or begun a commit in the meantime. The captured pointer keeps it alive until
            // then.
            if (self->isRunning() && !request->isCommitting()) self->finishRequest();
        });
        return;
    }
    startWithContext(kClientContextPassive2cc);
}

// The context is narrowed to 32 bits, so it must fit; doStart() passes 2.
void QXSPassive2ccRequest::startWithContext(std::int64_t context) {
    sendEstablishSession(static_cast<std::int32_t>(context), true, true);
}

std::optional<Assignment2ccRequest::SessionIds> QXSPassive2ccRequest::sessionIds(
    UserManager& userManager, const Bytes&) {
    return SessionIds{userManager.getSmsSessionId(), std::nullopt};
}

// Reads signRequest_, which must therefore be set beforehand. If the delegate is gone, nothing is
// announced.
void QXSPassive2ccRequest::announceAssignment() {
    const auto self = std::static_pointer_cast<QXSRequest>(shared_from_this());
    if (const auto delegate = liveDelegate()) delegate->passive2ccRequest(self, signRequest_);
}

void QXSPassive2ccRequest::continueWithPin(const char* pin) {
    // A null pointer becomes an empty text, as a string_view must not be built from null, and then
    // goes through the same check as other PINs.
    continueWithPin(SecretText(pin ? std::string_view(pin) : std::string_view()));
}

void QXSPassive2ccRequest::continueWithPin(const SecretText& pin) {
    // Set before the PIN is checked, so a rejected PIN also leaves the fingerprint flag false.
    if (secureManager_) secureManager_->setIsFingerprintLogin(false);
    if (!acceptsPin(pin.c_str())) return;
    // No card code: a payment is answered as an identification.
    commit(&pin, nullptr, nullptr);
}

// The counterpart of the PIN path: the token takes the second place in commit() and the PIN stays
// null, so one of the two is given, not both.
void QXSPassive2ccRequest::continueWithFingerPrintToken(const Bytes& token) {
    if (secureManager_) secureManager_->setIsFingerprintLogin(true);
    commit(nullptr, &token, nullptr);
}
