/*
 * Keeps the version texts and the source revision that the build passes in as macros, and lets
 * tests replace them. Each value sits in a function-local static that is filled from the macros on
 * first use. The public functions take one shared mutex before they touch either value and return
 * copies, so no caller holds a reference into the shared state.
 */
#include "BundleInfo.h"

#include <mutex>

namespace {

struct Versions {
    std::optional<std::string> shortVersion;
    std::optional<std::string> bundleVersion;
};

std::optional<std::string> buildRevision() {
#ifdef DAZODOZ_REVISION
    return std::string(DAZODOZ_REVISION);
#else
    return std::nullopt;
#endif
}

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

// Returns a reference to the shared value, so versionsMutex() must be held for as long as the
// reference is used.
std::optional<std::string>& currentRevision() {
    static std::optional<std::string> revision = buildRevision();
    return revision;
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
    // The build's texts come back only when both arguments are none. With "2.0" and none, the
    // bundle version becomes none and does not fall back to the build's.
    if (!shortVersion && !bundleVersion) {
        current() = buildVersions();
        return;
    }
    current() = {std::move(shortVersion), std::move(bundleVersion)};
}

std::optional<std::string> BundleInfo::revision() {
    std::lock_guard lock(versionsMutex());
    return currentRevision();
}

void BundleInfo::setRevisionForTesting(std::optional<std::string> revision) {
    std::lock_guard lock(versionsMutex());
    currentRevision() = revision ? std::move(revision) : buildRevision();
}
