// The identification service's answers to an approval: the redirect or error page of a
// web request, the answer page for the calling app, the page of a cancellation, and
// whatever comes back for the establish-session exchange. The first byte picks the kind
// of request that reads the answer, the rest is the answer.

#include <cjson/cJSON.h>

#include <memory>
#include <string>

#include "FuzzSandbox.h"
#include "FuzzSupport.h"
#include "QXSDaruIdentityRequest.h"
#include "VizMessage.h"

namespace {

constexpr const char* kUrl = "https://id.test1.dazodoz.no/daru/service?rid=R-1";

class Outcome : public QXSDaruIdentityRequestCallback {
  public:
    void daruIdentityRequestSuccess(const std::string& response) override {
        successes.push_back(response);
    }
    void daruIdentityRequestFailure(const std::optional<std::string>& message,
                                    const std::optional<std::string>& heading,
                                    std::int32_t) override {
        messages.push_back(message);
        headings.push_back(heading);
    }
    void daruIdentityRequestEstablishNewSMSSession() override { ++newSmsSessions; }

    std::size_t calls() const { return successes.size() + messages.size() + newSmsSessions; }

    std::vector<std::string> successes;
    std::vector<std::optional<std::string>> messages;
    std::vector<std::optional<std::string>> headings;
    std::size_t newSmsSessions = 0;
};

// "Every other tag goes": what is left holds no "<", one character other than ">" and a
// later ">".
bool holdsNoTag(std::string_view text) {
    for (std::size_t at = text.find('<'); at != std::string_view::npos;
         at = text.find('<', at + 1)) {
        if (at + 1 < text.size() && text[at + 1] != '>' &&
            text.find('>', at + 1) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

void checkTexts(std::string_view input) {
    const std::string plain = QXSDaruIdentityRequest::replaceHTMLTags(input);
    FUZZ_CHECK(holdsNoTag(plain));
    FUZZ_CHECK(QXSDaruIdentityRequest::replaceHTMLTags(plain) == plain);

    const std::string decoded = QXSDaruIdentityRequest::decodeXMLEntities(input);
    // Every reference is longer than what it stands for.
    FUZZ_CHECK(decoded.size() <= input.size());
    if (input.find('&') == std::string_view::npos) FUZZ_CHECK(decoded == input);

    // The parameters go before the fragment, which stays whole at the end.
    const auto address = QXSDaruIdentityRequest::addressWithParameters(std::string(input), "a=b");
    FUZZ_CHECK(address.has_value());
    const auto hash = input.find('#');
    const std::string_view fragment =
        hash == std::string_view::npos ? std::string_view() : input.substr(hash);
    FUZZ_CHECK(address->ends_with(std::string("a=b") + std::string(fragment)));
}

// The answer for the calling app: {"PE": ..., "address": ...}, both texts.
void checkAppAnswer(const std::string& response) {
    cJSON* json = cJSON_ParseWithLength(response.data(), response.size());
    FUZZ_CHECK(cJSON_IsObject(json));
    FUZZ_CHECK(cJSON_GetArraySize(json) == 2);
    const cJSON* pe = cJSON_GetObjectItemCaseSensitive(json, "PE");
    FUZZ_CHECK(cJSON_IsString(pe));
    FUZZ_CHECK(cJSON_IsString(cJSON_GetObjectItemCaseSensitive(json, "address")));
    cJSON_Delete(json);
}

}  // namespace

extern "C" void fuzzTargetSetUp() {
    useSandboxAndRecordingLauncher();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t selector = data[0];
    const Bytes reply(data + 1, data + size);
    const std::string text(reply.begin(), reply.end());
    checkTexts(text);

    const int kind = selector % 4;
    const bool web = kind == 0;
    const bool cancel = kind == 2;
    const bool establish = kind == 3;
    const bool delivered = (selector & 0x80) == 0;
    auto request = cancel ? QXSDaruIdentityRequest::initCancelRequestWithPolicyID(std::string("10"),
                                                                                  kUrl, nullptr)
                          : QXSDaruIdentityRequest::initForIdentificationWithChallenge(
                                {.challenge = "C",
                                 .pinCode = SecretText("1234"),
                                 .policyId = "10",
                                 .oneMoreStepBeforeFinalize = web,
                                 .url = kUrl},
                                std::nullopt, nullptr);
    auto outcome = std::make_shared<Outcome>();
    request->setTarget(outcome);
    recordingLauncher().opened.clear();
    request->CommunicationCallback(reply,
                                   establish ? QXSDaruIdentityRequest::kExchangeEstablishSession
                                             : QXSDaruIdentityRequest::kExchangeIdentification,
                                   delivered);

    // One outcome for every answer.
    FUZZ_CHECK(outcome->calls() == 1);
    if (!delivered) {
        FUZZ_CHECK(outcome->messages.size() == 1 &&
                   outcome->messages[0] == QXSDaruIdentityRequest::kNetworkFailureText);
        return 0;
    }
    // The pages' texts reach the user without markup; an error frame's text is the
    // binary service's own.
    const bool frame = !reply.empty() && reply[0] == VizMessage::kMarker;
    for (const auto& message : outcome->messages) {
        if (message && !frame) FUZZ_CHECK(holdsNoTag(*message));
    }
    if (establish) {
        // Without the exchange's key no reply can bring a challenge or a session.
        FUZZ_CHECK(outcome->messages.size() == 1);
    } else if (cancel) {
        FUZZ_CHECK(recordingLauncher().opened.size() <= 1);
        // A frame may still be the service's error reply.
        if (outcome->messages[0] != QXSDaruIdentityRequest::kCancelledText) {
            FUZZ_CHECK(recordingLauncher().opened.empty());
        } else {
            FUZZ_CHECK(outcome->headings[0] == QXSDaruIdentityRequest::kCancelledHeading);
        }
    } else if (!web && !outcome->successes.empty()) {
        checkAppAnswer(outcome->successes[0]);
    }
    if (!cancel) FUZZ_CHECK(recordingLauncher().opened.empty());
    return 0;
}
