#include "ResourceFolder.h"

#include <cstdlib>
#include <mutex>
#include <optional>

namespace {

std::mutex& folderMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<std::filesystem::path>& chosenFolder() {
    static std::optional<std::filesystem::path> folder;
    return folder;
}

// This file lies in <tree>/platform/, so its path names the tree it was built from.
std::filesystem::path builtInFolder() {
    return std::filesystem::path(__FILE__).parent_path().parent_path() / "resources";
}

}  // namespace

std::filesystem::path ResourceFolder::path() {
    {
        std::lock_guard lock(folderMutex());
        if (chosenFolder()) return *chosenFolder();
    }
    if (const char* fromEnvironment = std::getenv(kEnvironmentVariable);
        fromEnvironment != nullptr && *fromEnvironment != '\0') {
        return std::filesystem::path(fromEnvironment);
    }
    return builtInFolder();
}

void ResourceFolder::setPath(std::filesystem::path folder) {
    std::lock_guard lock(folderMutex());
    chosenFolder() = std::filesystem::absolute(std::move(folder));
}

void ResourceFolder::resetPath() {
    std::lock_guard lock(folderMutex());
    chosenFolder().reset();
}
