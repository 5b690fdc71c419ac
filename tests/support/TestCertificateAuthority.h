#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

// A throw-away certificate authority made at test start, and one server certificate it
// signs for the given host names. Nothing here is ever trusted outside a test: the
// client learns the authority only through its deployment configuration.
class TestCertificateAuthority {
  public:
    // Makes a fresh authority and a server certificate valid for `hostNames`.
    explicit TestCertificateAuthority(const std::vector<std::string>& hostNames);
    // An authority unrelated to any configuration, for "unknown issuer" tests.
    static TestCertificateAuthority untrusted(const std::vector<std::string>& hostNames) {
        return TestCertificateAuthority(hostNames);
    }

    X509* serverCertificate() const { return serverCertificate_.get(); }
    EVP_PKEY* serverKey() const { return serverKey_.get(); }
    // The authority's certificate in PEM form, for a CA bundle.
    std::string caPem() const;
    // Writes the PEM into `folder` and returns the file's path.
    std::string writeCaPem(const std::string& folder) const;

  private:
    struct X509Free {
        void operator()(X509* x) const { X509_free(x); }
    };
    struct KeyFree {
        void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    };
    std::unique_ptr<EVP_PKEY, KeyFree> caKey_;
    std::unique_ptr<X509, X509Free> caCertificate_;
    std::unique_ptr<EVP_PKEY, KeyFree> serverKey_;
    std::unique_ptr<X509, X509Free> serverCertificate_;
};
