#include "TemporarySandbox.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <stdexcept>
#include <string>
#include <system_error>

#include "DataBaseManager.h"
#include "DeviceProfile.h"
#include "IDManager.h"
#include "Keychain.h"
#include "QxidDatabase.h"
#include "SandboxFolders.h"
#include "SettingsManager.h"
#include "UserDefaults.h"
#include "UserManager.h"

TemporarySandbox::TemporarySandbox() {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "vaz-sandbox-XXXXXX");
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("Cannot make a temporary sandbox");
    root_ = pattern;
    SandboxFolders::setRoot(root_);
    resetSingletons();
}

TemporarySandbox::~TemporarySandbox() {
    resetSingletons();
    SandboxFolders::resetRoot();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

void TemporarySandbox::resetSingletons() {
    // The user manager holds the users database: it goes first.
    UserManager::resetForTesting();
    QxidDatabase::resetForTesting();
    DataBaseManager::resetManager();
    UserDefaults::standard().resetForTesting();
    Keychain::setShared(nullptr);
    DeviceProfile::resetForTesting();
    SettingsManager::resetForTesting();
    IDManager::resetForTesting();
}

int TemporarySandbox::modeOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return -1;
    return static_cast<int>(info.st_mode & 07777);
}
