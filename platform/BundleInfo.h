#pragma once

#include <optional>
#include <string>

// The application's information record: the version texts the build gives it.
class BundleInfo {
  public:
    // The marketing version ("1.0.0"), or none when the build gave none.
    static std::optional<std::string> shortVersionString();
    // The build number.
    static std::optional<std::string> bundleVersion();

    // The source revision the build was made from ("SVNRevision"), or none when the
    // build names none.
    static std::optional<std::string> revision();

    // Replaces both texts (none restores the build's); for tests.
    static void setVersionsForTesting(std::optional<std::string> shortVersion,
                                      std::optional<std::string> bundleVersion);
    // Replaces the revision (none: the build's); for tests.
    static void setRevisionForTesting(std::optional<std::string> revision);
};
