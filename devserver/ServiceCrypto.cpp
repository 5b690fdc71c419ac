/*
 * Wraps OpenSSL's EVP calls, and adds a few byte and text conversions, as functions that keep
 * nothing between calls. Cipher and MAC routines answer wrong sizes and library failures with
 * nullopt, while a digest or a random source that fails throws. Padding is separate from the
 * cipher: a caller pads before tdesCbc enciphers and unpads after it deciphers. transactionMac
 * joins two of the others, using tdesCbc's output as the key for cmacTdes.
 */
#include "ServiceCrypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>
#include <stdexcept>

namespace devserver::crypto {

std::optional<Bytes> tdesCbc(ByteView key, ByteView data, bool encrypt) {
    if (key.size() != 24 || data.size() % 8 != 0) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    const unsigned char iv[8] = {};
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_des_ede3_cbc(), nullptr, key.data(), iv,
                                  encrypt ? 1 : 0) != 1) {
        return std::nullopt;
    }
    // EVP pads by default. With that off, the final call adds no block when enciphering and strips
    // none when deciphering, so 16 bytes in give 16 bytes out.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // One spare block, because EVP's update call may in general write up to a block more than it
    // is given; the resize below cuts the buffer to what was written.
    Bytes out(data.size() + 8);
    int n = 0;
    int m = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &n, data.data(), static_cast<int>(data.size())) !=
            1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + n, &m) != 1) {
        return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(n + m));
    return out;
}

Bytes pad(ByteView data) {
    Bytes out(data.begin(), data.end());
    // Whole blocks still gain a full block of padding, so that unpad has a count to read: 13 bytes
    // get three bytes of 03, and 16 bytes get eight of 08.
    const std::size_t count = 8 - data.size() % 8;
    out.insert(out.end(), count, static_cast<std::uint8_t>(count));
    return out;
}

std::optional<Bytes> unpad(ByteView data) {
    if (data.empty() || data.size() % 8 != 0) return std::nullopt;
    const std::uint8_t count = data.back();
    // At least 8 bytes are present here, so a count of 1 to 8 keeps the subtraction below from
    // passing the start of the data.
    if (count < 1 || count > 8) return std::nullopt;
    // Each padding byte must repeat the count: an ending of 05 03 03 03 loses three bytes, while
    // 05 02 03 03 is refused.
    for (std::size_t i = data.size() - count; i < data.size(); ++i) {
        if (data[i] != count) return std::nullopt;
    }
    return Bytes(data.begin(), data.end() - count);
}

Bytes sha1(ByteView data) {
    Bytes out(SHA_DIGEST_LENGTH);
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &length, EVP_sha1(), nullptr) != 1) {
        throw std::runtime_error("SHA-1 unavailable");
    }
    return out;
}

Bytes sha256(ByteView data) {
    Bytes out(SHA256_DIGEST_LENGTH);
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 unavailable");
    }
    return out;
}

std::optional<Bytes> cmacTdes(ByteView key, ByteView data) {
    if (key.size() != 24) return std::nullopt;
    std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "CMAC", nullptr),
                                                          EVP_MAC_free);
    if (!mac) return std::nullopt;
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx(EVP_MAC_CTX_new(mac.get()),
                                                                  EVP_MAC_CTX_free);
    // A writable array, because the parameter constructor takes a non-const pointer. The size 0
    // passed with it makes OpenSSL measure the string itself.
    char cipher[] = "DES-EDE3-CBC";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, cipher, 0),
                                 OSSL_PARAM_END};
    Bytes out(8);
    std::size_t length = 0;
    if (!ctx || EVP_MAC_init(ctx.get(), key.data(), key.size(), params) != 1 ||
        EVP_MAC_update(ctx.get(), data.data(), data.size()) != 1 ||
        EVP_MAC_final(ctx.get(), out.data(), &length, out.size()) != 1 || length != out.size()) {
        return std::nullopt;
    }
    return out;
}

Bytes randomBytes(std::size_t count) {
    Bytes out(count);
    if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1) {
        throw std::runtime_error("no random bytes");
    }
    return out;
}

bool equalSecrets(ByteView a, ByteView b) {
    // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
    // sides. Inputs of different length therefore return early, and the constant time holds for
    // inputs of equal length.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Bytes pinBlock(const std::string& pin) {
    // PIN 1234 becomes 31 32 33 34 FF FF FF FF; characters after the eighth do not enter the
    // block.
    Bytes block(8, 0xFF);
    for (std::size_t i = 0; i < pin.size() && i < block.size(); ++i) {
        block[i] = static_cast<std::uint8_t>(pin[i]);
    }
    return block;
}

std::optional<Bytes> transactionMac(ByteView basisKey, ByteView source, ByteView counter,
                                    ByteView secret) {
    // These checks cover the fixed indexes used below. Bytes of the secret after the eighth have
    // no effect on the MAC.
    if (counter.size() != 8 || secret.size() < 8) return std::nullopt;
    // A 16-byte key grows to 24 bytes; a key of a length other than 16 or 24 is left as it is and
    // refused by tdesCbc.
    Bytes key(basisKey.begin(), basisKey.end());
    // A two-key basis key is the three-key K1 K2 K1.
    if (key.size() == 16) key.insert(key.end(), basisKey.begin(), basisKey.begin() + 8);
    // Three blocks of 8 bytes, with the counter's last four bytes in the first block and its first
    // four in the third. Without padding the enciphered result stays 24 bytes, the key length
    // cmacTdes requires.
    const Bytes keyBlock = {counter[4], counter[5], counter[6], counter[7], secret[0],  secret[1],
                            secret[2],  secret[3],  0xC3,       0x3C,       0x0F,       0x5A,
                            secret[4],  secret[5],  secret[6],  secret[7],  counter[0], counter[1],
                            counter[2], counter[3], 0x3C,       0xC3,       0xF0,       0xA5};
    const auto macKey = tdesCbc(key, keyBlock, true);
    if (!macKey) return std::nullopt;
    return cmacTdes(*macKey, source);
}

std::string base64(ByteView bytes) {
    // Four characters for each group of three bytes, rounded up, plus the NUL EVP_EncodeBlock
    // writes: 5 bytes need 8 + 1. The returned length leaves the NUL out, so the resize drops it.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                       static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string upperHex(ByteView bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

std::optional<Bytes> fromHex(std::string_view text, bool upperOnly) {
    // An even length keeps the read of text[i + 1] in range. Empty text gives an empty result, not
    // nullopt.
    if (text.size() % 2 != 0) return std::nullopt;
    const auto digit = [upperOnly](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (!upperOnly && c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    Bytes out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return out;
}

}  // namespace devserver::crypto
