#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Bytes.h"
#include "Environment.h"
#include "PkiKeyConfiguration.h"

// The RSA key holder of one service in one environment: the server's public key and
// the identifier the server knows it by. Each holder keeps the key it was built with,
// so an identifier never travels with another environment's key.
class PkiCrypto {
  public:
    // The binary-service key of the environment, from the shared key configuration.
    explicit PkiCrypto(const Environment& environment);
    // The identification-service key of the environment.
    static PkiCrypto initForIps(const Environment& environment);

    const Environment& env() const { return env_; }
    std::uint32_t pkiKeyIdVaza() const { return pkiKeyIdVaza_; }
    std::uint32_t pkiKeyIdIps() const { return pkiKeyIdIps_; }

    // RSA PKCS #1 v1.5 encryption with the binary-service (identification-service) key:
    // exactly as long as the modulus. No data when this holder has no such key (an
    // environment without one, or none configured) or the input is too long.
    std::optional<Bytes> encryptVaza(ByteView data) const;
    std::optional<Bytes> encryptIps(ByteView data) const;

    // "[PkiCrypto: env = <environment>]"
    std::string description() const;

  private:
    PkiCrypto(PkiService service, const Environment& environment);
    std::optional<Bytes> encryptWith(const std::optional<PkiPublicKey>& key, ByteView data) const;

    Environment env_;
    std::uint32_t pkiKeyIdVaza_ = 0;
    std::uint32_t pkiKeyIdIps_ = 0;
    std::optional<PkiPublicKey> vazaKey_;
    std::optional<PkiPublicKey> ipsKey_;
};
