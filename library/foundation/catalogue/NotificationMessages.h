#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Bytes.h"
#include "VazaMsg.h"
#include "VazaMsgCreator.h"

// The partner gaming operator's notifications: coupon and prize preferences and the
// games to be notified about. The preference values are the server's; they are
// carried, not interpreted.

class VazaMid2UpdateCouponNotifyPrefsReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 73;
    VazaMid2UpdateCouponNotifyPrefsReqMsg() : VazaMsg(kType) {}

    std::optional<Bytes> clientSignedMsg;
    std::int32_t couponNotifyPrefs = 0;

  protected:
    void mapFields(VizFieldMap& map) override;
};

class VazaMid2UpdateCouponNotifyPrefsRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 74;
    VazaMid2UpdateCouponNotifyPrefsRespMsg() : VazaMsg(kType) {}
};

class VazaMid2UpdatePrizeNotifyPrefsReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 75;
    VazaMid2UpdatePrizeNotifyPrefsReqMsg() : VazaMsg(kType) {}

    std::optional<Bytes> clientSignedMsg;
    std::optional<Bytes> merchantSignedMsg;
    std::int32_t merchantId = 0;
    std::optional<std::string> policy;
    std::int32_t prizeNotifyPrefs = 0;

  protected:
    void mapFields(VizFieldMap& map) override;
};

class VazaMid2UpdatePrizeNotifyPrefsRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 76;
    VazaMid2UpdatePrizeNotifyPrefsRespMsg() : VazaMsg(kType) {}
};

class VazaMid2InsertNotifyGameDataReqMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 77;
    VazaMid2InsertNotifyGameDataReqMsg() : VazaMsg(kType) {}

    std::optional<Bytes> clientSignedMsg;
    std::int32_t gameId = 0;
    std::optional<std::string> gameVsRef;  // the partner operator's reference of the game
    std::int32_t gameDuration = 0;

  protected:
    void mapFields(VizFieldMap& map) override;
};

class VazaMid2InsertNotifyGameDataRespMsg : public VazaMsg {
  public:
    static constexpr std::uint8_t kType = 78;
    VazaMid2InsertNotifyGameDataRespMsg() : VazaMsg(kType) {}
};

// Adds the replies of this group to the reply-type table.
void registerNotificationReplies(VazaMsgCreator::Registry& registry);
