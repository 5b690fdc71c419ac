#include "FuzzSandbox.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "FuzzSupport.h"
#include "Keychain.h"
#include "SQLiteKeychain.h"
#include "SandboxFolders.h"

namespace {

std::filesystem::path& sandboxRoot() {
    static std::filesystem::path root;
    return root;
}

void removeSandbox() {
    std::error_code ignored;
    if (!sandboxRoot().empty()) std::filesystem::remove_all(sandboxRoot(), ignored);
}

}  // namespace

void useTemporarySandbox() {
    std::error_code error;
    std::string pattern = std::filesystem::temp_directory_path(error) / "vaz-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("Cannot make a temporary sandbox");
    sandboxRoot() = pattern;
    std::atexit(removeSandbox);
    fuzzRunBeforeAbort(removeSandbox);
    SandboxFolders::setRoot(pattern);
    // The same store everywhere, whatever the session offers: no D-Bus in a fuzz run.
    Keychain::setShared(std::make_shared<SQLiteKeychain>(SQLiteKeychain::defaultPath()));
}

bool RecordingLauncher::canOpenURL(std::string_view url) const {
    const auto scheme = schemeOf(url);
    return scheme == "http" || scheme == "https";
}

bool RecordingLauncher::openURL(std::string_view url) {
    opened.emplace_back(url);
    return true;
}

RecordingLauncher& recordingLauncher() {
    static const auto launcher = [] {
        auto made = std::make_shared<RecordingLauncher>();
        URLLauncher::setShared(made);
        return made;
    }();
    return *launcher;
}

void useSandboxAndRecordingLauncher() {
    useTemporarySandbox();
    recordingLauncher();
}
