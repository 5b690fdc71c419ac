/*
 * Plays the person's browser against the service's card-check page. confirmCard fetches the page,
 * posts its form to the same path and passes the reply's text to returnLinkOf, which finds the way
 * back by a regular expression. Both exchanges go through load, which blocks its caller by running
 * the main loop until the shared client has answered.
 */
#include "CardCheckBrowser.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <regex>

#include "EventWait.h"
#include "MainLoop.h"

namespace CardCheckBrowser {

HttpResponse load(const std::string& method, const std::string& url, const std::string& body) {
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.body.assign(body.begin(), body.end());
    if (method == "POST") {
        request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    }
    std::optional<HttpResponse> response;
    HttpClient::shared().start(request, [&](HttpResponse r) { response = std::move(r); });
    if (!MainLoop::main().runUntil([&] { return response.has_value(); }, kEventBound))
        ADD_FAILURE() << "no answer to " << method << " " << url;
    // After a timeout the failure is already recorded, and an empty response goes back so that the
    // caller can carry on.
    return response.value_or(HttpResponse{});
}

std::string pageOf(const HttpResponse& response) {
    return std::string(response.body.begin(), response.body.end());
}

std::optional<std::string> returnLinkOf(const std::string& page) {
    static const std::regex link("id=\"return\" href=\"([^\"]*)\"");
    std::smatch match;
    if (!std::regex_search(page, match, link)) return std::nullopt;
    std::string target = match[1];
    for (const auto& [entity, text] : {std::pair<std::string, std::string>{"&amp;", "&"},
                                       {"&quot;", "\""},
                                       {"&lt;", "<"},
                                       {"&gt;", ">"},
                                       {"&#39;", "'"}}) {
        for (auto at = target.find(entity); at != std::string::npos; at = target.find(entity)) {
            target.replace(at, entity.size(), text);
        }
    }
    return target;
}

std::optional<std::string> confirmCard(const std::string& url, bool cancel) {
    const HttpResponse shown = load("GET", url);
    // A page refused with 400, as for a foreign return address, ends here and no form is posted.
    if (!shown.ok() || shown.status != 200) return std::nullopt;
    // The form carries what the address carried.
    const auto query = url.find('?');
    if (query == std::string::npos) return std::nullopt;
    // For an address ending in verifycard/?card=ab&url=x the body is card=ab&url=x. The values
    // keep their percent escapes, which the form content type set in load calls for.
    std::string body = url.substr(query + 1);
    if (cancel) body += "&cancel=1";
    const auto path = url.substr(0, query);
    const HttpResponse answered = load("POST", path, body);
    if (!answered.ok()) return std::nullopt;
    return returnLinkOf(pageOf(answered));
}

}  // namespace CardCheckBrowser
