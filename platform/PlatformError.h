#pragma once

#include <string>

// An error as a platform service reports it: a domain, a numeric code and a text
// meant for people.
struct PlatformError {
    std::string domain;
    int code = 0;
    std::string localizedDescription;

    bool operator==(const PlatformError&) const = default;
};
