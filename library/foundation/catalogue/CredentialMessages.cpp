/*
 * Prints a security question as its id and text, and enters six credential replies and the nested
 * question element in the given registry.
 */
#include "catalogue/CredentialMessages.h"

#include "VAZLogger.h"

std::string VazaMid2SecurityQuestionMsg::description() const {
    // The cast makes the 64-bit id match %lld on every platform.
    return formatText("%lld: %s", static_cast<long long>(questionId),
                      question.value_or("(null)").c_str());
}

void registerCredentialReplies(VazaMsgCreator::Registry& registry) {
    registry.add<VazaMid2UnblockPinByUbcRespMsg>();
    registry.add<VazaMid2SetSecurityAnswersRespMsg>();
    registry.add<VazaMid2GenerateUbcRespMsg>();
    registry.add<VazaMid2ChangePinRespMsg>();
    registry.add<VazaMid2GetSecurityQuestionsRespMsg>();
    registry.add<VazaMid2SecurityQuestionMsg>();
    registry.add<VazaMid2UnblockPinBySecurityQuestionsRespMsg>();
}
