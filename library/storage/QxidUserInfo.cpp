#include "QxidUserInfo.h"

#include <utility>
#include <vector>

#include "VAZLogger.h"

namespace {

std::string show(std::int64_t value) {
    return std::to_string(value);
}

std::string show(const std::optional<std::string>& text) {
    return text ? *text : "(null)";
}

std::string show(const std::optional<Bytes>& bytes) {
    return bytes ? formatText("<%zu bytes>", bytes->size()) : "(null)";
}

}  // namespace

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
    std::string text = "{";
    for (std::size_t i = 0; i < properties.size(); ++i) {
        if (i > 0) text += ", ";
        text += properties[i].first;
        text += ":";
        text += properties[i].second;
    }
    return text + "}";
}
