#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "Bytes.h"
#include "PlatformError.h"

// Enciphers key material that lies in the sandbox's files (the key columns of the users
// stores, the temporary key files) under the data key: 256 random bits kept in the
// keychain, made on first need. Values are sealed only where the keychain protects its
// items beyond the sandbox's file permissions (the Secret Service): a data key kept in a
// file beside the data would protect nothing.
//
// A sealed value is a format byte (1), a nonce of 12 bytes drawn afresh for each value, the
// AES-256-GCM ciphertext and its 16-byte tag. The format byte and the value's identity
// (store, record and field) are authenticated with it, so a value altered, cut, or moved to
// another record or field does not open: that is an error, never data.
//
// A keychain that does not protect its items (the SQLite file) never gets a data key:
// where a store was sealed, its key is with a Secret Service that does not answer now, and
// the key counts as out of reach (kKeyUnavailable), never as gone.
//
// The key is read from the keychain once per process and kept in memory until
// resetForTesting(). Safe from any thread.
class DataProtection {
  public:
    static constexpr const char* kErrorDomain = "DataProtection";
    // The data key cannot be read or made now (the keychain is locked, refused, gone).
    static constexpr int kKeyUnavailable = 1;
    // The value was not sealed for this identity under this key: altered, moved, cut, or
    // of a format this version does not know.
    static constexpr int kAuthenticationFailed = 2;
    // The cipher or the random source failed.
    static constexpr int kCipherFailure = 3;
    // The keychain holds no data key: whatever was sealed under one can no longer open.
    static constexpr int kKeyGone = 4;

    // The data key's item in the keychain.
    static constexpr const char* kKeyAccount = "DataKey";
    static constexpr const char* kKeyService = "no.dazodoz.roduvov.DataProtection";

    static constexpr std::uint8_t kFormat = 1;
    static constexpr std::size_t kNonceLength = 12;
    static constexpr std::size_t kTagLength = 16;
    static constexpr std::size_t kOverhead = 1 + kNonceLength + kTagLength;

    static DataProtection& shared();
    // Forgets the data key (wiped), so the next use reads it from the keychain in use.
    static void resetForTesting();

    DataProtection() = default;
    ~DataProtection();
    DataProtection(const DataProtection&) = delete;
    DataProtection& operator=(const DataProtection&) = delete;

    // Whether values written now are sealed: the keychain in use protects the data key.
    bool sealsNewValues() const;

    // `plain` sealed for `identity`; none with `error` filled (kKeyUnavailable,
    // kCipherFailure) when it cannot be. Makes the data key when the keychain has none.
    std::optional<Bytes> seal(ByteView plain, std::string_view identity,
                              PlatformError* error = nullptr);

    // The value `sealed` holds for `identity`; none with `error` filled (kKeyUnavailable,
    // kKeyGone, kAuthenticationFailed, kCipherFailure) when it does not open. Never makes a
    // key: a value sealed under a key that is gone cannot open under a new one. A value
    // that does not open under the data key is tried under the keys set aside beside it
    // (a start without the Secret Service may have sealed it under a key of its own).
    std::optional<Bytes> open(ByteView sealed, std::string_view identity,
                              PlatformError* error = nullptr);

    // `plain` sealed for `identity` under `key` (256 bits) of the caller's, in the same
    // format as the data key's values; none with `error` filled when it cannot be.
    static std::optional<Bytes> sealWith(const Bytes& key, ByteView plain,
                                         std::string_view identity, PlatformError* error = nullptr);
    // The value `sealed` holds for `identity` under `key`; none with `error` filled
    // (kAuthenticationFailed, kCipherFailure) when it does not open.
    static std::optional<Bytes> openWith(const Bytes& key, ByteView sealed,
                                         std::string_view identity, PlatformError* error = nullptr);
    // A key of 256 bits for `purpose` alone, derived from `secret` (HKDF with SHA-256), so
    // that one secret serves several uses without one giving away another; none when
    // `secret` is empty or the derivation fails.
    static std::optional<Bytes> derivedKey(ByteView secret, std::string_view purpose);

  private:
    // The data key; made and stored when the keychain reports none and `create` is set.
    const Bytes* dataKey(bool create, PlatformError* error);
    // The data keys set aside when the keychain file's items moved into the Secret
    // Service (Keychain::setAsideService); read once, none while the keychain cannot say.
    const std::vector<Bytes>& setAsideKeys();
    void forgetKey();

    std::mutex mutex_;
    std::optional<Bytes> key_;
    std::optional<std::vector<Bytes>> setAsideKeys_;
};
