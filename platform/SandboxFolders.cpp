#include "SandboxFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "FileIO.h"
#include "PlatformLog.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kApplicationFolder = "dazodoz-roduvov";

std::mutex& rootMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<fs::path>& chosenRoot() {
    static std::optional<fs::path> root;
    return root;
}

// The user's home folder. Without one there is no safe place for the sandbox: a shared
// stand-in such as /tmp would put keys where others may find or plant them.
std::optional<fs::path> userHome() {
    std::optional<fs::path> home;
    if (const char* variable = std::getenv("HOME"); variable && *variable) {
        home = variable;
    } else if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
        home = entry->pw_dir;
    }
    if (!home || !home->is_absolute()) return std::nullopt;
    struct stat info {};
    if (::stat(home->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    return home;
}

fs::path folderUnderRoot(const fs::path& relative) {
    const fs::path folder =
        relative.empty() ? SandboxFolders::root() : SandboxFolders::root() / relative;
    SandboxFolders::createPrivateFolder(folder);
    return folder;
}

}  // namespace

std::optional<fs::path> SandboxFolders::defaultRoot() {
    // The XDG rules ignore a relative $XDG_DATA_HOME.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
        return fs::path(data) / kApplicationFolder;
    }
    const auto home = userHome();
    if (!home) return std::nullopt;
    return *home / ".local" / "share" / kApplicationFolder;
}

fs::path SandboxFolders::root() {
    {
        std::lock_guard lock(rootMutex());
        if (chosenRoot()) return *chosenRoot();
    }
    if (auto root = defaultRoot()) return *root;
    throw std::runtime_error("The sandbox has no root: there is no home folder");
}

bool SandboxFolders::prepare(PlatformError* error) {
    std::optional<fs::path> base;
    {
        std::lock_guard lock(rootMutex());
        base = chosenRoot();
    }
    if (!base) base = defaultRoot();
    if (!base) {
        PlatformLog::write("The sandbox has no root: there is no home folder.");
        if (error) *error = {kErrorDomain, ENOENT, "There is no home folder for the sandbox."};
        return false;
    }
    for (const char* relative :
         {"", "Documents", "Library", "Library/Caches", "Library/Preferences", "tmp"}) {
        const fs::path folder = *relative ? *base / relative : *base;
        if (!createPrivateFolder(folder)) {
            if (error) {
                *error = {kErrorDomain, EACCES,
                          "The sandbox folder " + folder.string() + " cannot be made private."};
            }
            return false;
        }
    }
    return true;
}

void SandboxFolders::removeInterruptedWrites() {
    const fs::path base = root();
    for (const char* relative :
         {"", "Documents", "Library", "Library/Caches", "Library/Preferences", "tmp"}) {
        FileIO::removeInterruptedWrites(*relative ? base / relative : base);
    }
}

void SandboxFolders::setRoot(fs::path root) {
    std::error_code ignored;
    fs::path absolute = fs::absolute(root, ignored);
    std::lock_guard lock(rootMutex());
    chosenRoot() = absolute.empty() ? std::move(root) : std::move(absolute);
}

void SandboxFolders::resetRoot() {
    std::lock_guard lock(rootMutex());
    chosenRoot().reset();
}

fs::path SandboxFolders::home() {
    return folderUnderRoot({});
}
fs::path SandboxFolders::documents() {
    return folderUnderRoot("Documents");
}
fs::path SandboxFolders::library() {
    return folderUnderRoot("Library");
}
fs::path SandboxFolders::caches() {
    return folderUnderRoot(fs::path("Library") / "Caches");
}
fs::path SandboxFolders::preferences() {
    return folderUnderRoot(fs::path("Library") / "Preferences");
}
fs::path SandboxFolders::tmp() {
    return folderUnderRoot("tmp");
}

bool SandboxFolders::createPrivateFolder(const fs::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) {
            PlatformLog::write("Sandbox folder is not a directory: " + folder.string());
            return false;
        }
        if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
            PlatformLog::write("Cannot restrict sandbox folder " + folder.string() + ": " +
                               std::strerror(errno));
            return false;
        }
        return true;
    }
    const fs::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder) {
        struct stat parentInfo {};
        if (::stat(parent.c_str(), &parentInfo) != 0 && !createPrivateFolder(parent)) return false;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        PlatformLog::write("Cannot create sandbox folder " + folder.string() + ": " +
                           std::strerror(errno));
        return false;
    }
    // The mode given to mkdir passes through the umask; set it outright.
    if (::chmod(folder.c_str(), 0700) != 0) {
        PlatformLog::write("Cannot restrict sandbox folder " + folder.string() + ": " +
                           std::strerror(errno));
        return false;
    }
    return true;
}
