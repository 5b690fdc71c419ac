#include "MigrationAssistant.h"

#include "LocalStorage.h"
#include "MobileIDReader.h"
#include "PlatformLog.h"
#include "UserDefaults.h"

namespace {

constexpr const char* kMigratedKey = "KeyDatabaseMigrated203984309284";

}  // namespace

bool MigrationAssistant::didDatabaseUpdated() {
    return UserDefaults::standard().boolForKey(kMigratedKey);
}

void MigrationAssistant::setDatabaseUpdated(bool updated) {
    UserDefaults::standard().setBool(kMigratedKey, updated);
    UserDefaults::standard().synchronize();
}

RecordStoreImport MigrationAssistant::importOlderRecordStore(UserManager& manager) {
    if (didDatabaseUpdated() || manager.numberOfUsers() > 0) return RecordStoreImport::Skipped;
    const RecordStoreImport result = manager.exportUserInfoIntoCoreData();
    switch (result) {
        case RecordStoreImport::Imported:
            setDatabaseUpdated(true);
            manager.setCurrentUser(manager.getSingleUser());
            LocalStorage::deleteFile(MobileIDReader::kRecordStoreFileName);
            break;
        case RecordStoreImport::NotFound:
            setDatabaseUpdated(true);
            break;
        case RecordStoreImport::Refused:
            // It would be refused at every start; the file stays for a rescue.
            setDatabaseUpdated(true);
            break;
        case RecordStoreImport::Failed:
        case RecordStoreImport::Skipped:
            PlatformLog::write(
                "The older record store was not imported; it is kept for the next start.");
            break;
    }
    return result;
}
