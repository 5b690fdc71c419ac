#include "RsaKeyPair.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <stdexcept>

#include "FileIO.h"

namespace devserver {

namespace {

std::string bignumHex(const EVP_PKEY* key, const char* name) {
    BIGNUM* value = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &value) != 1) throw std::runtime_error("no RSA parameter");
    char* text = BN_bn2hex(value);
    std::string result(text);
    OPENSSL_free(text);
    BN_free(value);
    return result;
}

}  // namespace

RsaKeyPair::RsaKeyPair(int bits) : key_(EVP_RSA_gen(static_cast<unsigned>(bits))) {
    if (!key_) throw std::runtime_error("RSA key generation failed");
}

RsaKeyPair::~RsaKeyPair() {
    EVP_PKEY_free(key_);
}

std::unique_ptr<RsaKeyPair> RsaKeyPair::load(const std::filesystem::path& file) {
    const auto pem = FileIO::readFile(file);
    if (!pem) return nullptr;
    BIO* bio = BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size()));
    if (!bio) return nullptr;
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!key) return nullptr;
    if (!EVP_PKEY_is_a(key, "RSA")) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    return std::make_unique<RsaKeyPair>(Adopt{}, key);
}

bool RsaKeyPair::save(const std::filesystem::path& file) const {
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) return false;
    bool ok = PEM_write_bio_PrivateKey(bio, key_, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    if (ok) {
        ok = FileIO::writeFile(
            file, {reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(length)},
            FileIO::WriteMode::Atomically);
    }
    BIO_free(bio);
    return ok;
}

std::string RsaKeyPair::modulusHex() const {
    return "00" + bignumHex(key_, OSSL_PKEY_PARAM_RSA_N);
}

std::string RsaKeyPair::exponentHex() const {
    return bignumHex(key_, OSSL_PKEY_PARAM_RSA_E);
}

std::optional<Bytes> RsaKeyPair::decrypt(ByteView ciphertext) const {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_from_pkey(nullptr, key_, nullptr), EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) {
        return std::nullopt;
    }
    std::size_t length = 0;
    if (EVP_PKEY_decrypt(ctx.get(), nullptr, &length, ciphertext.data(), ciphertext.size()) != 1) {
        return std::nullopt;
    }
    Bytes out(length);
    if (EVP_PKEY_decrypt(ctx.get(), out.data(), &length, ciphertext.data(), ciphertext.size()) !=
        1) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

}  // namespace devserver
