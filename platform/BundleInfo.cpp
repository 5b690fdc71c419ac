#include "BundleInfo.h"

#include <mutex>

namespace {

struct Versions {
    std::optional<std::string> shortVersion;
    std::optional<std::string> bundleVersion;
};

Versions buildVersions() {
    Versions versions;
#ifdef DAZODOZ_SHORT_VERSION
    versions.shortVersion = DAZODOZ_SHORT_VERSION;
#endif
#ifdef DAZODOZ_BUNDLE_VERSION
    versions.bundleVersion = DAZODOZ_BUNDLE_VERSION;
#endif
    return versions;
}

std::mutex& versionsMutex() {
    static std::mutex mutex;
    return mutex;
}

Versions& current() {
    static Versions versions = buildVersions();
    return versions;
}

}  // namespace

std::optional<std::string> BundleInfo::shortVersionString() {
    std::lock_guard lock(versionsMutex());
    return current().shortVersion;
}

std::optional<std::string> BundleInfo::bundleVersion() {
    std::lock_guard lock(versionsMutex());
    return current().bundleVersion;
}

void BundleInfo::setVersionsForTesting(std::optional<std::string> shortVersion,
                                       std::optional<std::string> bundleVersion) {
    std::lock_guard lock(versionsMutex());
    if (!shortVersion && !bundleVersion) {
        current() = buildVersions();
        return;
    }
    current() = {std::move(shortVersion), std::move(bundleVersion)};
}
