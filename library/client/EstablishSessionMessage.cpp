#include "EstablishSessionMessage.h"

#include "CommonUtil.h"
#include "Mid2RequestCreator.h"
#include "QXCryptoUtil.h"
#include "QXSDazodozCoreManager.h"
#include "UserManager.h"

std::variant<VazaEncryptedMsg, EstablishSessionMessage::Failure> EstablishSessionMessage::seal(
    UserManager& users, const QXSDazodozCoreManager& coreManager, const Bytes& requestKey,
    const std::string& hwId, const std::optional<std::string>& policyId, const Fields& fields) {
    if (!users.increaseSequenceAndRequestCounters()) {
        return Failure{"CounterNotSaved",
                       "The user's counters could not be increased and saved; nothing sent."};
    }
    const std::int64_t requestCounter = users.getRequestCounter();
    const std::int64_t sequenceNumber = users.getClientSequenceNo();
    const auto clientElements = CommonUtil::createHashSourceFromRequestCounter(
        requestCounter, sequenceNumber, requestKey, hwId);
    if (!clientElements) {
        return Failure{"SigningFailed", "The client elements could not be built; nothing sent."};
    }
    auto establish = Mid2RequestCreator::establishSession({
        .serialNumber = users.getMidSerialNumber(),
        .hashedClientElements = QXCryptoUtil::sha1FromData(*clientElements),
        .existingSmsSessionId = fields.existingSmsSessionId,
        .midRequestCounter = requestCounter,
        .midSequenceNumber = sequenceNumber,
        .policy = policyId,
        .support2cc = coreManager.is2ccSupported(),
        .returnPaymentCardInfo = fields.returnPaymentCardInfo,
        .returnAccountInfo = fields.returnAccountInfo,
        .clientContext = fields.clientContext,
        .cc2SessionId = fields.cc2SessionId,
    });
    // The creator hands the message generated; nothing changes it before it is sealed.
    auto encrypted =
        establish.encryptGenerated(coreManager.pkiCryptoVaza(), coreManager.platformInfo());
    if (!encrypted) {
        return Failure{"MessageNotCreated",
                       "The establish-session message could not be enciphered; nothing sent."};
    }
    return std::move(*encrypted);
}
