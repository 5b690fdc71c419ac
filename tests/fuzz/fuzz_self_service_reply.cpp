// The self-service API's answer to the access-token entry, read as it arrives from the
// HTTP client (answered in-process, no traffic). The first byte picks the status, whether
// a mobile number is registered and whether the exchange fails; the rest is the body.
// The signed entry's answer is a binary-service frame: fuzz_reply_parse covers it.

#include <cjson/cJSON.h>

#include <chrono>
#include <memory>
#include <string>

#include "EventWait.h"
#include "FuzzSandbox.h"
#include "FuzzSupport.h"
#include "HttpClient.h"
#include "JsonOwner.h"
#include "MainLoop.h"
#include "QXSelfServiceRequest.h"
#include "TextEncoding.h"
#include "URLParser.h"

namespace {

constexpr const char* kHost = "https://api.test1.dazodoz.no/selfservice-api";
constexpr const char* kCompleteUrl = "https://www.dazodoz.no/ferdig?a=b&c=\xC3\xB8 #x";
constexpr const char* kMobile = "+47 912 34 567";

HttpResponse& answer() {
    static HttpResponse response;
    return response;
}

class Screen : public QXSelfServiceRequestDelegate {
  public:
    void selfServiceRequest(QXSelfServiceRequest&, const std::string& endPointUrl) override {
        endPoints.push_back(endPointUrl);
    }
    void selfServiceRequest(QXSelfServiceRequest&, const std::optional<std::string>& error,
                            std::int32_t errorCode,
                            const std::optional<std::string>& errorMessage) override {
        errors.push_back(error);
        codes.push_back(errorCode);
        messages.push_back(errorMessage);
    }

    std::size_t calls() const { return endPoints.size() + errors.size(); }

    std::vector<std::string> endPoints;
    std::vector<std::optional<std::string>> errors;
    std::vector<std::int32_t> codes;
    std::vector<std::optional<std::string>> messages;
};

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const auto digit = [&text](std::size_t at) -> int {
            if (at >= text.size()) return -1;
            const char c = text[at];
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            return -1;
        };
        const int high = digit(i + 1);
        const int low = digit(i + 2);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// The value of `name` in the address's query, decoded as it was encoded.
std::optional<std::string> queryValue(const std::string& url, std::string_view name) {
    const auto value = URLParser(url).valueForVariable(name);
    return value ? percentDecoded(*value) : std::nullopt;
}

std::optional<std::string> member(const cJSON* json, const char* key) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(json, key);
    return cJSON_IsString(item) ? std::optional<std::string>(item->valuestring) : std::nullopt;
}

}  // namespace

extern "C" void fuzzTargetSetUp() {
    useTemporarySandbox();
    HttpClient::shared().setLocalServerForTesting([](const HttpRequest&) { return answer(); });
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t selector = data[0];
    const bool withMobile = selector & 1;
    const bool broken = (selector & 0x80) != 0;
    answer() = HttpResponse();
    answer().status = (selector & 2) ? 400 : 200;
    answer().body.assign(data + 1, data + size);
    if (broken) answer().error = PlatformError{"HttpClient", -1004, "Kan ikke koble til"};

    auto screen = std::make_shared<Screen>();
    auto request = std::make_shared<QXSelfServiceRequest>(
        std::string("01017012345"), withMobile ? std::optional<std::string>(kMobile) : std::nullopt,
        "https://vaza.test1.dazodoz.no/vaza/service", kHost, kCompleteUrl, screen);
    request->start();
    MainLoop::main().runUntil([&] { return screen->calls() > 0; }, kEventBound);
    MainLoop::main().runUntilIdle();

    // One answer, and the queue moves on.
    FUZZ_CHECK(screen->calls() == 1);
    FUZZ_CHECK(request->isFinished());
    FUZZ_CHECK(!QXSRequest::hasUnfinishedRequests());
    if (broken) {
        FUZZ_CHECK(screen->errors.size() == 1 && screen->errors[0] == "NETWORK_ERROR");
        return 0;
    }

    const std::string body(answer().body.begin(), answer().body.end());
    // Only one whole, strict JSON value is a reply; its reader has tests of its own.
    const Json root = parseJson(body);
    const cJSON* json = root.get();
    const auto token = json ? member(json, "accessToken") : std::nullopt;
    if (!json) {
        FUZZ_CHECK(screen->errors.size() == 1 && screen->errors[0] == "JSON_ERROR");
    } else if (token && isValidUtf8(*token)) {
        // The token, the completion address and the number reach the pages as they came.
        FUZZ_CHECK(screen->endPoints.size() == 1);
        const std::string& url = screen->endPoints[0];
        FUZZ_CHECK(url.starts_with(std::string(kHost) + "/initialization/mobileid?client="));
        FUZZ_CHECK(url.find('#') == std::string::npos && url.find(' ') == std::string::npos);
        FUZZ_CHECK(queryValue(url, "accessToken") == *token);
        FUZZ_CHECK(queryValue(url, "completeUrl") == kCompleteUrl);
        FUZZ_CHECK(queryValue(url, "mobilePhone") ==
                   (withMobile ? std::optional<std::string>(kMobile) : std::nullopt));
        FUZZ_CHECK(queryValue(url, "client") == (withMobile
                                                     ? QXSelfServiceRequest::kMobilePhoneClient
                                                     : QXSelfServiceRequest::kDefaultClient));
    } else if (!token) {
        // The API's refusal, as it worded it.
        FUZZ_CHECK(screen->errors.size() == 1);
        FUZZ_CHECK(screen->errors[0] == member(json, "message"));
        FUZZ_CHECK(screen->messages[0] == member(json, "details"));
    }
    return 0;
}
