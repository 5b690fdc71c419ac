#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Bytes.h"

struct evp_pkey_st;

namespace devserver {

// One of the service's RSA key pairs. Clients wrap each message's session key with the
// public half, which they learn from the key configuration; the private half never
// leaves the service.
class RsaKeyPair {
  public:
    // A fresh key pair; throws when the library cannot make one.
    explicit RsaKeyPair(int bits);
    ~RsaKeyPair();
    RsaKeyPair(const RsaKeyPair&) = delete;
    RsaKeyPair& operator=(const RsaKeyPair&) = delete;

    // The key pair of a PEM file written by save(); none when the file is missing or holds
    // no RSA private key.
    static std::unique_ptr<RsaKeyPair> load(const std::filesystem::path& file);
    // Writes the private key as PEM, mode 0600, replacing the file atomically.
    bool save(const std::filesystem::path& file) const;

    // Upper-case hexadecimal as the key configuration takes it: the modulus with a leading
    // "00", and the public exponent.
    std::string modulusHex() const;
    std::string exponentHex() const;

    // PKCS #1 v1.5 decryption with the private key; no result when it fails.
    std::optional<Bytes> decrypt(ByteView ciphertext) const;

    // Takes over a key read by load(); only load() can make the pass.
    class Adopt {
        friend class RsaKeyPair;
        Adopt() = default;
    };
    RsaKeyPair(Adopt, evp_pkey_st* key) : key_(key) {}

  private:
    evp_pkey_st* key_;
};

}  // namespace devserver
