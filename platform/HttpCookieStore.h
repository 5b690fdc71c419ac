#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "HttpUrl.h"

// A cookie as the store keeps it. Session cookies only: they live as long as the process.
struct HttpCookie {
    std::string name;
    std::string value;
    // A domain with a leading "." also covers its subdomains; without one the cookie
    // belongs to exactly that host.
    std::string domain;
    std::string path = "/";
    // Sent over https only.
    bool secure = false;
};

// The process's cookies, with the usual rules for which of them a request carries:
// the domain matches the URL's host, the cookie's path is the URL's path or one of its
// parent folders, and a secure cookie goes over https only. Safe from any thread.
class HttpCookieStore {
  public:
    static HttpCookieStore& shared();

    HttpCookieStore() = default;
    HttpCookieStore(const HttpCookieStore&) = delete;
    HttpCookieStore& operator=(const HttpCookieStore&) = delete;

    // Adds the cookie, replacing one with the same name, domain and path. False, and
    // nothing stored, for a cookie without name or domain, a path that does not start
    // with "/", or a name or value holding characters a Cookie header cannot carry.
    bool setCookie(HttpCookie cookie);

    // The cookies a request to `url` carries, longer paths first. None for a URL that
    // does not parse.
    std::vector<HttpCookie> cookiesForURL(std::string_view url) const;
    std::vector<HttpCookie> cookiesForURL(const HttpUrl& url) const;

    // The header fields that carry those cookies: one "Cookie" field, or none.
    std::vector<std::pair<std::string, std::string>> cookieHeaderFieldsForURL(
        std::string_view url) const;
    std::vector<std::pair<std::string, std::string>> cookieHeaderFieldsForURL(
        const HttpUrl& url) const;

    std::vector<HttpCookie> allCookies() const;
    void removeAllCookies();
    // Removes every cookie whose domain is exactly `domain` (case aside): a cookie of
    // ".x.no" stays when "id.x.no" is named, and the other way round.
    void removeCookiesForDomain(std::string_view domain);

    static bool domainMatches(std::string_view cookieDomain, std::string_view host);
    // Whether `requestPath` is `cookiePath` or lies below it. An empty cookie path matches
    // nothing; an empty request path counts as "/".
    static bool pathMatches(std::string_view cookiePath, std::string_view requestPath);

  private:
    mutable std::mutex mutex_;
    std::vector<HttpCookie> cookies_;
};
