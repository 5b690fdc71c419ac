/*
 * Turns a shop's form post into a placed sign request and answers in JSON with what the shop hands
 * the device. The handler checks in a fixed order: method, bearer secret, field names, type and
 * amount, channel, return address. The first check that fails ends the call with its own error
 * reply, so a request reaches the identification service only when the whole form has passed. The
 * handler keeps no state between calls beyond the secret and the reference to that service.
 */
#include "MerchantApi.h"

#include <cjson/cJSON.h>

#include <charconv>
#include <cstdint>
#include <memory>
#include <utility>

#include "IdentificationService.h"
#include "JsonOwner.h"
#include "MerchantPlacement.h"
#include "ServiceCrypto.h"
#include "WebForms.h"

namespace devserver {

namespace {

constexpr const char* kBearerPrefix = "Bearer ";

Reply merchantJsonReply(int status, const Json& json) {
    // cJSON allocates the printed text, so cJSON_free has to release it. Printing gives null when
    // it fails, and the body is then an empty object.
    const std::unique_ptr<char, decltype(&cJSON_free)> printed(cJSON_PrintUnformatted(json.get()),
                                                               &cJSON_free);
    const std::string text = printed ? printed.get() : "{}";
    Reply reply;
    reply.status = status;
    reply.body.assign(text.begin(), text.end());
    reply.headers.emplace_back("Content-Type", "application/json");
    reply.headers.emplace_back("Cache-Control", "no-store");
    return reply;
}

Reply merchantError(int status, const std::string& message) {
    Json root(cJSON_CreateObject());
    cJSON_AddStringToObject(root.get(), "error", message.c_str());
    return merchantJsonReply(status, root);
}

// Whole øre from 1 to the limit, in plain digits: no sign, no fraction.
std::optional<std::int64_t> merchantAmount(const std::string& text) {
    // At most 12 digits, so the number below always fits in 64 bits. The first character must be 1
    // to 9, which refuses "-5", "+5", "0" and also "0100".
    if (text.empty() || text.size() > 12 || text.front() < '1' || text.front() > '9') {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit and still reports success: "12a"
    // gives 12 with `end` at the "a". Comparing `end` with the end of the text is what refuses it.
    if (failure != std::errc() || end != text.data() + text.size() || value < 1 ||
        value > MerchantApi::kMaxAmount) {
        return std::nullopt;
    }
    return value;
}

// "Betal 49,90 kr til Butikken", as a shop words its payments.
std::string paymentText(std::int64_t amount) {
    // The remainder needs its zero put back: 4905 gives 49 and 5, written "49,05".
    const std::int64_t ore = amount % 100;
    return "Betal " + std::to_string(amount / 100) + "," + (ore < 10 ? "0" : "") +
           std::to_string(ore) + " kr til Butikken";
}

}  // namespace

MerchantApi::MerchantApi(IdentificationService& identification, std::string secret)
    : identification_(identification), secret_(std::move(secret)) {}

Reply MerchantApi::handle(const RecordedRequest& request) {
    if (request.method != "POST") {
        Reply reply = merchantError(405, "only POST places a request");
        reply.headers.emplace_back("Allow", "POST");
        return reply;
    }
    const std::string authorization = request.header("Authorization");
    const std::string prefix = kBearerPrefix;
    // A header that is absent or has another scheme leaves this empty, which then fails as a wrong
    // secret does. The prefix is matched exactly, capital letter and space included.
    const std::string presented =
        authorization.rfind(prefix, 0) == 0 ? authorization.substr(prefix.size()) : std::string();
    // An empty configured secret lets nobody in. Without that test it would be compared with the
    // empty string a caller without a token presents.
    if (secret_.empty() || !crypto::equalSecrets(Bytes(presented.begin(), presented.end()),
                                                 Bytes(secret_.begin(), secret_.end()))) {
        Reply reply = merchantError(401, "the merchant secret is missing or wrong");
        reply.headers.emplace_back("WWW-Authenticate", "Bearer");
        return reply;
    }

    const auto values = formValues(
        std::string_view(reinterpret_cast<const char*>(request.body.data()), request.body.size()),
        true);
    // An unknown name is refused, not skipped, so a misspelled "returnadress" gives a 400 instead
    // of a request placed with the default address.
    for (const auto& [name, value] : values) {
        if (name != "type" && name != "amount" && name != "channel" && name != "returnaddress") {
            // Named as it travels: its bytes may be anything, and the answer must stay JSON.
            return merchantError(400, "unknown field: " + percentEncoded(name));
        }
    }
    const std::string type = valueOf(values, "type");
    const std::string channel = valueOf(values, "channel");
    const bool hasAmount = values.count("amount") != 0;
    SignRequestOrder order;
    if (type == "payment" || type == "loadpay") {
        // A missing amount and a malformed one both end as nullopt and get the same reply.
        const auto amount = hasAmount ? merchantAmount(valueOf(values, "amount")) : std::nullopt;
        if (!amount) {
            return merchantError(
                400, "a payment needs an amount of 1 to " + std::to_string(kMaxAmount) + " øre");
        }
        order.type = type == "payment" ? 1 : 3;
        order.amount = *amount;
        order.text = paymentText(*amount);
    } else if (type == "identification") {
        // The mere presence of the field is refused here, whatever its value. The order keeps its
        // default text, as only the payment types replace it.
        if (hasAmount) return merchantError(400, "an identification has no amount");
        order.type = 2;
    } else {
        return merchantError(400, "type must be payment, identification or loadpay");
    }
    // An empty channel passes and is treated as web further down.
    if (!channel.empty() && channel != "web" && channel != "app") {
        return merchantError(400, "channel must be web or app");
    }

    // A calling app's answer goes only where the shop said it should.
    if (values.count("returnaddress") != 0) {
        if (channel != "app")
            return merchantError(400, "only an app's request has a return address");
        const std::string address = valueOf(values, "returnaddress");
        if (!isUsableReturnAddress(address)) {
            return merchantError(400, "the return address must be an https address");
        }
        // When the form names no address, the order keeps the default one from SignRequestOrder.
        order.returnAddress = address;
    }

    Json root(cJSON_CreateObject());
    if (channel == "app") {
        // The host the shop called becomes the request's web host. The order is moved from here
        // and must not be read afterwards.
        const AppToAppValues app = identification_.placeAppRequest(request.host, std::move(order));
        cJSON_AddStringToObject(root.get(), "pse", app.pse.c_str());
        cJSON_AddStringToObject(root.get(), "e", app.e.c_str());
        cJSON_AddStringToObject(root.get(), "m", app.m.c_str());
        cJSON_AddStringToObject(root.get(), "op", app.op.c_str());
    } else {
        const std::string payload = identification_.placeWebRequest(request.host, std::move(order));
        cJSON_AddStringToObject(root.get(), "request", payload.c_str());
    }
    return merchantJsonReply(200, root);
}

}  // namespace devserver
