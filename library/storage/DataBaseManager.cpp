/*
 * Opens the user store once and hands out the single context that works on it. sharedInstance()
 * keeps one manager behind a mutex, and that manager opens nothing until its store or context is
 * first asked for. The store must open, be prepared and have its key protection read, in that
 * order; store_ and protection_ are set together after the last step, so neither is ever there
 * without the other.
 */
#include "DataBaseManager.h"

#include <mutex>

#include "PlatformLog.h"
#include "SandboxFolders.h"
#include "VAZLogger.h"

namespace {

struct Shared {
    // Guards the pointer below, not the members of the manager it leads to.
    std::mutex mutex;
    std::shared_ptr<DataBaseManager> manager;
};

Shared& shared() {
    static Shared instance;
    return instance;
}

}  // namespace

std::shared_ptr<DataBaseManager> DataBaseManager::sharedInstance() {
    Shared& state = shared();
    std::lock_guard lock(state.mutex);
    if (!state.manager) state.manager = std::make_shared<DataBaseManager>();
    return state.manager;
}

void DataBaseManager::resetManager() {
    Shared& state = shared();
    std::lock_guard lock(state.mutex);
    // Drops only this reference: whoever still holds the old manager keeps it, and its open store,
    // alive.
    state.manager.reset();
}

DataBaseManager::~DataBaseManager() {
    context_.reset();
    if (store_) store_->close();
}

std::filesystem::path DataBaseManager::applicationDocumentsDirectory() {
    return SandboxFolders::documents();
}

std::filesystem::path DataBaseManager::storePath() {
    return applicationDocumentsDirectory() / kStoreFileName;
}

std::shared_ptr<FMDatabase> DataBaseManager::persistentStoreCoordinator() {
    // A failed open is not tried again by this manager: storeTried_ stays set and store_ empty, so
    // later calls return none.
    if (storeTried_) return store_;
    storeTried_ = true;
    const std::string path = storePath().string();
    auto store = FMDatabase::databaseWithPath(path);
    auto protection = std::make_shared<KeyColumnProtection>(kStoreFileName, "User", "Z_PK",
                                                            UserStoreContext::keyColumns(),
                                                            UserStoreContext::sessionColumns());
    std::string error;
    const bool prepared = store->open() && UserStoreContext::prepareStore(*store, &error);
    // Only a store this version can use changes how it commits.
    if (prepared) store->useDurableCommits();
    if (!store->sqliteHandle()) {
        error = formatText("cannot open %s", path.c_str());
    } else if (!prepared) {
        store->close();
    } else if (!protection->prepare(*store)) {
        error = formatText("cannot read how its keys are kept (%d: %s)", store->lastErrorCode(),
                           store->lastErrorMessage().c_str());
        store->close();
    } else {
        // The same few statements run at every exchange: prepared once, they cost a login
        // no parsing.
        store->setShouldCacheStatements(true);
        store_ = std::move(store);
        protection_ = std::move(protection);
        return store_;
    }
    // The file is left untouched: whatever it holds stays there for a later version or a
    // rescue, and nothing is written over it.
    PlatformLog::write(
        formatText("Could Not Start Peristent Store: %s, %s", error.c_str(), path.c_str()));
    return nullptr;
}

std::shared_ptr<UserStoreContext> DataBaseManager::managedObjectContext() {
    if (!context_) {
        // Opening the store is what sets protection_, so it must come before the line that passes
        // protection_ on. After a failed open both are null, and the context is made and kept all
        // the same.
        auto store = persistentStoreCoordinator();
        context_ = std::make_shared<UserStoreContext>(std::move(store), protection_);
    }
    return context_;
}
