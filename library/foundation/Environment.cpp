/*
 * Builds the service URLs of a named environment from a replaceable table of host names. The table
 * sits behind a mutex; a constructor copies it once and derives its URLs from that copy, so
 * replacing the table affects later objects and leaves existing ones alone. Paths are fixed here,
 * while hosts come from the table.
 */
#include "Environment.h"

#include <array>
#include <mutex>

#include "AsciiText.h"
#include "UrlComponents.h"
#include "VAZLogger.h"

namespace {

// defaultTable loops over this array, so a name added here gets default hosts with no further
// code.
constexpr std::array<std::string_view, 12> kNames = {"TEST0", "TEST1",  "TEST11",  "TEST12",
                                                     "TEST2", "TEST22", "TEST23",  "TEST3",
                                                     "TEST4", "TEST5",  "TESTNIF", "PROD"};

constexpr const char* kVazaPath = "/vaza/service";
constexpr const char* kDaruPath = "/daru/service?format=json";
constexpr const char* kQxCodePath = "/vaza-qxcode/service";

std::mutex& tableMutex() {
    static std::mutex mutex;
    return mutex;
}

// Built from the defaults on first use. The reference is unguarded, so callers hold tableMutex
// while they use it.
EnvironmentHostTable& currentTable() {
    static EnvironmentHostTable table = EnvironmentHostTable::defaultTable();
    return table;
}

}  // namespace

EnvironmentHostTable EnvironmentHostTable::defaultTable() {
    EnvironmentHostTable table;
    table.hosts["PROD"] = {"vaza.dazodoz.no", "id.dazodoz.no"};
    for (std::string_view name : kNames) {
        // PROD was entered above without a label of its own, and TEST0 uses the development host
        // instead.
        if (name == "PROD" || name == "TEST0") continue;
        const std::string label = AsciiText::lowercased(name);
        table.hosts[std::string(name)] = {"vaza." + label + ".dazodoz.no",
                                          "id." + label + ".dazodoz.no"};
    }
    // TEST-NET documentation address until a deployment names the real one.
    table.developmentHost = "192.0.2.10:8080";
    table.developmentServletPath = "/vaza-dev/servlet";
    return table;
}

void Environment::setHostTable(EnvironmentHostTable table) {
    std::lock_guard lock(tableMutex());
    currentTable() = std::move(table);
}

EnvironmentHostTable Environment::hostTable() {
    std::lock_guard lock(tableMutex());
    // The copy is made before the lock is released, so the caller can read it freely.
    return currentTable();
}

bool Environment::isKnownName(std::string_view name) {
    for (std::string_view known : kNames) {
        if (known == name) return true;
    }
    return false;
}

Environment::Environment(std::string_view name)
    : env_(isKnownName(name) ? std::string(name) : std::string("PROD")) {
    const EnvironmentHostTable table = hostTable();
    if (env_ == "TEST0") {
        vazaUrl_ = "https://" + table.developmentHost + table.developmentServletPath;
        daruUrl_ = "http://" + table.developmentHost + kDaruPath;
        // Returning here leaves qxcodeVazaUrl_ empty for TEST0.
        return;
    }
    const auto hostsOf = [&table](const std::string& environment) {
        const auto found = table.hosts.find(environment);
        // A replaced table may lack the name; the host names are then empty instead of a lookup
        // failing.
        return found == table.hosts.end() ? EnvironmentHosts{} : found->second;
    };
    const EnvironmentHosts own = hostsOf(env_);
    // Only the server host is borrowed: TEST23 still gets its daru URL from its own entry.
    const std::string serverHost =
        env_ == "TEST23" ? hostsOf("TESTNIF").serverHost : own.serverHost;
    vazaUrl_ = "https://" + serverHost + kVazaPath;
    daruUrl_ = "https://" + own.webHost + kDaruPath;
    if (env_ != "TESTNIF") qxcodeVazaUrl_ = "https://" + serverHost + kQxCodePath;
}

std::string Environment::getSelfServiceHostFromUrl(std::string_view url) {
    const auto parts = UrlComponents::parse(url);
    const std::string host = parts ? parts->host : std::string();
    const auto firstDot = host.find('.');
    // Drops the first label, so a host starting "id.test1." continues from "test1." after "api.".
    // A URL that does not parse, or a host without a dot, leaves this part empty.
    const std::string rest =
        firstDot == std::string::npos ? std::string() : host.substr(firstDot + 1);
    return "https://api." + rest + "/selfservice-api";
}

std::string Environment::description() const {
    return formatText("Env: %s, vazaUrl: %s, daruUrl: %s", env_.c_str(), vazaUrl_.c_str(),
                      daruUrl_.c_str());
}
