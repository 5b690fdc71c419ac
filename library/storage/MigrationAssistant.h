#pragma once

#include "UserManager.h"

// Whether the older application's record store was imported, kept in the user default
// "KeyDatabaseMigrated203984309284", and the start-up step that imports it once.
class MigrationAssistant {
  public:
    static bool didDatabaseUpdated();
    static void setDatabaseUpdated(bool updated);

    // At start-up: unless the import ran before or the user store already holds a user,
    // imports the record store into the user store and makes its user current. The record
    // store is deleted only once its user was saved; a failed save leaves the flag unset
    // and the file in place, so the next start tries again. With nothing to import the
    // flag is set; a record refused for a negative counter sets it too and is kept.
    static RecordStoreImport importOlderRecordStore(UserManager& manager);
};
