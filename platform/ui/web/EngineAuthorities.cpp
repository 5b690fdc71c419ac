#include "EngineAuthorities.h"

#include <cert.h>
#include <certdb.h>
#include <nss.h>
#include <prerror.h>

#include <climits>

namespace ui {

namespace {

std::string nssError() {
    const PRErrorCode code = PR_GetError();
    const char* name = PR_ErrorToName(code);
    return name ? std::string(name) : "NSS error " + std::to_string(code);
}

// The trusted certificates, held for the life of the process: their trust lives in NSS's
// memory only as long as the certificates do.
std::vector<CERTCertificate*>& held() {
    static std::vector<CERTCertificate*> certificates;
    return certificates;
}

}  // namespace

bool EngineAuthorities::trust(const std::vector<std::vector<std::uint8_t>>& authorities,
                              std::string& why) {
    // The engine opens NSS itself, with the user's database, when it first checks a
    // certificate, and leaves it as it is when it is open already. Opened here without any
    // database: the engine then trusts the system's authorities, which it loads itself, and
    // the deployment's below, and nothing that was added to a user's database.
    if (!NSS_IsInitialized() && NSS_NoDB_Init(nullptr) != SECSuccess) {
        why = "NSS could not be started (" + nssError() + ")";
        return false;
    }
    CERTCertDBHandle* database = CERT_GetDefaultCertDB();
    // A certificate authority for TLS servers: neither for mail nor for code.
    CERTCertTrust serverAuthority{};
    if (!database || CERT_DecodeTrustString(&serverAuthority, "C,,") != SECSuccess) {
        why = "NSS has no certificate store (" + nssError() + ")";
        return false;
    }
    for (const auto& der : authorities) {
        if (der.empty() || der.size() > UINT_MAX) {
            why = "an authority is not a certificate";
            return false;
        }
        SECItem item{siDERCertBuffer, const_cast<unsigned char*>(der.data()),
                     static_cast<unsigned int>(der.size())};
        CERTCertificate* certificate =
            CERT_NewTempCertificate(database, &item, nullptr, PR_FALSE, PR_TRUE);
        if (!certificate) {
            why = "an authority is not a certificate (" + nssError() + ")";
            return false;
        }
        if (CERT_ChangeCertTrust(database, certificate, &serverAuthority) != SECSuccess) {
            why = "an authority could not be trusted (" + nssError() + ")";
            CERT_DestroyCertificate(certificate);
            return false;
        }
        held().push_back(certificate);
    }
    return true;
}

}  // namespace ui
