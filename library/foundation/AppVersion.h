#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A dotted version number of up to four parts: major.minor.patch.revision.
class AppVersion {
  public:
    AppVersion() = default;
    explicit AppVersion(std::string_view text) { parseString(text); }

    // Reads the first four dot-separated parts; each part counts by its leading
    // digits (0 when it has none). Later parts are ignored.
    void parseString(std::string_view text);

    // 1 when this version is greater than `other`, -1 when smaller, 0 when equal.
    int compare(const AppVersion& other) const;

    std::string description() const;

    std::int32_t majorVersion = 0;
    std::int32_t minorVersion = 0;
    std::int32_t patchNumber = 0;
    std::int32_t revision = 0;
};
