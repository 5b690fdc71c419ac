#include "VazaMsg.h"

#include "PkiCrypto.h"
#include "QXCryptoUtil.h"
#include "SecretWipe.h"
#include "SessionCache.h"
#include "VAZLogger.h"
#include "VazaMid2MessageEncryptReqMsg.h"

namespace {

constexpr std::size_t kSessionKeyLength = 24;
constexpr std::size_t kRandomPrefixLength = 8;

}  // namespace

VazaEncryptedMsg::~VazaEncryptedMsg() {
    wipeSecret(sessionKey);
}

std::optional<VazaEncryptedMsg> VazaMsg::generateEncrypted(
    const PkiCrypto& pkiCrypto, const std::optional<std::string>& clientInfo) {
    if (!generateMessage()) return std::nullopt;
    return encryptGenerated(pkiCrypto, clientInfo);
}

std::optional<VazaEncryptedMsg> VazaMsg::encryptGenerated(
    const PkiCrypto& pkiCrypto, const std::optional<std::string>& clientInfo) {
    if (!isGenerated()) return std::nullopt;

    // Both random values come first, from one draw (the session key, then the prefix):
    // without them nothing may be sent or stored.
    auto random = QXCryptoUtil::getRandomBytes(kSessionKeyLength + kRandomPrefixLength);
    std::optional<Bytes> sessionKey;
    std::optional<Bytes> plain;
    // The plaintext copy of the frame may carry a PIN; a key that is not handed back
    // ends here too.
    WipeOnExit wipe(random, sessionKey, plain);
    if (!random) {
        VAZLogger::error("No envelope for message type %u: no random bytes.", getType());
        return std::nullopt;
    }
    sessionKey.emplace(random->begin(), random->begin() + kSessionKeyLength);
    // Sized once, so growing leaves no copy of the frame behind.
    plain.emplace();
    plain->reserve(kRandomPrefixLength + messageBuffer().size());
    plain->insert(plain->end(), random->begin() + kSessionKeyLength, random->end());
    plain->insert(plain->end(), messageBuffer().begin(), messageBuffer().end());
    auto ciphertext = QXCryptoUtil::desEncrypt(*plain, *sessionKey);
    if (!ciphertext) return std::nullopt;

    // Without the server's key the session key cannot travel, and an envelope without
    // it would only be refused: nothing goes out and the cached key stays.
    auto wrappedKey = pkiEncrypt(*sessionKey, pkiCrypto);
    if (!wrappedKey) {
        VAZLogger::error("No envelope for message type %u: no usable server key for %s.", getType(),
                         pkiCrypto.env().env().c_str());
        return std::nullopt;
    }

    VazaMid2MessageEncryptReqMsg envelope(getType());
    envelope.PkiKeyId = static_cast<std::int32_t>(pkiCrypto.pkiKeyIdVaza());
    envelope.DesEncryptedData = std::move(ciphertext);
    envelope.PkiEncryptedDesSessionKey = std::move(wrappedKey);
    envelope.ClientInfo = clientInfo;
    if (!envelope.generateMessage()) return std::nullopt;

    SessionCache::sharedCache().setSessionKey(*sessionKey);
    VazaEncryptedMsg encrypted;
    encrypted.messageBuffer = envelope.messageBuffer();
    encrypted.sessionKey = std::move(*sessionKey);
    return encrypted;
}

std::optional<Bytes> VazaMsg::pkiEncrypt(ByteView bytes, const PkiCrypto& pkiCrypto) {
    return pkiCrypto.encryptVaza(bytes);
}

std::string VazaMsg::description() const {
    return formatText("%s:{type= %u bufferLen= %zu}", className().c_str(), getType(),
                      getMessageLength());
}

bool VazaMsg::parseMessage() {
    if (getMessageLength() < kHeaderLength) return false;
    return VizMessage::parseMessage();
}
