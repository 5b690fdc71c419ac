// The network's floor: a login's two exchanges of the binary service over a path with
// round-trip time R, handshakes included, with connections kept between exchanges and
// with a fresh connection for each. The path is a relay that holds each direction's
// bytes for R/2 in front of the simulated service; each exchange does the client's real
// work (envelope, POST over verified TLS, reply deciphered and parsed) and the service
// opens the envelope with its own code.
//
//   latency_benchmark [R in milliseconds, default 20] [logins, default 10]
//
// Prints the median wall time of a login as a multiple of R, with reuse and without.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CertificateAuthority.h"
#include "DelayRelay.h"
#include "Environment.h"
#include "HttpClient.h"
#include "HttpServer.h"
#include "MainLoop.h"
#include "PkiCrypto.h"
#include "PkiKeyConfiguration.h"
#include "RsaKeyPair.h"
#include "ServiceEnvelope.h"
#include "SessionCache.h"
#include "VAZLogger.h"
#include "VazaMsgCreator.h"
#include "catalogue/TransactionMessages.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kHost = "vaza.test12.dazodoz.no";
constexpr const char* kEnvironment = "TEST12";

class LatencyBench {
  public:
    LatencyBench(std::chrono::microseconds roundTrip)
        : authority_({kHost}), serviceKey_(2048), server_(authority_), relay_(server_.port(), roundTrip / 2) {
        server_.setRecording(false);
        server_.route(kHost, "/vaza", devserver::envelope::envelopeService(
                                           serviceKey_, [](const devserver::envelope::OpenedEnvelope&) {
                                               devserver::envelope::Frame reply;
                                               reply.type = VazaMid2GetTransactionsListRespMsg::kType;
                                               reply.fields = {devserver::envelope::longField(100),
                                                               devserver::envelope::longField(20),
                                                               devserver::envelope::longField(3)};
                                               return std::optional(reply);
                                           }));
        PkiKeyConfiguration keys;
        if (!keys.setKey(PkiService::Vaza, kEnvironment, serviceKey_.modulusHex(),
                         serviceKey_.exponentHex())) {
            throw std::runtime_error("service key refused");
        }
        PkiKeyConfiguration::setShared(keys);

        char pattern[] = "/tmp/vaz-latency-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary folder");
        folder_ = pattern;
        settings_.extraCaBundles = {authority_.writeCaPem(folder_.string())};
        settings_.connectTo = {{kHost, 443, "127.0.0.1", relay_.port()}};
        client_.setConnectionSettings(settings_);
    }
    ~LatencyBench() {
        client_.setConnectionSettings({});
        std::filesystem::remove_all(folder_);
    }

    // One exchange of the binary service; false when it failed.
    bool exchange() {
        VazaMid2GetTransactionsListReqMsg request;
        request.merchantId = 7;
        auto sealed = request.generateEncrypted(PkiCrypto(true, Environment(kEnvironment)),
                                                std::string("iOS 10.3.3"));
        if (!sealed) return false;
        HttpRequest post;
        post.method = "POST";
        post.url = std::string("https://") + kHost + "/vaza";
        post.body = sealed->messageBuffer;
        std::optional<HttpResponse> outcome;
        client_.start(std::move(post), [&](HttpResponse response) { outcome = std::move(response); });
        if (!loop_.runUntil([&] { return outcome.has_value(); }, 30s)) return false;
        if (!outcome->ok() || outcome->status != 200) return false;
        return VazaMsgCreator::parseMsg(outcome->body, sealed->sessionKey) != nullptr;
    }

    // Wall time of `logins` logins of two exchanges each, in a row. Without reuse every
    // exchange starts on new connection settings, so nothing is kept from the last one.
    std::vector<double> logins(int logins, bool reuse) {
        std::vector<double> seconds;
        client_.setConnectionSettings(settings_);
        for (int i = 0; i < logins; ++i) {
            const auto start = Clock::now();
            for (int step = 0; step < 2; ++step) {
                if (!reuse) client_.setConnectionSettings(settings_);
                if (!exchange()) throw std::runtime_error("an exchange failed");
            }
            seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
        return seconds;
    }

    std::size_t connections() const { return relay_.connections(); }

  private:
    devserver::CertificateAuthority authority_;
    devserver::RsaKeyPair serviceKey_;
    devserver::HttpServer server_;
    DelayRelay relay_;
    MainLoop loop_;
    HttpClient client_{loop_};
    HttpConnectionSettings settings_;
    std::filesystem::path folder_;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    VAZLogger::initialize();
    VAZLogger::setLogLevel(0);
    const double roundTripMs = argc > 1 ? std::atof(argv[1]) : 20.0;
    const int count = argc > 2 ? std::atoi(argv[2]) : 10;
    if (roundTripMs <= 0 || count <= 0) {
        std::fprintf(stderr, "usage: %s [R in ms] [logins]\n", argv[0]);
        return 2;
    }
    const auto roundTrip = std::chrono::microseconds(static_cast<long>(roundTripMs * 1000));
    std::printf("login = two exchanges of the binary service; R = %.1f ms; %d logins in a row\n",
                roundTripMs, count);
    std::printf("%-26s %12s %10s %12s\n", "", "median (ms)", "x R", "connections");
    for (const bool reuse : {true, false}) {
        LatencyBench bench(roundTrip);
        const double seconds = median(bench.logins(count, reuse));
        std::printf("%-26s %12.1f %10.2f %12zu\n",
                    reuse ? "connections kept" : "fresh connection each", seconds * 1000,
                    seconds * 1000 / roundTripMs, bench.connections());
    }
    SessionCache::sharedCache().resetForTesting();
    return 0;
}
