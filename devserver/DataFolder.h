#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CertificateAuthority.h"
#include "RsaKeyPair.h"

namespace devserver {

// One server environment as the application knows it: its name and the host names of
// its binary service, identification service and self-service API, and the public web
// site ("www." on the identification host's domain) that holds the card-check page.
struct ServedEnvironment {
    std::string name;
    std::string serverHost;
    std::string webHost;
    std::string apiHost;
    std::string webSiteHost() const {
        const auto dot = webHost.find('.');
        return dot == std::string::npos ? std::string() : "www." + webHost.substr(dot + 1);
    }
    std::vector<std::string> hosts() const {
        std::vector<std::string> all = {serverHost, webHost, apiHost};
        if (!webSiteHost().empty()) all.push_back(webSiteHost());
        return all;
    }
};

// Every environment the application reaches by host name, with the built-in host names
// (the development environment, reached by address, is left out).
std::vector<ServedEnvironment> servedEnvironments();
// Every host name of `environments`, each once.
std::vector<std::string> hostNamesOf(const std::vector<ServedEnvironment>& environments);
// The binary-service host names of `environments`, each once.
std::vector<std::string> serverHostsOf(const std::vector<ServedEnvironment>& environments);
// The identification-service host names of `environments`, each once.
std::vector<std::string> webHostsOf(const std::vector<ServedEnvironment>& environments);
// The public web site host names of `environments`, each once.
std::vector<std::string> webSiteHostsOf(const std::vector<ServedEnvironment>& environments);
// The self-service API host names of `environments`, each once.
std::vector<std::string> apiHostsOf(const std::vector<ServedEnvironment>& environments);

// The application's deployment configuration that sends every host name of
// `environments` to 127.0.0.1:`port`, keeping the names (so certificates are checked
// against them), and trusts `caBundle` besides the system's authorities.
// `keyConfiguration` names the file with the services' public keys (none when empty).
// Relative paths are taken from the configuration's own folder.
std::string deploymentJson(const std::vector<ServedEnvironment>& environments,
                           const std::string& caBundle, int port,
                           const std::string& keyConfiguration);

// The application's key configuration: the public halves of the two key pairs for every
// environment of `environments` that has a key identifier for that service.
std::string keyConfigurationJson(const std::vector<ServedEnvironment>& environments,
                                 const RsaKeyPair& vazaKey, const RsaKeyPair& ipsKey);

// The service's data folder when it runs as a program. On first start it makes a
// throw-away authority with the server certificate for every served host, and the RSA
// key pairs of the binary and the identification service; later starts load them (a
// certificate that no longer fits is made anew). The folder also holds the service's
// store and the configuration files it writes for the application.
class DataFolder {
  public:
    static constexpr const char* kDeploymentFile = "deployment.json";
    static constexpr const char* kKeyConfigurationFile = "server-keys.json";
    static constexpr const char* kStoreFile = "service.sqlite";
    static constexpr const char* kVazaKeyFile = "vaza-key.pem";
    static constexpr const char* kIpsKeyFile = "ips-key.pem";
    // The bearer secret of the merchant API (MerchantApi): whoever may read the folder
    // may place requests.
    static constexpr const char* kMerchantSecretFile = "merchant-secret";

    // None, with the reason in `error`, when the folder or its credentials cannot be made.
    static std::unique_ptr<DataFolder> prepare(const std::filesystem::path& folder,
                                               std::string& error);

    // The merchant secret kept in `folder`, or none (with the reason in `error`) when it is
    // missing or not one line of hexadecimal text.
    static std::optional<std::string> readMerchantSecret(const std::filesystem::path& folder,
                                                         std::string& error);

    // Writes the deployment and key configuration for a service listening on `port`.
    bool writeClientConfiguration(int port, std::string& error) const;

    const std::filesystem::path& path() const { return folder_; }
    const std::vector<ServedEnvironment>& environments() const { return environments_; }
    const CertificateAuthority& authority() const { return *authority_; }
    const RsaKeyPair& vazaKey() const { return *vazaKey_; }
    const RsaKeyPair& ipsKey() const { return *ipsKey_; }
    const std::string& merchantSecret() const { return merchantSecret_; }
    // Whether this start made the key pairs (a fresh folder).
    bool madeKeys() const { return madeKeys_; }

  private:
    std::filesystem::path folder_;
    std::vector<ServedEnvironment> environments_;
    std::optional<CertificateAuthority> authority_;
    std::unique_ptr<RsaKeyPair> vazaKey_;
    std::unique_ptr<RsaKeyPair> ipsKey_;
    std::string merchantSecret_;
    bool madeKeys_ = false;
};

}  // namespace devserver
