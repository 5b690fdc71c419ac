#include "CDUser.h"

#include <utility>
#include <vector>

#include "VAZLogger.h"

namespace {

template <class T>
std::string show(const std::optional<T>& value) {
    if (!value) return "(null)";
    if constexpr (std::is_same_v<T, std::string>) {
        return *value;
    } else if constexpr (std::is_same_v<T, Bytes>) {
        return formatText("<%zu bytes>", value->size());
    } else {
        return std::to_string(*value);
    }
}

}  // namespace

std::string CDUser::description() const {
    const std::vector<std::pair<const char*, std::string>> attributes = {
        {"userID", show(userID)},
        {"commonName", show(commonName)},
        {"mobileNumber", show(mobileNumber)},
        {"customerID", show(customerID)},
        {"npsAccount", show(npsAccount)},
        {"midSerialNumber", show(midSerialNumber)},
        {"midKeySetID", show(midKeySetID)},
        {"midBasisKey", show(midBasisKey)},
        {"midChallengeBindingKey", show(midChallengeBindingKey)},
        {"midChallengeRequestKey", show(midChallengeRequestKey)},
        {"midExpiryDate", show(midExpiryDate)},
        {"midVersionActivated", show(midVersionActivated)},
        {"midServerVersion", show(midServerVersion)},
        {"smsSessionData", show(smsSessionData)},
        {"smsSessionID", show(smsSessionID)},
        {"clientSequenceNo", show(clientSequenceNo)},
        {"requestCounter", show(requestCounter)},
        {"wrongPinCounter", show(wrongPinCounter)},
        {"imagePath", show(imagePath)},
    };
    std::string text = "{";
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        if (i > 0) text += ", ";
        text += attributes[i].first;
        text += ":";
        text += attributes[i].second;
    }
    return text + "}";
}
