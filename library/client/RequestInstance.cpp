/*
 * Holds the single process-wide session record and renders part of it as text for logs. The
 * accounts are described through `accountText`, which copes with an absent one.
 */
#include "RequestInstance.h"

#include "VAZLogger.h"

namespace {

const char* yesNo(bool value) {
    return value ? "YES" : "NO";
}

std::string accountText(const std::optional<QXSAccount>& account) {
    return account ? account->description() : std::string("(none)");
}

}  // namespace

RequestInstance& RequestInstance::sharedInstance() {
    // Function-local statics are created once, under the runtime's own lock.
    static RequestInstance instance;
    return instance;
}

std::string RequestInstance::description() const {
    return formatText(
        "RequestInstance: {isLoggedIn= %s, isPinBlocked= %s, qxAccount= %s, "
        "divoAccount= %s}",
        yesNo(isLoggedIn_), yesNo(isPinBlocked_), accountText(qxAccount_).c_str(),
        accountText(divoAccount_).c_str());
}

// The record cannot be assigned from a new one, so each field is put back by hand; a field added
// to the class needs a line here.
void RequestInstance::resetForTesting() {
    isLoggedIn_ = false;
    isPinBlocked_ = false;
    hasQxAccount_ = false;
    hasDivoAccount_ = false;
    qxAccount_.reset();
    divoAccount_.reset();
    shouldUpdateAccountInfo_ = false;
    assignmentJson_.reset();
    requestId_.reset();
}
