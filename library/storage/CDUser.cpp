/*
 * Wipes a user's secret attributes on destruction and renders a user as text.
 */
#include "CDUser.h"

#include <utility>
#include <vector>

#include "RecordDescription.h"
#include "SecretWipe.h"
#include "VAZLogger.h"

using RecordDescription::show;

// CDUser runs this twice, for its own attributes and for saved_, so both copies of the keys are
// wiped. Declaring it also leaves the struct without an implicit move: std::move on one copies,
// and the source keeps its keys until it is destroyed.
CDUserAttributes::~CDUserAttributes() {
    wipeSecret(midBasisKey);
    wipeSecret(midChallengeBindingKey);
    wipeSecret(midChallengeRequestKey);
    wipeSecret(smsSessionData);
    wipeSecret(smsSessionID);
}

std::string CDUser::description() const {
    // The list is kept by hand and sets the order of the text; a new attribute stays out of it
    // until it gets a line here.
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
    return RecordDescription::describe(attributes);
}
