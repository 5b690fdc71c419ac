#include "VazaMid2ErrorRespMsg.h"

#include "VAZLogger.h"

std::string VazaMid2ErrorRespMsg::description() const {
    return formatText(
        "VazaMid2ErrorRespMsg: {ErrorCode: %i, ErrorMessage: %s, UserFriendlyMsg: %s}", errorCode,
        errorMessage ? errorMessage->c_str() : "(null)",
        errorMessageUserFriendly ? errorMessageUserFriendly->c_str() : "(null)");
}

void registerMessageBaseReplyTypes(VazaMsgCreator::Registry& registry) {
    registry.add<VazaMid2ErrorRespMsg>();
}
