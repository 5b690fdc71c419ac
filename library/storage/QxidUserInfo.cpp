#include "QxidUserInfo.h"

#include <utility>
#include <vector>

#include "RecordDescription.h"
#include "SecretWipe.h"
#include "VAZLogger.h"

using RecordDescription::show;

QxidUserInfo::~QxidUserInfo() {
    wipeSecret(midBasisKey);
    wipeSecret(midChallengeBindingKey);
    wipeSecret(midChallengeRequestKey);
    wipeSecret(smsSessionData);
    wipeSecret(smsSessionId);
}

std::string QxidUserInfo::description() const {
    const std::vector<std::pair<const char*, std::string>> properties = {
        {"clientSequenceNo", show(clientSequenceNo)},
        {"requestCounter", show(requestCounter)},
        {"userId", show(userId)},
        {"wrongPinCounter", show(wrongPinCounter)},
        {"commonName", show(commonName)},
        {"customerId", show(customerId)},
        {"imagePath", show(imagePath)},
        {"midExpiryDate", show(midExpiryDate)},
        {"midServerVersion", show(midServerVersion)},
        {"midVersionActivate", show(midVersionActivate)},
        {"mobileNumber", show(mobileNumber)},
        {"npsAccount", show(npsAccount)},
        {"midBasisKey", show(midBasisKey)},
        {"midChallengeBindingKey", show(midChallengeBindingKey)},
        {"midChallengeRequestKey", show(midChallengeRequestKey)},
        {"midKeySetId", show(midKeySetId)},
        {"midSerialNumber", show(midSerialNumber)},
        {"smsSessionData", show(smsSessionData)},
        {"smsSessionId", show(smsSessionId)},
    };
    return RecordDescription::describe(properties);
}
