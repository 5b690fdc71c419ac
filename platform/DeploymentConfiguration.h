#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HttpClient.h"

// What one server environment needs from the deployment.
struct DeploymentEnvironment {
    // The host of the binary service (and of the one-time-code service), and the web host
    // of the identification service; empty when the deployment leaves them to the default.
    std::string serverHost;
    std::string webHost;
    // Authorities to trust for this environment besides the system's (absolute path).
    std::optional<std::filesystem::path> caBundle;
    // Where the environment's host names are actually reached.
    std::vector<HttpConnectTo> connectTo;
    // A development environment may be reached over plain http; every other one only
    // over https.
    bool development = false;
};

// The deployment configuration: one JSON file among the application's resources
// ("deployment.json" in ResourceFolder), which a test replaces with its own:
//
//     {
//       "reachabilityHost": "www.example.no",
//       "serverKeys": "server-keys.json",
//       "developmentServer": { "host": "192.0.2.10:8080", "servletPath": "/vaza-dev/servlet" },
//       "environments": {
//         "PROD":  { "serverHost": "vaza.example.no", "webHost": "id.example.no" },
//         "TEST1": { "serverHost": "vaza.test1.example.no", "webHost": "id.test1.example.no",
//                    "caBundle": "test1-ca.pem",
//                    "connectTo": [ { "host": "vaza.test1.example.no", "port": 443,
//                                     "address": "127.0.0.1", "addressPort": 8443 } ] },
//         "TEST0": { "development": true }
//       }
//     }
//
// Every member is optional. A relative CA bundle or server key path is taken from the
// file's folder.
// There is deliberately no way to switch TLS verification off.
class DeploymentConfiguration {
  public:
    std::map<std::string, DeploymentEnvironment, std::less<>> environments;
    std::string developmentHost;
    std::string developmentServletPath;
    std::string reachabilityHost;
    // The servers' RSA public keys (a key configuration file) to load at start; without
    // it the program has no server key and sends no enciphered request.
    std::optional<std::filesystem::path> serverKeys;

    // No configuration, with a log line naming the fault, for text that is not JSON of
    // the form above or holds a host, path or port that cannot be used.
    static std::optional<DeploymentConfiguration> fromJson(std::string_view json,
                                                           const std::filesystem::path& baseFolder);
    static std::optional<DeploymentConfiguration> fromFile(const std::filesystem::path& file);

    // "deployment.json" in ResourceFolder::deploymentFolder().
    static std::filesystem::path defaultFile();
    static std::optional<DeploymentConfiguration> loadDefault() { return fromFile(defaultFile()); }

    // The entry of the environment, or none.
    const DeploymentEnvironment* environment(std::string_view name) const;

    // The HTTP client's settings while `environmentName` is in use: its CA bundle,
    // connect-to mapping and, for a development environment, plain http; nothing extra
    // for an environment without an entry.
    HttpConnectionSettings connectionSettings(std::string_view environmentName) const;
};
