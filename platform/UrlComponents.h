#pragma once

#include <optional>
#include <string>
#include <string_view>

// The one reading of a URL's scheme and host for the whole program: the HTTP transport,
// the cookie rules, the server environments and the check of remote-start return
// addresses all take them from here, so no two places can disagree about which host a
// URL names.
struct UrlComponents {
    std::string scheme;       // as written
    std::string host;         // lower case; an IPv6 address keeps its brackets
    std::optional<int> port;  // only when the URL gives one
    std::string rest;         // path, query and fragment as written; empty when none

    // The scheme of "scheme:...": a letter, then letters, digits, "+", "-" or ".", before
    // the first ":". No result when the text does not begin with one.
    static std::optional<std::string_view> schemeOf(std::string_view text);

    // Reads "scheme://[userinfo@]host[:port][/path][?query][#fragment]". No result for
    // text with white space or control characters, without "//" after the scheme, with
    // an empty host, a host of anything but letters, digits, "-", "." and "_" (or a
    // bracketed IPv6 address), a user part with characters a URL may not carry there,
    // or a port that is not a number from 1 to 65535. An empty port counts as none.
    static std::optional<UrlComponents> parse(std::string_view text);
};
