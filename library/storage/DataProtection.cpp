/*
 * Seals and opens byte values with AES-256-GCM, bound to an identity, and looks after the keys for
 * it. seal() and open() take the mutex, get the data key through dataKey(), which caches it after
 * the first keychain read, and then do the cipher work; open() goes on to the set-aside keys when
 * the data key does not fit. sealWith() and openWith() do the same work under a caller's key and
 * touch no shared state. Failures come back as an empty result, with the reason in the optional
 * error.
 */
#include "DataProtection.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "Keychain.h"
#include "PlatformLog.h"
#include "QXCryptoUtil.h"
#include "SecretWipe.h"

namespace {

constexpr std::size_t kKeyLength = 32;
// setAsideKeys() returns a reference, so its "none for now" answer needs a list that outlives the
// call.
const std::vector<Bytes> kNoKeys;

// Callers may pass no error, so this only reports; each caller still returns its own failure.
void fail(PlatformError* error, int code, std::string text) {
    if (error) *error = PlatformError{DataProtection::kErrorDomain, code, std::move(text)};
}

struct ContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

// The associated data: the format byte, then the identity.
Bytes associatedData(std::string_view identity) {
    // For the identity "ab" this gives three bytes: 1, 'a', 'b'. Sealing and opening must build it
    // alike, or the tag does not hold.
    Bytes data;
    data.reserve(1 + identity.size());
    data.push_back(DataProtection::kFormat);
    data.insert(data.end(), identity.begin(), identity.end());
    return data;
}

bool fitsInt(std::size_t size) {
    // OpenSSL takes lengths as int. The margin leaves room for the format byte that
    // associatedData() puts before the identity, so the casts to int cannot overflow.
    return size <= static_cast<std::size_t>(std::numeric_limits<int>::max() - 64);
}

}  // namespace

DataProtection& DataProtection::shared() {
    static DataProtection instance;
    return instance;
}

void DataProtection::resetForTesting() {
    DataProtection& instance = shared();
    // Waits for a seal() or open() under way, which works through a pointer into key_.
    std::lock_guard lock(instance.mutex_);
    instance.forgetKey();
}

DataProtection::~DataProtection() {
    forgetKey();
}

// Takes no lock itself: resetForTesting() holds the mutex, and the destructor must be the last use
// of the object. Resetting the list, rather than emptying it, makes the next open() that needs it
// read the keychain again.
void DataProtection::forgetKey() {
    wipeSecret(key_);
    if (setAsideKeys_) {
        for (Bytes& key : *setAsideKeys_) wipeSecret(key);
    }
    setAsideKeys_.reset();
}

// Asked anew at each call, so the answer follows the keychain in use. seal() does not consult it;
// that is left to the callers.
bool DataProtection::sealsNewValues() const {
    return Keychain::shared()->protectsSecrets();
}

// The result points into key_, so the caller must hold mutex_ for as long as it uses the key.
const Bytes* DataProtection::dataKey(bool create, PlatformError* error) {
    if (key_) return &*key_;
    const auto keychain = Keychain::shared();
    const KeychainQuery query{kKeyAccount, kKeyService, std::nullopt};
    KeychainItem item;
    std::int32_t status = keychain->copyMatching(query, true, item);
    if (status == KeychainStatus::kItemNotFound && !keychain->protectsSecrets()) {
        // Only the Secret Service ever gets the data key, so a keychain file without one
        // means that the key is with a service that does not answer now. A key made here
        // would lie in the clear beside what it seals, and a value sealed before would
        // read as lost.
        fail(error, kKeyUnavailable,
             "The data key cannot be read now: the keychain that keeps it does not answer.");
        return nullptr;
    }
    if (status == KeychainStatus::kItemNotFound && create) {
        // Only a keychain that has no key gets a new one; any other answer leaves the
        // keychain alone, so a key that is merely out of reach is never replaced.
        auto fresh = QXCryptoUtil::getRandomBytes(kKeyLength);
        if (!fresh) {
            fail(error, kCipherFailure, "The data key cannot be made: no random bytes.");
            return nullptr;
        }
        KeychainItem made;
        made.account = kKeyAccount;
        made.service = kKeyService;
        made.label = kKeyService;
        made.data = std::move(fresh);
        status = keychain->add(made);
        // The key comes into use only once the keychain has stored it. Otherwise values would be
        // sealed under a key that is lost when the process ends.
        if (status == KeychainStatus::kSuccess) {
            key_ = std::move(made.data);
            PlatformLog::write("Made the data key that enciphers keys in the stores.");
            return &*key_;
        }
        wipeSecret(made.data);
        // Someone else made one in the meantime: that one counts.
        if (status == KeychainStatus::kDuplicateItem) {
            status = keychain->copyMatching(query, true, item);
        }
    }
    // Reached with the answer of the first lookup, of a failed add, or of the second lookup after
    // a duplicate. The length check keeps a damaged item from being used as a key.
    if (status == KeychainStatus::kSuccess && item.data && item.data->size() == kKeyLength) {
        key_ = std::move(item.data);
        return &*key_;
    }
    wipeSecret(item.data);
    // Callers can tell a lasting loss from a passing one: no item, or an item of say 16 bytes, is
    // kKeyGone, while any other status is kKeyUnavailable and may succeed later, as nothing is
    // cached here.
    if (status == KeychainStatus::kItemNotFound) {
        fail(error, kKeyGone, "The keychain holds no data key.");
    } else if (status == KeychainStatus::kSuccess) {
        fail(error, kKeyGone, "The keychain's data key item holds no key.");
    } else {
        fail(error, kKeyUnavailable,
             "The data key cannot be read now: the keychain answers " + std::to_string(status) +
                 ".");
    }
    return nullptr;
}

std::optional<Bytes> DataProtection::seal(ByteView plain, std::string_view identity,
                                          PlatformError* error) {
    // Held until the value is sealed, not just while the key is looked up, because `key` points
    // into key_.
    std::lock_guard lock(mutex_);
    const Bytes* key = dataKey(true, error);
    if (!key) return std::nullopt;
    return sealWith(*key, plain, identity, error);
}

std::optional<Bytes> DataProtection::sealWith(const Bytes& key, ByteView plain,
                                              std::string_view identity, PlatformError* error) {
    if (key.size() != kKeyLength) {
        fail(error, kCipherFailure, "The key is not one of 256 bits.");
        return std::nullopt;
    }
    if (!fitsInt(plain.size()) || !fitsInt(identity.size())) {
        fail(error, kCipherFailure, "The value is too large to encipher.");
        return std::nullopt;
    }
    // GCM breaks down when a nonce repeats under one key, so without fresh random bytes nothing is
    // sealed.
    const auto nonce = QXCryptoUtil::getRandomBytes(kNonceLength);
    if (!nonce) {
        fail(error, kCipherFailure, "No random bytes for a nonce.");
        return std::nullopt;
    }
    const Bytes aad = associatedData(identity);
    // A plain value of 32 bytes gives 29 + 32 = 61: the format at 0, the nonce at 1 to 12, the
    // ciphertext at 13 to 44 and the tag at 45 to 60.
    Bytes sealed(kOverhead + plain.size());
    sealed[0] = kFormat;
    std::copy(nonce->begin(), nonce->end(), sealed.begin() + 1);
    std::uint8_t* out = sealed.data() + 1 + kNonceLength;

    const Context context(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    // The order matters: the cipher, the nonce length, then key and nonce, then the associated
    // data (a null output marks it as such), then the value. The tag exists only after the final
    // step. GCM does not pad, so the output must be as long as the input.
    const bool ok =
        context &&
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLength, nullptr) == 1 &&
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), nonce->data()) == 1 &&
        EVP_EncryptUpdate(context.get(), nullptr, &length, aad.data(),
                          static_cast<int>(aad.size())) == 1 &&
        EVP_EncryptUpdate(context.get(), out, &length, plain.data(),
                          static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(context.get(), out + length, &finalLength) == 1 &&
        static_cast<std::size_t>(length + finalLength) == plain.size() &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagLength, out + plain.size()) ==
            1;
    if (!ok) {
        wipeSecret(sealed);
        fail(error, kCipherFailure, "The value cannot be enciphered.");
        return std::nullopt;
    }
    return sealed;
}

namespace {

// NotAuthentic is kept apart from CipherFailure because only the former makes open() try another
// key.
enum class Deciphered { Plain, NotAuthentic, CipherFailure };

// Deciphers the checked `sealed` with `key` into `plain`; nothing is handed out before the
// tag holds.
Deciphered decipher(const Bytes& key, ByteView sealed, const Bytes& aad, Bytes& plain) {
    const std::uint8_t* nonce = sealed.data() + 1;
    const std::uint8_t* ciphertext = nonce + DataProtection::kNonceLength;
    // Relies on wellFormed() having run: with fewer than kOverhead bytes this unsigned subtraction
    // would wrap around. A sealed value of 61 bytes gives 61 - 29 = 32.
    const std::size_t size = sealed.size() - DataProtection::kOverhead;
    // Copied because EVP_CIPHER_CTX_ctrl takes a pointer to mutable data.
    Bytes tag(ciphertext + size, ciphertext + size + DataProtection::kTagLength);
    plain.assign(size, 0);

    const Context context(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    const bool ready =
        context &&
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, DataProtection::kNonceLength,
                            nullptr) == 1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), nonce) == 1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &length, aad.data(),
                          static_cast<int>(aad.size())) == 1 &&
        EVP_DecryptUpdate(context.get(), plain.data(), &length, ciphertext,
                          static_cast<int>(size)) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, DataProtection::kTagLength,
                            tag.data()) == 1;
    if (!ready) {
        wipeSecret(plain);
        return Deciphered::CipherFailure;
    }
    // The update above has already written deciphered bytes to `plain`, but the tag is compared
    // only here. Until this succeeds they are unproven, so a failure wipes them.
    if (EVP_DecryptFinal_ex(context.get(), plain.data() + length, &finalLength) != 1) {
        wipeSecret(plain);
        return Deciphered::NotAuthentic;
    }
    return Deciphered::Plain;
}

}  // namespace

const std::vector<Bytes>& DataProtection::setAsideKeys() {
    if (setAsideKeys_) return *setAsideKeys_;
    const auto keychain = Keychain::shared();
    std::vector<Bytes> keys;
    // Set-aside names are given from 1 upwards without gaps, and there are few.
    for (int n = 1; n <= 100; ++n) {
        const KeychainQuery query{kKeyAccount, Keychain::setAsideService(kKeyService, n),
                                  std::nullopt};
        KeychainItem item;
        const std::int32_t status = keychain->copyMatching(query, true, item);
        if (status == KeychainStatus::kSuccess && item.data && item.data->size() == kKeyLength) {
            keys.push_back(std::move(*item.data));
            continue;
        }
        wipeSecret(item.data);
        // An item without a usable key is passed over, but its number is taken, so the search goes
        // on behind it.
        if (status == KeychainStatus::kSuccess) continue;
        // Read again next time when the keychain did not answer all the way.
        if (status != KeychainStatus::kItemNotFound) {
            // A partial list must not be cached: values sealed under the keys not read would then
            // fail to open until the next reset. setAsideKeys_ stays unset instead.
            for (Bytes& key : keys) wipeSecret(key);
            return kNoKeys;
        }
        break;
    }
    // An empty list is cached too, so a keychain without set-aside keys is not searched at every
    // failed open.
    setAsideKeys_ = std::move(keys);
    return *setAsideKeys_;
}

namespace {

// Whether `sealed` has the shape of a sealed value at all (`error` filled when not).
bool wellFormed(ByteView sealed, std::string_view identity, PlatformError* error) {
    // The size is tested first, so an empty value is never indexed. 28 bytes are refused; 29, a
    // value without ciphertext, is the least that passes.
    if (sealed.size() < DataProtection::kOverhead || sealed[0] != DataProtection::kFormat) {
        fail(error, DataProtection::kAuthenticationFailed,
             "The enciphered value is cut short or unknown.");
        return false;
    }
    if (!fitsInt(sealed.size()) || !fitsInt(identity.size())) {
        fail(error, DataProtection::kAuthenticationFailed, "The enciphered value is too large.");
        return false;
    }
    return true;
}

std::optional<Bytes> openedOrFailed(Deciphered result, Bytes& plain, PlatformError* error) {
    switch (result) {
        case Deciphered::Plain:
            // `plain` is a reference, so without the move this would copy it and leave a second
            // plain text in the caller's buffer.
            return std::move(plain);
        case Deciphered::CipherFailure:
            fail(error, DataProtection::kCipherFailure, "The value cannot be deciphered.");
            return std::nullopt;
        case Deciphered::NotAuthentic:
            break;
    }
    fail(error, DataProtection::kAuthenticationFailed,
         "The enciphered value does not authenticate: it was altered or moved.");
    return std::nullopt;
}

}  // namespace

std::optional<Bytes> DataProtection::open(ByteView sealed, std::string_view identity,
                                          PlatformError* error) {
    // Checked before the lock and the keychain, so a malformed value is refused without needing
    // the key.
    if (!wellFormed(sealed, identity, error)) return std::nullopt;
    std::lock_guard lock(mutex_);
    const Bytes* key = dataKey(false, error);
    if (!key) return std::nullopt;

    const Bytes aad = associatedData(identity);
    Bytes plain;
    Deciphered result = decipher(*key, sealed, aad, plain);
    // A value sealed under a data key that moving the keychain file set aside opens under
    // that key: the record decides which key it needs.
    if (result == Deciphered::NotAuthentic) {
        // Stops at the first key that fits, and also when the cipher itself fails, since another
        // key would not help. Only the last result is reported, so a miss under the data key
        // leaves no error when a set-aside key opens the value.
        for (const Bytes& other : setAsideKeys()) {
            result = decipher(other, sealed, aad, plain);
            if (result != Deciphered::NotAuthentic) break;
        }
    }
    return openedOrFailed(result, plain, error);
}

// Needs no lock, as it uses no member. Unlike open() it tries no set-aside keys: the caller's key
// fits or the value stays shut.
std::optional<Bytes> DataProtection::openWith(const Bytes& key, ByteView sealed,
                                              std::string_view identity, PlatformError* error) {
    if (!wellFormed(sealed, identity, error)) return std::nullopt;
    if (key.size() != kKeyLength) {
        fail(error, kCipherFailure, "The key is not one of 256 bits.");
        return std::nullopt;
    }
    Bytes plain;
    const Deciphered result = decipher(key, sealed, associatedData(identity), plain);
    return openedOrFailed(result, plain, error);
}

// The same secret and purpose give the same key each time, as no salt or random input goes in;
// another purpose gives another key.
std::optional<Bytes> DataProtection::derivedKey(ByteView secret, std::string_view purpose) {
    if (secret.empty()) return std::nullopt;
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* context = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    // The context holds its own reference to the algorithm, so this one can go at once. Freeing
    // null does nothing, which covers a failed fetch.
    EVP_KDF_free(kdf);
    if (!context) return std::nullopt;
    // The parameters below only point at their data and want it mutable, hence these local copies,
    // which must live until the derivation is done. The 0 given as the digest's size makes OpenSSL
    // measure the string itself.
    std::string digest = "SHA256";
    std::string info(purpose);
    Bytes material(secret.begin(), secret.end());
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest.data(), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, material.data(), material.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
        OSSL_PARAM_construct_end()};
    Bytes key(kKeyLength);
    const bool ok = EVP_KDF_derive(context, key.data(), key.size(), params) == 1;
    EVP_KDF_CTX_free(context);
    // The copy of the secret is wiped whether or not the derivation worked.
    wipeSecret(material);
    if (!ok) {
        wipeSecret(key);
        return std::nullopt;
    }
    return key;
}
