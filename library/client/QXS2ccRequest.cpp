/*
 * Carries a 2cc assignment from its sealed payload to a signed answer. The payload is opened with
 * a request key and yields a second key, kept in the session cache, and one session id. The
 * reply's account and card details are stored, and the delegate is told of the assignment. The
 * user's PIN or Touch ID token then sets the login mode and is committed. The answer is signed
 * according to the request's type, and a payment is signed here with a freshly advanced counter.
 */
#include "QXS2ccRequest.h"

#include <utility>

#include "ChallengeMsg.h"
#include "CommonUtil.h"
#include "DesCipher.h"
#include "QXCryptoUtil.h"
#include "QXSDazodozSecureManager.h"
#include "QXSignRequest.h"
#include "SecretWipe.h"
#include "SessionCache.h"
#include "SourceMsg.h"
#include "TextEncoding.h"
#include "UserManager.h"
#include "VAZLogger.h"
#include "catalogue/IdentificationMessages.h"
#include "catalogue/SessionMessages.h"

namespace {

constexpr std::int32_t kClientContext2cc = 1;
constexpr std::uint8_t kNewSmsSession = 3;
constexpr std::uint8_t kSignedWithPin = 50;
constexpr std::uint8_t kIdTypeSerialNumber = 1;
// Layout of the opened payload: bytes 0 to 7 are skipped, 8 to 31 are the request key and 32 to 39
// the session id. `kPayloadLength` must therefore be at least 40 for the reads to stay inside the
// buffer.
constexpr std::size_t kRequestKeyOffset = 8;
constexpr std::size_t kRequestKeyLength = 24;
constexpr std::size_t kSessionIdOffset = 32;
constexpr std::size_t kSessionIdLength = 8;

}  // namespace

QXS2ccRequest::QXS2ccRequest(std::shared_ptr<QXSDazodozSecureManager> secureManager,
                             std::weak_ptr<QXSRequestDelegate> delegate, std::string data,
                             std::string challenge)
    : Assignment2ccRequest(std::move(secureManager), std::move(delegate), std::move(challenge),
                           kClientContext2cc),
      cc2Data_(std::move(data)) {}

// The sealed payload stays in memory for the life of the request, because it is opened only when
// the session ids are asked for.
QXS2ccRequest::~QXS2ccRequest() {
    wipeSecret(cc2Data_);
}

void QXS2ccRequest::doStart() {
    sendEstablishSession(kClientContext2cc, includePaymentCardInfo, includeAccountInfo);
}

// Finds the padding by opening the payload and comparing sizes: 48 sealed bytes that open to 40
// give 8. PKCS#5 adds at least one byte, so 0 can only mean that the payload did not open or was
// too short.
std::size_t QXS2ccRequest::paddingUnder(const std::string& data, ByteView requestKey) {
    const Bytes sealed = CommonUtil::dataFromHexString(data);
    auto plain = des3_decrypt_buffer(sealed, requestKey, DesPadding::Pkcs5);
    const WipeOnExit wipePlain(plain);
    if (!plain || plain->size() < kPayloadLength) return 0;
    return sealed.size() - plain->size();
}

std::optional<Assignment2ccRequest::SessionIds> QXS2ccRequest::sessionIds(UserManager&,
                                                                          const Bytes& requestKey) {
    auto plain = QXCryptoUtil::desDecrypt(CommonUtil::dataFromHexString(cc2Data_), requestKey);
    const WipeOnExit wipePlain(plain);
    // The length is checked before any offset is used, as the iterators below would otherwise run
    // past the end of a short plaintext.
    if (!plain || plain->size() < kPayloadLength) {
        failLocally("PayloadUnreadable",
                    "The 2cc payload does not open to a request key and session id.");
        return std::nullopt;
    }
    const auto keyStart = plain->begin() + kRequestKeyOffset;
    const auto idStart = plain->begin() + kSessionIdOffset;
    // The cache gets its own copy of the key, because the plaintext it is cut from is wiped when
    // this method returns.
    SessionCache::sharedCache().setRequestKey2cc(Bytes(keyStart, keyStart + kRequestKeyLength));
    // The payload's session id names the session both as the existing SMS session and as
    // the 2cc session.
    const Bytes sessionId(idStart, idStart + kSessionIdLength);
    return SessionIds{sessionId, sessionId};
}

void QXS2ccRequest::keepSessionReply(
    const VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg& reply) {
    qxAccountInfo_ = reply.qxAccount;
    divoAccountInfo_ = reply.divoAccount;
    paymentCards_ = reply.paymentCards;
    // Session data is handed on for a new SMS session only; with any other status the reply's data
    // is not parsed. Absent data is passed as empty bytes.
    if (reply.sessionStatus == kNewSmsSession) {
        secureManager_->parseSmsSessoinData(reply.sessionDataEncrypted.value_or(Bytes()));
    }
}

void QXS2ccRequest::announceAssignment() {
    // The delegate receives an owning pointer, so the request has to be held by a shared_ptr when
    // this runs.
    const auto self = std::static_pointer_cast<QXSRequest>(shared_from_this());
    if (const auto delegate = liveDelegate()) delegate->established2CCRequest(self, signRequest_);
}

void QXS2ccRequest::continueWithPin(const char* pin) {
    // A null pointer becomes an empty PIN, since a string_view must not be built from null.
    continueWithPin(SecretText(pin ? std::string_view(pin) : std::string_view()));
}

void QXS2ccRequest::continueWithPin(const SecretText& pin) {
    // A PIN that is not accepted stops here, before the login mode is changed or anything is
    // committed.
    if (!acceptsPin(pin.c_str())) return;
    continueWithPin(pin, SecretText(), std::nullopt, std::nullopt);
}

void QXS2ccRequest::continueWithPin(const SecretText& pin, const SecretText& plainCVC,
                                    const std::optional<std::string>& encryptedCVC,
                                    const std::optional<SecretText>& encryptionKey) {
    if (secureManager_) secureManager_->setIsFingerprintLogin(false);
    // The card code holds views into the arguments and no copies, so the caller's strings must
    // outlive the commit. An absent encrypted code stays absent and is not turned into an empty
    // one.
    const CardCode code{
        .plain = plainCVC.view(),
        .encrypted = encryptedCVC ? std::optional<std::string_view>(*encryptedCVC) : std::nullopt,
        .encryptionKey =
            encryptionKey ? std::optional<std::string_view>(encryptionKey->view()) : std::nullopt};
    // One of PIN and token is set and the other is null; the signing code below chooses its MAC by
    // that.
    commit(&pin, nullptr, &code);
}

void QXS2ccRequest::continueWithFingerprintToken(const Bytes& token) {
    if (secureManager_) secureManager_->setIsFingerprintLogin(true);
    const CardCode none;
    commit(nullptr, &token, &none);
}

// Chooses the signing method by the request's type. An unknown type is logged and gives no
// message, so nothing is signed on a guess.
std::optional<SignedMsg> QXS2ccRequest::signAnswer(const SecretText* pin, const Bytes* token) {
    if (signRequest_->type == kTypeIdentification) return signIdentification(pin, token);
    if (signRequest_->type == kTypePayment) return createSignedPaymentMsg(pin, token);
    VAZLogger::error(
        "Error in createRequestedSignMessage: unknown DARU request type ! signRequest = %lld",
        static_cast<long long>(signRequest_->type));
    return std::nullopt;
}

// Signs a payment in the same two-source way as an identification, but advances the counter
// itself.
std::optional<SignedMsg> QXS2ccRequest::createSignedPaymentMsg(const SecretText* pin,
                                                               const Bytes* token) {
    const auto userManager = UserManager::sharedManager();
    const auto serialNumber = userManager->getMidSerialNumber();
    const auto keySetId = userManager->getMidKeySetId();
    auto basisKey = userManager->getMidBasisKey();
    auto bindingKey = userManager->getChallengeBindingKey();
    const WipeOnExit wipeKeys(basisKey, bindingKey);
    const auto& hwId = secureManager_->uniqueHwId();
    std::optional<Bytes> merchantChallenge;
    // A challenge that cannot be converted leaves this empty, just as a missing one does. The
    // check below tells them apart by looking at the request again.
    if (signRequest_->challenge) merchantChallenge = latin1FromText(*signRequest_->challenge);
    const auto hashedText = QXCryptoUtil::sha1FromString(challengeText_);
    // All inputs are checked before the counter moves, so a missing key or an unwritable text does
    // not use up a counter value.
    if (!serialNumber || !keySetId || !basisKey || !bindingKey || !hwId || !hashedText ||
        (signRequest_->challenge && !merchantChallenge)) {
        VAZLogger::error("Not signed: a key is missing or a text cannot be written in ISO 8859-1.");
        return std::nullopt;
    }
    // Advance first, then read: the hash source, the MAC and the encoded signature all use the new
    // value. A failure after this point leaves the counter advanced.
    if (!userManager->increaseSequenceCounter()) return std::nullopt;
    const std::int64_t n = userManager->getClientSequenceNo();
    const SessionCache& cache = SessionCache::sharedCache();
    const Bytes challengeId = cache.challengeId().value_or(Bytes());
    const auto hashSource = CommonUtil::createHashSourceFromSequenceNumber(
        n, *bindingKey, challengeId, cache.challengeData().value_or(Bytes()), *hwId);
    if (!hashSource) return std::nullopt;
    const auto reference = signRequest_->sourceMsg ? signRequest_->sourceMsg->getReference()
                                                   : std::optional<std::string>();
    const Bytes idValue = CommonUtil::hexify(*serialNumber);
    // Both sources come from this one function, so currency, amount, reference and id are bound to
    // be the same in the signed and the sent version, and only the challenge differs.
    const auto sourceOver = [&](const ChallengeMsg& challenge) -> std::optional<Bytes> {
        PaymentSourceMsg source =
            PaymentSourceMsg::initWithAllValues({.signatureType = kSignedWithPin,
                                                 .idValue = idValue,
                                                 .idType = kIdTypeSerialNumber,
                                                 .reference = reference,
                                                 .challenge = challenge.messageBuffer(),
                                                 .currency = signRequest_->currency,
                                                 .amount = signRequest_->amount});
        if (!source.generateMessage()) return std::nullopt;
        return source.messageBuffer();
    };
    // The signed version holds the SHA-1 of the hash source and the SMS session data. The text
    // hash and merchant challenge are copied, not moved, because the sent version needs them
    // again.
    const auto covered = sourceOver(
        ChallengeMsg::createChallengeMsg(QXCryptoUtil::sha1FromData(*hashSource), hashedText,
                                         merchantChallenge, userManager->getSmsSessionData()));
    if (!covered) return std::nullopt;
    const auto counter = static_cast<std::uint64_t>(n);
    std::optional<Bytes> signature;
    // A payment approved with Touch ID is signed with the token, as every other Touch ID
    // approval is; it carries no card code.
    if (token) {
        const auto mac =
            QXCryptoUtil::generateOMACForFingerprint(*basisKey, *covered, counter, *token);
        if (mac) {
            signature = CommonUtil::encodeSignatureForFingerprintWithCounter(counter, *keySetId,
                                                                             *serialNumber, *mac);
        }
    } else {
        // A null PIN is treated as empty text here, so the pointer is not dereferenced without a
        // check.
        const auto mac = QXCryptoUtil::generateOMAC(*basisKey, *covered, counter,
                                                    pin ? pin->view() : std::string_view());
        if (mac) {
            signature =
                CommonUtil::encodeSignatureWithCounter(counter, *keySetId, *serialNumber, *mac);
        }
    }
    // Catches a failed MAC from either branch, as the signature is filled in only when a MAC was
    // made.
    if (!signature) return std::nullopt;
    // The sent version names the challenge id and SMS session id in place of the hash and the
    // session data that the MAC covers.
    const auto sent = sourceOver(ChallengeMsg::createChallengeMsg(
        challengeId, hashedText, merchantChallenge, userManager->getSmsSessionId()));
    if (!sent) return std::nullopt;
    return SignedMsg::createSignedMsg(*sent, std::move(signature));
}
