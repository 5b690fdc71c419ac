#include "ServicePages.h"

#include "EventWait.h"
#include "HttpClient.h"
#include "MainLoop.h"

std::optional<std::string> browse(const std::string& url, const std::optional<std::string>& form) {
    HttpRequest request;
    request.method = form ? "POST" : "GET";
    request.url = url;
    if (form) {
        request.body.assign(form->begin(), form->end());
        request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    }
    std::optional<HttpResponse> response;
    HttpClient::shared().start(request, [&](HttpResponse r) { response = std::move(r); });
    MainLoop::main().runUntil([&] { return response.has_value(); }, kEventBound);
    if (!response || !response->ok()) return std::nullopt;
    return std::string(response->body.begin(), response->body.end());
}

std::string attributeAfter(const std::string& page, const std::string& marker,
                           const std::string& attribute) {
    const auto at = page.find(marker);
    if (at == std::string::npos) return "";
    const auto start = page.find(attribute + "=\"", at);
    if (start == std::string::npos) return "";
    const auto from = start + attribute.size() + 2;
    std::string value = page.substr(from, page.find('"', from) - from);
    for (auto amp = value.find("&amp;"); amp != std::string::npos;
         amp = value.find("&amp;", amp + 1))
        value.replace(amp, 5, "&");
    return value;
}

std::optional<std::string> confirmCardCheck(const std::string& address) {
    const auto query = address.find('?');
    if (query == std::string::npos) return std::nullopt;
    return browse(address.substr(0, query), address.substr(query + 1));
}
