#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "DeploymentConfiguration.h"

// Puts the deployment configuration to work: its host names go to the environments
// (Environment::setHostTable), the server key file it names becomes the shared key
// configuration (PkiKeyConfiguration), and the chosen environment's trusted authorities
// and connect-to mapping go to the HTTP client.
class DeploymentSetup {
  public:
    // The host the application's reachability monitor watches when no configuration
    // names one.
    static constexpr const char* kDefaultReachabilityHost = "www.dazodoz.no";

    // Reads "deployment.json" from the resource folder and applies it for the
    // environment. False, changing nothing, when the file is missing or not valid.
    static bool applyFromResources(std::string_view environmentName);

    // Applies `configuration` for the environment (an unknown name means "PROD", as for
    // Environment). Hosts the configuration leaves out keep their defaults. The server
    // keys are those of the file it names, and none when it names none or the file is
    // not a valid key configuration: every enciphered request then ends with a local
    // error. False when the key file or a CA bundle it names cannot be used
    // (everything else is still applied).
    static bool apply(const DeploymentConfiguration& configuration,
                      std::string_view environmentName);

    // The host from the configuration applied last, else kDefaultReachabilityHost.
    static std::string reachabilityHost();

    // Back to the built-in host table, no server keys, no extra settings for the HTTP
    // client, and the default reachability host.
    static void resetForTesting();
};
