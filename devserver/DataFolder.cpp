#include "DataFolder.h"

#include <cjson/cJSON.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "Environment.h"
#include "FileIO.h"
#include "HttpUrl.h"
#include "JsonOwner.h"
#include "PkiKeyConfiguration.h"
#include "ServiceCrypto.h"

namespace devserver {

namespace {

// Long enough that a folder made once serves for years of development.
constexpr std::chrono::seconds kCertificateValidity{std::chrono::hours(24 * 3650)};
constexpr int kRsaBits = 2048;

std::string hostOf(const std::string& url) {
    const auto parsed = HttpUrl::parse(url);
    return parsed ? parsed->host : std::string();
}

void addUnique(std::vector<std::string>& list, const std::string& value) {
    if (!value.empty() && std::find(list.begin(), list.end(), value) == list.end()) {
        list.push_back(value);
    }
}

std::string printed(const Json& json) {
    char* text = cJSON_Print(json.get());
    std::string result = text ? text : "";
    cJSON_free(text);
    return result + "\n";
}

bool writeText(const std::filesystem::path& file, const std::string& text) {
    return FileIO::writeFile(file,
                             {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                             FileIO::WriteMode::Atomically);
}

std::unique_ptr<RsaKeyPair> loadOrMakeKey(const std::filesystem::path& file, bool& made) {
    if (auto key = RsaKeyPair::load(file)) return key;
    auto key = std::make_unique<RsaKeyPair>(kRsaBits);
    if (!key->save(file)) return nullptr;
    made = true;
    return key;
}

// A new secret, written only for the folder's user.
bool makeMerchantSecret(const std::filesystem::path& file) {
    const std::string secret = crypto::upperHex(crypto::randomBytes(32)) + "\n";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written =
        ::write(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size());
    return ::close(fd) == 0 && written;
}

}  // namespace

std::vector<ServedEnvironment> servedEnvironments() {
    std::vector<ServedEnvironment> environments;
    for (const auto& [name, hosts] : EnvironmentHostTable::defaultTable().hosts) {
        const Environment environment(name);
        if (environment.env() != name) continue;
        ServedEnvironment served;
        served.name = name;
        served.serverHost = hostOf(environment.vazaUrl());
        served.webHost = hostOf(environment.daruUrl());
        served.apiHost = hostOf(environment.getSelfServiceHost());
        if (served.serverHost.empty() || served.webHost.empty() || served.apiHost.empty()) continue;
        environments.push_back(std::move(served));
    }
    return environments;
}

std::vector<std::string> hostNamesOf(const std::vector<ServedEnvironment>& environments) {
    std::vector<std::string> names;
    for (const ServedEnvironment& environment : environments) {
        for (const std::string& host : environment.hosts()) addUnique(names, host);
    }
    return names;
}

std::vector<std::string> serverHostsOf(const std::vector<ServedEnvironment>& environments) {
    std::vector<std::string> names;
    for (const ServedEnvironment& environment : environments) {
        addUnique(names, environment.serverHost);
    }
    return names;
}

std::vector<std::string> webHostsOf(const std::vector<ServedEnvironment>& environments) {
    std::vector<std::string> names;
    for (const ServedEnvironment& environment : environments) {
        addUnique(names, environment.webHost);
    }
    return names;
}

std::vector<std::string> webSiteHostsOf(const std::vector<ServedEnvironment>& environments) {
    std::vector<std::string> names;
    for (const ServedEnvironment& environment : environments) {
        if (!environment.webSiteHost().empty()) addUnique(names, environment.webSiteHost());
    }
    return names;
}

std::vector<std::string> apiHostsOf(const std::vector<ServedEnvironment>& environments) {
    std::vector<std::string> names;
    for (const ServedEnvironment& environment : environments) {
        addUnique(names, environment.apiHost);
    }
    return names;
}

std::string deploymentJson(const std::vector<ServedEnvironment>& environments,
                           const std::string& caBundle, int port,
                           const std::string& keyConfiguration) {
    Json root(cJSON_CreateObject());
    // The service runs on this machine: that it can be reached is all that matters.
    cJSON_AddStringToObject(root.get(), "reachabilityHost", "localhost");
    if (!keyConfiguration.empty()) {
        cJSON_AddStringToObject(root.get(), "serverKeys", keyConfiguration.c_str());
    }
    cJSON* list = cJSON_AddObjectToObject(root.get(), "environments");
    for (const ServedEnvironment& environment : environments) {
        cJSON* entry = cJSON_AddObjectToObject(list, environment.name.c_str());
        cJSON_AddStringToObject(entry, "serverHost", environment.serverHost.c_str());
        cJSON_AddStringToObject(entry, "webHost", environment.webHost.c_str());
        cJSON_AddStringToObject(entry, "caBundle", caBundle.c_str());
        cJSON* connectTo = cJSON_AddArrayToObject(entry, "connectTo");
        std::vector<std::string> hosts;
        for (const std::string& host : environment.hosts()) addUnique(hosts, host);
        for (const std::string& host : hosts) {
            cJSON* mapping = cJSON_CreateObject();
            cJSON_AddStringToObject(mapping, "host", host.c_str());
            cJSON_AddNumberToObject(mapping, "port", 443);
            cJSON_AddStringToObject(mapping, "address", "127.0.0.1");
            cJSON_AddNumberToObject(mapping, "addressPort", port);
            cJSON_AddItemToArray(connectTo, mapping);
        }
    }
    return printed(root);
}

std::string keyConfigurationJson(const std::vector<ServedEnvironment>& environments,
                                 const RsaKeyPair& vazaKey, const RsaKeyPair& ipsKey) {
    Json root(cJSON_CreateObject());
    const auto addService = [&](const char* serviceName, PkiService service,
                                const RsaKeyPair& key) {
        cJSON* entries = cJSON_AddObjectToObject(root.get(), serviceName);
        for (const ServedEnvironment& environment : environments) {
            if (pkiKeyIdFor(service, environment.name) == 0) continue;
            cJSON* entry = cJSON_AddObjectToObject(entries, environment.name.c_str());
            cJSON_AddStringToObject(entry, "modulus", key.modulusHex().c_str());
            cJSON_AddStringToObject(entry, "exponent", key.exponentHex().c_str());
        }
    };
    addService("vaza", PkiService::Vaza, vazaKey);
    addService("ips", PkiService::Ips, ipsKey);
    return printed(root);
}

std::unique_ptr<DataFolder> DataFolder::prepare(const std::filesystem::path& folder,
                                                std::string& error) {
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    if (failure || ::chmod(folder.c_str(), 0700) != 0) {
        error = "cannot make the data folder " + folder.string() + " (mode 0700)";
        return nullptr;
    }
    auto data = std::make_unique<DataFolder>();
    data->folder_ = std::filesystem::absolute(folder);
    data->environments_ = servedEnvironments();

    data->vazaKey_ = loadOrMakeKey(folder / kVazaKeyFile, data->madeKeys_);
    data->ipsKey_ = loadOrMakeKey(folder / kIpsKeyFile, data->madeKeys_);
    if (!data->vazaKey_ || !data->ipsKey_) {
        error = "cannot keep the service keys in " + folder.string();
        return nullptr;
    }

    const std::vector<std::string> hosts = hostNamesOf(data->environments_);
    data->authority_ = CertificateAuthority::load(folder, hosts);
    if (!data->authority_) {
        data->authority_.emplace(hosts, kCertificateValidity);
        if (!data->authority_->save(folder)) {
            error = "cannot keep the certificates in " + folder.string();
            return nullptr;
        }
    }

    std::string secretError;
    auto secret = readMerchantSecret(folder, secretError);
    if (!secret) {
        std::filesystem::remove(folder / kMerchantSecretFile, failure);
        secret = makeMerchantSecret(folder / kMerchantSecretFile)
                     ? readMerchantSecret(folder, secretError)
                     : std::nullopt;
    }
    if (!secret) {
        error = "cannot keep the merchant secret in " + folder.string();
        return nullptr;
    }
    data->merchantSecret_ = *secret;
    return data;
}

std::optional<std::string> DataFolder::readMerchantSecret(const std::filesystem::path& folder,
                                                          std::string& error) {
    const auto bytes = FileIO::readFile(folder / kMerchantSecretFile);
    if (!bytes) {
        error = "no merchant secret in " + folder.string() + " (has the service run there?)";
        return std::nullopt;
    }
    std::string secret(bytes->begin(), bytes->end());
    if (!secret.empty() && secret.back() == '\n') secret.pop_back();
    const bool hex =
        !secret.empty() && secret.find_first_not_of("0123456789ABCDEF") == std::string::npos;
    if (!hex) {
        error = "the merchant secret in " + folder.string() + " cannot be read";
        return std::nullopt;
    }
    return secret;
}

bool DataFolder::writeClientConfiguration(int port, std::string& error) const {
    if (!writeText(folder_ / kKeyConfigurationFile,
                   keyConfigurationJson(environments_, *vazaKey_, *ipsKey_)) ||
        !writeText(folder_ / kDeploymentFile,
                   deploymentJson(environments_, CertificateAuthority::kCaFile, port,
                                  kKeyConfigurationFile))) {
        error = "cannot write the application's configuration into " + folder_.string();
        return false;
    }
    return true;
}

}  // namespace devserver
