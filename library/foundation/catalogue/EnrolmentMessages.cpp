/*
 * Enters seven enrolment replies and one nested element in the given registry; requests are left
 * out, and a new reply class needs its own line here.
 */
#include "catalogue/EnrolmentMessages.h"

void registerEnrolmentReplies(VazaMsgCreator::Registry& registry) {
    registry.add<VazaMid2AutomaticNumDetectRespMsg>();
    registry.add<VazaMid2RequestAutomaticPhoneNumberDetectRespMsg>();
    registry.add<VazaMid2RequestActivationShortCodeRespMsg>();
    registry.add<VazaMid2ActivateShortCodeRespMsg>();
    registry.add<VazaMid2SmsActivateRespMsg>();
    registry.add<VazaMid2ActivateSmsAutodetectDataMsg>();
    registry.add<VazaMid2InitActivationByIpsRespMsg>();
    registry.add<VazaMid2RequestActivationShortCodeByIpsRespMsg>();
}
