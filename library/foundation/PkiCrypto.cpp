/*
 * Binds one service's public key and its identifier to an environment at construction, then
 * encrypts with that key. Only the chosen service's pair of fields is filled; the other keeps
 * identifier 0 and no key, so encrypting for it fails with a log line.
 */
#include "PkiCrypto.h"

#include "VAZLogger.h"

PkiCrypto::PkiCrypto(PkiService service, const Environment& environment) : env_(environment) {
    // A copy of the shared configuration, so replacing that later does not change this holder.
    const auto configuration = PkiKeyConfiguration::shared();
    if (service == PkiService::Vaza) {
        pkiKeyIdVaza_ = pkiKeyIdFor(service, env_.env());
        // The identifier can be set while the key stays empty, when none is configured for the
        // environment.
        if (pkiKeyIdVaza_ != 0) vazaKey_ = configuration.key(service, env_.env());
    } else {
        pkiKeyIdIps_ = pkiKeyIdFor(service, env_.env());
        if (pkiKeyIdIps_ != 0) ipsKey_ = configuration.key(service, env_.env());
    }
}

PkiCrypto::PkiCrypto(const Environment& environment) : PkiCrypto(PkiService::Vaza, environment) {}

PkiCrypto PkiCrypto::initForIps(const Environment& environment) {
    return PkiCrypto(PkiService::Ips, environment);
}

// Both public encrypt methods end here, so a missing key and a failed encryption are logged in one
// place.
std::optional<Bytes> PkiCrypto::encryptWith(const std::optional<PkiPublicKey>& key,
                                            ByteView data) const {
    if (!key) {
        VAZLogger::error("RSA encryption failed: no server key for environment %s.",
                         env_.env().c_str());
        return std::nullopt;
    }
    auto result = key->encrypt(data);
    if (!result) {
        VAZLogger::error("RSA encryption failed: %zu bytes under a %zu-byte key.", data.size(),
                         key->size());
    }
    return result;
}

std::optional<Bytes> PkiCrypto::encryptVaza(ByteView data) const {
    return encryptWith(vazaKey_, data);
}

std::optional<Bytes> PkiCrypto::encryptIps(ByteView data) const {
    return encryptWith(ipsKey_, data);
}

std::string PkiCrypto::description() const {
    return formatText("[PkiCrypto: env = %s]", env_.description().c_str());
}
