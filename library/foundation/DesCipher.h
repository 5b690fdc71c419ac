#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "Bytes.h"

// The triple-DES layer under the crypto utilities: CBC with a zero initial value over
// OpenSSL's cipher, the two paddings, CMAC (SP 800-38B, 64-bit block, OpenSSL's) and the
// device's transaction MAC. Pure functions: nothing but OpenSSL's algorithms, looked up once,
// is kept between calls.
//
// Keys are exactly 16 bytes (two-key: the third DES key is the first) or 24 bytes (three-key); any
// other length is refused with a log line and no result, never cut or over-read.

using DesBlock = std::array<std::uint8_t, 8>;

enum class DesPadding {
    // n bytes of value n, 1 <= n <= 8.
    Pkcs5,
    // 0x80 and then zero bytes (ISO/IEC 9797-1 method 2).
    Iso9797Method2,
};

bool isValidDes3KeyLength(std::size_t length);

// The input followed by 1 to 8 padding bytes, a multiple of 8 in length.
Bytes des_pad(ByteView input, DesPadding mode);

// CBC with a zero initial value over whole blocks, no padding added or removed.
// No result for a bad key length or an input that is not a multiple of 8.
std::optional<Bytes> des3_cbc_encrypt(ByteView input, ByteView key);
std::optional<Bytes> des3_cbc_decrypt(ByteView input, ByteView key);

// The padded input enciphered, exactly as long as the padded input.
std::optional<Bytes> des3_encrypt_buffer(ByteView input, ByteView key,
                                         DesPadding mode = DesPadding::Pkcs5);

// Deciphers and, for PKCS #5, removes the padding after checking every pad byte. No
// result for a length that is not a positive multiple of 8, a bad key length or bad
// padding. ISO 9797-1 padding is left in place.
std::optional<Bytes> des3_decrypt_buffer(ByteView ciphertext, ByteView key,
                                         DesPadding mode = DesPadding::Pkcs5);

// The 8-byte CMAC tag of `data` under `key`, computed by OpenSSL.
std::optional<DesBlock> des3_cmac(ByteView key, ByteView data);

DesBlock mac_put_counter_be(std::uint64_t counter);

// counter[4..7] | secret[0..3] | A (LSB first) | secret[4..7] | counter[0..3] | ~A (LSB first)
std::array<std::uint8_t, 24> mac_build_key_block(const DesBlock& counterBlock,
                                                 const DesBlock& secretBlock);

// The transaction MAC over `data` with the PIN (at most 8 bytes) or with the first 8
// bytes of the Touch ID token (at least 8 bytes). No result, with a log line, for a
// basis key that is not 16 or 24 bytes or a PIN or token outside those bounds.
std::optional<DesBlock> mac_with_pin(ByteView basisKey, ByteView data, std::uint64_t counter,
                                     ByteView pin);
std::optional<DesBlock> mac_with_token(ByteView basisKey, ByteView data, std::uint64_t counter,
                                       ByteView token);
