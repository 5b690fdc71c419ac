#include "TestCertificateAuthority.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <stdexcept>

namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate authority: ") + what);
}

void addExtension(X509* issuer, X509* subject, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, subject, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    check(extension != nullptr, "extension");
    X509_add_ext(subject, extension, -1);
    X509_EXTENSION_free(extension);
}

X509* newCertificate(EVP_PKEY* key, const char* commonName, long serial) {
    X509* certificate = X509_new();
    check(certificate != nullptr, "X509_new");
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Dazodoz test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    return certificate;
}

}  // namespace

TestCertificateAuthority::TestCertificateAuthority(const std::vector<std::string>& hostNames) {
    static long serial = 1000;
    caKey_.reset(EVP_EC_gen("P-256"));
    serverKey_.reset(EVP_EC_gen("P-256"));
    check(caKey_ && serverKey_, "key generation");

    caCertificate_.reset(newCertificate(caKey_.get(), "Dazodoz test authority", ++serial));
    X509* ca = caCertificate_.get();
    X509_set_issuer_name(ca, X509_get_subject_name(ca));
    addExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(ca, ca, NID_subject_key_identifier, "hash");
    check(X509_sign(ca, caKey_.get(), EVP_sha256()) > 0, "sign authority");

    const std::string commonName = hostNames.empty() ? "localhost" : hostNames.front();
    serverCertificate_.reset(newCertificate(serverKey_.get(), commonName.c_str(), ++serial));
    X509* server = serverCertificate_.get();
    X509_set_issuer_name(server, X509_get_subject_name(ca));
    std::string names;
    for (const std::string& host : hostNames) names += (names.empty() ? "DNS:" : ",DNS:") + host;
    addExtension(ca, server, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(ca, server, NID_key_usage, "critical,digitalSignature,keyAgreement");
    addExtension(ca, server, NID_ext_key_usage, "serverAuth");
    addExtension(ca, server, NID_subject_key_identifier, "hash");
    addExtension(ca, server, NID_authority_key_identifier, "keyid:always");
    if (!names.empty()) addExtension(ca, server, NID_subject_alt_name, names);
    check(X509_sign(server, caKey_.get(), EVP_sha256()) > 0, "sign server");
}

std::string TestCertificateAuthority::caPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, caCertificate_.get());
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return pem;
}

std::string TestCertificateAuthority::writeCaPem(const std::string& folder) const {
    const std::string path = folder + "/test-ca.pem";
    std::ofstream(path) << caPem();
    return path;
}
