/*
 * Sets the field numbers of the three notification requests and adds their replies to the
 * reply-type table; the replies declare no fields and so have no mapFields here.
 */
#include "catalogue/NotificationMessages.h"

void VazaMid2UpdateCouponNotifyPrefsReqMsg::mapFields(VizFieldMap& map) {
    map.rawField(0, clientSignedMsg);
    map.intField(1, couponNotifyPrefs);
}

void VazaMid2UpdatePrizeNotifyPrefsReqMsg::mapFields(VizFieldMap& map) {
    map.rawField(0, clientSignedMsg);
    map.rawField(1, merchantSignedMsg);
    map.intField(2, merchantId);
    map.stringField(3, policy);
    // Field 4, since the merchant fields and the policy come first; the coupon request has its
    // preferences at 1.
    map.intField(4, prizeNotifyPrefs);
}

void VazaMid2InsertNotifyGameDataReqMsg::mapFields(VizFieldMap& map) {
    map.rawField(0, clientSignedMsg);
    map.intField(1, gameId);
    map.stringField(2, gameVsRef);
    map.intField(3, gameDuration);
}

void registerNotificationReplies(VazaMsgCreator::Registry& registry) {
    registry.add<VazaMid2UpdateCouponNotifyPrefsRespMsg>();
    registry.add<VazaMid2UpdatePrizeNotifyPrefsRespMsg>();
    registry.add<VazaMid2InsertNotifyGameDataRespMsg>();
}
