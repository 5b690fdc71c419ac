#include "SessionCache.h"

#include "SecretWipe.h"
#include "VAZLogger.h"

namespace {

std::string lengthOf(const std::optional<Bytes>& value) {
    return value ? formatText("<%zu bytes>", value->size()) : std::string("(none)");
}

}  // namespace

SessionCache& SessionCache::sharedCache() {
    // Function-local statics are created once, under the runtime's own lock.
    static SessionCache cache;
    return cache;
}

std::string SessionCache::description() const {
    return formatText(
        "SessionCache: {sessionKey= %s, requestKey2cc= %s, challengeId= %s, challengeData= %s}",
        lengthOf(sessionKey_).c_str(), lengthOf(requestKey2cc_).c_str(),
        lengthOf(challengeId_).c_str(), lengthOf(challengeData_).c_str());
}

SessionCache::~SessionCache() {
    resetForTesting();
}

void SessionCache::setSessionKey(std::optional<Bytes> key) {
    wipeSecret(sessionKey_);
    sessionKey_ = std::move(key);
}

void SessionCache::setRequestKey2cc(std::optional<Bytes> key) {
    wipeSecret(requestKey2cc_);
    requestKey2cc_ = std::move(key);
}

void SessionCache::resetForTesting() {
    wipeSecret(sessionKey_);
    wipeSecret(requestKey2cc_);
    challengeId_.reset();
    challengeData_.reset();
}
