#include "Keychain.h"

#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "FileIO.h"
#include "PlatformLog.h"
#include "SQLiteKeychain.h"
#include "SandboxFolders.h"
#include "SecretServiceKeychain.h"
#include "SecretWipe.h"

namespace {

struct Selection {
    std::mutex mutex;
    std::shared_ptr<Keychain> keychain;
    // Asked once per process: the answer decides where secrets live for the whole run.
    std::optional<bool> secretServiceAnswers;
};

Selection& selection() {
    static Selection instance;
    return instance;
}

// The sandbox's name among the items of the Secret Service: its root folder's path.
std::string sandboxName() {
    std::error_code ignored;
    const auto root = SandboxFolders::root();
    const auto canonical = std::filesystem::weakly_canonical(root, ignored);
    return (canonical.empty() ? root : canonical).string();
}

// Moves what an earlier start without a Secret Service left in the SQLite store into the
// service. An item is deleted from the file only once the service holds one of its name;
// where the service has one already, that one is kept. Whatever fails stays in the file
// and moves at a later start.
void moveFileItems(Keychain& target) {
    const auto path = SQLiteKeychain::defaultPath();
    if (!FileIO::fileExists(path)) return;
    SQLiteKeychain file(path);
    std::vector<KeychainItem> items;
    if (file.copyAll(items) != KeychainStatus::kSuccess) {
        PlatformLog::write("The keychain file cannot be read; its items stay there for now.");
        return;
    }
    std::size_t moved = 0;
    for (KeychainItem& item : items) {
        const KeychainQuery query{item.account, item.service, std::nullopt};
        KeychainItem existing;
        std::int32_t status = target.copyMatching(query, false, existing);
        if (status == KeychainStatus::kItemNotFound) status = target.add(item);
        wipeSecret(item.data);
        if (status != KeychainStatus::kSuccess) {
            PlatformLog::write("A keychain item could not be moved to the Secret Service (" +
                               std::to_string(status) + "); it stays in the keychain file.");
            continue;
        }
        if (file.remove(query) == KeychainStatus::kSuccess) ++moved;
    }
    if (moved > 0) {
        PlatformLog::write("Moved " + std::to_string(moved) +
                           " keychain items from the keychain file to the Secret Service.");
    }
}

std::shared_ptr<Keychain> makeKeychain(Selection& state) {
    if (!state.secretServiceAnswers) {
        state.secretServiceAnswers = SecretServiceKeychain::serviceAnswers();
        if (!*state.secretServiceAnswers) PlatformLog::write(Keychain::kFilePermissionsOnlyWarning);
    }
    if (!*state.secretServiceAnswers) {
        return std::make_shared<SQLiteKeychain>(SQLiteKeychain::defaultPath());
    }
    auto keychain = std::make_shared<SecretServiceKeychain>(sandboxName());
    moveFileItems(*keychain);
    return keychain;
}

}  // namespace

std::shared_ptr<Keychain> Keychain::shared() {
    Selection& state = selection();
    std::lock_guard lock(state.mutex);
    if (!state.keychain) state.keychain = makeKeychain(state);
    return state.keychain;
}

void Keychain::setShared(std::shared_ptr<Keychain> keychain) {
    Selection& state = selection();
    std::lock_guard lock(state.mutex);
    state.keychain = std::move(keychain);
}
