#include "OpenSslReference.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>
#include <stdexcept>

#include "Base64.h"

namespace reference {

Bytes hex(std::string_view text) {
    auto bytes = initWithHexString(text);
    if (!bytes) throw std::invalid_argument("bad hexadecimal text in a test");
    return *bytes;
}

Bytes tdesCbc(std::string_view cipherName, ByteView key, ByteView data, bool encrypt) {
    std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher(
        EVP_CIPHER_fetch(nullptr, std::string(cipherName).c_str(), nullptr), EVP_CIPHER_free);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    const unsigned char iv[8] = {};
    if (!cipher || !ctx ||
        EVP_CipherInit_ex2(ctx.get(), cipher.get(), key.data(), iv, encrypt ? 1 : 0, nullptr) !=
            1) {
        throw std::runtime_error("reference cipher unavailable");
    }
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    Bytes out(data.size() + 8);
    int n = 0, m = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &n, data.data(), static_cast<int>(data.size())) !=
            1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + n, &m) != 1) {
        throw std::runtime_error("reference cipher failed");
    }
    out.resize(static_cast<std::size_t>(n + m));
    return out;
}

Bytes digest(std::string_view name, ByteView data) {
    EVP_MD* md = EVP_MD_fetch(nullptr, std::string(name).c_str(), nullptr);
    EXPECT_NE(md, nullptr);
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr), 1);
    EVP_MD_free(md);
    out.resize(length);
    return out;
}

Bytes cmac(ByteView key24, ByteView data) {
    std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "CMAC", nullptr),
                                                          EVP_MAC_free);
    if (!mac) throw std::runtime_error("CMAC unavailable");
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx(EVP_MAC_CTX_new(mac.get()),
                                                                  EVP_MAC_CTX_free);
    char cipher[] = "DES-EDE3-CBC";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, cipher, 0),
                           OSSL_PARAM_construct_end()};
    Bytes out(8);
    std::size_t length = 0;
    if (!ctx || EVP_MAC_init(ctx.get(), key24.data(), key24.size(), params) != 1 ||
        EVP_MAC_update(ctx.get(), data.data(), data.size()) != 1 ||
        EVP_MAC_final(ctx.get(), out.data(), &length, out.size()) != 1) {
        throw std::runtime_error("CMAC failed");
    }
    out.resize(length);
    return out;
}

}  // namespace reference
