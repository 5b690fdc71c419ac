#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace ui {

// Decides, with OpenSSL, whether a server's certificate chain leads to one of the
// deployment's extra authorities and names the host. The web engine trusts only the
// system's authorities; a page from the deployment's own servers is accepted only when
// this check passes: the chain verifies to an extra authority, the leaf is valid now, is
// meant for a TLS server and names `host` among its subject alternative names (the common
// name is not looked at). Nothing else is ever accepted.
class CertificateTrust {
  public:
    // `authorities`: PEM files of the extra authorities.
    explicit CertificateTrust(std::vector<std::filesystem::path> authorities);

    // `chain`: the DER certificates as the server presented them, leaf first.
    bool verify(const std::vector<std::vector<std::uint8_t>>& chain, const std::string& host) const;

    bool hasAuthorities() const { return !authorities_.empty(); }

  private:
    std::vector<std::filesystem::path> authorities_;
};

}  // namespace ui
