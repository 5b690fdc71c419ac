/*
 * Plays the shop from the command line: it posts a request to a running service and turns the JSON
 * answer into a link that opens the application. The data folder supplies the merchant secret and
 * the deployment file, which names the host and the connection settings. An empty return address
 * selects the web channel and a link with one payload; a given one selects the app channel and a
 * link with four values and two return addresses. Each failure returns nullopt, and the caller
 * reads the reason from `error`.
 */
#include "MerchantPlacement.h"

#include <cjson/cJSON.h>

#include <cctype>
#include <chrono>
#include <string_view>
#include <utility>

#include "DataFolder.h"
#include "DeploymentConfiguration.h"
#include "HttpClient.h"
#include "JsonOwner.h"
#include "MainLoop.h"
#include "MerchantApi.h"
#include "WebForms.h"

namespace devserver {

namespace {

constexpr const char* kLinkStart = "ridizavodurirav://sign";

// A missing member and one that is not a string both come back empty, so callers need only test
// for emptiness.
std::string jsonText(const cJSON* object, const char* name) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    return cJSON_IsString(item) && item->valuestring ? item->valuestring : std::string();
}

}  // namespace

bool isUsableReturnAddress(const std::string& address) {
    // An answer proves who the holder is: it travels only over TLS, to a named host.
    constexpr std::string_view kHttps = "https://";
    if (address.size() <= kHttps.size()) return false;
    for (std::size_t i = 0; i < kHttps.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(address[i])) != kHttps[i]) return false;
    }
    const char hostStart = address[kHttps.size()];
    if (hostStart == '/' || hostStart == '?' || hostStart == ':') return false;
    for (unsigned char c : address) {
        // Leaves only printable ASCII without spaces, so a host with other letters must come in
        // its ASCII form. A "#" is refused because whatever is appended after it would belong to
        // the fragment.
        if (c <= 0x20 || c >= 0x7F || c == '#') return false;
    }
    return true;
}

std::optional<std::string> placeWithRunningService(const std::filesystem::path& data,
                                                   const MerchantPlacement& placement,
                                                   std::string& error) {
    // Uses the same test as the service, so a bad address is reported before the folder is read or
    // anything is sent.
    if (!placement.returnAddress.empty() && !isUsableReturnAddress(placement.returnAddress)) {
        error = "not a return address an app could have: " + placement.returnAddress +
                " (give https://...)";
        return std::nullopt;
    }
    const auto secret = DataFolder::readMerchantSecret(data, error);
    if (!secret) return std::nullopt;
    const std::filesystem::path deploymentFile = data / DataFolder::kDeploymentFile;
    const auto deployment = DeploymentConfiguration::fromFile(deploymentFile);
    const DeploymentEnvironment* environment =
        deployment ? deployment->environment(kMerchantEnvironment) : nullptr;
    if (!environment || environment->webHost.empty()) {
        error = "no usable " + deploymentFile.string() + " (has the service run there?)";
        return std::nullopt;
    }

    std::string form = "type=" + percentEncoded(placement.type);
    // The amount goes out unchecked: a 0 is sent as it stands and comes back as the service's 400
    // with its reason.
    if (placement.amount) form += "&amount=" + std::to_string(*placement.amount);
    if (placement.returnAddress.empty()) {
        form += "&channel=web";
    } else {
        // Escaping keeps an "&" or "=" inside the address from being read as the start of another
        // form field.
        form += "&channel=app&returnaddress=" + percentEncoded(placement.returnAddress);
    }
    HttpRequest request;
    request.method = "POST";
    request.url = "https://" + environment->webHost + MerchantApi::kPath;
    request.body.assign(form.begin(), form.end());
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                       {"Authorization", "Bearer " + *secret}};
    // Shorter than the 30 seconds the loop waits below, so the request's own limit comes first.
    request.timeout = std::chrono::seconds(20);

    HttpClient client(MainLoop::main());
    if (!client.setConnectionSettings(deployment->connectionSettings(kMerchantEnvironment))) {
        error = "the service's authority named in " + deploymentFile.string() + " cannot be read";
        return std::nullopt;
    }
    std::optional<HttpResponse> response;
    // The answer arrives through the main loop, so this function has to run that loop itself until
    // the callback has filled `response`.
    client.start(std::move(request),
                 [&response](HttpResponse reply) { response = std::move(reply); });
    if (!MainLoop::main().runUntil([&response] { return response.has_value(); },
                                   std::chrono::seconds(30))) {
        error = "the service did not answer in time";
        return std::nullopt;
    }
    if (!response->ok()) {
        error = "the service on " + data.string() +
                " cannot be reached (is it running?): " + response->error->localizedDescription;
        return std::nullopt;
    }
    const std::string body(response->body.begin(), response->body.end());
    const Json json = parseJson(body);
    // Tested before the JSON is required, so a refusal with an unreadable body still reports its
    // status, only without a reason.
    if (response->status != 200) {
        const std::string reason = json ? jsonText(json.get(), "error") : std::string();
        error = "the service refused the request (HTTP " + std::to_string(response->status) + ")" +
                (reason.empty() ? std::string() : ": " + reason);
        return std::nullopt;
    }
    if (!json || !cJSON_IsObject(json.get())) {
        error = "the service's answer is not JSON";
        return std::nullopt;
    }

    if (placement.returnAddress.empty()) {
        const std::string payload = jsonText(json.get(), "request");
        // The payload goes into the link unescaped, which is sound only because it is nothing but
        // hexadecimal digits.
        if (payload.empty() ||
            payload.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) {
            error = "the service's answer holds no request";
            return std::nullopt;
        }
        return std::string(kLinkStart) + "?request=" + payload;
    }
    // Each value is followed by "&", so the addresses can be appended directly after the loop. One
    // missing value means no link at all.
    std::string link = std::string(kLinkStart) + "/?";
    for (const char* name : {"pse", "e", "m", "op"}) {
        const std::string value = jsonText(json.get(), name);
        if (value.empty()) {
            error = std::string("the service's answer lacks ") + name;
            return std::nullopt;
        }
        link += std::string(name) + "=" + percentEncoded(value) + "&";
    }
    // A cancel goes back to the same address, so the person sees either answer arrive. The
    // application resolves the link's escapes once before it reads the values, and the
    // return address once more itself: escaped twice, an "&" in its query stays its own.
    const std::string back = percentEncoded(percentEncoded(placement.returnAddress));
    // An "&" within the address stands here as "%2526", becomes "%26" when the link is resolved
    // and "&" when the address is.
    return link + "respurl=" + back + "&cancelurl=" + back;
}

}  // namespace devserver
