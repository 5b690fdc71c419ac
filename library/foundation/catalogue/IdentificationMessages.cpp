/*
 * Adds the eight identification replies and the nested VazaMid2MerchantChallengeMsg to the
 * reply-type table; a class declared in the header stays out of the table until it gets a line
 * here.
 */
#include "catalogue/IdentificationMessages.h"

void registerIdentificationReplies(VazaMsgCreator::Registry& registry) {
    registry.add<VazaMid2IdentifyUserPresentRespMsg>();
    registry.add<VazaMid2IdentifyDevicePresentRespMsg>();
    registry.add<VazaMid2IdentifyIdentifierPresentRespMsg>();
    registry.add<VazaMid2Initiate2ccAuthenticationRespMsg>();
    registry.add<VazaMid2Commit2ccRespMsg>();
    registry.add<VazaMid2MerchantChallengeMsg>();
    registry.add<VazaMid2VerifyMidRespMsg>();
    registry.add<VazaMid2GetDazodozIdRespMsg>();
    registry.add<VazaMid2GetIdInfoRespMsg>();
}
