// What the library's own work costs beside the OpenSSL primitives the same work cannot
// avoid. Each measured piece of work names its floor; after the run a table gives the
// ratio of each to its floor.
//
//   build/tests/benchmark/library_benchmark

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "DesCipher.h"
#include "Environment.h"
#include "HttpClient.h"
#include "HttpUrl.h"
#include "MainLoop.h"
#include "Mid2Request.h"
#include "PkiCrypto.h"
#include "PkiKeyConfiguration.h"
#include "QXCryptoUtil.h"
#include "QXSDazodozSecureManager.h"
#include "RequestInstance.h"
#include "RsaKeyPair.h"
#include "SessionCache.h"
#include "TemporarySandbox.h"
#include "TestServiceEnvironment.h"
#include "UserManager.h"
#include "VAZLogger.h"
#include "VazaMsgCreator.h"
#include "catalogue/TransactionMessages.h"

// ---------------------------------------------------------------------------------------
// Syncs: this program's own fsync and fdatasync stand in front of the C library's, so
// every sync SQLite, the file layer or the keychain asks for is counted (folders
// included) while counting is on and the simulated service is not at work.

namespace {
bool countingSyncs = false;
long syncs = 0;

template <class Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" int fsync(int fd) {
    static const auto real = next<int (*)(int)>("fsync");
    if (countingSyncs) ++syncs;
    return real(fd);
}

extern "C" int fdatasync(int fd) {
    static const auto real = next<int (*)(int)>("fdatasync");
    if (countingSyncs) ++syncs;
    return real(fd);
}

namespace {

// ---------------------------------------------------------------------------------------
// The inputs: a representative reply, a server key, a session key.

// A transactions list of ten entries: texts, amounts, dates and nested arrays, the
// kind of reply the wallet reads most.
VazaMid2GetTransactionsListRespMsg representativeMessage() {
    VazaMid2GetTransactionsListRespMsg message;
    message.balanceIn = 1234500;
    message.balanceOut = 98700;
    message.fees = 1500;
    message.hasQxAccount = true;
    std::vector<VazaMid2TransactionMsg> transactions;
    for (int i = 0; i < 10; ++i) {
        VazaMid2TransactionMsg transaction;
        transaction.transactionDate = "2024-03-1" + std::to_string(i % 10) + " 12:34";
        transaction.transactionText = "Betaling til Kaffebaren på hjørnet nr. " + std::to_string(i);
        transaction.transactionType = i % 3;
        transaction.currency = "NOK";
        transaction.amount = std::to_string(-12350 - i);
        transaction.transactionId = 900000 + i;
        transactions.push_back(transaction);
    }
    message.transactions = transactions;
    return message;
}

const Bytes& representativeFrame() {
    static const Bytes frame = [] {
        auto message = representativeMessage();
        if (!message.generateMessage()) throw std::runtime_error("no frame");
        return message.messageBuffer();
    }();
    return frame;
}

const devserver::RsaKeyPair& serverKey() {
    static const devserver::RsaKeyPair key(2048);
    return key;
}

// The environment whose binary-service key is `serverKey`, as the client would load it.
const char* kEnvironment = "TEST12";

void configureServerKey() {
    PkiKeyConfiguration configuration;
    if (!configuration.setKey(PkiService::Vaza, kEnvironment, serverKey().modulusHex(),
                              serverKey().exponentHex())) {
        throw std::runtime_error("server key refused");
    }
    PkiKeyConfiguration::setShared(configuration);
}

const Bytes kSessionKey = [] {
    Bytes key(24);
    RAND_bytes(key.data(), static_cast<int>(key.size()));
    return key;
}();

// The reply the server sends for the representative frame: 8 bytes and the frame,
// padded and enciphered under the session key, in field 0 of a frame of subtype 0.
const Bytes& encipheredReply() {
    static const Bytes reply = [] {
        Bytes plain(8, 0xA5);
        plain.insert(plain.end(), representativeFrame().begin(), representativeFrame().end());
        const auto ciphertext = des3_encrypt_buffer(plain, kSessionKey);
        VazaMsg outer(VazaMid2GetTransactionsListRespMsg::kType, 0);
        outer.setFieldNumber(0, *ciphertext);
        if (!outer.generateMessage()) throw std::runtime_error("no reply");
        return outer.messageBuffer();
    }();
    return reply;
}

// ---------------------------------------------------------------------------------------
// The floors: OpenSSL alone, everything looked up and made once outside the loop.

struct EvpCipherFree {
    void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};
struct EvpMacFree {
    void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};

EVP_CIPHER* fetchedTripleDes() {
    static std::unique_ptr<EVP_CIPHER, EvpCipherFree> cipher(
        EVP_CIPHER_fetch(nullptr, "DES-EDE3-CBC", nullptr));
    return cipher.get();
}

EVP_MAC* fetchedCmac() {
    static std::unique_ptr<EVP_MAC, EvpMacFree> mac(EVP_MAC_fetch(nullptr, "CMAC", nullptr));
    return mac.get();
}

// The primitives with everything made once: the public key and its context, a cipher
// context, a MAC context.
class Primitives {
  public:
    Primitives() {
        // The public half alone, as the client holds it.
        BIGNUM* modulus = nullptr;
        BIGNUM* exponent = nullptr;
        BN_hex2bn(&modulus, serverKey().modulusHex().c_str());
        BN_hex2bn(&exponent, serverKey().exponentHex().c_str());
        OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
        OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, modulus);
        OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, exponent);
        OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
        EVP_PKEY_CTX* fromData = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
        EVP_PKEY_fromdata_init(fromData);
        EVP_PKEY_fromdata(fromData, &key_, EVP_PKEY_PUBLIC_KEY, params);
        EVP_PKEY_CTX_free(fromData);
        OSSL_PARAM_free(params);
        OSSL_PARAM_BLD_free(builder);
        BN_free(modulus);
        BN_free(exponent);
        rsa_ = EVP_PKEY_CTX_new_from_pkey(nullptr, key_, nullptr);
        EVP_PKEY_encrypt_init(rsa_);
        EVP_PKEY_CTX_set_rsa_padding(rsa_, RSA_PKCS1_PADDING);
        cipher_ = EVP_CIPHER_CTX_new();
        mac_ = EVP_MAC_CTX_new(fetchedCmac());
    }
    ~Primitives() {
        EVP_MAC_CTX_free(mac_);
        EVP_CIPHER_CTX_free(cipher_);
        EVP_PKEY_CTX_free(rsa_);
        EVP_PKEY_free(key_);
    }
    Primitives(const Primitives&) = delete;
    Primitives& operator=(const Primitives&) = delete;

    // RSA PKCS #1 v1.5 public encryption of the 24-byte session key.
    void rsa() {
        std::size_t length = out_.size();
        EVP_PKEY_encrypt(rsa_, out_.data(), &length, kSessionKey.data(), kSessionKey.size());
        benchmark::DoNotOptimize(out_.data());
    }

    // Triple-DES-CBC over `count` bytes (whole blocks).
    void tripleDes(std::size_t count, bool encrypt) {
        if (in_.size() < count + 8) in_.resize(count + 8, 0x5A);
        if (out_.size() < count + 8) out_.resize(count + 8);
        const unsigned char iv[8] = {};
        int written = 0;
        int last = 0;
        EVP_CipherInit_ex2(cipher_, fetchedTripleDes(), kSessionKey.data(), iv, encrypt ? 1 : 0,
                           nullptr);
        EVP_CIPHER_CTX_set_padding(cipher_, 0);
        EVP_CipherUpdate(cipher_, out_.data(), &written, in_.data(), static_cast<int>(count));
        EVP_CipherFinal_ex(cipher_, out_.data() + written, &last);
        benchmark::DoNotOptimize(out_.data());
    }

    // The CMAC of `count` bytes.
    void cmac(std::size_t count) {
        if (in_.size() < count) in_.resize(count, 0x5A);
        char cipherName[] = "DES-EDE3-CBC";
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, cipherName, 0),
            OSSL_PARAM_construct_end()};
        unsigned char tag[8];
        std::size_t length = 0;
        EVP_MAC_init(mac_, kSessionKey.data(), kSessionKey.size(), params);
        EVP_MAC_update(mac_, in_.data(), count);
        EVP_MAC_final(mac_, tag, &length, sizeof tag);
        benchmark::DoNotOptimize(tag);
    }

  private:
    EVP_PKEY* key_ = nullptr;
    EVP_PKEY_CTX* rsa_ = nullptr;
    EVP_CIPHER_CTX* cipher_ = nullptr;
    EVP_MAC_CTX* mac_ = nullptr;
    std::vector<unsigned char> in_ = std::vector<unsigned char>(4096, 0x5A);
    std::vector<unsigned char> out_ = std::vector<unsigned char>(4096);
};

void floorRsa(benchmark::State& state) {
    Primitives primitives;
    for (auto _ : state) primitives.rsa();
}

void tripleDes(benchmark::State& state, std::size_t count, bool encrypt) {
    Primitives primitives;
    for (auto _ : state) primitives.tripleDes(count, encrypt);
}

void cmac(benchmark::State& state, std::size_t count) {
    Primitives primitives;
    for (auto _ : state) primitives.cmac(count);
}

// One block enciphered with a context made for the call, as the library does, the cipher
// either looked up by the context (implicitly, at each call) or fetched once, as the
// library does: what the lookup would cost.
void cipherLookup(benchmark::State& state, bool fetchedOnce) {
    const unsigned char iv[8] = {};
    unsigned char block[16] = {};
    for (auto _ : state) {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int written = 0;
        EVP_CipherInit_ex(ctx, fetchedOnce ? fetchedTripleDes() : EVP_des_ede3_cbc(), nullptr,
                          kSessionKey.data(), iv, 1);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_CipherUpdate(ctx, block, &written, block, 8);
        EVP_CIPHER_CTX_free(ctx);
        benchmark::DoNotOptimize(block);
    }
}
void cipherLookedUpEachCall(benchmark::State& state) {
    cipherLookup(state, false);
}
void cipherFetchedOnce(benchmark::State& state) {
    cipherLookup(state, true);
}

// The envelope's bytes: 8 random bytes and the frame, padded to whole blocks.
std::size_t envelopePlainLength() {
    return (8 + representativeFrame().size()) / 8 * 8 + 8;
}

void floorTripleDesEnvelope(benchmark::State& state) {
    tripleDes(state, envelopePlainLength(), true);
}
void floorTripleDesReply(benchmark::State& state) {
    tripleDes(state, envelopePlainLength(), false);
}
void floorCmacFrame(benchmark::State& state) {
    cmac(state, representativeFrame().size());
}
// The transaction MAC's floor: one 24-byte key block enciphered, one CMAC.
void floorTransactionMac(benchmark::State& state) {
    tripleDes(state, 24, true);
}

// ---------------------------------------------------------------------------------------
// The library's work.

void messageGenerateAndParse(benchmark::State& state) {
    auto message = representativeMessage();
    for (auto _ : state) {
        message.generateMessage();
        VazaMid2GetTransactionsListRespMsg parsed;
        parsed.setMessageBuffer(message.messageBuffer());
        parsed.parseMessage();
        benchmark::DoNotOptimize(parsed.transactions);
    }
    state.counters["frame_bytes"] = static_cast<double>(representativeFrame().size());
}

void envelope(benchmark::State& state) {
    configureServerKey();
    const PkiCrypto pki{Environment(kEnvironment)};
    auto message = representativeMessage();
    for (auto _ : state) {
        auto sent = message.generateEncrypted(pki, std::string("iOS 10.3.3"));
        if (!sent) state.SkipWithError("no envelope");
        benchmark::DoNotOptimize(sent);
    }
    PkiKeyConfiguration::resetSharedForTesting();
    SessionCache::sharedCache().resetForTesting();
}

void replyParse(benchmark::State& state) {
    for (auto _ : state) {
        auto message = VazaMsgCreator::parseMsg(encipheredReply(), kSessionKey);
        if (!message) state.SkipWithError("reply not read");
        benchmark::DoNotOptimize(message);
    }
}

void libraryTripleDes(benchmark::State& state) {
    const Bytes input(envelopePlainLength() - 8, 0x5A);
    for (auto _ : state) {
        auto out = QXCryptoUtil::desEncrypt(input, kSessionKey);
        benchmark::DoNotOptimize(out);
    }
}

void libraryCmac(benchmark::State& state) {
    for (auto _ : state) {
        auto tag = des3_cmac(kSessionKey, representativeFrame());
        benchmark::DoNotOptimize(tag);
    }
}

void libraryTransactionMac(benchmark::State& state) {
    for (auto _ : state) {
        auto tag = QXCryptoUtil::generateOMAC(kSessionKey, representativeFrame(), 42, "1234");
        benchmark::DoNotOptimize(tag);
    }
}

// ---------------------------------------------------------------------------------------
// A PIN login, both exchanges, with everything but the network: the HTTP client hands
// each exchange to the simulated service in the same process, and the time the service
// spends is taken off, so what is left is the client's own work (requests, queue,
// counters, signing, envelopes, transport objects, replies).

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

class LoginBench {
  public:
    static constexpr const char* kIdNumber = "01017012343";
    static constexpr const char* kPin = "9371";

    // The phone's files (the sandbox and the service's) in a new folder under `folder`.
    explicit LoginBench(const char* folder) : folder_(folder) {
        MainLoop::main().resetForTesting();
        QXSRequest::resetQueueForTesting();
        RequestInstance::sharedInstance().resetForTesting();
        UserManager::setupUsesCoreData(true);
        HttpClient::shared().setLocalServerForTesting(
            [this](const HttpRequest& request) { return serve(request); });
        manager_ = std::make_shared<QXSDazodozSecureManager>(
            Environment(TestServiceEnvironment::kEnvironment));
        auto listener = std::make_shared<Listener>();
        manager_->activateWithPhoneNumber("4791234567", kIdNumber, 2, listener);
        if (!reaches(*listener, QXSActivationStateShortCodeReceived))
            throw std::runtime_error("no code");
        manager_->continueActivationWithShortcode(env_.service().sentSms().back().shortCode, kPin,
                                                  2, listener);
        if (!reaches(*listener, QXSActivationStateActivated))
            throw std::runtime_error("not enrolled");
    }
    ~LoginBench() {
        HttpClient::shared().setLocalServerForTesting({});
        QXSRequest::resetQueueForTesting();
        manager_.reset();
        MainLoop::main().resetForTesting();
        RequestInstance::sharedInstance().resetForTesting();
    }
    LoginBench(const LoginBench&) = delete;
    LoginBench& operator=(const LoginBench&) = delete;

    // One login; false when it did not succeed. `serviceSeconds` is the wall time the
    // service took, `serviceCpuSeconds` its processor time (it runs on this thread),
    // `clientSyncs` the syncs the client asked for.
    bool login(double& serviceSeconds, double& serviceCpuSeconds, long& clientSyncs) {
        serviceSeconds_ = 0;
        serviceCpuSeconds_ = 0;
        syncs = 0;
        countingSyncs = true;
        auto screen = std::make_shared<Screen>();
        manager_->createLoginRequestWithDelegate(screen, kPin);
        const bool ended = MainLoop::main().runUntil(
            [] { return !QXSRequest::hasUnfinishedRequests(); }, std::chrono::seconds(10));
        countingSyncs = false;
        clientSyncs = syncs;
        serviceSeconds = serviceSeconds_;
        serviceCpuSeconds = serviceCpuSeconds_;
        return ended && screen->replies == 1;
    }

    // The enciphered bytes of the last login's requests and replies, in order.
    const std::vector<std::size_t>& requestCipherBytes() const { return requestCipherBytes_; }
    const std::vector<std::size_t>& replyCipherBytes() const { return replyCipherBytes_; }

  private:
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

    static bool reaches(const Listener& listener, std::int64_t state) {
        return MainLoop::main().runUntil(
            [&] { return !listener.states.empty() && listener.states.back() == state; },
            std::chrono::seconds(10));
    }

    static std::size_t cipherBytes(const Bytes& frame, std::size_t field) {
        VizMessage message;
        message.initializeVizMsg(frame);
        return message.getFieldLength(field);
    }

    HttpResponse serve(const HttpRequest& request) {
        const bool counting = countingSyncs;
        countingSyncs = false;
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuSeconds();
        RecordedRequest recorded;
        recorded.method = request.method;
        const auto url = HttpUrl::parse(request.url);
        recorded.host = url ? url->host : "";
        recorded.path = url ? url->path : "";
        for (const auto& [name, value] : request.headers) recorded.headers.emplace(name, value);
        recorded.body = request.body;
        const devserver::Reply reply = env_.service().handleBinaryRequest(recorded);
        HttpResponse response;
        response.status = reply.status;
        response.body = reply.body;
        response.headers = reply.headers;
        if (requestCipherBytes_.size() == 2) {
            requestCipherBytes_.clear();
            replyCipherBytes_.clear();
        }
        requestCipherBytes_.push_back(cipherBytes(request.body, 1));
        replyCipherBytes_.push_back(cipherBytes(reply.body, 0));
        serviceSeconds_ +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        serviceCpuSeconds_ += threadCpuSeconds() - cpuStart;
        countingSyncs = counting;
        return response;
    }

    // Chooses the folder the sandbox below is made in.
    struct TemporaryFolder {
        explicit TemporaryFolder(const char* folder) { ::setenv("TMPDIR", folder, 1); }
    };

    const TemporaryFolder folder_;
    TemporarySandbox sandbox_;
    TestServiceEnvironment env_;
    std::shared_ptr<QXSDazodozSecureManager> manager_;
    double serviceSeconds_ = 0;
    double serviceCpuSeconds_ = 0;
    std::vector<std::size_t> requestCipherBytes_;
    std::vector<std::size_t> replyCipherBytes_;
};

// Where the phone's files lie: on the disk the build is on, or on a memory file system,
// where a sync costs next to nothing and what is left is the client's own work.
struct Place {
    const char* name;
    const char* folder;
};
const Place kOnDisk = {"on disk", "/var/tmp"};
const Place kInMemory = {"on a memory file system", "/dev/shm"};

// One enrolled phone at a time; a login on another place enrols anew there.
std::unique_ptr<LoginBench> activeBench;
const Place* activePlace = nullptr;
std::vector<std::size_t> loginRequestBytes;
std::vector<std::size_t> loginReplyBytes;

LoginBench& benchOn(const Place& place) {
    if (activePlace != &place) {
        activeBench.reset();
        activeBench = std::make_unique<LoginBench>(place.folder);
        activePlace = &place;
    }
    return *activeBench;
}

// Wall time (the counters are saved before the first send, and that is waited for) and,
// as counters, the processor time of the client's own work and its syncs.
void pinLogin(benchmark::State& state, const Place* place) {
    LoginBench& bench = benchOn(*place);
    double clientCpu = 0;
    long clientSyncs = 0;
    for (auto _ : state) {
        double serviceSeconds = 0;
        double serviceCpu = 0;
        long loginSyncs = 0;
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuSeconds();
        if (!bench.login(serviceSeconds, serviceCpu, loginSyncs)) {
            state.SkipWithError("login failed");
            break;
        }
        clientCpu += threadCpuSeconds() - cpuStart - serviceCpu;
        clientSyncs += loginSyncs;
        const double total =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(total - serviceSeconds);
    }
    state.counters["client_cpu_us"] =
        benchmark::Counter(clientCpu * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["syncs_per_login"] =
        benchmark::Counter(static_cast<double>(clientSyncs), benchmark::Counter::kAvgIterations);
}

// What a login cannot avoid: two RSA encryptions of a session key, its requests
// enciphered and its replies deciphered, one 24-byte key block and one CMAC over the
// signed part (taken as long as the login request's ciphertext, an upper bound).
void floorLogin(benchmark::State& state) {
    const auto& requests = loginRequestBytes;
    const auto& replies = loginReplyBytes;
    Primitives primitives;
    for (auto _ : state) {
        for (const std::size_t count : requests) {
            primitives.rsa();
            primitives.tripleDes(count, true);
        }
        for (const std::size_t count : replies) primitives.tripleDes(count, false);
        primitives.tripleDes(24, true);
        primitives.cmac(requests.empty() ? 0 : requests.back());
    }
}

// What one durable commit cannot avoid on the disk: 4 KiB written to a file there and
// synced, as the log's page and its sync are (wall time).
void oneSyncOnDisk(benchmark::State& state) {
    char path[] = "/var/tmp/vaz-sync-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no file");
        return;
    }
    ::unlink(path);
    const std::vector<char> page(4096, 0x5A);
    for (auto _ : state) {
        if (::pwrite(fd, page.data(), page.size(), 0) != static_cast<ssize_t>(page.size()) ||
            ::fdatasync(fd) != 0) {
            state.SkipWithError("not synced");
            break;
        }
    }
    ::close(fd);
}

// ---------------------------------------------------------------------------------------
// The table of ratios.

struct Pairing {
    const char* work;
    std::vector<const char*> floors;  // their times add up to the floor
};

const std::vector<Pairing> kPairings = {
    {"message generate+parse", {"floor: 3DES encipher of the envelope's bytes"}},
    {"envelope (generateEncrypted)",
     {"floor: RSA public encryption of the session key",
      "floor: 3DES encipher of the envelope's bytes"}},
    {"reply parse (parseMsg with key)", {"floor: 3DES decipher of the reply's bytes"}},
    {"3DES encipher (QXCryptoUtil::desEncrypt)", {"floor: 3DES encipher of the envelope's bytes"}},
    {"CMAC (des3_cmac) of the frame", {"floor: CMAC of the frame"}},
    {"transaction MAC (generateOMAC)",
     {"floor: 3DES encipher of the 24-byte key block", "floor: CMAC of the frame"}},
    {"PIN login on disk, client wall time",
     {"floor: the PIN login's RSA, 3DES and CMAC", "floor: one sync on disk"}},
    {"PIN login on disk, client processor time", {"floor: the PIN login's RSA, 3DES and CMAC"}},
    {"PIN login on a memory file system, client wall time",
     {"floor: the PIN login's RSA, 3DES and CMAC"}},
    {"PIN login on a memory file system, client processor time",
     {"floor: the PIN login's RSA, 3DES and CMAC"}},
    {"one block, cipher looked up at each call", {"one block, cipher fetched once"}},
};

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            // CPU time, steadier on a busy machine; a login's own measures are wall time
            // with the service's share taken off, and its counters.
            const std::string name = run.run_name.function_name;
            const bool login = name.rfind("PIN login", 0) == 0;
            const bool wall = login || name == "floor: one sync on disk";
            nanoseconds_[login ? name + ", client wall time" : name] =
                (wall ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime()) *
                toNanoseconds(run.time_unit);
            if (!login) continue;
            if (const auto cpu = run.counters.find("client_cpu_us"); cpu != run.counters.end()) {
                nanoseconds_[name + ", client processor time"] = cpu->second.value * 1000;
            }
            if (const auto count = run.counters.find("syncs_per_login");
                count != run.counters.end()) {
                syncs_[name + ", client wall time"] = count->second.value;
                syncs_[name + ", client processor time"] = count->second.value;
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-58s %12s %12s %8s %6s\n", "work", "time (us)", "floor (us)", "ratio",
                    "syncs");
        for (const Pairing& pairing : kPairings) {
            const auto work = nanoseconds_.find(pairing.work);
            if (work == nanoseconds_.end()) continue;
            double floor = 0;
            bool complete = true;
            for (const char* name : pairing.floors) {
                const auto found = nanoseconds_.find(name);
                if (found == nanoseconds_.end())
                    complete = false;
                else
                    floor += found->second;
            }
            if (!complete || floor <= 0) continue;
            const auto count = syncs_.find(pairing.work);
            std::printf("%-58s %12.2f %12.2f %8.2f %6s\n", pairing.work, work->second / 1000,
                        floor / 1000, work->second / floor,
                        count == syncs_.end() ? "" : formatText("%.2f", count->second).c_str());
        }
    }

  private:
    static double toNanoseconds(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kSecond:
                return 1e9;
            case benchmark::kMillisecond:
                return 1e6;
            case benchmark::kMicrosecond:
                return 1e3;
            default:
                return 1;
        }
    }

    std::map<std::string, double> nanoseconds_;
    std::map<std::string, double> syncs_;
};

}  // namespace

int main(int argc, char** argv) {
    VAZLogger::initialize();
    VAZLogger::setLogLevel(0);

    benchmark::RegisterBenchmark("message generate+parse", messageGenerateAndParse);
    benchmark::RegisterBenchmark("envelope (generateEncrypted)", envelope);
    benchmark::RegisterBenchmark("reply parse (parseMsg with key)", replyParse);
    benchmark::RegisterBenchmark("3DES encipher (QXCryptoUtil::desEncrypt)", libraryTripleDes);
    benchmark::RegisterBenchmark("CMAC (des3_cmac) of the frame", libraryCmac);
    benchmark::RegisterBenchmark("transaction MAC (generateOMAC)", libraryTransactionMac);
    benchmark::RegisterBenchmark("floor: RSA public encryption of the session key", floorRsa);
    benchmark::RegisterBenchmark("floor: 3DES encipher of the envelope's bytes",
                                 floorTripleDesEnvelope);
    benchmark::RegisterBenchmark("floor: 3DES decipher of the reply's bytes", floorTripleDesReply);
    benchmark::RegisterBenchmark("floor: 3DES encipher of the 24-byte key block",
                                 floorTransactionMac);
    benchmark::RegisterBenchmark("floor: CMAC of the frame", floorCmacFrame);
    benchmark::RegisterBenchmark("one block, cipher looked up at each call",
                                 cipherLookedUpEachCall);
    benchmark::RegisterBenchmark("one block, cipher fetched once", cipherFetchedOnce);

    // The login needs an enrolled phone; one login first gives the floor its sizes.
    {
        LoginBench& bench = benchOn(kOnDisk);
        double ignored = 0;
        double ignoredCpu = 0;
        long ignoredSyncs = 0;
        if (!bench.login(ignored, ignoredCpu, ignoredSyncs)) {
            std::fprintf(stderr, "The first login failed.\n");
            activeBench.reset();
            return 1;
        }
        loginRequestBytes = bench.requestCipherBytes();
        loginReplyBytes = bench.replyCipherBytes();
    }
    for (const Place* place : {&kOnDisk, &kInMemory}) {
        benchmark::RegisterBenchmark((std::string("PIN login ") + place->name).c_str(), pinLogin,
                                     place)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("floor: the PIN login's RSA, 3DES and CMAC", floorLogin)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("floor: one sync on disk", oneSyncOnDisk)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        // The enrolled phone goes before the singletons it uses.
        activeBench.reset();
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    activeBench.reset();
    return 0;
}
