#include "ChallengeMsg.h"

#include <utility>

#include "VAZLogger.h"

namespace {

std::size_t lengthOf(const std::optional<Bytes>& value) {
    return value ? value->size() : 0;
}

}  // namespace

ChallengeMsg ChallengeMsg::createChallengeMsg(std::optional<Bytes> challengeData,
                                              std::optional<Bytes> hashedText,
                                              std::optional<Bytes> merchantChallenge,
                                              std::optional<Bytes> sessionField) {
    ChallengeMsg message;
    message.challengeData = std::move(challengeData);
    message.hashedText = std::move(hashedText);
    message.merchantChallenge = std::move(merchantChallenge);
    message.sessionField = std::move(sessionField);
    message.generateMessage();
    return message;
}

std::string ChallengeMsg::description() const {
    return formatText(
        "ChallengeMsg:{challengeData= %zu bytes hashedText= %zu bytes merchantChallenge= %zu "
        "bytes sessionField= %zu bytes}",
        lengthOf(challengeData), lengthOf(hashedText), lengthOf(merchantChallenge),
        lengthOf(sessionField));
}
