// The wire relay as a program, to lose or spoil answers by hand between the window and the
// simulated service of a walk (tests/support/WireRelay.h says what it does to a connection).
//
//     wire_relay --data DIR --deployment OUT [--port N] [--latency MS]
//
// DIR is the data folder of the running service: its deployment.json names the service's
// port, and its certificate and key are the relay's, its authority the one the relay checks
// the service against. The relay writes OUT/deployment.json, the service's own with every
// host mapped to the relay; the application started on it (`run.sh --deployment OUT`)
// reaches the service through the relay. --latency holds every request and every answer
// MS milliseconds on its way, a slow network.
//
// Each line on standard input faults the next exchange, or the next one whose path is
// PATH, or with N the one after N such exchanges have passed:
//
//     drop-before [PATH] [N]   the request never reaches the service; the connection closes
//     drop-after [PATH] [N]    the service acts; the connection closes before its answer
//     500 [PATH] [N]           the relay answers 500 in the service's place
//     empty [PATH] [N]         the relay answers 200 with an empty body in its place
//     delay MS [PATH] [N]      the request and its answer each wait MS milliseconds
//     latency MS               every request and answer waits MS milliseconds from now on
//
// Every exchange is printed as it ends, with what became of it.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "DataFolder.h"
#include "JsonOwner.h"
#include "WireRelay.h"

namespace {

std::mutex& consoleMutex() {
    static std::mutex mutex;
    return mutex;
}

void say(const std::string& line) {
    std::lock_guard lock(consoleMutex());
    std::cout << line << std::endl;
}

int usage() {
    std::cerr << "usage: wire_relay --data DIR --deployment OUT [--port N] [--latency MS]\n";
    return 2;
}

std::optional<std::string> readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<int> number(const std::string& text) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 0 || value > 86400000) return std::nullopt;
    return static_cast<int>(value);
}

// Calls `each` with every connect-to mapping of `deployment`.
template <typename Each>
void forEachMapping(cJSON* deployment, Each each) {
    cJSON* environment = nullptr;
    cJSON_ArrayForEach(environment, cJSON_GetObjectItemCaseSensitive(deployment, "environments")) {
        cJSON* mapping = nullptr;
        cJSON_ArrayForEach(mapping, cJSON_GetObjectItemCaseSensitive(environment, "connectTo")) {
            each(environment, mapping);
        }
    }
}

// The one port the service's deployment maps every host to; none where there is not one.
std::optional<int> servicePortOf(cJSON* deployment) {
    std::optional<int> port;
    bool one = true;
    forEachMapping(deployment, [&](cJSON*, cJSON* mapping) {
        const cJSON* addressPort = cJSON_GetObjectItemCaseSensitive(mapping, "addressPort");
        const int value = cJSON_IsNumber(addressPort) ? addressPort->valueint : 0;
        one = one && value > 0 && (!port || *port == value);
        port = value;
    });
    return one ? port : std::nullopt;
}

// The service's deployment with every host mapped to the relay on `port`, and the files it
// names taken from `folder`, where the service wrote them.
void remap(cJSON* deployment, const std::filesystem::path& folder, int port) {
    const auto fromFolder = [&](cJSON* entry, const char* key) {
        const cJSON* value = cJSON_GetObjectItemCaseSensitive(entry, key);
        if (!cJSON_IsString(value) || std::filesystem::path(value->valuestring).is_absolute())
            return;
        const std::string named = (folder / value->valuestring).string();
        cJSON_ReplaceItemInObjectCaseSensitive(entry, key, cJSON_CreateString(named.c_str()));
    };
    fromFolder(deployment, "serverKeys");
    cJSON* environment = nullptr;
    cJSON_ArrayForEach(environment, cJSON_GetObjectItemCaseSensitive(deployment, "environments")) {
        fromFolder(environment, "caBundle");
    }
    forEachMapping(deployment, [&](cJSON*, cJSON* mapping) {
        cJSON_SetNumberValue(cJSON_GetObjectItemCaseSensitive(mapping, "addressPort"), port);
    });
}

// One line of standard input; false where it does not read.
bool command(WireRelay& relay, const std::string& line) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb.empty()) return true;
    std::chrono::milliseconds delay{0};
    if (verb == "delay" || verb == "latency") {
        std::string count;
        words >> count;
        const auto milliseconds = number(count);
        if (!milliseconds) return false;
        delay = std::chrono::milliseconds(*milliseconds);
    }
    WireRelay::Match match;
    for (std::string word; words >> word;) {
        if (word.front() == '/') {
            match.path = word;
        } else if (const auto skip = number(word)) {
            match.skip = static_cast<std::size_t>(*skip);
        } else {
            return false;
        }
    }
    if (verb == "latency") {
        relay.setLatency(delay);
        say("every request and answer now waits " + std::to_string(delay.count()) + " ms");
        return true;
    }
    std::optional<WireRelay::Fault> fault;
    if (verb == "drop-before") fault = WireRelay::Fault::DropBeforeTheService;
    if (verb == "drop-after") fault = WireRelay::Fault::DropAfterTheService;
    if (verb == "500") fault = WireRelay::Fault::Answer500;
    if (verb == "empty") fault = WireRelay::Fault::AnswerEmpty;
    if (verb == "delay") fault = WireRelay::Fault::Delay;
    if (!fault) return false;
    relay.fault(*fault, match, delay);
    say("the exchange" + (match.path.empty() ? std::string() : " to " + match.path) +
        (match.skip ? " after " + std::to_string(match.skip) + " more" : std::string(" next")) +
        " will be " + nameOf(*fault));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path data;
    std::filesystem::path out;
    int port = 0;
    int latency = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string value = argv[++i];
        if (option == "--data") {
            data = value;
        } else if (option == "--deployment") {
            out = value;
        } else if (option == "--port" && number(value)) {
            port = *number(value);
        } else if (option == "--latency" && number(value)) {
            latency = *number(value);
        } else {
            return usage();
        }
    }
    if (data.empty() || out.empty()) return usage();
    data = std::filesystem::absolute(data);

    const auto authority = devserver::CertificateAuthority::load(
        data, devserver::hostNamesOf(devserver::servedEnvironments()));
    const auto text = readText(data / devserver::DataFolder::kDeploymentFile);
    Json deployment = text ? parseJson(*text) : nullptr;
    if (!authority || !deployment) {
        std::cerr << "wire_relay: " << data.string()
                  << " holds no service's certificate or deployment: start the service first\n";
        return 1;
    }
    const auto servicePort = servicePortOf(deployment.get());
    if (!servicePort) {
        std::cerr << "wire_relay: the service's deployment maps its hosts to no one port\n";
        return 1;
    }
    WireRelay relay(*authority, *servicePort, port);
    relay.setLatency(std::chrono::milliseconds(latency));
    relay.setLog(say);
    remap(deployment.get(), data, relay.port());
    std::error_code made;
    std::filesystem::create_directories(out, made);
    char* printed = cJSON_Print(deployment.get());
    const std::string written = printed ? printed : "";
    cJSON_free(printed);
    {
        std::ofstream file(out / devserver::DataFolder::kDeploymentFile, std::ios::trunc);
        file << written << "\n";
        if (written.empty() || !file) {
            std::cerr << "wire_relay: cannot write " << out.string() << "\n";
            return 1;
        }
    }
    say("relaying 127.0.0.1:" + std::to_string(relay.port()) +
        " to the service on 127.0.0.1:" + std::to_string(*servicePort) +
        "; start the application with --deployment " + std::filesystem::absolute(out).string());
    for (std::string line; std::getline(std::cin, line);) {
        if (!command(relay, line)) say("not understood: " + line);
    }
    // No more commands: the relay goes on until the program is stopped.
    for (;;) ::pause();
}
