/*
 * Turns a sign request, the user's keys and counter, and the session cache's challenge into a
 * signed message, either for an identification or for an SSID signature. Both paths read the
 * counter once and use that one value throughout, so it has to be final before the call. The
 * identification path builds its source twice, once to be covered by the MAC and once to be sent.
 * The SSID path hashes the device and session data, enciphers the result under a key derived from
 * the PIN or token, and puts that record where a signature would go. Missing or unconvertible
 * input ends either path with no message.
 */
#include "QXMessageFactory.h"

#include <algorithm>
#include <utility>

#include "ChallengeSigner.h"
#include "CommonUtil.h"
#include "QXCryptoUtil.h"
#include "QXSignRequest.h"
#include "SecretWipe.h"
#include "SessionCache.h"
#include "TextEncoding.h"
#include "UserManager.h"
#include "VAZLogger.h"

namespace {

// Sent as the id type beside the hexadecimal serial number in both the identification source and
// the SSID source, so the type and the value have to change together.
constexpr std::uint8_t kIdTypeSerialNumber = 1;
constexpr std::uint8_t kSignatureTypeSsid = 52;
constexpr std::int16_t kTokenTypePin = 1;
constexpr std::int16_t kTokenTypeFingerprint = 2;
constexpr std::size_t kSsidKeyLength = 24;
// The identification path refuses a key set id of any other length before it builds anything.
constexpr std::size_t kKeySetIdLength = 2;

// The merchant's challenge as the signature covers it; none when the text has no
// ISO 8859-1 form (it is never signed as something else).
bool merchantChallengeOf(const QXSignRequest& request, std::optional<Bytes>& out) {
    // Cleared first, so a value left in the caller's variable cannot pass for this request's
    // challenge.
    out.reset();
    // A request without a challenge succeeds with `out` empty. The bool is what separates that
    // case from a challenge that exists but cannot be converted, since `out` is empty in both.
    if (!request.challenge) return true;
    out = latin1FromText(*request.challenge);
    return out.has_value();
}

}  // namespace

std::optional<ChallengeMsg> QXMessageFactory::createChallengeMsg(
    std::optional<Bytes> challenge, std::string_view signText,
    std::optional<Bytes> merchantChallenge, std::optional<Bytes> sessionField) {
    // The text is hashed here so that the challenge carries only its SHA-1, a fixed 20 bytes
    // however long the text is.
    auto hashedText = QXCryptoUtil::sha1FromString(signText);
    if (!hashedText) {
        VAZLogger::error("Not signed: the text shown cannot be written in ISO 8859-1.");
        return std::nullopt;
    }
    return ChallengeMsg::createChallengeMsg(std::move(challenge), std::move(hashedText),
                                            std::move(merchantChallenge), std::move(sessionField));
}

std::optional<IdentitySourceMsg> QXMessageFactory::createIdentitySourceMsg(
    std::uint8_t signatureType, std::uint8_t idType, ByteView idValue,
    const std::optional<std::string>& reference, std::optional<Bytes> challenge) {
    // Hexadecimal doubles the length: an id of the two bytes 1A F0 goes into the source as the
    // four characters "1AF0".
    return IdentitySourceMsg::createIdentitySourceMsg(
        signatureType, idType, CommonUtil::hexify(idValue), reference, std::move(challenge));
}

// Checks all inputs first, then derives a pair of challenges from one counter value, signs a
// source holding the first and sends a source holding the second.
std::optional<SignedMsg> QXMessageFactory::createSignedIdentificationMsgWithRequest(
    const QXSignRequest& request, const UserManager& userManager,
    const IdentificationSigning& signing) {
    const auto serialNumber = userManager.getMidSerialNumber();
    const auto keySetId = userManager.getMidKeySetId();
    // The two keys are not const because the guard below has to overwrite them. It is declared
    // after them, so it is destroyed first, while they still exist, and it covers the early
    // returns too.
    auto basisKey = userManager.getMidBasisKey();
    auto bindingKey = userManager.getChallengeBindingKey();
    const WipeOnExit wipeKeys(basisKey, bindingKey);
    if (!serialNumber || !keySetId || keySetId->size() != kKeySetIdLength || !basisKey ||
        !bindingKey) {
        VAZLogger::error("Not signed: the user's serial number or keys are missing.");
        return std::nullopt;
    }
    std::optional<Bytes> merchantChallenge;
    if (!merchantChallengeOf(request, merchantChallenge)) {
        VAZLogger::error("Not signed: the merchant's challenge cannot be written in ISO 8859-1.");
        return std::nullopt;
    }
    const auto hashedText = QXCryptoUtil::sha1FromString(signing.challengeText);
    if (!hashedText) {
        VAZLogger::error("Not signed: the text shown cannot be written in ISO 8859-1.");
        return std::nullopt;
    }
    // The same value goes into the challenge hash and into the signature block. Reading the
    // counter again further down could let the two disagree.
    const std::int64_t n = userManager.getClientSequenceNo();
    const auto challenges = ChallengeSigner::challenges(userManager, n, *bindingKey, signing.hwData,
                                                        *hashedText, merchantChallenge);
    if (!challenges) {
        VAZLogger::error("Not signed: the hardware id cannot be written in ISO 8859-1.");
        return std::nullopt;
    }
    // Without a source message in the request, the type falls back to 0 and the reference stays
    // absent; signing still goes ahead.
    const auto signatureType =
        request.sourceMsg ? request.sourceMsg->getSignatureType() : std::uint8_t{0};
    const auto reference =
        request.sourceMsg ? request.sourceMsg->getReference() : std::optional<std::string>();

    // This source exists only to be signed. Its buffer goes to the signature block and is not part
    // of the returned message.
    const auto boundSource = createIdentitySourceMsg(
        signatureType, kIdTypeSerialNumber, *serialNumber, reference, challenges->signedOver);
    if (!boundSource) {
        VAZLogger::error("Not signed: the source message cannot be generated.");
        return std::nullopt;
    }
    // The token signs only while Touch ID is what the user signs with.
    const Bytes* token = signing.isFingerPrint ? signing.fingerPrintToken : nullptr;
    auto signature = ChallengeSigner::signatureBlock({.basisKey = *basisKey,
                                                      .signedSource = boundSource->messageBuffer(),
                                                      .counter = static_cast<std::uint64_t>(n),
                                                      .keySetId = *keySetId,
                                                      .serialNumber = *serialNumber,
                                                      .pinCode = signing.pinCode,
                                                      .fingerprintToken = token});
    if (!signature) return std::nullopt;

    // Repeats the type, serial number and reference of the signed source and changes only the
    // challenge. A field altered in one of the two calls has to be altered in the other, or the
    // MAC would cover something different from what is sent.
    const auto sentSource = createIdentitySourceMsg(signatureType, kIdTypeSerialNumber,
                                                    *serialNumber, reference, challenges->sent);
    if (!sentSource) return std::nullopt;
    return SignedMsg::createSignedMsg(sentSource->messageBuffer(), std::move(signature));
}

// Converts the PIN to bytes and joins the path shared with the token; false tells that path to
// mark the record as a PIN one.
std::optional<SignedMsg> QXMessageFactory::signedMsgForSsid(std::string_view pinCode,
                                                            std::string_view hwData,
                                                            const QXSignRequest& signRequest,
                                                            const UserManager& userManager,
                                                            std::string_view challengeText) {
    auto pin = latin1FromText(pinCode);
    // Placed before the check, so the converted PIN is covered on both the failing and the
    // successful return.
    const WipeOnExit wipePin(pin);
    if (!pin) {
        VAZLogger::error("Not signed: the PIN cannot be written in ISO 8859-1.");
        return std::nullopt;
    }
    return ssidSignedMsg(*pin, false, hwData, signRequest, userManager, challengeText);
}

std::optional<SignedMsg> QXMessageFactory::signedMsgForSsidWithFingerprint(
    ByteView fingerprint, std::string_view hwData, const QXSignRequest& signRequest,
    const UserManager& userManager, std::string_view challengeText) {
    // The token is already bytes, so it needs no conversion and is passed on as a borrowed view.
    return ssidSignedMsg(fingerprint, true, hwData, signRequest, userManager, challengeText);
}

// Works from the inside out: hash source, plaintext, cryptogram, record, encoded message. The
// encoded message then fills the signature slot beside a separately built source.
std::optional<SignedMsg> QXMessageFactory::ssidSignedMsg(ByteView keyHead, bool fingerprint,
                                                         std::string_view hwData,
                                                         const QXSignRequest& signRequest,
                                                         const UserManager& userManager,
                                                         std::string_view challengeText) {
    const auto serialNumber = userManager.getMidSerialNumber();
    const auto keySetId = userManager.getMidKeySetId();
    auto basisKey = userManager.getMidBasisKey();
    auto bindingKey = userManager.getChallengeBindingKey();
    // Wiped like the keys, but not required like them: when it is absent, the hash source below
    // takes empty bytes instead and signing continues.
    auto smsSessionData = userManager.getSmsSessionData();
    const WipeOnExit wipeKeys(basisKey, bindingKey, smsSessionData);
    if (!serialNumber || !keySetId || !basisKey || !bindingKey) {
        VAZLogger::error("Not signed: the user's serial number or keys are missing.");
        return std::nullopt;
    }
    // One reading serves three places: the hash source, the cryptogram's key and the record's
    // sequence number.
    const std::int64_t n = userManager.getClientSequenceNo();
    const SessionCache& cache = SessionCache::sharedCache();
    const auto hashSource =
        CommonUtil::createHashSourceForSSID(hwData, smsSessionData.value_or(Bytes()), *bindingKey,
                                            cache.challengeData().value_or(Bytes()), n);
    if (!hashSource) {
        VAZLogger::error("Not signed: the hardware id cannot be written in ISO 8859-1.");
        return std::nullopt;
    }
    Mid2SSIDEncodedPlaintextMsg plaintext;
    plaintext.version = 1;
    // The plaintext is the SHA-256 of the hash source combined by XOR with the request's SSID
    // challenge, so it depends on both. An absent challenge is passed as empty bytes.
    plaintext.plainText = CommonUtil::xorData(QXCryptoUtil::sha256FromData(*hashSource),
                                              signRequest.ssidChallenge.value_or(Bytes()));
    // Has to succeed before the cryptogram step, which enciphers the message's generated buffer
    // and not its fields.
    if (!plaintext.generateMessage()) return std::nullopt;

    const auto counter = static_cast<std::uint64_t>(n);
    const auto cryptogram = ssidCryptogram(plaintext, keyHead, *basisKey, counter);
    if (!cryptogram) return std::nullopt;
    BidCryptogram record;
    record.keySetID = *keySetId;
    record.uid = *serialNumber;
    // Tells the two kinds of key head apart in the record: 1 for a PIN, 2 for a token. It has to
    // match the bytes given to the cryptogram above.
    record.tokenType =
        CommonUtil::dataFromInt16(fingerprint ? kTokenTypeFingerprint : kTokenTypePin);
    // The counter is also mixed into the cryptogram's key, so the record has to name the value
    // that was used there.
    record.transactionSequenceNumber = CommonUtil::dataFromInt64(n);
    record.setCryptogram(cryptogram);
    auto recordBytes = record.getDataBuffer();
    if (!recordBytes) return std::nullopt;

    // Read once and placed in both the encoded cryptogram and the source, so the two halves of the
    // message name the same session.
    const auto smsSessionId = userManager.getSmsSessionId();
    Mid2EncodedCryptogramMsg encoded;
    encoded.smsSessionId = smsSessionId;
    encoded.midChallengeId = cache.challengeId();
    encoded.midCryptogram = std::move(recordBytes);
    if (!encoded.generateMessage()) return std::nullopt;

    const auto source =
        createEncryptSourceMsg(*serialNumber, smsSessionId, signRequest, challengeText);
    if (!source) return std::nullopt;
    return SignedMsg::createSignedMsg(source->messageBuffer(), encoded.messageBuffer());
}

std::optional<Bytes> QXMessageFactory::createSsidCryptogram(
    const Mid2SSIDEncodedPlaintextMsg& message, std::string_view pin, ByteView basisKey,
    std::uint64_t counter) {
    auto pinBytes = latin1FromText(pin);
    const WipeOnExit wipePin(pinBytes);
    if (!pinBytes) {
        VAZLogger::error("No SSID cryptogram: the PIN cannot be written in ISO 8859-1.");
        return std::nullopt;
    }
    return ssidCryptogram(message, *pinBytes, basisKey, counter);
}

std::optional<Bytes> QXMessageFactory::createSsidCryptogram(
    const Mid2SSIDEncodedPlaintextMsg& message, ByteView fingerprint, ByteView basisKey,
    std::uint64_t counter) {
    // No conversion can fail here; the type of the second argument alone decides between this
    // overload and the PIN one.
    return ssidCryptogram(message, fingerprint, basisKey, counter);
}

// Derives a fresh cipher key from the key head, the basis key and the counter, then enciphers the
// message's buffer. As the counter is part of the material, the same PIN gives a different key at
// the next counter value.
std::optional<Bytes> QXMessageFactory::ssidCryptogram(const Mid2SSIDEncodedPlaintextMsg& message,
                                                      ByteView keyHead, ByteView basisKey,
                                                      std::uint64_t counter) {
    auto material = CommonUtil::appendDataWithPipe(
        {Bytes(keyHead.begin(), keyHead.end()), Bytes(basisKey.begin(), basisKey.end()),
         CommonUtil::dataFromInt64(static_cast<std::int64_t>(counter))});
    // Declared empty ahead of the guard, so that the digest assigned later is wiped as well.
    Bytes hash;
    const WipeOnExit wipe(material, hash);
    if (!material) return std::nullopt;
    hash = QXCryptoUtil::sha256FromData(*material);
    // SHA-256 gives 32 bytes, so this normally passes. Without it, the resize below would fill a
    // shorter digest with zero bytes and a weak key would go unnoticed.
    if (hash.size() < kSsidKeyLength) {
        VAZLogger::error(
            "Failed to create ssid cryptogram. Hashed key data length do not satisfy length "
            "constraint.");
        return std::nullopt;
    }
    // Keeps bytes 0 to 23 of the 32, which is three DES keys of 8 bytes each.
    hash.resize(kSsidKeyLength);
    return QXCryptoUtil::desEncryptSsid(message.messageBuffer(), hash);
}

std::optional<EncryptSourceMsg> QXMessageFactory::createEncryptSourceMsg(
    ByteView serialNumber, std::optional<Bytes> smsSessionId, const QXSignRequest& request,
    std::string_view challengeText) {
    std::optional<Bytes> merchantChallenge;
    if (!merchantChallengeOf(request, merchantChallenge)) {
        VAZLogger::error("Not signed: the merchant's challenge cannot be written in ISO 8859-1.");
        return std::nullopt;
    }
    // Takes the challenge id from the same cache that the encoded cryptogram reads, so both name
    // one challenge as long as the cache is not changed in between.
    const auto challenge =
        createChallengeMsg(SessionCache::sharedCache().challengeId(), challengeText,
                           std::move(merchantChallenge), std::move(smsSessionId));
    if (!challenge) return std::nullopt;
    EncryptSourceMsg source;
    source.setSignatureType(kSignatureTypeSsid);
    source.setIdValue(CommonUtil::hexify(serialNumber));
    source.setIdType(kIdTypeSerialNumber);
    source.setReference(request.sourceMsg ? request.sourceMsg->getReference()
                                          : std::optional<std::string>());
    source.setChallenge(challenge->messageBuffer());
    // A request with no data to be signed gives an empty field here, not a failure.
    source.setEncryptChallenge(request.dtbs.value_or(Bytes()));
    // Runs after all the setters, since the caller reads the returned source's buffer directly and
    // does not generate it again.
    if (!source.generateMessage()) {
        VAZLogger::error("Not signed: the SSID source cannot be generated.");
        return std::nullopt;
    }
    return source;
}
