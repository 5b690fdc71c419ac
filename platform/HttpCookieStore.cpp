#include "HttpCookieStore.h"

#include <algorithm>
#include <cctype>

#include "AsciiText.h"

namespace {

// Printable characters without the separators of a Cookie header, so that a value that
// came from a server can never add a header field or another cookie.
bool isCookieText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7F && c != ';' && c != ',' && c != '"' && c != '\\';
    });
}

}  // namespace

HttpCookieStore& HttpCookieStore::shared() {
    static HttpCookieStore store;
    return store;
}

bool HttpCookieStore::domainMatches(std::string_view cookieDomain, std::string_view host) {
    const std::string domain = AsciiText::lowercased(cookieDomain);
    const std::string target = AsciiText::lowercased(host);
    if (domain.empty() || target.empty()) return false;
    if (domain.front() != '.') return domain == target;
    if (target == domain.substr(1)) return true;
    return target.size() > domain.size() &&
           target.compare(target.size() - domain.size(), domain.size(), domain) == 0;
}

bool HttpCookieStore::pathMatches(std::string_view cookiePath, std::string_view requestPath) {
    // A cookie without a path belongs nowhere (the store never keeps one); a request
    // without a path asks for the root.
    if (cookiePath.empty()) return false;
    if (requestPath.empty()) requestPath = "/";
    if (requestPath == cookiePath) return true;
    if (requestPath.size() <= cookiePath.size() ||
        requestPath.substr(0, cookiePath.size()) != cookiePath) {
        return false;
    }
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

bool HttpCookieStore::setCookie(HttpCookie cookie) {
    if (cookie.name.empty() || cookie.domain.empty() || cookie.path.empty() ||
        cookie.path.front() != '/' || !isCookieText(cookie.name) ||
        cookie.name.find('=') != std::string::npos || !isCookieText(cookie.value) ||
        !isCookieText(cookie.path) || !isCookieText(cookie.domain)) {
        return false;
    }
    cookie.domain = AsciiText::lowercased(cookie.domain);
    std::lock_guard lock(mutex_);
    const auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const HttpCookie& c) {
        return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
    });
    if (same != cookies_.end()) {
        *same = std::move(cookie);
    } else {
        cookies_.push_back(std::move(cookie));
    }
    return true;
}

std::vector<HttpCookie> HttpCookieStore::cookiesForURL(std::string_view url) const {
    const auto parsed = HttpUrl::parse(url);
    if (!parsed) return {};
    return cookiesForURL(*parsed);
}

std::vector<HttpCookie> HttpCookieStore::cookiesForURL(const HttpUrl& url) const {
    std::vector<HttpCookie> matching;
    {
        std::lock_guard lock(mutex_);
        for (const HttpCookie& cookie : cookies_) {
            if (cookie.secure && !url.isSecure()) continue;
            if (!domainMatches(cookie.domain, url.host)) continue;
            if (!pathMatches(cookie.path, url.path)) continue;
            matching.push_back(cookie);
        }
    }
    std::stable_sort(
        matching.begin(), matching.end(),
        [](const HttpCookie& a, const HttpCookie& b) { return a.path.size() > b.path.size(); });
    return matching;
}

std::vector<std::pair<std::string, std::string>> HttpCookieStore::cookieHeaderFieldsForURL(
    std::string_view url) const {
    const auto parsed = HttpUrl::parse(url);
    if (!parsed) return {};
    return cookieHeaderFieldsForURL(*parsed);
}

std::vector<std::pair<std::string, std::string>> HttpCookieStore::cookieHeaderFieldsForURL(
    const HttpUrl& url) const {
    const std::vector<HttpCookie> cookies = cookiesForURL(url);
    if (cookies.empty()) return {};
    std::string value;
    for (const HttpCookie& cookie : cookies) {
        if (!value.empty()) value += "; ";
        value += cookie.name + "=" + cookie.value;
    }
    return {{"Cookie", value}};
}

std::vector<HttpCookie> HttpCookieStore::allCookies() const {
    std::lock_guard lock(mutex_);
    return cookies_;
}

void HttpCookieStore::removeAllCookies() {
    std::lock_guard lock(mutex_);
    cookies_.clear();
}

void HttpCookieStore::removeCookiesForDomain(std::string_view domain) {
    const std::string named = AsciiText::lowercased(domain);
    std::lock_guard lock(mutex_);
    std::erase_if(cookies_, [&](const HttpCookie& cookie) { return cookie.domain == named; });
}
