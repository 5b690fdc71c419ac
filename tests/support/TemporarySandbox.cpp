#include "TemporarySandbox.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

#include "DataBaseManager.h"
#include "DataProtection.h"
#include "DeviceProfile.h"
#include "EndedSessions.h"
#include "IDManager.h"
#include "Keychain.h"
#include "QxidDatabase.h"
#include "SQLiteKeychain.h"
#include "SandboxFolders.h"
#include "SecretServiceKeychain.h"
#include "SettingsManager.h"
#include "UserDefaults.h"
#include "UserManager.h"

TemporarySandbox::TemporarySandbox() {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "vaz-sandbox-XXXXXX");
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("Cannot make a temporary sandbox");
    // The Secret Service knows the sandbox by its canonical path.
    root_ = std::filesystem::weakly_canonical(pattern, error);
    if (root_.empty()) root_ = pattern;
    SandboxFolders::setRoot(root_);
    resetSingletons();
}

TemporarySandbox::TemporarySandbox(std::filesystem::path existingRoot)
    : root_(std::move(existingRoot)), owned_(false) {
    SandboxFolders::setRoot(root_);
    resetSingletons();
}

TemporarySandbox::~TemporarySandbox() {
    if (usesSecretService_ && owned_) {
        SecretServiceKeychain(root_.string()).removeAll();
        usesSecretService_ = false;
    }
    keychain_.reset();
    resetSingletons();
    Keychain::setShared(nullptr);
    SandboxFolders::resetRoot();
    if (!owned_) return;
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

void TemporarySandbox::resetSingletons() {
    // The user manager holds the users database: it goes first.
    UserManager::resetForTesting();
    QxidDatabase::resetForTesting();
    DataBaseManager::resetManager();
    UserDefaults::standard().resetForTesting();
    installKeychain();
    DeviceProfile::resetForTesting();
    SettingsManager::resetForTesting();
    IDManager::resetForTesting();
    EndedSessions::resetForTesting();
}

void TemporarySandbox::installKeychain() {
    Keychain::setShared(
        keychain_ ? keychain_ : std::make_shared<SQLiteKeychain>(SQLiteKeychain::defaultPath()));
    DataProtection::resetForTesting();
}

void TemporarySandbox::useKeychain(std::shared_ptr<Keychain> keychain) {
    keychain_ = std::move(keychain);
    installKeychain();
}

std::shared_ptr<SecretServiceKeychain> TemporarySandbox::useSecretService() {
    // Asked once per process, as the application does.
    static const bool answers = std::getenv("VAZ_THROWAWAY_SECRET_SERVICE") != nullptr &&
                                SecretServiceKeychain::serviceAnswers();
    if (!answers) return nullptr;
    usesSecretService_ = true;
    auto keychain = std::make_shared<SecretServiceKeychain>(root_.string());
    useKeychain(keychain);
    return keychain;
}

int TemporarySandbox::modeOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return -1;
    return static_cast<int>(info.st_mode & 07777);
}
