#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Bytes.h"

// The system's entry points to symmetric cryptography, hashes and random bytes.
// Stateless class operations, safe from any thread.
class QXCryptoUtil {
  public:
    // `count` bytes from the secure random source; no data (and a log line) when the
    // source fails.
    static std::optional<Bytes> getRandomBytes(std::size_t count);
    // A fresh 24-byte triple-DES session key; no key when the random source fails.
    static std::optional<Bytes> createDESKey();

    static Bytes sha1FromData(ByteView data);
    static Bytes sha256FromData(ByteView data);
    // Hash the text's ISO 8859-1 bytes; no result for a text that cannot be written in
    // ISO 8859-1 (it is never hashed as something else).
    static std::optional<Bytes> sha1FromString(std::string_view text);
    static std::optional<Bytes> sha256FromString(std::string_view text);

    // 32 lower-case hexadecimal digits of MD5 over the text's UTF-8 bytes; no result
    // for an empty text.
    static std::optional<std::string> md5String(std::string_view text);

    // The 8-byte transaction MAC over `sourceData` under a key derived from the basis
    // key (16 or 24 bytes), the counter and the PIN (its ISO 8859-1 bytes, at most 8).
    // No result, with a log line, when an input is outside those bounds.
    static std::optional<Bytes> generateOMAC(ByteView basisKey, ByteView sourceData,
                                             std::uint64_t counter, std::string_view pinCode);
    // The same with the Touch ID token (at least 8 bytes; the first 8 are used).
    static std::optional<Bytes> generateOMACForFingerprint(ByteView basisKey, ByteView sourceData,
                                                           std::uint64_t counter,
                                                           ByteView fingerprintToken);

    // Triple-DES-CBC, zero initial value, PKCS #5 padding. No data, with a log line,
    // for a key that is not 16 or 24 bytes.
    static std::optional<Bytes> desEncrypt(ByteView data, ByteView key);
    // desEncrypt of 8 fresh random bytes followed by the data; no data when the random
    // source fails.
    static std::optional<Bytes> desEncryptSsid(ByteView data, ByteView key);
    // The plaintext with its PKCS #5 padding checked and removed; nothing is dropped
    // from the front. No data, with a log line, on any failure.
    static std::optional<Bytes> desDecrypt(ByteView ciphertext, ByteView key);
};
