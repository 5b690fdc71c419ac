#include "DesCipher.h"

#include <openssl/evp.h>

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

std::optional<Bytes> cbc(ByteView input, ByteView key, bool encrypt) {
    if (!checkKey(key) || input.size() % kBlock != 0) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    auto full = fullKey(key);
    WipeOnExit wipeKey(full);
    const std::uint8_t iv[kBlock] = {};
    if (EVP_CipherInit_ex(ctx.get(), EVP_des_ede3_cbc(), nullptr, full.data(), iv,
                          encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
        return std::nullopt;
    }
    Bytes output(input.size() + kBlock);
    int written = 0;
    int finalWritten = 0;
    if (EVP_CipherUpdate(ctx.get(), output.data(), &written, input.data(),
                         static_cast<int>(input.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), output.data() + written, &finalWritten) != 1) {
        return std::nullopt;
    }
    output.resize(static_cast<std::size_t>(written + finalWritten));
    return output;
}

DesBlock xorBlocks(const DesBlock& a, const DesBlock& b) {
    DesBlock out{};
    for (std::size_t i = 0; i < kBlock; ++i) out[i] = a[i] ^ b[i];
    return out;
}

// Shifts the block left by one bit; folds in the block polynomial when the top bit fell out.
DesBlock doubleBlock(const DesBlock& block) {
    DesBlock out{};
    for (std::size_t i = 0; i < kBlock; ++i) {
        const std::uint8_t next = i + 1 < kBlock ? block[i + 1] : 0;
        out[i] = static_cast<std::uint8_t>((block[i] << 1) | (next >> 7));
    }
    if (block[0] & 0x80) out[kBlock - 1] ^= 0x1B;
    return out;
}

std::optional<DesBlock> encryptBlock(ByteView key, const DesBlock& block) {
    const auto out = cbc(block, key, true);
    if (!out) return std::nullopt;
    DesBlock result{};
    std::copy(out->begin(), out->end(), result.begin());
    return result;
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
    Bytes padded(input.begin(), input.end());
    const std::size_t count = kBlock - input.size() % kBlock;
    if (mode == DesPadding::Pkcs5) {
        padded.insert(padded.end(), count, static_cast<std::uint8_t>(count));
    } else {
        padded.push_back(0x80);
        padded.insert(padded.end(), count - 1, 0x00);
    }
    return padded;
}

std::optional<Bytes> des3_cbc_encrypt(ByteView input, ByteView key) {
    return cbc(input, key, true);
}

std::optional<Bytes> des3_cbc_decrypt(ByteView input, ByteView key) {
    return cbc(input, key, false);
}

std::optional<Bytes> des3_encrypt_buffer(ByteView input, ByteView key, DesPadding mode) {
    return cbc(des_pad(input, mode), key, true);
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

std::optional<CmacSubkeys> cmac_make_subkeys(ByteView key) {
    auto l = encryptBlock(key, DesBlock{});
    WipeOnExit wipe(l);
    if (!l) return std::nullopt;
    CmacSubkeys subkeys{};
    subkeys.k1 = doubleBlock(*l);
    subkeys.k2 = doubleBlock(subkeys.k1);
    return subkeys;
}

std::optional<DesBlock> des3_cmac(ByteView key, ByteView data) {
    auto subkeys = cmac_make_subkeys(key);
    if (!subkeys) return std::nullopt;
    WipeOnExit wipe(subkeys->k1, subkeys->k2);

    const bool complete = !data.empty() && data.size() % kBlock == 0;
    const std::size_t lastStart = complete ? data.size() - kBlock : data.size() / kBlock * kBlock;
    DesBlock last{};
    WipeOnExit wipeLast(last);
    const auto tail = data.subspan(lastStart);
    std::copy(tail.begin(), tail.end(), last.begin());
    if (!complete) last[tail.size()] = 0x80;
    last = xorBlocks(last, complete ? subkeys->k1 : subkeys->k2);

    DesBlock chain{};
    if (lastStart > 0) {
        const auto body = des3_cbc_encrypt(data.first(lastStart), key);
        if (!body) return std::nullopt;
        std::copy(body->end() - kBlock, body->end(), chain.begin());
    }
    return encryptBlock(key, xorBlocks(chain, last));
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
