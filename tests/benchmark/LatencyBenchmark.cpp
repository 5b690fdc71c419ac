// The network's floor: PIN logins (two exchanges of the binary service each) over a path
// with round-trip time R, handshakes included, with connections kept between exchanges
// and with a fresh connection for each exchange. The path is a relay that holds each
// direction's bytes for R/2 in front of the simulated service; the client is the real
// one (secure manager, request queue, HTTP client over verified TLS) on an enrolled phone.
//
//   latency_benchmark [R in milliseconds, default 20] [logins, default 10]
//
// Prints the median wall time of a login as a multiple of R, with reuse and without. The
// phone's files live on a memory file system (unless TMPDIR says otherwise): a login saves
// its counters, and a disk's sync time would hide the network's share.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "DelayRelay.h"
#include "HttpClient.h"
#include "MainLoop.h"
#include "Mid2Request.h"
#include "QXSDazodozSecureManager.h"
#include "RequestInstance.h"
#include "TemporarySandbox.h"
#include "TestServiceEnvironment.h"
#include "UserManager.h"
#include "VAZLogger.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kIdNumber = "01017012343";
constexpr const char* kPin = "9371";

class Listener : public QXSActivationListener {
  public:
    void activationStateUpdated(std::int64_t state) override { states.push_back(state); }
    std::vector<std::int64_t> states;
};

class Screen : public QXSRequestDelegate {
  public:
    void requestCallBack(const std::shared_ptr<VazaMsg>&) override { ++replies; }
    void responseError(const std::optional<std::string>&, const std::optional<std::string>&,
                       std::int32_t) override {}
    int replies = 0;
};

class LatencyBench {
  public:
    explicit LatencyBench(std::chrono::microseconds roundTrip)
        : relay_(env_.server().port(), roundTrip / 2) {
        // Every connection to the service goes through the relay.
        HttpConnectionSettings settings = HttpClient::shared().connectionSettings();
        for (HttpConnectTo& mapping : settings.connectTo) mapping.addressPort = relay_.port();
        HttpClient::shared().setConnectionSettings(settings);

        MainLoop::main().resetForTesting();
        QXSRequest::resetQueueForTesting();
        RequestInstance::sharedInstance().resetForTesting();
        UserManager::setupUsesCoreData(true);
        manager_ = std::make_shared<QXSDazodozSecureManager>(
            Environment(TestServiceEnvironment::kEnvironment));
        auto listener = std::make_shared<Listener>();
        manager_->activateWithPhoneNumber("4791234567", kIdNumber, 2, listener);
        if (!reaches(*listener, QXSActivationStateShortCodeReceived)) {
            throw std::runtime_error("no short code");
        }
        manager_->continueActivationWithShortcode(env_.service().sentSms().back().shortCode, kPin,
                                                  2, listener);
        if (!reaches(*listener, QXSActivationStateActivated))
            throw std::runtime_error("not enrolled");
    }
    ~LatencyBench() {
        QXSRequest::resetQueueForTesting();
        manager_.reset();
        MainLoop::main().resetForTesting();
        RequestInstance::sharedInstance().resetForTesting();
    }
    LatencyBench(const LatencyBench&) = delete;
    LatencyBench& operator=(const LatencyBench&) = delete;

    // From now on the service closes the connection after each reply, so that every
    // exchange opens a new one (TCP, then TLS, then the request), as without reuse.
    void closeAfterEachReply() {
        env_.server().route(TestServiceEnvironment::kServerHost, "/vaza/service",
                            [this](const RecordedRequest& request) {
                                auto reply = env_.service().handleBinaryRequest(request);
                                reply.headers.emplace_back("Connection", "close");
                                return reply;
                            });
    }

    // The wall time of each of `count` logins in a row.
    std::vector<double> logins(int count) {
        std::vector<double> seconds;
        for (int i = 0; i < count; ++i) {
            auto screen = std::make_shared<Screen>();
            const auto start = Clock::now();
            manager_->createLoginRequestWithDelegate(screen, kPin);
            if (!MainLoop::main().runUntil([] { return !QXSRequest::hasUnfinishedRequests(); },
                                           30s) ||
                screen->replies != 1) {
                throw std::runtime_error("a login failed");
            }
            seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
        return seconds;
    }

    std::size_t connections() const { return relay_.connections(); }

  private:
    static bool reaches(const Listener& listener, std::int64_t state) {
        return MainLoop::main().runUntil(
            [&] { return !listener.states.empty() && listener.states.back() == state; }, 30s);
    }

    TemporarySandbox sandbox_;
    TestServiceEnvironment env_;
    DelayRelay relay_;
    std::shared_ptr<QXSDazodozSecureManager> manager_;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("TMPDIR", "/dev/shm", 0);
    VAZLogger::initialize();
    VAZLogger::setLogLevel(0);
    const double roundTripMs = argc > 1 ? std::atof(argv[1]) : 20.0;
    const int count = argc > 2 ? std::atoi(argv[2]) : 10;
    if (roundTripMs <= 0 || count <= 0) {
        std::fprintf(stderr, "usage: %s [R in ms] [logins]\n", argv[0]);
        return 2;
    }
    const auto roundTrip = std::chrono::microseconds(static_cast<long>(roundTripMs * 1000));
    std::printf("PIN login (two exchanges); R = %.1f ms; %d logins in a row\n", roundTripMs, count);
    std::printf("%-28s %12s %8s %20s\n", "", "median (ms)", "x R", "connections opened");
    for (const bool reuse : {true, false}) {
        LatencyBench bench(roundTrip);
        if (!reuse) bench.closeAfterEachReply();
        const std::size_t before = bench.connections();
        const double seconds = median(bench.logins(count));
        std::printf("%-28s %12.1f %8.2f %20zu\n",
                    reuse ? "connections kept" : "fresh connection each", seconds * 1000,
                    seconds * 1000 / roundTripMs, bench.connections() - before);
    }
    return 0;
}
