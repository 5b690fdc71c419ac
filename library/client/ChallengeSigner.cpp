#include "ChallengeSigner.h"

#include "ChallengeMsg.h"
#include "CommonUtil.h"
#include "QXCryptoUtil.h"
#include "SecretWipe.h"
#include "SessionCache.h"
#include "SignedMsg.h"
#include "SourceMsg.h"
#include "UserManager.h"
#include "VAZLogger.h"

namespace {

// The signature block names the key set in two bytes.
constexpr std::size_t kKeySetIdLength = 2;
// The signer's id type: the enrolment serial number.
constexpr std::uint8_t kIdTypeSerialNumber = 1;

// The framed source over `challenge`: a payment source when the input names an amount,
// else an identity source; none when it cannot be framed.
std::optional<Bytes> sourceFrame(const ChallengeSigner::Input& input, const Bytes& idValue,
                                 const Bytes& challenge) {
    if (input.paymentAmount) {
        PaymentSourceMsg source = PaymentSourceMsg::initWithAllValues(
            {.signatureType = input.signatureType,
             .idValue = idValue,
             .idType = kIdTypeSerialNumber,
             .challenge = challenge,
             .currency = std::string(ChallengeSigner::kPaymentCurrency),
             .amount = *input.paymentAmount});
        if (!source.generateMessage()) return std::nullopt;
        return source.messageBuffer();
    }
    IdentitySourceMsg source =
        IdentitySourceMsg::initWithAllValues({.signatureType = input.signatureType,
                                              .idValue = idValue,
                                              .idType = kIdTypeSerialNumber,
                                              .challenge = challenge});
    if (!source.generateMessage()) return std::nullopt;
    return source.messageBuffer();
}

}  // namespace

std::optional<SignedMsg> ChallengeSigner::sign(const UserManager& users,
                                               const std::optional<std::string>& hardwareId,
                                               const Input& input) {
    // A text that goes into a hash must reach it whole: an empty stand-in would sign
    // something else than what the user asked for.
    const auto hashedText = QXCryptoUtil::sha1FromString(input.challengeText);
    if (!hardwareId || !hashedText) {
        VAZLogger::error(
            "Not signed: the challenge text or the hardware id cannot be written in ISO "
            "8859-1.");
        return std::nullopt;
    }
    const auto keySetId = users.getMidKeySetId();
    if (!keySetId || keySetId->size() != kKeySetIdLength) {
        VAZLogger::error("Not signed: the key-set id is %zu bytes, not %zu.",
                         keySetId ? keySetId->size() : 0, kKeySetIdLength);
        return std::nullopt;
    }
    const auto serialNumber = users.getMidSerialNumber();
    const auto basisKey = users.getMidBasisKey();
    const auto bindingKey = users.getChallengeBindingKey();
    if (!serialNumber || !basisKey || !bindingKey) {
        VAZLogger::error("Not signed: the user's serial number or keys are missing.");
        return std::nullopt;
    }
    const std::int64_t sequenceNumber = users.getClientSequenceNo();
    const auto frames =
        challenges(users, sequenceNumber, *bindingKey, *hardwareId, *hashedText, std::nullopt);
    if (!frames) {
        VAZLogger::error("Not signed: the hardware id cannot be written in ISO 8859-1.");
        return std::nullopt;
    }
    const Bytes idValue = CommonUtil::hexify(*serialNumber);
    const auto signedSource = sourceFrame(input, idValue, frames->signedOver);
    if (!signedSource) return std::nullopt;

    auto signature = signatureBlock({.basisKey = *basisKey,
                                     .signedSource = *signedSource,
                                     .counter = static_cast<std::uint64_t>(sequenceNumber),
                                     .keySetId = *keySetId,
                                     .serialNumber = *serialNumber,
                                     .pinCode = input.pinCode,
                                     .fingerprintToken = input.fingerprintToken});
    if (!signature) return std::nullopt;

    const auto sentSource = sourceFrame(input, idValue, frames->sent);
    if (!sentSource) return std::nullopt;

    SignedMsg signedMsg(0);
    signedMsg.setSource(*sentSource);
    signedMsg.setSignature(std::move(signature));
    if (!signedMsg.generateMessage()) return std::nullopt;
    return signedMsg;
}

std::optional<Bytes> ChallengeSigner::signatureBlock(const BlockInput& input) {
    std::optional<Bytes> signature;
    if (input.fingerprintToken) {
        const auto mac = QXCryptoUtil::generateOMACForFingerprint(
            input.basisKey, input.signedSource, input.counter, *input.fingerprintToken);
        if (mac) {
            signature = CommonUtil::encodeSignatureForFingerprintWithCounter(
                input.counter, input.keySetId, input.serialNumber, *mac);
        }
    } else {
        const auto mac = QXCryptoUtil::generateOMAC(input.basisKey, input.signedSource,
                                                    input.counter, input.pinCode);
        if (mac) {
            signature = CommonUtil::encodeSignatureWithCounter(input.counter, input.keySetId,
                                                               input.serialNumber, *mac);
        }
    }
    if (!signature) VAZLogger::error("Not signed: no transaction MAC or signature block.");
    return signature;
}

std::optional<ChallengeSigner::Challenges> ChallengeSigner::challenges(
    const UserManager& users, std::int64_t sequenceNumber, ByteView bindingKey,
    std::string_view hardwareId, const Bytes& hashedText,
    const std::optional<Bytes>& merchantChallenge) {
    const SessionCache& cache = SessionCache::sharedCache();
    const Bytes challengeId = cache.challengeId().value_or(Bytes());
    const Bytes challengeData = cache.challengeData().value_or(Bytes());
    const auto challengeSource = CommonUtil::createHashSourceFromSequenceNumber(
        sequenceNumber, bindingKey, challengeId, challengeData, hardwareId);
    if (!challengeSource) return std::nullopt;
    auto smsSessionData = users.getSmsSessionData();
    const WipeOnExit wipeSessionData(smsSessionData);
    const ChallengeMsg signedOver =
        ChallengeMsg::createChallengeMsg(QXCryptoUtil::sha1FromData(*challengeSource), hashedText,
                                         merchantChallenge, smsSessionData);
    const ChallengeMsg sent = ChallengeMsg::createChallengeMsg(
        challengeId, hashedText, merchantChallenge, users.getSmsSessionId());
    return Challenges{signedOver.messageBuffer(), sent.messageBuffer()};
}
