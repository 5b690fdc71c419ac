#include "CertificateAuthority.h"

#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <stdexcept>

#include "FileIO.h"

namespace devserver {

namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("certificate authority: ") + what);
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

// A random serial number, so that certificates of different runs never share one.
void setRandomSerial(X509* certificate) {
    BIGNUM* serial = BN_new();
    check(serial != nullptr && BN_rand(serial, 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1,
          "serial");
    BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(certificate));
    BN_free(serial);
}

X509* newCertificate(EVP_PKEY* key, const char* commonName, std::chrono::seconds validity) {
    X509* certificate = X509_new();
    check(certificate != nullptr, "X509_new");
    X509_set_version(certificate, 2);
    setRandomSerial(certificate);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), static_cast<long>(validity.count()));
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Dazodoz devserver"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    return certificate;
}

template <class Write>
std::string toPem(Write write) {
    BIO* bio = BIO_new(BIO_s_mem());
    check(bio != nullptr, "BIO");
    write(bio);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return pem;
}

bool writeText(const std::filesystem::path& file, const std::string& text) {
    return FileIO::writeFile(file,
                             {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                             FileIO::WriteMode::Atomically);
}

BIO* readFile(const std::filesystem::path& file, std::vector<std::uint8_t>& holder) {
    auto contents = FileIO::readFile(file);
    if (!contents) return nullptr;
    holder = std::move(*contents);
    return BIO_new_mem_buf(holder.data(), static_cast<int>(holder.size()));
}

X509* readCertificate(const std::filesystem::path& file) {
    std::vector<std::uint8_t> holder;
    BIO* bio = readFile(file, holder);
    if (!bio) return nullptr;
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return certificate;
}

EVP_PKEY* readKey(const std::filesystem::path& file) {
    std::vector<std::uint8_t> holder;
    BIO* bio = readFile(file, holder);
    if (!bio) return nullptr;
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return key;
}

}  // namespace

CertificateAuthority::CertificateAuthority(const std::vector<std::string>& hostNames,
                                           std::chrono::seconds validity) {
    caKey_.reset(EVP_EC_gen("P-256"));
    serverKey_.reset(EVP_EC_gen("P-256"));
    check(caKey_ && serverKey_, "key generation");

    caCertificate_.reset(newCertificate(caKey_.get(), "Dazodoz devserver authority", validity));
    X509* ca = caCertificate_.get();
    X509_set_issuer_name(ca, X509_get_subject_name(ca));
    addExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(ca, ca, NID_subject_key_identifier, "hash");
    check(X509_sign(ca, caKey_.get(), EVP_sha256()) > 0, "sign authority");

    const std::string commonName = hostNames.empty() ? "localhost" : hostNames.front();
    serverCertificate_.reset(newCertificate(serverKey_.get(), commonName.c_str(), validity));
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

std::optional<CertificateAuthority> CertificateAuthority::load(
    const std::filesystem::path& folder, const std::vector<std::string>& hostNames) {
    CertificateAuthority loaded;
    loaded.caCertificate_.reset(readCertificate(folder / kCaFile));
    loaded.serverCertificate_.reset(readCertificate(folder / kServerCertificateFile));
    loaded.serverKey_.reset(readKey(folder / kServerKeyFile));
    X509* ca = loaded.caCertificate_.get();
    X509* server = loaded.serverCertificate_.get();
    if (!ca || !server || !loaded.serverKey_) return std::nullopt;

    if (X509_verify(server, X509_get0_pubkey(ca)) != 1 ||
        X509_check_private_key(server, loaded.serverKey_.get()) != 1) {
        return std::nullopt;
    }
    time_t tomorrow = time(nullptr) + 24 * 3600;
    if (X509_cmp_time(X509_get0_notAfter(server), &tomorrow) <= 0 ||
        X509_cmp_time(X509_get0_notAfter(ca), &tomorrow) <= 0) {
        return std::nullopt;
    }
    for (const std::string& host : hostNames) {
        if (X509_check_host(server, host.data(), host.size(), 0, nullptr) != 1) return std::nullopt;
    }
    return loaded;
}

bool CertificateAuthority::save(const std::filesystem::path& folder) const {
    const std::string certificate =
        toPem([this](BIO* bio) { PEM_write_bio_X509(bio, serverCertificate_.get()); });
    const std::string key = toPem([this](BIO* bio) {
        PEM_write_bio_PrivateKey(bio, serverKey_.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    return writeText(folder / kServerKeyFile, key) &&
           writeText(folder / kServerCertificateFile, certificate) &&
           writeText(folder / kCaFile, caPem());
}

std::string CertificateAuthority::caPem() const {
    return toPem([this](BIO* bio) { PEM_write_bio_X509(bio, caCertificate_.get()); });
}

std::string CertificateAuthority::writeCaPem(const std::string& folder) const {
    const std::filesystem::path path = std::filesystem::path(folder) / kCaFile;
    writeText(path, caPem());
    return path.string();
}

}  // namespace devserver
