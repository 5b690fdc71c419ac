/*
 * Turns a JSON deployment file into a configuration, and one of its named environments into
 * connection settings. fromFile reads the text and hands it to fromJson with the file's folder,
 * against which relative file names in the JSON are resolved. Members are checked one after
 * another, and the first that is refused is logged and ends the reading, so a caller gets a whole
 * configuration or none. An absent optional member leaves its field at the default.
 * connectionSettings later looks an environment up by name and copies its values out.
 */
#include "DeploymentConfiguration.h"

#include <arpa/inet.h>
#include <cjson/cJSON.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "JsonOwner.h"
#include "PlatformLog.h"
#include "ResourceFolder.h"

namespace {

void complain(const std::string& text) {
    PlatformLog::write("Deployment configuration: " + text);
}

bool isDigits(std::string_view text) {
    // all_of is true for an empty range, so emptiness is tested first. The cast is needed because
    // isdigit is undefined for negative char values.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}

// Why `text` is no host as URLs and connect-to lines take it: a DNS name or IPv4 address, or
// an IPv6 address in brackets, followed by ":" and a port where `allowPort` is set; nothing
// when it is one. A request to any other text fails, or goes to another host or port.
std::optional<std::string> hostProblem(std::string_view text, bool allowPort) {
    std::string_view rest;
    if (text.starts_with('[')) {
        // "[::1]:8080" gives `inside` "::1" and `rest` ":8080". `inside` is a string of its own
        // because inet_pton needs a terminating zero, which a view does not have.
        const auto close = text.find(']');
        if (close == std::string_view::npos) return "an IPv6 address without its \"]\"";
        const std::string inside(text.substr(1, close - 1));
        in6_addr address{};
        if (inet_pton(AF_INET6, inside.c_str(), &address) != 1) {
            return "no IPv6 address in brackets";
        }
        rest = text.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':')) return "text after an IPv6 address's \"]\"";
    } else {
        // "example.org:8443" splits into the name "example.org" and `rest` ":8443". Without a
        // colon, find returns npos, the name is the whole text and `rest` is empty. An IPv6
        // address without brackets fails too: "::1" has an empty name.
        const std::string_view name = text.substr(0, text.find(':'));
        rest = text.substr(name.size());
        if (name.find_first_of("[]") != std::string_view::npos) {
            return "\"[\" or \"]\" outside an IPv6 address";
        }
        if (name.empty()) return "no host name";
        if (!std::all_of(name.begin(), name.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
            })) {
            return "a character that no host name holds";
        }
        // A final "." only marks the name as complete.
        const std::string_view labels =
            name.ends_with('.') ? name.substr(0, name.size() - 1) : name;
        if (labels.empty() || labels.starts_with('.') ||
            labels.find("..") != std::string_view::npos) {
            return "an empty label";
        }
    }
    // In both forms `rest` is now empty or starts with ":", which substr(1) below relies on. A
    // bare trailing colon counts as a port, an empty one, and is refused.
    if (rest.empty()) return std::nullopt;
    if (!allowPort) return "a port where it takes no port";
    const std::string_view port = rest.substr(1);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The digit test refuses an empty port. The length limit refuses padded texts such as
    // "000080", while "00080" still passes as 80. "65536" has five digits and fails on the range.
    if (!isDigits(port) || port.size() > 5 || error != std::errc() ||
        end != port.data() + port.size() || value < 1 || value > 65535) {
        return "port \"" + std::string(port) + "\" is no number from 1 to 65535";
    }
    return std::nullopt;
}

// Checks an optional host member; false, with the reason logged, when it holds no host.
bool checkHost(std::string_view what, std::string_view host, bool allowPort) {
    // readText leaves an absent member empty, so empty means "not given" here. Callers that need a
    // host test for emptiness themselves.
    if (host.empty()) return true;
    if (const auto problem = hostProblem(host, allowPort)) {
        complain(std::string(what) + " \"" + std::string(host) + "\" is no host name: " + *problem +
                 ".");
        return false;
    }
    return true;
}

// An absolute URL path in visible ASCII: spaces, control characters and bytes from 0x7F up are
// refused, and so are "?" and "#", which would start a query or a fragment.
bool isPathText(std::string_view text) {
    return !text.empty() && text.front() == '/' &&
           std::all_of(text.begin(), text.end(), [](char c) {
               const auto u = static_cast<unsigned char>(c);
               return u > 0x20 && u < 0x7F && c != '?' && c != '#';
           });
}

// Reads an optional text member into `out`; false when present but not text.
bool readText(const cJSON* object, const char* key, std::string& out) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    if (item == nullptr) return true;
    // A JSON null is an item as well, so it is refused, while an absent member is accepted.
    if (!cJSON_IsString(item)) return false;
    out = item->valuestring;
    return true;
}

// Unlike readText, this requires the member: cJSON_IsNumber is false for a null pointer, so an
// absent port fails.
bool readPort(const cJSON* object, const char* key, int& out) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    if (!cJSON_IsNumber(item)) return false;
    const double value = item->valuedouble;
    // The range is tested before the cast, because converting a double that does not fit an int is
    // undefined. The last comparison refuses fractions: 8080.5 becomes 8080, which differs.
    if (value < 1 || value > 65535 || value != static_cast<int>(value)) return false;
    out = static_cast<int>(value);
    return true;
}

// Builds one environment from its JSON object. `name` serves only the log messages, and
// `baseFolder` resolves a relative caBundle.
std::optional<DeploymentEnvironment> readEnvironment(const cJSON* item, const std::string& name,
                                                     const std::filesystem::path& baseFolder) {
    if (!cJSON_IsObject(item)) {
        complain("environment " + name + " is not an object.");
        return std::nullopt;
    }
    DeploymentEnvironment environment;
    std::string caBundle;
    const cJSON* development = cJSON_GetObjectItemCaseSensitive(item, "development");
    if (!readText(item, "serverHost", environment.serverHost) ||
        !readText(item, "webHost", environment.webHost) || !readText(item, "caBundle", caBundle) ||
        (development != nullptr && !cJSON_IsBool(development))) {
        complain("environment " + name + " has a member of the wrong kind.");
        return std::nullopt;
    }
    if (!checkHost("serverHost of " + name, environment.serverHost, false) ||
        !checkHost("webHost of " + name, environment.webHost, false)) {
        return std::nullopt;
    }
    // cJSON_IsTrue is false for a null pointer, so an environment without this member is not a
    // development one.
    environment.development = cJSON_IsTrue(development);
    // Without a bundle name the field stays unset, which connectionSettings takes as no extra
    // bundle. Whether the file exists is not checked here.
    if (!caBundle.empty()) {
        const std::filesystem::path path(caBundle);
        environment.caBundle = path.is_absolute() ? path : baseFolder / path;
    }
    const cJSON* connectTo = cJSON_GetObjectItemCaseSensitive(item, "connectTo");
    if (connectTo != nullptr) {
        if (!cJSON_IsArray(connectTo)) {
            complain("connectTo of " + name + " is not a list.");
            return std::nullopt;
        }
        const cJSON* entry = nullptr;
        cJSON_ArrayForEach(entry, connectTo) {
            HttpConnectTo mapping;
            // All four members are required. readText accepts absent texts, hence the extra tests
            // for emptiness. One bad entry refuses the whole environment.
            if (!cJSON_IsObject(entry) || !readText(entry, "host", mapping.host) ||
                !readText(entry, "address", mapping.address) || mapping.host.empty() ||
                mapping.address.empty() || !readPort(entry, "port", mapping.port) ||
                !readPort(entry, "addressPort", mapping.addressPort)) {
                complain("a connectTo entry of " + name +
                         " needs host, port, address and addressPort.");
                return std::nullopt;
            }
            if (!checkHost("a connectTo host of " + name, mapping.host, false) ||
                !checkHost("a connectTo address of " + name, mapping.address, false)) {
                return std::nullopt;
            }
            environment.connectTo.push_back(std::move(mapping));
        }
    }
    return environment;
}

}  // namespace

std::optional<DeploymentConfiguration> DeploymentConfiguration::fromJson(
    std::string_view json, const std::filesystem::path& baseFolder) {
    // The cJSON pointers used below point into this tree, so `root` has to live until the function
    // returns. Texts are copied into strings before that.
    const Json root = parseJson(json);
    if (!root || !cJSON_IsObject(root.get())) {
        complain("not a JSON object.");
        return std::nullopt;
    }
    DeploymentConfiguration configuration;
    if (!readText(root.get(), "reachabilityHost", configuration.reachabilityHost)) {
        complain("reachabilityHost is not a host name.");
        return std::nullopt;
    }
    if (!checkHost("reachabilityHost", configuration.reachabilityHost, false)) return std::nullopt;
    std::string serverKeys;
    if (!readText(root.get(), "serverKeys", serverKeys)) {
        complain("serverKeys is not a file name.");
        return std::nullopt;
    }
    if (!serverKeys.empty()) {
        const std::filesystem::path path(serverKeys);
        configuration.serverKeys = path.is_absolute() ? path : baseFolder / path;
    }
    if (const cJSON* development =
            cJSON_GetObjectItemCaseSensitive(root.get(), "developmentServer");
        development != nullptr) {
        // The object may be absent, which leaves both fields empty, but once present it needs both
        // members.
        if (!cJSON_IsObject(development) ||
            !readText(development, "host", configuration.developmentHost) ||
            !readText(development, "servletPath", configuration.developmentServletPath) ||
            configuration.developmentHost.empty() ||
            !isPathText(configuration.developmentServletPath)) {
            complain("developmentServer needs a host and a servlet path.");
            return std::nullopt;
        }
        if (!checkHost("developmentServer's host", configuration.developmentHost, true)) {
            return std::nullopt;
        }
    }
    if (const cJSON* environments = cJSON_GetObjectItemCaseSensitive(root.get(), "environments");
        environments != nullptr) {
        if (!cJSON_IsObject(environments)) {
            complain("environments is not an object.");
            return std::nullopt;
        }
        const cJSON* item = nullptr;
        // cJSON keeps an object's members in the same child list as an array's elements, so this
        // loop visits them too, with the member name in item->string.
        cJSON_ArrayForEach(item, environments) {
            const std::string name = item->string != nullptr ? item->string : "";
            auto environment = readEnvironment(item, name, baseFolder);
            // One faulty environment refuses the whole configuration, even if it is never
            // selected.
            if (!environment) return std::nullopt;
            // When a name occurs twice, the later environment replaces the earlier one.
            configuration.environments.insert_or_assign(name, std::move(*environment));
        }
    }
    return configuration;
}

std::optional<DeploymentConfiguration> DeploymentConfiguration::fromFile(
    const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        complain("cannot read " + file.string() + ".");
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // The path is made absolute first because a bare "deployment.json" has an empty parent path.
    // The resolved file names thus stay right if the working directory changes later.
    return fromJson(text.str(), std::filesystem::absolute(file).parent_path());
}

std::filesystem::path DeploymentConfiguration::defaultFile() {
    return ResourceFolder::deploymentFolder() / "deployment.json";
}

// The pointer refers into this configuration and must not outlive it. It is null for an unknown
// name.
const DeploymentEnvironment* DeploymentConfiguration::environment(std::string_view name) const {
    const auto found = environments.find(name);
    return found == environments.end() ? nullptr : &found->second;
}

HttpConnectionSettings DeploymentConfiguration::connectionSettings(
    std::string_view environmentName) const {
    HttpConnectionSettings settings;
    // An unknown name is no error: the settings keep their defaults.
    if (const DeploymentEnvironment* entry = environment(environmentName)) {
        if (entry->caBundle) settings.extraCaBundles.push_back(*entry->caBundle);
        settings.connectTo = entry->connectTo;
        settings.plainHttpAllowed = entry->development;
    }
    return settings;
}
