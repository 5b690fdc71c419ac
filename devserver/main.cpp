// The simulated service as a program beside the application: it serves the maker's
// services on 127.0.0.1 and writes, into its data folder, the configuration that points
// the application at it.
//
//     devserver --data DIR [--port N]
//
// Port 0 takes any free port. The chosen port is printed, and so is every text message and
// letter the service would send, since that is how a person learns the short code and the
// unblock code.

#include <signal.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include "DataFolder.h"
#include "HttpServer.h"
#include "ServiceStore.h"
#include "SimulatedService.h"

namespace {

constexpr int kDefaultPort = 8443;

std::mutex& consoleMutex() {
    static std::mutex mutex;
    return mutex;
}

void say(const std::string& line) {
    std::lock_guard lock(consoleMutex());
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s --data DIR [--port N]\n", program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string data;
    int port = kDefaultPort;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--data" && i + 1 < argc) {
            data = argv[++i];
        } else if (argument == "--port" && i + 1 < argc) {
            const std::string text = argv[++i];
            const auto [end, failure] =
                std::from_chars(text.data(), text.data() + text.size(), port);
            if (failure != std::errc() || end != text.data() + text.size() || port < 0 ||
                port > 65535) {
                return usage(argv[0]);
            }
        } else {
            return usage(argv[0]);
        }
    }
    if (data.empty()) return usage(argv[0]);

    // The server's threads inherit this mask, so the stop signals reach only sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        std::string error;
        const auto folder = devserver::DataFolder::prepare(data, error);
        if (!folder) {
            std::fprintf(stderr, "devserver: %s\n", error.c_str());
            return 1;
        }
        auto store = devserver::ServiceStore::openFile(
            folder->path() / devserver::DataFolder::kStoreFile, error);
        if (!store) {
            std::fprintf(stderr, "devserver: the store cannot be used: %s\n", error.c_str());
            return 1;
        }
        devserver::SimulatedService service(folder->vazaKey(), std::move(store));
        service.setSmsListener(
            [](const devserver::Sms& sms) { say("SMS to " + sms.mobileNumber + ": " + sms.text); });
        service.setLetterListener([](const devserver::Letter& letter) {
            say("Letter to " + letter.commonName + ": " + letter.text);
        });

        devserver::HttpServer server(folder->authority(), port);
        server.setRecording(false);
        service.serve(server, devserver::serverHostsOf(folder->environments()));
        service.serveIdentification(server, devserver::webHostsOf(folder->environments()),
                                    folder->ipsKey());
        service.serveSelfService(server, devserver::apiHostsOf(folder->environments()));
        if (!folder->writeClientConfiguration(server.port(), error)) {
            std::fprintf(stderr, "devserver: %s\n", error.c_str());
            return 1;
        }

        say("devserver: data folder " + folder->path().string() +
            (folder->madeKeys() ? " (new keys and certificates)" : ""));
        const auto users = service.enrolledUsers();
        say("devserver: " + std::to_string(users.size()) + " enrolled user(s)");
        for (const devserver::EnrolledUser& user : users) {
            say("devserver:   " + user.commonName + ", mobile " + user.mobileNumber);
        }
        say("devserver: application configuration " +
            (folder->path() / devserver::DataFolder::kDeploymentFile).string());
        say("devserver: listening on 127.0.0.1:" + std::to_string(server.port()));

        int signal = 0;
        sigwait(&stopSignals, &signal);
        say("devserver: stopping");
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "devserver: %s\n", failure.what());
        return 1;
    }
    return 0;
}
