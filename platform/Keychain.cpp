#include "Keychain.h"

#include <mutex>
#include <optional>
#include <span>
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
    // What was said about a missing service: said once per process.
    bool told = false;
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

// Left in the sandbox by the first start that keeps its items in the Secret Service. From
// then on a start without the service must not make the items anew in a file: a new data
// key or device identifier there would part the sandbox from its enrolment.
std::filesystem::path serviceMarkPath() {
    return SandboxFolders::library() / "keychain-in-secret-service";
}

void markItemsKeptByService() {
    const auto path = serviceMarkPath();
    if (FileIO::fileExists(path)) return;
    static constexpr char kText[] =
        "The keychain items of this sandbox are kept by the Secret Service.\n";
    PlatformError error;
    if (!FileIO::writeFile(
            path, std::span(reinterpret_cast<const std::uint8_t*>(kText), sizeof kText - 1),
            FileIO::WriteMode::Atomically, &error)) {
        PlatformLog::write("The keychain's mark for the Secret Service cannot be written: " +
                           error.localizedDescription);
    }
}

// The Secret Service that keeps the sandbox's items while it does not answer: every
// operation answers as the service does once it stops answering, so nothing is read, made
// or written in its place. What needs an item waits for a start with the service, as it
// does while the service's collection is locked.
class UnreachableServiceKeychain final : public Keychain {
  public:
    std::int32_t copyMatching(const KeychainQuery&, bool, KeychainItem&) override {
        return KeychainStatus::kNotAvailable;
    }
    std::int32_t add(const KeychainItem&) override { return KeychainStatus::kNotAvailable; }
    std::int32_t update(const KeychainQuery&, const KeychainChanges&) override {
        return KeychainStatus::kNotAvailable;
    }
    std::int32_t remove(const KeychainQuery&) override { return KeychainStatus::kNotAvailable; }
    // The items are where they were: with the service.
    bool protectsSecrets() const override { return true; }
};

// The largest number of items set aside for one name; a keychain that holds more is not
// one this application filled.
constexpr int kMostSetAside = 100;

// Keeps `item` in `target` under the first free set-aside name of its service, unless one
// of them holds the same data already.
std::int32_t setAside(Keychain& target, KeychainItem item) {
    for (int n = 1; n <= kMostSetAside; ++n) {
        const KeychainQuery query{item.account, Keychain::setAsideService(item.service, n),
                                  std::nullopt};
        KeychainItem kept;
        const std::int32_t status = target.copyMatching(query, true, kept);
        const bool same = status == KeychainStatus::kSuccess && kept.data == item.data;
        wipeSecret(kept.data);
        if (same) return KeychainStatus::kSuccess;
        if (status == KeychainStatus::kSuccess) continue;
        if (status != KeychainStatus::kItemNotFound) return status;
        item.service = query.service;
        return target.add(item);
    }
    return KeychainStatus::kIO;
}

// Moves what an earlier start without a Secret Service left in the SQLite store into the
// service. An item is deleted from the file only once the service holds its value: where
// the service has an item of that name already with other data, the service's stays in
// use and the file's is kept beside it under a set-aside name (a sealed record that needs
// it still opens). Whatever fails stays in the file and moves at a later start.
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
        std::int32_t status = target.copyMatching(query, true, existing);
        const bool differs = status == KeychainStatus::kSuccess && existing.data != item.data;
        wipeSecret(existing.data);
        if (status == KeychainStatus::kItemNotFound) {
            status = target.add(item);
        } else if (differs) {
            status = setAside(target, item);
            if (status == KeychainStatus::kSuccess) {
                PlatformLog::write(
                    "A keychain item in the keychain file differs from the Secret Service's "
                    "item of its name; the service's stays in use and the file's is kept "
                    "beside it.");
            }
        }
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

void tellOnce(Selection& state, const char* line) {
    if (state.told) return;
    state.told = true;
    PlatformLog::write(line);
}

std::shared_ptr<Keychain> makeKeychain(Selection& state) {
    if (!state.secretServiceAnswers) {
        state.secretServiceAnswers = SecretServiceKeychain::serviceAnswers();
    }
    if (!*state.secretServiceAnswers) {
        if (FileIO::fileExists(serviceMarkPath())) {
            tellOnce(state, Keychain::kSecretServiceUnreachableWarning);
            return std::make_shared<UnreachableServiceKeychain>();
        }
        tellOnce(state, Keychain::kFilePermissionsOnlyWarning);
        return std::make_shared<SQLiteKeychain>(SQLiteKeychain::defaultPath());
    }
    auto keychain = std::make_shared<SecretServiceKeychain>(sandboxName());
    markItemsKeptByService();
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

std::string Keychain::setAsideService(const std::string& service, int n) {
    return service + "#set-aside-" + std::to_string(n);
}

void Keychain::setShared(std::shared_ptr<Keychain> keychain) {
    Selection& state = selection();
    std::lock_guard lock(state.mutex);
    state.keychain = std::move(keychain);
}
