#include "CertificateTrust.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

#include "PlatformLog.h"

namespace ui {

namespace {

struct StoreFree {
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct ContextFree {
    void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
struct CertificateFree {
    void operator()(X509* x) const { X509_free(x); }
};
struct StackFree {
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};

X509* parse(const std::vector<std::uint8_t>& der) {
    const unsigned char* p = der.data();
    X509* certificate = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    // Trailing bytes mean this was not one certificate.
    if (certificate && p != der.data() + der.size()) {
        X509_free(certificate);
        return nullptr;
    }
    return certificate;
}

bool isIpAddress(const std::string& host) {
    return !host.empty() && (host.find(':') != std::string::npos ||
                             host.find_first_not_of("0123456789.") == std::string::npos);
}

}  // namespace

CertificateTrust::CertificateTrust(std::vector<std::filesystem::path> authorities)
    : authorities_(std::move(authorities)) {}

bool CertificateTrust::verify(const std::vector<std::vector<std::uint8_t>>& chain,
                              const std::string& host) const {
    if (chain.empty() || host.empty() || authorities_.empty()) return false;
    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    if (!store) return false;
    bool loaded = false;
    for (const auto& file : authorities_) {
        if (X509_STORE_load_file(store.get(), file.c_str()) == 1)
            loaded = true;
        else
            PlatformLog::write("Web pages: the CA bundle " + file.string() + " cannot be read");
    }
    if (!loaded) return false;

    std::unique_ptr<X509, CertificateFree> leaf(parse(chain.front()));
    if (!leaf) return false;
    std::unique_ptr<STACK_OF(X509), StackFree> intermediates(sk_X509_new_null());
    for (std::size_t i = 1; i < chain.size(); ++i) {
        X509* certificate = parse(chain[i]);
        if (!certificate || !sk_X509_push(intermediates.get(), certificate)) {
            X509_free(certificate);
            return false;
        }
    }
    std::unique_ptr<X509_STORE_CTX, ContextFree> context(X509_STORE_CTX_new());
    if (!context ||
        X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), intermediates.get()) != 1)
        return false;
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    // As browsers do: a host name counts only among the subject alternative names, never
    // in the subject's common name.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    const bool named = isIpAddress(host)
                           ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1
                           : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1;
    if (!named) return false;
    return X509_verify_cert(context.get()) == 1;
}

}  // namespace ui
