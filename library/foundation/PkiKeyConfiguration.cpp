/*
 * Holds the servers' RSA public keys by service and environment, and encrypts under them. Keys
 * arrive as hexadecimal modulus and exponent, from JSON or through setKey, and pass the checks in
 * fromHex before they are stored. Loading is all or nothing: one bad entry rejects the whole
 * configuration. A process-wide configuration behind its own lock is handed out and replaced by
 * value, while copies of a key share one OpenSSL key and one encryption context, guarded by a
 * second lock per key.
 */
#include "PkiKeyConfiguration.h"

#include <cjson/cJSON.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "JsonOwner.h"
#include "VAZLogger.h"

namespace {

// Smaller moduli can be factored; the servers' keys are at least this long.
constexpr int kSmallestModulusBits = 1024;

// One row per service and environment; a pair without a row has no identifier, and setKey then
// refuses a key for it.
struct KeyIdRow {
    PkiService service;
    const char* environment;
    // Hexadecimal text, as the servers publish it.
    const char* keyId;
};

// The identifiers the servers know their keys by. The keys themselves are deployment data.
constexpr KeyIdRow kKeyIds[] = {
    {PkiService::Vaza, "PROD", "1301"},    {PkiService::Vaza, "TEST0", "2100"},
    {PkiService::Vaza, "TEST1", "2101"},   {PkiService::Vaza, "TEST12", "2101"},
    {PkiService::Vaza, "TESTNIF", "2101"}, {PkiService::Vaza, "TEST2", "2101"},
    {PkiService::Vaza, "TEST3", "2101"},   {PkiService::Vaza, "TEST4", "2101"},
    {PkiService::Vaza, "TEST5", "2101"},   {PkiService::Ips, "PROD", "1300"},
    {PkiService::Ips, "TEST0", "1100"},    {PkiService::Ips, "TEST1", "A6"},
    {PkiService::Ips, "TEST2", "A6"},      {PkiService::Ips, "TEST3", "A6"},
    {PkiService::Ips, "TEST4", "A6"},      {PkiService::Ips, "TEST5", "A6"},
    {PkiService::Ips, "TEST12", "A6"},
};

struct BnFree {
    void operator()(BIGNUM* n) const { BN_free(n); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;

// Returns null for empty text, any non-hexadecimal character (a sign or "0x" prefix included) and
// the value zero.
BnPtr bignumFromHex(std::string_view text) {
    if (text.empty()) return nullptr;
    for (char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return nullptr;
    }
    const std::string owned(text);
    BIGNUM* value = nullptr;
    // BN_hex2bn returns the number of digits it consumed, so anything but the full length means a
    // failed or partial read. It allocates the number itself because value starts as null, and
    // BN_free accepts null if it never got that far.
    if (BN_hex2bn(&value, owned.c_str()) != static_cast<int>(owned.size())) {
        BN_free(value);
        return nullptr;
    }
    BnPtr result(value);
    if (BN_is_zero(result.get())) return nullptr;
    return result;
}

const char* serviceName(PkiService service) {
    return service == PkiService::Vaza ? "vaza" : "ips";
}

// Guards sharedConfiguration. Being a function-local static, it is constructed on first use,
// whatever the order in which other files' globals start up.
std::mutex& sharedLock() {
    static std::mutex lock;
    return lock;
}

// Starts without keys. The reference may be used only while sharedLock is held.
PkiKeyConfiguration& sharedConfiguration() {
    static PkiKeyConfiguration configuration;
    return configuration;
}

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};

}  // namespace

// The key and the context that encrypts under it. Setting a context up looks the key's
// methods up by name and costs about a tenth of the encryption itself, so it is made once,
// on first use, and kept for the key's life; the lock lets one caller use it at a time.
struct PkiPublicKey::Shared {
    // Takes ownership of pkey and frees it with the last key object that refers to this state.
    explicit Shared(EVP_PKEY* pkey) : key(pkey) {}

    // The context goes before the key (members end in reverse order).
    const std::unique_ptr<EVP_PKEY, PkeyFree> key;
    // Guards encryption only. The key pointer is fixed at construction, so size() reads it without
    // the lock.
    std::mutex lock;
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> encryption;
};

// Returns 0 for a pair without a row, as for TEST11 with either service, so 0 must never be used
// as a real identifier.
std::uint32_t pkiKeyIdFor(PkiService service, std::string_view environmentName) {
    for (const auto& row : kKeyIds) {
        if (row.service != service || environmentName != row.environment) continue;
        const std::string_view text(row.keyId);
        std::uint32_t value = 0;
        // Base 16 without a prefix: "A6" gives 166 and "1301" gives 4865.
        std::from_chars(text.data(), text.data() + text.size(), value, 16);
        return value;
    }
    return 0;
}

std::optional<PkiPublicKey> PkiPublicKey::fromHex(std::string_view modulusHex,
                                                  std::string_view exponentHex) {
    const BnPtr modulus = bignumFromHex(modulusHex);
    const BnPtr exponent = bignumFromHex(exponentHex);
    if (!modulus || !exponent) return std::nullopt;
    // OpenSSL builds a key from any numbers; a weak or malformed one must not wrap a
    // session key.
    if (BN_num_bits(modulus.get()) < kSmallestModulusBits) {
        // Significant bits are counted, so leading zero digits in the text do not help a short
        // modulus past the limit.
        VAZLogger::error("RSA key refused: a %d-bit modulus is below %d bits.",
                         BN_num_bits(modulus.get()), kSmallestModulusBits);
        return std::nullopt;
    }
    // Zero was already refused by bignumFromHex. An exponent of 1 would leave the padded block
    // unchanged, and an even one has no matching private exponent. "10001" (65537) passes.
    if (!BN_is_odd(exponent.get()) || BN_is_one(exponent.get())) {
        VAZLogger::error("RSA key refused: the public exponent must be odd and at least 3.");
        return std::nullopt;
    }

    // The builder keeps pointers to the pushed numbers until OSSL_PARAM_BLD_to_param runs, so
    // modulus and exponent must outlive that call.
    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> builder(OSSL_PARAM_BLD_new(),
                                                                            OSSL_PARAM_BLD_free);
    if (!builder ||
        OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, modulus.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, exponent.get()) != 1) {
        return std::nullopt;
    }
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(
        OSSL_PARAM_BLD_to_param(builder.get()), OSSL_PARAM_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    // The null checks come first so that OpenSSL is not called with a missing context or parameter
    // array. Only the public half is imported.
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        return std::nullopt;
    }
    return PkiPublicKey(std::make_shared<Shared>(key));
}

// The modulus length in bytes, which is also the length of one ciphertext. An error from OpenSSL
// becomes 0, and encrypt then refuses every input.
std::size_t PkiPublicKey::size() const {
    const int size = EVP_PKEY_get_size(shared_->key.get());
    return size > 0 ? static_cast<std::size_t>(size) : 0;
}

std::optional<Bytes> PkiPublicKey::encrypt(ByteView data) const {
    // PKCS #1 v1.5 needs 11 bytes of the block for its own header and padding.
    const std::size_t modulusSize = size();
    // A 2048-bit key has 256 bytes and so takes at most 245 bytes of data, since 245 + 11 = 256.
    if (data.size() + 11 > modulusSize) return std::nullopt;
    // Held until the method returns, because the encryption itself uses the shared context too.
    const std::lock_guard lock(shared_->lock);
    auto& ctx = shared_->encryption;
    if (!ctx) {
        std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> made(
            EVP_PKEY_CTX_new_from_pkey(nullptr, shared_->key.get(), nullptr));
        if (!made || EVP_PKEY_encrypt_init(made.get()) != 1 ||
            EVP_PKEY_CTX_set_rsa_padding(made.get(), RSA_PKCS1_PADDING) != 1) {
            return std::nullopt;
        }
        // Stored only once the padding is set, so a failed setup leaves the slot empty and the
        // next call tries again.
        ctx = std::move(made);
    }
    Bytes out(modulusSize);
    std::size_t length = out.size();
    // On entry length is the room in out; on success it is the number of bytes written.
    if (EVP_PKEY_encrypt(ctx.get(), out.data(), &length, data.data(), data.size()) != 1) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

// Stores nothing unless both the identifier and the key check out, so a refused call leaves any
// earlier key in place.
bool PkiKeyConfiguration::setKey(PkiService service, const std::string& environmentName,
                                 std::string_view modulusHex, std::string_view exponentHex) {
    if (pkiKeyIdFor(service, environmentName) == 0) {
        VAZLogger::error("Key configuration: environment %s has no %s key identifier.",
                         environmentName.c_str(), serviceName(service));
        return false;
    }
    auto key = PkiPublicKey::fromHex(modulusHex, exponentHex);
    if (!key) {
        VAZLogger::error("Key configuration: the %s key of %s is not a usable RSA public key.",
                         serviceName(service), environmentName.c_str());
        return false;
    }
    // Replaces an earlier key for the same pair. Holders that already took a copy of the old key
    // keep using it.
    keys_[service].insert_or_assign(environmentName, std::move(*key));
    return true;
}

std::optional<PkiPublicKey> PkiKeyConfiguration::key(PkiService service,
                                                     std::string_view environmentName) const {
    const auto byService = keys_.find(service);
    if (byService == keys_.end()) return std::nullopt;
    const auto found = byService->second.find(environmentName);
    if (found == byService->second.end()) return std::nullopt;
    return found->second;
}

// Expects service objects that hold environment objects, each with "modulus" and "exponent"
// strings. An empty object is accepted and gives a configuration without keys.
std::optional<PkiKeyConfiguration> PkiKeyConfiguration::fromJson(std::string_view json) {
    const Json root = parseJson(json);
    if (!root || !cJSON_IsObject(root.get())) {
        VAZLogger::error("Key configuration: not a JSON object.");
        return std::nullopt;
    }
    PkiKeyConfiguration configuration;
    const cJSON* serviceEntry = nullptr;
    cJSON_ArrayForEach(serviceEntry, root.get()) {
        const std::string name = serviceEntry->string ? serviceEntry->string : "";
        PkiService service;
        if (name == "vaza") {
            service = PkiService::Vaza;
        } else if (name == "ips") {
            service = PkiService::Ips;
        } else {
            VAZLogger::error("Key configuration: unknown service \"%s\".", name.c_str());
            // A misspelt service name fails the load, so it cannot pass unnoticed and surface
            // later as a missing key.
            return std::nullopt;
        }
        if (!cJSON_IsObject(serviceEntry)) {
            VAZLogger::error("Key configuration: service %s is not an object.", name.c_str());
            return std::nullopt;
        }
        const cJSON* environmentEntry = nullptr;
        cJSON_ArrayForEach(environmentEntry, serviceEntry) {
            const std::string environment =
                environmentEntry->string ? environmentEntry->string : "";
            const char* modulus =
                cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(environmentEntry, "modulus"));
            const char* exponent = cJSON_GetStringValue(
                cJSON_GetObjectItemCaseSensitive(environmentEntry, "exponent"));
            // An absent member and one that is not a string both come back as null.
            if (!modulus || !exponent) {
                VAZLogger::error(
                    "Key configuration: the %s key of %s lacks its modulus or exponent.",
                    name.c_str(), environment.c_str());
                return std::nullopt;
            }
            // setKey logs the reason. The keys gathered so far go with the local configuration. An
            // environment listed twice keeps its last key.
            if (!configuration.setKey(service, environment, modulus, exponent)) return std::nullopt;
        }
    }
    return configuration;
}

std::optional<PkiKeyConfiguration> PkiKeyConfiguration::fromFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        VAZLogger::error("Key configuration: cannot read %s.", path.c_str());
        return std::nullopt;
    }
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    return fromJson(text);
}

PkiKeyConfiguration PkiKeyConfiguration::shared() {
    std::lock_guard<std::mutex> guard(sharedLock());
    // Copied under the lock, so the caller's lookups need no locking and are unaffected by a later
    // setShared.
    return sharedConfiguration();
}

void PkiKeyConfiguration::setShared(PkiKeyConfiguration configuration) {
    std::lock_guard<std::mutex> guard(sharedLock());
    sharedConfiguration() = std::move(configuration);
}

// Reads and parses before setShared takes the lock, so other threads do not wait on the file. On
// failure the current shared configuration stays.
bool PkiKeyConfiguration::loadShared(const std::string& path) {
    auto configuration = fromFile(path);
    if (!configuration) return false;
    setShared(std::move(*configuration));
    return true;
}

void PkiKeyConfiguration::resetSharedForTesting() {
    // Installs a configuration without keys; holders built earlier keep theirs.
    setShared(PkiKeyConfiguration());
}
