#include "ResourceFolder.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

// The build names the resources' place from the GNU install directories, relative to
// the installed program's folder and under the configured prefix, and, only in a
// development build, the source tree's resources.
#if !defined(DAZODOZ_RESOURCES_FROM_BINDIR) || !defined(DAZODOZ_INSTALLED_RESOURCES)
#error "the build must name the installed resources folder"
#endif

namespace {

std::mutex& folderMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<std::filesystem::path>& chosenFolder() {
    static std::optional<std::filesystem::path> folder;
    return folder;
}

}  // namespace

bool ResourceFolder::isDevelopmentBuild() {
#ifdef DAZODOZ_SOURCE_RESOURCES
    return true;
#else
    return false;
#endif
}

std::optional<std::filesystem::path> ResourceFolder::installedFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || program.empty()) return std::nullopt;
    return (program.parent_path() / DAZODOZ_RESOURCES_FROM_BINDIR).lexically_normal();
}

std::filesystem::path ResourceFolder::path() {
    {
        std::lock_guard lock(folderMutex());
        if (chosenFolder()) return *chosenFolder();
    }
#ifdef DAZODOZ_SOURCE_RESOURCES
    if (const char* fromEnvironment = std::getenv(kEnvironmentVariable);
        fromEnvironment != nullptr && *fromEnvironment != '\0') {
        return std::filesystem::path(fromEnvironment);
    }
    const auto installed = installedFolder();
    std::error_code error;
    if (installed && std::filesystem::is_directory(*installed, error)) return *installed;
    return std::filesystem::path(DAZODOZ_SOURCE_RESOURCES);
#else
    // Without its own path the program looks where the configured prefix put them.
    return installedFolder().value_or(std::filesystem::path(DAZODOZ_INSTALLED_RESOURCES));
#endif
}

std::filesystem::path ResourceFolder::deploymentFolder() {
#ifdef DAZODOZ_SOURCE_RESOURCES
    if (const char* fromEnvironment = std::getenv(kDeploymentVariable);
        fromEnvironment != nullptr && *fromEnvironment != '\0') {
        return std::filesystem::path(fromEnvironment);
    }
#endif
    return path();
}

bool ResourceFolder::holdsShippedResources() {
    std::error_code error;
    return std::filesystem::is_regular_file(file("Localizable.json"), error) &&
           std::filesystem::is_directory(file("images"), error);
}

void ResourceFolder::setPath(std::filesystem::path folder) {
    std::lock_guard lock(folderMutex());
    chosenFolder() = std::filesystem::absolute(std::move(folder));
}

void ResourceFolder::resetPath() {
    std::lock_guard lock(folderMutex());
    chosenFolder().reset();
}
