/*
 * Builds the commit in one straight pass that stops at the first failure, so the caller gets
 * either a complete message or null with an error key. Nothing is sent from here.
 */
#include "AssignmentCommit.h"

#include "CommonUtil.h"
#include "QXMessageFactory.h"
#include "QXSDazodozSecureManager.h"
#include "UserManager.h"
#include "catalogue/CommitMessages.h"

std::unique_ptr<VazaMsg> AssignmentCommit::ssidCommit(
    const QXSignRequest& signRequest, const QXSDazodozSecureManager& secureManager,
    std::string_view challengeText, const SecretText* pin, const Bytes* token,
    const std::optional<std::string>& requestId2cc, bool cancel, std::string& error) {
    const auto userManager = UserManager::sharedManager();
    const auto serialNumber = userManager ? userManager->getMidSerialNumber() : std::nullopt;
    if (!serialNumber) {
        error = "UserKeysMissing";
        return nullptr;
    }
    // The serial number is checked first, so missing keys use up no counter value. A signing
    // failure further down leaves the counter raised.
    if (!userManager->increaseSequenceCounter()) {
        error = "CounterNotSaved";
        return nullptr;
    }
    // An absent hardware id does not stop the commit; it is signed as an empty string.
    const std::string hwId = secureManager.uniqueHwId().value_or("");
    const auto signedMsg =
        token ? QXMessageFactory::signedMsgForSsidWithFingerprint(*token, hwId, signRequest,
                                                                  *userManager, challengeText)
              : QXMessageFactory::signedMsgForSsid(pin ? pin->view() : std::string_view(), hwId,
                                                   signRequest, *userManager, challengeText);
    if (!signedMsg) {
        error = "SigningFailed";
        return nullptr;
    }
    auto commit = std::make_unique<VazaSSIDCommitReqMsg>();
    commit->cancelTransaction = cancel;
    commit->requestId2cc = requestId2cc;
    // The serial number travels as hex text, not as raw bytes.
    commit->midId = CommonUtil::hexify(*serialNumber);
    commit->clientSignedMsg = signedMsg->messageBuffer();
    return commit;
}
