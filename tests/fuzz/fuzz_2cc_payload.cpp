// A 2cc payload as the push hands it to the secure manager: hexadecimal text of a
// request key and a session id sealed under the user's challenge request key. The first
// byte picks the form: odd, the rest is sealed here under the user's key first (so that
// what opens is known); even, the rest is the payload text as it came. The establish
// that an opened payload starts is answered in-process with a server error.

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <chrono>
#include <memory>
#include <string>

#include "CommonUtil.h"
#include "Environment.h"
#include "EventWait.h"
#include "FuzzSandbox.h"
#include "FuzzSupport.h"
#include "HttpClient.h"
#include "MainLoop.h"
#include "PkiKeyConfiguration.h"
#include "QXCryptoUtil.h"
#include "QXS2ccRequest.h"
#include "QXSDazodozSecureManager.h"
#include "SessionCache.h"
#include "UserManager.h"
#include "catalogue/EnrolmentMessages.h"

namespace {

const Bytes kRequestKey = {0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78, 0x87, 0x96, 0xA5, 0xB4,
                           0xC3, 0xD2, 0xE1, 0xF0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

std::shared_ptr<QXSDazodozSecureManager>& manager() {
    static std::shared_ptr<QXSDazodozSecureManager> shared;
    return shared;
}

std::size_t& exchanges() {
    static std::size_t count = 0;
    return count;
}

std::string hexParameter(const EVP_PKEY* key, const char* name) {
    BIGNUM* number = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &number) != 1) std::abort();
    char* text = BN_bn2hex(number);
    std::string hex(text);
    OPENSSL_free(text);
    BN_free(number);
    return hex;
}

// A binary-service key of this run's own, so that the establish can be enciphered.
void useFreshServiceKey() {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    if (!key) std::abort();
    PkiKeyConfiguration configuration;
    if (!configuration.setKey(PkiService::Vaza, "TEST1", hexParameter(key, OSSL_PKEY_PARAM_RSA_N),
                              hexParameter(key, OSSL_PKEY_PARAM_RSA_E))) {
        std::abort();
    }
    PkiKeyConfiguration::setShared(configuration);
    EVP_PKEY_free(key);
}

class Screen : public QXSRequestDelegate {
  public:
    void requestCallBack(const std::shared_ptr<VazaMsg>&) override {}
    void responseError(const std::optional<std::string>& error, const std::optional<std::string>&,
                       std::int32_t) override {
        errors.push_back(error.value_or(""));
    }
    void requestFailed() override { ++failed; }
    bool implementsRequestFailed() const override { return true; }
    void requestFinished() override { ++finished; }

    std::vector<std::string> errors;
    int failed = 0;
    int finished = 0;
};

}  // namespace

extern "C" void fuzzTargetSetUp() {
    useTemporarySandbox();
    UserManager::setupUsesCoreData(true);
    useFreshServiceKey();
    manager() = std::make_shared<QXSDazodozSecureManager>(Environment("TEST1"));
    VazaMid2ActivateShortCodeRespMsg enrolment;
    enrolment.midSerialNumber = Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    enrolment.midKeySetId = Bytes{0x4B, 0x02};
    enrolment.midBasisKey = Bytes(24, 0x3C);
    enrolment.midChallengeBindingKey = Bytes(16, 0x5B);
    enrolment.midChallengeRequestKey = kRequestKey;
    enrolment.commonName = "Kari Nordmann";
    if (!UserManager::sharedManager()->addUserFromMsg(enrolment, "91234567")) std::abort();
    HttpClient::shared().setLocalServerForTesting([](const HttpRequest&) {
        ++exchanges();
        HttpResponse response;
        response.status = 500;
        return response;
    });
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool sealHere = data[0] & 1;
    const Bytes input(data + 1, data + size);
    std::string payload(input.begin(), input.end());
    if (sealHere) {
        const auto sealed = QXCryptoUtil::desEncrypt(input, kRequestKey);
        FUZZ_CHECK(sealed.has_value());
        payload = CommonUtil::hexifiedString(*sealed);
    }

    SessionCache::sharedCache().setRequestKey2cc(std::nullopt);
    exchanges() = 0;
    const auto users = UserManager::sharedManager();
    const std::int64_t requestCounter = users->getRequestCounter();
    auto screen = std::make_shared<Screen>();
    const auto request = manager()->create2ccRequestWithData(payload, screen);
    if (payload.empty()) {
        FUZZ_CHECK(!request);
        return 0;
    }
    FUZZ_CHECK(request != nullptr);
    MainLoop::main().runUntil([&] { return screen->finished > 0; }, kEventBound);
    MainLoop::main().runUntilIdle();

    // Every payload ends its request once; one that does not open sends nothing and
    // spends no counter.
    FUZZ_CHECK(screen->finished == 1);
    FUZZ_CHECK(request->isFinished());
    FUZZ_CHECK(!QXSRequest::hasUnfinishedRequests());
    const auto key = SessionCache::sharedCache().requestKey2cc();
    const bool opened = exchanges() == 1;
    if (opened) {
        // The establish went out and the server's error ended it.
        FUZZ_CHECK(screen->failed + screen->errors.size() == 1);
        FUZZ_CHECK(screen->errors.empty() || screen->errors[0] != "PayloadUnreadable");
        FUZZ_CHECK(key && key->size() == 24);
        FUZZ_CHECK(users->getRequestCounter() == requestCounter + 1);
    } else {
        FUZZ_CHECK(exchanges() == 0);
        FUZZ_CHECK(screen->errors.size() == 1 && screen->errors[0] == "PayloadUnreadable");
        FUZZ_CHECK(!key);
        FUZZ_CHECK(users->getRequestCounter() == requestCounter);
    }
    if (sealHere) {
        // What was sealed under the user's key opens, when it is long enough, to the
        // request key it carries at 8.
        FUZZ_CHECK(opened == (input.size() >= QXS2ccRequest::kPayloadLength));
        if (opened) FUZZ_CHECK(*key == Bytes(input.begin() + 8, input.begin() + 32));
    }
    return 0;
}
