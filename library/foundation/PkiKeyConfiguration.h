#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Bytes.h"

// The two services whose messages travel under an RSA-wrapped session key.
enum class PkiService {
    // The binary service ("vaza").
    Vaza,
    // The JSON identification service ("ips").
    Ips,
};

// An RSA public key ready for encryption. Immutable once built, so copies share it, and
// with it the one encryption context that every copy uses in turn (safe from any thread).
class PkiPublicKey {
  public:
    // No key when the texts are not hexadecimal numbers (a modulus may carry leading
    // zero bytes) or do not form an RSA public key: a modulus below 1024 bits, or an
    // exponent that is even or below 3, is refused.
    static std::optional<PkiPublicKey> fromHex(std::string_view modulusHex,
                                               std::string_view exponentHex);

    // The modulus length in bytes, which is also the length of every ciphertext.
    std::size_t size() const;

    // PKCS #1 v1.5 encryption (block type 2); no data when the input is longer than
    // the modulus size minus 11 or the library fails.
    std::optional<Bytes> encrypt(ByteView data) const;

  private:
    struct Shared;
    explicit PkiPublicKey(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;
};

// The servers' RSA public keys by service and environment name: deployment data, read
// from a JSON file among the application's resources (a test builds its own):
//
//     {
//       "vaza": { "TEST12": { "modulus": "00C3...", "exponent": "010001" }, ... },
//       "ips":  { "PROD":   { "modulus": "00A1...", "exponent": "010001" } }
//     }
//
// Only environments that have a key identifier for that service may carry a key; no
// private key is ever part of it.
class PkiKeyConfiguration {
  public:
    PkiKeyConfiguration() = default;

    // No configuration, with a log line naming the fault, for text that is not JSON in
    // the form above or holds a key that cannot be used.
    static std::optional<PkiKeyConfiguration> fromJson(std::string_view json);
    static std::optional<PkiKeyConfiguration> fromFile(const std::string& path);

    // Adds or replaces one key; false (nothing changed) when the environment has no
    // key identifier for the service or the texts do not form a key.
    bool setKey(PkiService service, const std::string& environmentName, std::string_view modulusHex,
                std::string_view exponentHex);

    std::optional<PkiPublicKey> key(PkiService service, std::string_view environmentName) const;

    // The configuration that PkiCrypto objects created from now on take their keys
    // from. Empty until one is set or loaded: every encryption then fails.
    static PkiKeyConfiguration shared();
    static void setShared(PkiKeyConfiguration configuration);
    // Loads the file and makes it the shared configuration; false, leaving the shared
    // configuration as it was, when the file cannot be read or is not valid.
    static bool loadShared(const std::string& path);
    static void resetSharedForTesting();

  private:
    std::map<PkiService, std::map<std::string, PkiPublicKey, std::less<>>> keys_;
};

// The key identifier that the server knows the key of `service` in environment
// `environmentName` by, or 0 when the environment has no key for that service.
std::uint32_t pkiKeyIdFor(PkiService service, std::string_view environmentName);
