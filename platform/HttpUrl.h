#pragma once

#include <optional>
#include <string>
#include <string_view>

// The parts of an http or https URL that connection and cookie rules look at.
struct HttpUrl {
    std::string scheme;  // "http" or "https", lower case
    std::string host;    // lower case; an IPv6 address keeps its brackets
    int port = 0;        // the given port, else the scheme's default
    std::string path;    // "/" when the URL has none; without query and fragment

    bool isSecure() const { return scheme == "https"; }

    // No result for anything but an absolute http or https URL that UrlComponents
    // reads (a usable host, a port from 1 to 65535, no white space or control
    // characters).
    static std::optional<HttpUrl> parse(std::string_view text);
};
