#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "VazaMsg.h"
#include "VazaMsgCreator.h"

// The reply the server sends instead of the regular response when an operation fails.
class VazaMid2ErrorRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 127;

    VazaMid2ErrorRespMsg() : VazaMsg(kType, 1) {}

    std::int32_t errorCode = 0;
    std::optional<std::string> errorMessage;
    std::optional<std::string> errorMessageUserFriendly;

    // "VazaMid2ErrorRespMsg: {ErrorCode: <code>, ErrorMessage: <text>, UserFriendlyMsg: <text>}"
    std::string description() const override;

  protected:
    void mapFields(VizFieldMap& map) override {
        map.intField(0, errorCode);
        map.stringField(1, errorMessage);
        map.stringField(2, errorMessageUserFriendly);
    }
};

// The response classes of the message base: the error reply.
void registerMessageBaseReplyTypes(VazaMsgCreator::Registry& registry);
