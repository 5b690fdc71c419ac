// What the library's own work costs beside the OpenSSL primitives the same work cannot
// avoid. Each measured piece of work names its floor; after the run a table gives the
// ratio of each to its floor.
//
//   build/tests/benchmark/library_benchmark

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "DesCipher.h"
#include "Environment.h"
#include "RsaKeyPair.h"
#include "PkiCrypto.h"
#include "PkiKeyConfiguration.h"
#include "QXCryptoUtil.h"
#include "SessionCache.h"
#include "VAZLogger.h"
#include "VazaMsgCreator.h"
#include "catalogue/TransactionMessages.h"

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

// RSA PKCS #1 v1.5 public encryption of a 24-byte session key.
void floorRsa(benchmark::State& state) {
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
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(fromData);
    EVP_PKEY_fromdata(fromData, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(fromData);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    BN_free(modulus);
    BN_free(exponent);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    EVP_PKEY_encrypt_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    std::vector<unsigned char> out(256);
    for (auto _ : state) {
        std::size_t length = out.size();
        EVP_PKEY_encrypt(ctx, out.data(), &length, kSessionKey.data(), kSessionKey.size());
        benchmark::DoNotOptimize(out.data());
    }
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
}

// Triple-DES-CBC over `count` bytes with a cipher context made once.
void tripleDes(benchmark::State& state, std::size_t count, bool encrypt) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const std::vector<unsigned char> input(count, 0x5A);
    std::vector<unsigned char> output(count + 8);
    const unsigned char iv[8] = {};
    for (auto _ : state) {
        int written = 0;
        int last = 0;
        EVP_CipherInit_ex2(ctx, fetchedTripleDes(), kSessionKey.data(), iv, encrypt ? 1 : 0,
                           nullptr);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_CipherUpdate(ctx, output.data(), &written, input.data(), static_cast<int>(count));
        EVP_CipherFinal_ex(ctx, output.data() + written, &last);
        benchmark::DoNotOptimize(output.data());
    }
    EVP_CIPHER_CTX_free(ctx);
}

void cmac(benchmark::State& state, std::size_t count) {
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(fetchedCmac());
    char cipherName[] = "DES-EDE3-CBC";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, cipherName, 0),
        OSSL_PARAM_construct_end()};
    const std::vector<unsigned char> input(count, 0x5A);
    unsigned char tag[8];
    for (auto _ : state) {
        std::size_t length = 0;
        EVP_MAC_init(ctx, kSessionKey.data(), kSessionKey.size(), params);
        EVP_MAC_update(ctx, input.data(), input.size());
        EVP_MAC_final(ctx, tag, &length, sizeof tag);
        benchmark::DoNotOptimize(tag);
    }
    EVP_MAC_CTX_free(ctx);
}

// One block enciphered with a context made for the call, as the library does, the cipher
// either looked up by the context (implicitly, at each call) or fetched once: what the
// lookup costs.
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
    const PkiCrypto pki(true, Environment(kEnvironment));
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
    {"one block, cipher looked up at each call", {"one block, cipher fetched once"}},
};

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            nanoseconds_[run.run_name.function_name] =
                run.GetAdjustedCPUTime() * toNanoseconds(run.time_unit);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-42s %12s %12s %8s\n", "work", "CPU (us)", "floor (us)", "ratio");
        for (const Pairing& pairing : kPairings) {
            const auto work = nanoseconds_.find(pairing.work);
            if (work == nanoseconds_.end()) continue;
            double floor = 0;
            bool complete = true;
            for (const char* name : pairing.floors) {
                const auto found = nanoseconds_.find(name);
                if (found == nanoseconds_.end()) complete = false;
                else floor += found->second;
            }
            if (!complete || floor <= 0) continue;
            std::printf("%-42s %12.2f %12.2f %8.2f\n", pairing.work, work->second / 1000,
                        floor / 1000, work->second / floor);
        }
    }

  private:
    static double toNanoseconds(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kSecond: return 1e9;
            case benchmark::kMillisecond: return 1e6;
            case benchmark::kMicrosecond: return 1e3;
            default: return 1;
        }
    }

    std::map<std::string, double> nanoseconds_;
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
    benchmark::RegisterBenchmark("one block, cipher looked up at each call", cipherLookedUpEachCall);
    benchmark::RegisterBenchmark("one block, cipher fetched once", cipherFetchedOnce);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
