#pragma once

#include <map>
#include <string>
#include <string_view>

// The host names behind each server environment. The system fixes only the schemes,
// the paths and which services share a host; the names are deployment data, so the
// whole table can be replaced (a deployment configuration, or a test pointing the
// environments at a local server).
struct EnvironmentHosts {
    // Binary service and one-time-code service.
    std::string serverHost;
    // Identification service; the self-service API host is derived from it.
    std::string webHost;
};

struct EnvironmentHostTable {
    // By environment name. TEST23 has a web host of its own but uses TESTNIF's
    // server host; TEST0 uses the development server below.
    std::map<std::string, EnvironmentHosts, std::less<>> hosts;
    // The development server of TEST0, addressed by its IP address, and its servlet path.
    std::string developmentHost;
    std::string developmentServletPath;

    static EnvironmentHostTable defaultTable();
};

// A named server environment with the URLs of its services. Fixed once built.
class Environment {
  public:
    // A name outside the known twelve (case matters), and no name, give "PROD".
    explicit Environment(std::string_view name);
    static Environment environmentWithString(std::string_view name) { return Environment(name); }

    const std::string& env() const { return env_; }
    const std::string& vazaUrl() const { return vazaUrl_; }
    const std::string& daruUrl() const { return daruUrl_; }
    // Empty where the environment has no one-time-code service.
    const std::string& qxcodeVazaUrl() const { return qxcodeVazaUrl_; }

    // "https://api.<the URL's host without its first label>/selfservice-api".
    static std::string getSelfServiceHostFromUrl(std::string_view url);
    std::string getSelfServiceHost() const { return getSelfServiceHostFromUrl(daruUrl_); }

    std::string description() const;

    // The table every environment built from now on takes its host names from.
    static void setHostTable(EnvironmentHostTable table);
    static EnvironmentHostTable hostTable();

    static bool isKnownName(std::string_view name);

  private:
    std::string env_;
    std::string vazaUrl_;
    std::string daruUrl_;
    std::string qxcodeVazaUrl_;
};
