#include <gtest/gtest.h>

#include <limits>
#include <utility>

#include "FileIO.h"
#include "LogCapture.h"
#include "MigrationAssistant.h"
#include "MobileIDReader.h"
#include "TemporarySandbox.h"
#include "UserManager.h"
#include "catalogue/EnrolmentMessages.h"

namespace fs = std::filesystem;

namespace {

// The older application's record store for one enrolled identity: key, length in bytes
// and value in hexadecimal, one line each, ISO 8859-1. The name is "Øystein" with the
// letter Ø as the single byte D8.
const std::string kRecordStore =
    "97\n1\n32\n"
    "A\n3\n0A0B0C\n"
    "B\n2\n00FF\n"
    "C\n4\n00010203\n"
    "D\n2\nD1D2\n"
    "E\n2\nE1E2\n"
    "F\n3\n4E5053\n"
    "G\n2\n4331\n"
    "H\n4\n32303330\n"
    "I\n7\nD879737465696E\n"
    "J\n1\n0A\n"
    "K\n2\n0000\n"
    "mSeqN\n8\n0500000000000000\n"
    "mReqC\n8\n2A01000000000000\n"
    "wpc\n8\n0100000000000000\n"
    "trailing\n3";

fs::path recordStorePath(const TemporarySandbox& sandbox) {
    return sandbox.root() / "Documents" / "DefaultStore.rstore";
}

void writeRecordStore(const TemporarySandbox& sandbox, const std::string& text) {
    fs::create_directories(recordStorePath(sandbox).parent_path());
    ASSERT_TRUE(FileIO::writeFile(recordStorePath(sandbox), Bytes(text.begin(), text.end()),
                                  FileIO::WriteMode::Atomically));
}

}  // namespace

TEST(MobileIDReader, DecodesTriplesByExactKey) {
    LogCapture log;
    const auto reader = MobileIDReader::initWithString(
        "A\n3\n0A0B0C\n"
        "B\n4\n010203\n"
        "mSeqN\n8\n0500000000000000\n"
        "mReqC\n2\n0102\n"
        "a\n1\nFF\n"
        "E");
    struct Case {
        const char* key;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"A", "0A0B0C"},     {"B", "010203"},      // length line disagrees: logged, used as read
        {"a", "FF"},         {"E", std::nullopt},  // a key on the last line has no value
        {"Z", std::nullopt}, {"3", std::nullopt},  // only key lines are keys
    };
    for (const Case& c : cases) EXPECT_EQ(reader.getRecord(c.key), c.value) << c.key;
    EXPECT_TRUE(log.contains("Reading B, but length mismatches, should be 4."));
    EXPECT_FALSE(log.contains("010203"));

    EXPECT_EQ(reader.midSerialNumber, (Bytes{0x0A, 0x0B, 0x0C}));
    EXPECT_EQ(reader.midKeySetID, (Bytes{0x01, 0x02, 0x03}));
    EXPECT_EQ(reader.clientSequenceNo, 5);
    // Fewer than eight bytes make no counter; the import reads that as 0.
    EXPECT_EQ(reader.requestCounter, std::nullopt);
    EXPECT_EQ(reader.midChallengeRequestKey, std::nullopt);
    EXPECT_EQ(reader.mobileNumber, "");
    EXPECT_EQ(reader.midServerVersion, "2");
}

TEST(MigrationAssistant, TheRecordStoreIsImportedOnceAndThenDeleted) {
    TemporarySandbox sandbox;
    writeRecordStore(sandbox, kRecordStore);
    UserManager::setupUsesCoreData(true);
    auto manager = UserManager::sharedManager();

    EXPECT_EQ(MigrationAssistant::importOlderRecordStore(*manager), RecordStoreImport::Imported);
    EXPECT_TRUE(MigrationAssistant::didDatabaseUpdated());
    EXPECT_FALSE(fs::exists(recordStorePath(sandbox)));

    sandbox.resetSingletons();
    UserManager::setupUsesCoreData(true);
    manager = UserManager::sharedManager();
    const auto user = manager->currentUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->userID, 1);
    EXPECT_EQ(user->commonName, "\u00d8ystein");
    EXPECT_EQ(user->midSerialNumber, (Bytes{0x0A, 0x0B, 0x0C}));
    EXPECT_EQ(user->midKeySetID, (Bytes{0x00, 0xFF}));
    EXPECT_EQ(user->midBasisKey, (Bytes{0x00, 0x01, 0x02, 0x03}));
    EXPECT_EQ(user->midChallengeBindingKey, (Bytes{0xD1, 0xD2}));
    EXPECT_EQ(user->midChallengeRequestKey, (Bytes{0xE1, 0xE2}));
    EXPECT_EQ(user->npsAccount, "NPS");
    EXPECT_EQ(user->customerID, "C1");
    EXPECT_EQ(user->midExpiryDate, "2030");
    EXPECT_EQ(user->smsSessionID, Bytes{0x0A});
    EXPECT_EQ(user->smsSessionData, (Bytes{0x00, 0x00}));
    EXPECT_EQ(user->clientSequenceNo, 5);
    EXPECT_EQ(user->requestCounter, 298);
    EXPECT_EQ(user->wrongPinCounter, 1);
    EXPECT_EQ(user->mobileNumber, "");
    EXPECT_EQ(user->midVersionActivated, "2");
    EXPECT_EQ(user->midServerVersion, "2");

    // A record store that turns up again is not imported a second time.
    writeRecordStore(sandbox, kRecordStore);
    EXPECT_EQ(MigrationAssistant::importOlderRecordStore(*manager), RecordStoreImport::Skipped);
    EXPECT_EQ(manager->numberOfUsers(), 1u);
    EXPECT_TRUE(fs::exists(recordStorePath(sandbox)));
}

TEST(MigrationAssistant, CountersAreTakenOverOnlyWhenTheyAreNotNegative) {
    const auto withCounters = [](const char* sequence, const char* request) {
        std::string text = kRecordStore;
        text.replace(text.find("0500000000000000"), 16, sequence);
        text.replace(text.find("2A01000000000000"), 16, request);
        return text;
    };
    {
        // A negative counter (here -1, and the smallest value) is refused; nothing is
        // imported and the record store is kept.
        for (const auto& [sequence, request] :
             {std::pair{"FFFFFFFFFFFFFFFF", "0100000000000000"},
              std::pair{"0100000000000000", "0000000000000080"}}) {
            SCOPED_TRACE(std::string(sequence) + " " + request);
            TemporarySandbox sandbox;
            writeRecordStore(sandbox, withCounters(sequence, request));
            UserManager::setupUsesCoreData(true);
            auto manager = UserManager::sharedManager();
            EXPECT_EQ(MigrationAssistant::importOlderRecordStore(*manager),
                      RecordStoreImport::Refused);
            EXPECT_EQ(manager->numberOfUsers(), 0u);
            EXPECT_FALSE(manager->currentUser());
            EXPECT_TRUE(fs::exists(recordStorePath(sandbox)));
            // It would be refused again at every start.
            EXPECT_TRUE(MigrationAssistant::didDatabaseUpdated());
        }
    }
    // The largest value is taken over, and its increase refused.
    TemporarySandbox sandbox;
    writeRecordStore(sandbox, withCounters("0100000000000000", "FFFFFFFFFFFFFF7F"));
    UserManager::setupUsesCoreData(true);
    auto manager = UserManager::sharedManager();
    ASSERT_EQ(MigrationAssistant::importOlderRecordStore(*manager), RecordStoreImport::Imported);
    EXPECT_EQ(manager->getRequestCounter(), std::numeric_limits<std::int64_t>::max());
    EXPECT_FALSE(manager->increaseRequestCounter());
    EXPECT_TRUE(manager->increaseSequenceCounter());
}

TEST(MigrationAssistant, AStoredUserOrAFailedSaveLeavesTheRecordStoreAlone) {
    {
        TemporarySandbox sandbox;
        UserManager::setupUsesCoreData(true);
        auto manager = UserManager::sharedManager();
        VazaMid2ActivateShortCodeRespMsg reply;
        reply.commonName = "Kari";
        ASSERT_TRUE(manager->addUserFromMsg(reply, ""));
        writeRecordStore(sandbox, kRecordStore);
        EXPECT_EQ(MigrationAssistant::importOlderRecordStore(*manager), RecordStoreImport::Skipped);
        EXPECT_FALSE(MigrationAssistant::didDatabaseUpdated());
        EXPECT_TRUE(fs::exists(recordStorePath(sandbox)));
        EXPECT_EQ(manager->numberOfUsers(), 1u);
    }
    {
        // A user store that cannot be opened: the identity is kept for the next start.
        TemporarySandbox sandbox;
        writeRecordStore(sandbox, kRecordStore);
        FileIO::writeFile(sandbox.root() / "Documents" / "UserDB.sqlite", Bytes(1024, 'G'),
                          FileIO::WriteMode::InPlace);
        UserManager::setupUsesCoreData(true);
        auto manager = UserManager::sharedManager();
        EXPECT_EQ(MigrationAssistant::importOlderRecordStore(*manager), RecordStoreImport::Failed);
        EXPECT_FALSE(MigrationAssistant::didDatabaseUpdated());
        EXPECT_TRUE(fs::exists(recordStorePath(sandbox)));
        EXPECT_FALSE(manager->currentUser());
    }
    {
        // Nothing to import: the flag is set all the same.
        TemporarySandbox sandbox;
        UserManager::setupUsesCoreData(true);
        auto manager = UserManager::sharedManager();
        EXPECT_EQ(MigrationAssistant::importOlderRecordStore(*manager),
                  RecordStoreImport::NotFound);
        EXPECT_TRUE(MigrationAssistant::didDatabaseUpdated());
        EXPECT_EQ(manager->numberOfUsers(), 0u);
    }
}
