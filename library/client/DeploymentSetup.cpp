#include "DeploymentSetup.h"

#include <mutex>

#include "Environment.h"
#include "HttpClient.h"
#include "PkiKeyConfiguration.h"
#include "VAZLogger.h"

namespace {

std::mutex& setupMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& configuredReachabilityHost() {
    static std::string host;
    return host;
}

}  // namespace

bool DeploymentSetup::applyFromResources(std::string_view environmentName) {
    const auto configuration = DeploymentConfiguration::loadDefault();
    if (!configuration) {
        VAZLogger::error("Deployment configuration %s is missing or not valid.",
                         DeploymentConfiguration::defaultFile().string().c_str());
        return false;
    }
    return apply(*configuration, environmentName);
}

bool DeploymentSetup::apply(const DeploymentConfiguration& configuration,
                            std::string_view environmentName) {
    EnvironmentHostTable table = EnvironmentHostTable::defaultTable();
    for (const auto& [name, entry] : configuration.environments) {
        EnvironmentHosts& hosts = table.hosts[name];
        if (!entry.serverHost.empty()) hosts.serverHost = entry.serverHost;
        if (!entry.webHost.empty()) hosts.webHost = entry.webHost;
    }
    if (!configuration.developmentHost.empty()) {
        table.developmentHost = configuration.developmentHost;
        table.developmentServletPath = configuration.developmentServletPath;
    }
    Environment::setHostTable(std::move(table));

    // Keys of an earlier deployment never stay behind: the configuration names all the
    // keys there are.
    std::optional<PkiKeyConfiguration> keys;
    if (configuration.serverKeys) {
        keys = PkiKeyConfiguration::fromFile(configuration.serverKeys->string());
        if (!keys) {
            VAZLogger::error("Server keys %s are not usable; no request can be enciphered.",
                             configuration.serverKeys->string().c_str());
        }
    } else {
        VAZLogger::warn("The deployment names no server keys; no request can be enciphered.");
    }
    const bool keysUsable = keys.has_value() || !configuration.serverKeys;
    PkiKeyConfiguration::setShared(keys ? std::move(*keys) : PkiKeyConfiguration());

    {
        std::lock_guard lock(setupMutex());
        configuredReachabilityHost() = configuration.reachabilityHost;
    }

    const std::string environment = Environment(environmentName).env();
    const bool trustUsable =
        HttpClient::shared().setConnectionSettings(configuration.connectionSettings(environment));
    return trustUsable && keysUsable;
}

std::string DeploymentSetup::reachabilityHost() {
    std::lock_guard lock(setupMutex());
    return configuredReachabilityHost().empty() ? std::string(kDefaultReachabilityHost)
                                                : configuredReachabilityHost();
}

void DeploymentSetup::resetForTesting() {
    Environment::setHostTable(EnvironmentHostTable::defaultTable());
    PkiKeyConfiguration::resetSharedForTesting();
    HttpClient::shared().setConnectionSettings({});
    std::lock_guard lock(setupMutex());
    configuredReachabilityHost().clear();
}
