#include "catalogue/IdentificationMessages.h"

#include "VAZLogger.h"

std::string VazaMid2Commit2ccReqMsg::description() const {
    return formatText(
        "%s; requestId2cc: %s, card: %s, cvc2: %s, encryptedCvc: %zu bytes, "
        "cancelTransaction: %i",
        VazaMsg::description().c_str(), requestId2cc ? "yes" : "no",
        paymentCard ? paymentCard->description().c_str() : "(null)", cvc2 ? "given" : "none",
        encryptedCvc ? encryptedCvc->size() : 0, cancelTransaction ? 1 : 0);
}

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
