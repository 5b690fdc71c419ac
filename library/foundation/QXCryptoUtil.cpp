#include "QXCryptoUtil.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <limits>
#include <stdexcept>

#include "DesCipher.h"
#include "Hexify.h"
#include "SecretWipe.h"
#include "TextEncoding.h"
#include "VAZLogger.h"

namespace {

constexpr std::size_t kSessionKeyLength = 24;
constexpr std::size_t kSsidPrefixLength = 8;

// OpenSSL's digests, looked up once for the process rather than at every hash; they hold
// no secret.
const EVP_MD* fetchedDigest(const char* name) {
    const EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    // A digest the library cannot offer means a broken installation, not bad input.
    if (md == nullptr) throw std::runtime_error("message digest unavailable");
    return md;
}

const EVP_MD* sha1Digest() {
    static const EVP_MD* const md = fetchedDigest("SHA1");
    return md;
}

const EVP_MD* sha256Digest() {
    static const EVP_MD* const md = fetchedDigest("SHA2-256");
    return md;
}

const EVP_MD* md5Digest() {
    static const EVP_MD* const md = fetchedDigest("MD5");
    return md;
}

Bytes digest(const EVP_MD* md, ByteView data) {
    Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
    unsigned int length = 0;
    // A digest the library cannot compute means a broken installation, not bad input.
    if (EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr) != 1) {
        throw std::runtime_error("message digest unavailable");
    }
    out.resize(length);
    return out;
}

}  // namespace

std::optional<Bytes> QXCryptoUtil::getRandomBytes(std::size_t count) {
    Bytes bytes(count);
    bool ok = false;
    int errorNumber = 0;
    if (count <= static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        ok = RAND_bytes(bytes.data(), static_cast<int>(count)) == 1;
        if (!ok) errorNumber = static_cast<int>(ERR_get_error());
    }
    if (!ok) {
        VAZLogger::error("SecRandomCopyBytes failed for some reason. ErrorNo = %i", errorNumber);
        return std::nullopt;
    }
    return bytes;
}

std::optional<Bytes> QXCryptoUtil::createDESKey() {
    return getRandomBytes(kSessionKeyLength);
}

Bytes QXCryptoUtil::sha1FromData(ByteView data) {
    return digest(sha1Digest(), data);
}

Bytes QXCryptoUtil::sha256FromData(ByteView data) {
    return digest(sha256Digest(), data);
}

std::optional<Bytes> QXCryptoUtil::sha1FromString(std::string_view text) {
    const auto latin1 = latin1FromText(text);
    if (!latin1) return std::nullopt;
    return sha1FromData(*latin1);
}

std::optional<Bytes> QXCryptoUtil::sha256FromString(std::string_view text) {
    const auto latin1 = latin1FromText(text);
    if (!latin1) return std::nullopt;
    return sha256FromData(*latin1);
}

std::optional<std::string> QXCryptoUtil::md5String(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const Bytes hash = digest(md5Digest(), Bytes(text.begin(), text.end()));
    std::string hex = stringByHexifyingData(hash);
    for (char& c : hex) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    return hex;
}

std::optional<Bytes> QXCryptoUtil::generateOMAC(ByteView basisKey, ByteView sourceData,
                                                std::uint64_t counter, std::string_view pinCode) {
    auto pin = latin1FromText(pinCode);
    WipeOnExit wipe(pin);
    if (!pin) {
        VAZLogger::error("MAC refused: the PIN cannot be written in ISO 8859-1.");
        return std::nullopt;
    }
    const auto mac = mac_with_pin(basisKey, sourceData, counter, *pin);
    if (!mac) return std::nullopt;
    return Bytes(mac->begin(), mac->end());
}

std::optional<Bytes> QXCryptoUtil::generateOMACForFingerprint(ByteView basisKey,
                                                              ByteView sourceData,
                                                              std::uint64_t counter,
                                                              ByteView fingerprintToken) {
    const auto mac = mac_with_token(basisKey, sourceData, counter, fingerprintToken);
    if (!mac) return std::nullopt;
    return Bytes(mac->begin(), mac->end());
}

std::optional<Bytes> QXCryptoUtil::desEncrypt(ByteView data, ByteView key) {
    if (!isValidDes3KeyLength(key.size())) {
        VAZLogger::error("DES key is not %i long. ", static_cast<int>(kSessionKeyLength));
        return std::nullopt;
    }
    return des3_encrypt_buffer(data, key, DesPadding::Pkcs5);
}

std::optional<Bytes> QXCryptoUtil::desEncryptSsid(ByteView data, ByteView key) {
    auto plain = getRandomBytes(kSsidPrefixLength);
    if (!plain) return std::nullopt;
    plain->insert(plain->end(), data.begin(), data.end());
    return desEncrypt(*plain, key);
}

std::optional<Bytes> QXCryptoUtil::desDecrypt(ByteView ciphertext, ByteView key) {
    auto plain = des3_decrypt_buffer(ciphertext, key, DesPadding::Pkcs5);
    if (!plain) VAZLogger::error("DES Decryption failed.");
    return plain;
}
