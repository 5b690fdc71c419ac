#include "DesCipher.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <memory>

#include "SecretWipe.h"
#include "VAZLogger.h"

namespace {

constexpr std::size_t kBlock = 8;
// The word that spreads the counter and the secret across the derived key block.
constexpr std::uint32_t kKeyBlockWord = 0x5A0F3CC3;

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

struct MacCtxFree {
    void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};

// OpenSSL's CMAC and triple-DES cipher, looked up once for the process rather than at
// every call (a lookup by name costs about half as much as enciphering one block with a
// context made for it). They hold no key and live as long as the process.
EVP_MAC* cmacAlgorithm() {
    static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
    return mac;
}

// A CMAC context with the triple-DES cipher chosen, made once for the process. Choosing the
// cipher looks it up by name, so each MAC starts from a copy of this one instead. It is keyed
// with a fixed, public key (a context is copied only once keyed); the copy takes the real key.
const EVP_MAC_CTX* cmacTemplate() {
    static EVP_MAC_CTX* const keyed = []() -> EVP_MAC_CTX* {
        EVP_MAC* const mac = cmacAlgorithm();
        if (mac == nullptr) return nullptr;
        std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_new(mac));
        if (!ctx) return nullptr;
        char cipherName[] = "DES-EDE3-CBC";
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, cipherName, 0),
            OSSL_PARAM_construct_end()};
        std::array<std::uint8_t, 24> publicKey{};
        for (std::size_t i = 0; i < publicKey.size(); ++i) {
            publicKey[i] = static_cast<std::uint8_t>(0x01 + i);
        }
        if (EVP_MAC_init(ctx.get(), publicKey.data(), publicKey.size(), params) != 1) {
            return nullptr;
        }
        return ctx.release();
    }();
    return keyed;
}

EVP_CIPHER* tripleDesAlgorithm() {
    static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "DES-EDE3-CBC", nullptr);
    return cipher;
}

// A two-key key becomes the equivalent three-key key, so one cipher serves both.
std::array<std::uint8_t, 24> fullKey(ByteView key) {
    std::array<std::uint8_t, 24> full{};
    std::copy(key.begin(), key.end(), full.begin());
    if (key.size() == 16) std::copy(key.begin(), key.begin() + 8, full.begin() + 16);
    return full;
}

bool checkKey(ByteView key) {
    if (isValidDes3KeyLength(key.size())) return true;
    VAZLogger::error("Triple-DES key of %zu bytes refused: it must be 16 or 24 bytes.", key.size());
    return false;
}

// The last block of `input` padded as `mode` says: the bytes after the whole blocks, then
// 1 to 8 padding bytes.
DesBlock paddedLastBlock(ByteView input, DesPadding mode) {
    const std::size_t rest = input.size() % kBlock;
    const std::size_t count = kBlock - rest;
    DesBlock block{};
    std::copy(input.end() - static_cast<std::ptrdiff_t>(rest), input.end(), block.begin());
    if (mode == DesPadding::Pkcs5) {
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(rest), block.end(),
                  static_cast<std::uint8_t>(count));
    } else {
        block[rest] = 0x80;
    }
    return block;
}

// CBC with a zero initial value over `input`, which must be whole blocks unless `padding`
// asks for it to be padded. The padding is enciphered from a block of its own, so no
// padded copy of the input (which may hold a PIN) is made.
std::optional<Bytes> cbc(ByteView input, ByteView key, bool encrypt,
                         std::optional<DesPadding> padding = std::nullopt) {
    if (!checkKey(key) || (!padding && input.size() % kBlock != 0)) return std::nullopt;
    EVP_CIPHER* const cipher = tripleDesAlgorithm();
    if (cipher == nullptr) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    auto full = fullKey(key);
    WipeOnExit wipeKey(full);
    const std::uint8_t iv[kBlock] = {};
    if (EVP_CipherInit_ex2(ctx.get(), cipher, full.data(), iv, encrypt ? 1 : 0, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
        return std::nullopt;
    }
    const std::size_t whole = input.size() - input.size() % kBlock;
    Bytes output(whole + (padding ? kBlock : 0) + kBlock);
    int written = 0;
    if (whole > 0 && EVP_CipherUpdate(ctx.get(), output.data(), &written, input.data(),
                                      static_cast<int>(whole)) != 1) {
        return std::nullopt;
    }
    if (padding) {
        DesBlock last = paddedLastBlock(input, *padding);
        WipeOnExit wipeLast(last);
        int lastWritten = 0;
        if (EVP_CipherUpdate(ctx.get(), output.data() + written, &lastWritten, last.data(),
                             static_cast<int>(last.size())) != 1) {
            return std::nullopt;
        }
        written += lastWritten;
    }
    int finalWritten = 0;
    if (EVP_CipherFinal_ex(ctx.get(), output.data() + written, &finalWritten) != 1) {
        return std::nullopt;
    }
    output.resize(static_cast<std::size_t>(written + finalWritten));
    return output;
}

void putWordLsbFirst(std::uint32_t word, std::uint8_t* out) {
    for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(word >> (8 * i));
}

std::optional<DesBlock> macWithSecret(ByteView basisKey, ByteView data, std::uint64_t counter,
                                      const DesBlock& secret) {
    if (!checkKey(basisKey)) return std::nullopt;
    auto keyBlock = mac_build_key_block(mac_put_counter_be(counter), secret);
    // Whole blocks in CBC: the first 24 bytes do not depend on any padding after them.
    auto macKey = des3_cbc_encrypt(keyBlock, basisKey);
    WipeOnExit wipe(keyBlock, macKey);
    if (!macKey) return std::nullopt;
    return des3_cmac(*macKey, data);
}

}  // namespace

bool isValidDes3KeyLength(std::size_t length) {
    return length == 16 || length == 24;
}

Bytes des_pad(ByteView input, DesPadding mode) {
    Bytes padded(input.begin(), input.end() - static_cast<std::ptrdiff_t>(input.size() % kBlock));
    const DesBlock last = paddedLastBlock(input, mode);
    padded.insert(padded.end(), last.begin(), last.end());
    return padded;
}

std::optional<Bytes> des3_cbc_encrypt(ByteView input, ByteView key) {
    return cbc(input, key, true);
}

std::optional<Bytes> des3_cbc_decrypt(ByteView input, ByteView key) {
    return cbc(input, key, false);
}

std::optional<Bytes> des3_encrypt_buffer(ByteView input, ByteView key, DesPadding mode) {
    return cbc(input, key, true, mode);
}

std::optional<Bytes> des3_decrypt_buffer(ByteView ciphertext, ByteView key, DesPadding mode) {
    if (ciphertext.empty() || ciphertext.size() % kBlock != 0) return std::nullopt;
    auto plain = cbc(ciphertext, key, false);
    if (!plain || mode != DesPadding::Pkcs5) return plain;
    const std::uint8_t count = plain->back();
    if (count < 1 || count > kBlock) return std::nullopt;
    const bool padOk = std::all_of(plain->end() - count, plain->end(),
                                   [count](std::uint8_t b) { return b == count; });
    if (!padOk) return std::nullopt;
    plain->resize(plain->size() - count);
    return plain;
}

std::optional<DesBlock> des3_cmac(ByteView key, ByteView data) {
    if (!checkKey(key)) return std::nullopt;
    const EVP_MAC_CTX* const keyed = cmacTemplate();
    if (keyed == nullptr) return std::nullopt;
    // A copy of the template, keyed anew: the cipher is not looked up again.
    std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_dup(keyed));
    if (!ctx) return std::nullopt;
    auto full = fullKey(key);
    WipeOnExit wipeKey(full);
    DesBlock tag{};
    std::size_t length = 0;
    if (EVP_MAC_init(ctx.get(), full.data(), full.size(), nullptr) != 1 ||
        EVP_MAC_update(ctx.get(), data.data(), data.size()) != 1 ||
        EVP_MAC_final(ctx.get(), tag.data(), &length, tag.size()) != 1 || length != tag.size()) {
        return std::nullopt;
    }
    return tag;
}

DesBlock mac_put_counter_be(std::uint64_t counter) {
    DesBlock block{};
    for (std::size_t i = 0; i < kBlock; ++i) {
        block[i] = static_cast<std::uint8_t>(counter >> (56 - 8 * i));
    }
    return block;
}

std::array<std::uint8_t, 24> mac_build_key_block(const DesBlock& counterBlock,
                                                 const DesBlock& secretBlock) {
    std::array<std::uint8_t, 24> out{};
    std::copy(counterBlock.begin() + 4, counterBlock.end(), out.begin());
    std::copy(secretBlock.begin(), secretBlock.begin() + 4, out.begin() + 4);
    putWordLsbFirst(kKeyBlockWord, out.data() + 8);
    std::copy(secretBlock.begin() + 4, secretBlock.end(), out.begin() + 12);
    std::copy(counterBlock.begin(), counterBlock.begin() + 4, out.begin() + 16);
    putWordLsbFirst(~kKeyBlockWord, out.data() + 20);
    return out;
}

std::optional<DesBlock> mac_with_pin(ByteView basisKey, ByteView data, std::uint64_t counter,
                                     ByteView pin) {
    if (pin.size() > kBlock) {
        VAZLogger::error("MAC refused: a PIN of %zu bytes is longer than 8.", pin.size());
        return std::nullopt;
    }
    DesBlock pinBlock;
    WipeOnExit wipe(pinBlock);
    pinBlock.fill(0xFF);
    std::copy(pin.begin(), pin.end(), pinBlock.begin());
    return macWithSecret(basisKey, data, counter, pinBlock);
}

std::optional<DesBlock> mac_with_token(ByteView basisKey, ByteView data, std::uint64_t counter,
                                       ByteView token) {
    if (token.size() < kBlock) {
        VAZLogger::error("MAC refused: a Touch ID token of %zu bytes is shorter than 8.",
                         token.size());
        return std::nullopt;
    }
    DesBlock tokenBlock{};
    WipeOnExit wipe(tokenBlock);
    std::copy(token.begin(), token.begin() + kBlock, tokenBlock.begin());
    return macWithSecret(basisKey, data, counter, tokenBlock);
}
