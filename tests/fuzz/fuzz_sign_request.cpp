// Sign requests from outside: the page the service answers a web or app-to-app load
// with, a 2cc assignment's request text, and the file an earlier run parked a request in
// (which anyone with access to the documents folder could have changed). The first byte
// picks the loader, the rest is its input.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "FuzzSandbox.h"
#include "FuzzSupport.h"
#include "Hexify.h"
#include "HttpCookieStore.h"
#include "QXSignRequest.h"
#include "SandboxFolders.h"
#include "TextEncoding.h"

namespace {

constexpr const char* kDaruUrl = "https://id.test1.dazodoz.no/daru/service";
constexpr const char* kCallerAddress = "https://butikk.example/svar?x=1";

std::string text(const std::optional<std::string>& value) {
    return value ? "\"" + *value + "\"" : "none";
}

std::string hex(const std::optional<Bytes>& value) {
    return value ? stringByHexifyingData(*value) : "none";
}

// What a parked request keeps, as persist() writes it: a missing text as "(null)".
std::string parkedFields(const QXSignRequest& r) {
    const auto t = [](const std::optional<std::string>& value) {
        return value.value_or("(null)") + "|";
    };
    return std::to_string(r.type) + "|" + t(r.text) + t(r.challenge) + std::to_string(r.amount) +
           "|" + t(r.currency) + t(r.responseUrl) + std::to_string(r.merchant) + "|" +
           std::to_string(r.merchantSkin) + "|" + t(r.requestId) + t(r.version) + t(r.updateLink) +
           t(r.policyId) + t(r.userAgent) + hex(r.sourceMessage) + "|" +
           (r.sourceMsg ? "frame" : "no frame") + "|" + t(r.bxRespUrl) + t(r.sessionCookie) +
           t(r.reloadUrl) + (r.source == QXSignRequest::kSourceUrlString ? "1" : "2");
}

// Everything the request text fills.
std::string allFields(const QXSignRequest& r) {
    return std::string(r.valid ? "valid" : "not valid") + "|" + std::to_string(r.source) + "|" +
           std::to_string(r.type) + "|" + text(r.version) + "|" + text(r.text) + "|" +
           text(r.challenge) + "|" + std::to_string(r.merchant) + "|" +
           std::to_string(r.merchantSkin) + "|" + text(r.requestId) + "|" + text(r.updateLink) +
           "|" + text(r.policyId) + "|" + text(r.userAgent) + "|" + text(r.responseUrl) + "|" +
           text(r.sourceMessageHex) + "|" + hex(r.sourceMessage) + "|" +
           (r.sourceMsg ? "frame" : "no frame") + "|" + hex(r.dtbs) + "|" + hex(r.ssidChallenge) +
           "|" + text(r.reloadUrl) + "|" + text(r.sessionCookie) + "|" + std::to_string(r.amount) +
           "|" + text(r.currency) + "|" + text(r.shoppingBasketDescription) + "|" +
           text(r.peFromResponse);
}

void checkSame(const std::string& first, const std::string& second) {
    if (first != second) std::fprintf(stderr, "%s\n%s\n", first.c_str(), second.c_str());
    FUZZ_CHECK(first == second);
}

std::string document(const char* name) {
    return (SandboxFolders::documents() / name).string();
}

// A valid request parks as one line of ASCII and loads back to the same values.
void checkParkedRoundTrip(const QXSignRequest& request) {
    if (!request.valid) return;
    std::filesystem::remove(document("parked.json"));
    FUZZ_CHECK(request.persist("parked.json"));
    std::ifstream in(document("parked.json"), std::ios::binary);
    const std::string stored((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    for (const char c : stored) {
        FUZZ_CHECK(c != '\n' && static_cast<unsigned char>(c) < 0x80);
    }
    const auto loaded = QXSignRequest::initWithFilename("parked.json", std::nullopt);
    FUZZ_CHECK(loaded->valid);
    checkSame(parkedFields(request), parkedFields(*loaded));
}

std::string hexOfText(std::string_view value) {
    return stringByHexifyingData(Bytes(value.begin(), value.end()));
}

void assignment(const std::string& input) {
    const auto request = QXSignRequest::initWithAssignmentJson(input);
    // The hexadecimal form of the same text, as a 2cc establish brings it, reads the same.
    const auto latin1 = latin1FromText(input);
    if (!input.empty() && input.front() == '{' && latin1 && isValidUtf8(input)) {
        const auto coded =
            QXSignRequest::initWithAssignmentJson(stringByHexifyingData(*latin1), 2, "4711");
        checkSame(allFields(*request), allFields(*coded));
        FUZZ_CHECK(coded->policy3d == 2 && coded->controlCode3d == "4711");
        checkParkedRoundTrip(*coded);
    }
    // An assignment is complete on return: nothing is fetched, nothing reported.
    FUZZ_CHECK(request->errorType == QXSignRequest::kErrorNone);
    if (isValidUtf8(input)) checkParkedRoundTrip(*request);

    if (const auto values = QXSignRequest::parseGetParamsForInternalSignRequest(input)) {
        (void)values->isValid();
    }
}

void page(const std::string& input, std::uint8_t flags) {
    recordingLauncher().opened.clear();
    const auto request = QXSignRequest::initWithDaruUrl(
        flags & 1 ? std::optional<std::string>(kDaruUrl) : std::nullopt);
    request->source = flags & 2 ? QXSignRequest::kSourceAppToApp : QXSignRequest::kSourceUrlString;
    if (flags & 4) request->bxRespUrl = kCallerAddress;
    request->CommunicationCallback(Bytes(input.begin(), input.end()), 1, true);

    // A load ends valid or not valid (an error page for the caller among the latter), and
    // never opens anything by itself.
    if (request->valid) FUZZ_CHECK(request->errorType == QXSignRequest::kErrorNone);
    if (!request->valid) {
        FUZZ_CHECK(request->errorType == QXSignRequest::kErrorNotValid ||
                   request->errorType == QXSignRequest::kErrorPageWithPe);
    }
    FUZZ_CHECK(recordingLauncher().opened.empty());
    checkParkedRoundTrip(*request);
}

// The request text wrapped in a page as the service sends it reads as the same text
// handed over as an assignment.
void wrappedPage(const std::string& input) {
    const std::string coded = hexOfText(input);
    const std::string page =
        "<html><head><meta http-equiv=\"refresh\" content=\"0;url=ridizavodurirav://"
        "sign?request=" +
        coded + "\"></head><body><p>\xC5pner</p></body></html>";
    const auto loaded = QXSignRequest::initWithDaruUrl(std::nullopt);
    loaded->source = QXSignRequest::kSourceUrlString;
    loaded->CommunicationCallback(Bytes(page.begin(), page.end()), 1, true);
    const auto assigned = QXSignRequest::initWithAssignmentJson(coded);
    checkSame(allFields(*assigned), allFields(*loaded));
    FUZZ_CHECK(recordingLauncher().opened.empty());
}

void parkedFile(const std::string& input, std::uint8_t flags) {
    {
        std::ofstream out(document("found.json"), std::ios::binary | std::ios::trunc);
        out.write(input.data(), static_cast<std::streamsize>(input.size()));
    }
    const std::optional<std::string> daruUrl =
        flags & 1 ? std::optional<std::string>(kDaruUrl) : std::nullopt;
    const auto request = QXSignRequest::initWithFilename("found.json", daruUrl);
    // A cookie is only ever restored for the service's own host.
    for (const HttpCookie& cookie : HttpCookieStore::shared().allCookies()) {
        FUZZ_CHECK(daruUrl && cookie.domain == "id.test1.dazodoz.no");
    }
    HttpCookieStore::shared().removeAllCookies();
    checkParkedRoundTrip(*request);
}

}  // namespace

extern "C" void fuzzTargetSetUp() {
    useSandboxAndRecordingLauncher();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t selector = data[0];
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (selector % 4) {
        case 0:
            assignment(input);
            break;
        case 1:
            page(input, static_cast<std::uint8_t>(selector >> 2));
            break;
        case 2:
            wrappedPage(input);
            break;
        default:
            parkedFile(input, static_cast<std::uint8_t>(selector >> 2));
            break;
    }
    recordingLauncher().opened.clear();
    return 0;
}
