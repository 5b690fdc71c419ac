#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace devserver {

// A throw-away certificate authority and the one server certificate it signs for the
// service's host names. Clients learn the authority only through their deployment
// configuration; nothing here is ever meant to be trusted beyond that.
class CertificateAuthority {
  public:
    // A fresh authority and a server certificate for `hostNames`, both valid from an hour
    // ago for `validity`.
    explicit CertificateAuthority(const std::vector<std::string>& hostNames,
                                  std::chrono::seconds validity = std::chrono::hours(24));
    // An authority unrelated to any configuration, for "unknown issuer" checks.
    static CertificateAuthority untrusted(const std::vector<std::string>& hostNames) {
        return CertificateAuthority(hostNames);
    }

    // What save() kept in `folder`, when the server certificate still has a day to run, was
    // signed by the kept authority, matches its key and names every host of `hostNames`;
    // none otherwise (the caller then makes a new one).
    static std::optional<CertificateAuthority> load(const std::filesystem::path& folder,
                                                    const std::vector<std::string>& hostNames);
    // Writes "ca.pem", "server-cert.pem" and "server-key.pem" (every file 0600). The
    // authority's own private key is not kept: nothing is signed with it again.
    bool save(const std::filesystem::path& folder) const;

    X509* serverCertificate() const { return serverCertificate_.get(); }
    EVP_PKEY* serverKey() const { return serverKey_.get(); }
    // The authority's certificate in PEM form, for a CA bundle.
    std::string caPem() const;
    // Writes the PEM as "ca.pem" into `folder` and returns the file's path.
    std::string writeCaPem(const std::string& folder) const;

    static constexpr const char* kCaFile = "ca.pem";
    static constexpr const char* kServerCertificateFile = "server-cert.pem";
    static constexpr const char* kServerKeyFile = "server-key.pem";

  private:
    CertificateAuthority() = default;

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

}  // namespace devserver
