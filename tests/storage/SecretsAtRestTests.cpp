#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "ChildTestProcess.h"
#include "CommonUtil.h"
#include "DataBaseManager.h"
#include "DataProtection.h"
#include "FakeKeychain.h"
#include "FileIO.h"
#include "IDManager.h"
#include "KeyColumnProtection.h"
#include "Keychain.h"
#include "LocalStorage.h"
#include "LogCapture.h"
#include "QXKeychainUtils.h"
#include "QxidDatabase.h"
#include "SQLiteKeychain.h"
#include "ScopedRandomSource.h"
#include "TemporarySandbox.h"
#include "UserDefaults.h"
#include "UserManager.h"
#include "catalogue/EnrolmentMessages.h"

namespace fs = std::filesystem;

namespace {

const KeychainQuery kDataKey{DataProtection::kKeyAccount, DataProtection::kKeyService,
                             std::nullopt};

bool holds(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

bool storeSaysSealed(const fs::path& path);

// What a store's files hold: the file and its write-ahead log, where the latest commits
// wait for a checkpoint.
Bytes storeFiles(const fs::path& path) {
    Bytes all = FileIO::readFile(path).value_or(Bytes{});
    const Bytes log = FileIO::readFile(path.string() + "-wal").value_or(Bytes{});
    all.insert(all.end(), log.begin(), log.end());
    return all;
}

// The store's file once its log is copied into it: what it holds, however far the last
// checkpoint got.
Bytes settledStore(const fs::path& path) {
    auto db = FMDatabase::databaseWithPath(path.string());
    EXPECT_TRUE(db->openWithFlags(SQLITE_OPEN_READWRITE));
    EXPECT_TRUE(db->checkpointLog());
    db->close();
    return FileIO::readFile(path).value_or(Bytes{});
}

// Opens a sealed value with the test's own OpenSSL calls, from the documented layout:
// format byte, 12-byte nonce, ciphertext, 16-byte tag; the format byte and the identity
// authenticated alongside.
std::optional<Bytes> referenceOpen(const Bytes& key, const Bytes& sealed,
                                   const std::string& identity) {
    if (sealed.size() < 29) return std::nullopt;
    Bytes aad = {sealed[0]};
    aad.insert(aad.end(), identity.begin(), identity.end());
    const std::size_t size = sealed.size() - 29;
    Bytes plain(size + 1);
    Bytes tag(sealed.end() - 16, sealed.end());
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int length = 0;
    int last = 0;
    const bool ok = EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr, key.data(),
                                       sealed.data() + 1) == 1 &&
                    EVP_DecryptUpdate(context, nullptr, &length, aad.data(),
                                      static_cast<int>(aad.size())) == 1 &&
                    EVP_DecryptUpdate(context, plain.data(), &length, sealed.data() + 13,
                                      static_cast<int>(size)) == 1 &&
                    EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
                    EVP_DecryptFinal_ex(context, plain.data() + length, &last) == 1;
    EVP_CIPHER_CTX_free(context);
    if (!ok) return std::nullopt;
    plain.resize(size);
    return plain;
}

// A sandbox whose keychain protects its items, so that keys are enciphered.
class ProtectedSandboxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        keychain_->setProtectsSecrets(true);
        sandbox_.useKeychain(keychain_);
    }

    Bytes dataKey() const {
        const auto item = keychain_->item(DataProtection::kKeyAccount, DataProtection::kKeyService);
        return item && item->data ? *item->data : Bytes{};
    }

    TemporarySandbox sandbox_;
    std::shared_ptr<FakeKeychain> keychain_ = std::make_shared<FakeKeychain>();
};

}  // namespace

using DataProtectionTest = ProtectedSandboxTest;

TEST_F(DataProtectionTest, AValueOpensOnlyUnchangedAndForItsOwnIdentity) {
    DataProtection& protection = DataProtection::shared();
    ASSERT_TRUE(protection.sealsNewValues());
    const Bytes key = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
    const auto sealed = protection.seal(key, "qxid.sqlite/user_info/1/midBasisKey");
    ASSERT_TRUE(sealed);
    ASSERT_EQ(dataKey().size(), 32u) << "made on first use, 256 bits";
    EXPECT_EQ(sealed->size(), key.size() + 29);
    EXPECT_EQ((*sealed)[0], 1);
    EXPECT_FALSE(holds(*sealed, key));
    EXPECT_EQ(referenceOpen(dataKey(), *sealed, "qxid.sqlite/user_info/1/midBasisKey"), key);
    EXPECT_EQ(protection.open(*sealed, "qxid.sqlite/user_info/1/midBasisKey"), key);
    EXPECT_NE(protection.seal(key, "qxid.sqlite/user_info/1/midBasisKey"), sealed)
        << "a fresh nonce for each value";
    EXPECT_EQ(protection.open(*protection.seal(Bytes{}, "empty"), "empty"), Bytes{});

    struct Change {
        const char* what;
        void (*apply)(Bytes&);
    };
    const Change changes[] = {
        {"format byte", [](Bytes& b) { b[0] = 2; }},
        {"nonce", [](Bytes& b) { b[1] ^= 0x01; }},
        {"ciphertext", [](Bytes& b) { b[13] ^= 0x80; }},
        {"tag", [](Bytes& b) { b.back() ^= 0x01; }},
        {"cut by a byte", [](Bytes& b) { b.pop_back(); }},
        {"a byte added", [](Bytes& b) { b.push_back(0); }},
        {"only the header", [](Bytes& b) { b.resize(13); }},
        {"empty", [](Bytes& b) { b.clear(); }},
    };
    for (const Change& change : changes) {
        Bytes altered = *sealed;
        change.apply(altered);
        PlatformError error;
        EXPECT_FALSE(protection.open(altered, "qxid.sqlite/user_info/1/midBasisKey", &error))
            << change.what;
        EXPECT_EQ(error.code, DataProtection::kAuthenticationFailed) << change.what;
    }
    for (const char* other :
         {"qxid.sqlite/user_info/2/midBasisKey", "qxid.sqlite/user_info/1/midChallengeBindingKey",
          "UserDB.sqlite/User/1/midBasisKey"}) {
        PlatformError error;
        EXPECT_FALSE(protection.open(*sealed, other, &error)) << other;
        EXPECT_EQ(error.code, DataProtection::kAuthenticationFailed) << other;
    }
}

TEST_F(DataProtectionTest, AKeyOutOfReachIsNeverReplacedAndAKeyGoneOpensNothing) {
    DataProtection& protection = DataProtection::shared();
    const auto sealed = protection.seal(Bytes{1, 2, 3}, "id");
    ASSERT_TRUE(sealed);
    const Bytes original = dataKey();

    // A restart while the keychain is locked: nothing opens, nothing is sealed, and the
    // keychain keeps its key.
    DataProtection::resetForTesting();
    keychain_->setStatus(FakeKeychain::Operation::CopyMatchingData,
                         KeychainStatus::kInteractionNotAllowed);
    PlatformError error;
    EXPECT_FALSE(protection.open(*sealed, "id", &error));
    EXPECT_EQ(error.code, DataProtection::kKeyUnavailable);
    EXPECT_FALSE(protection.seal(Bytes{4}, "id", &error));
    EXPECT_EQ(error.code, DataProtection::kKeyUnavailable);
    EXPECT_EQ(keychain_->callCount(FakeKeychain::Operation::Add), 1) << "only the first key";
    keychain_->setStatus(FakeKeychain::Operation::CopyMatchingData, std::nullopt);
    EXPECT_EQ(protection.open(*sealed, "id"), (Bytes{1, 2, 3}));
    EXPECT_EQ(dataKey(), original);

    // The keychain lost the key: old values are refused, new ones get a new key.
    DataProtection::resetForTesting();
    ASSERT_EQ(keychain_->remove(kDataKey), KeychainStatus::kSuccess);
    EXPECT_FALSE(protection.open(*sealed, "id", &error));
    EXPECT_EQ(error.code, DataProtection::kKeyGone);
    const auto resealed = protection.seal(Bytes{1, 2, 3}, "id");
    ASSERT_TRUE(resealed);
    EXPECT_NE(dataKey(), original);
    EXPECT_FALSE(protection.open(*sealed, "id", &error));
    EXPECT_EQ(error.code, DataProtection::kAuthenticationFailed);
    EXPECT_EQ(protection.open(*resealed, "id"), (Bytes{1, 2, 3}));
}

TEST(DataProtection, AKeychainThatDoesNotProtectItsItemsGetsNoDataKey) {
    TemporarySandbox sandbox;
    EXPECT_FALSE(DataProtection::shared().sealsNewValues());
    UserManager::setupUsesCoreData(true);
    auto manager = UserManager::sharedManager();
    VazaMid2ActivateShortCodeRespMsg reply;
    reply.commonName = "Kari";
    reply.midBasisKey = Bytes(24, 0x42);
    ASSERT_TRUE(manager->addUserFromMsg(reply, ""));
    ASSERT_TRUE(LocalStorage::storeMid2Key(Bytes(24, 0x43)));
    KeychainItem item;
    EXPECT_EQ(Keychain::shared()->copyMatching(kDataKey, false, item),
              KeychainStatus::kItemNotFound);
    EXPECT_FALSE(DataBaseManager::sharedInstance()->keysSealed());
    EXPECT_FALSE(QxidDatabase::sharedDatabase()->keysSealed());
    EXPECT_TRUE(holds(storeFiles(DataBaseManager::storePath()), Bytes(24, 0x42)));
    EXPECT_EQ(*FileIO::readFile(LocalStorage::getFilePathInDocumentDirectory("mid2keyTemp.txt")),
              Bytes(24, 0x43));
}

namespace {

VazaMid2ActivateShortCodeRespMsg enrolmentReply(const std::string& name, std::uint8_t seed) {
    VazaMid2ActivateShortCodeRespMsg reply;
    reply.midSerialNumber = Bytes(8, seed);
    reply.midKeySetId = Bytes{0x4B, seed};
    reply.midBasisKey = Bytes{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7,
                              0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, seed};
    reply.midChallengeBindingKey = Bytes{0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7,
                                         0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, seed};
    reply.midChallengeRequestKey = Bytes{0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7,
                                         0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, seed};
    reply.commonName = name;
    reply.smsSessionData = Bytes{0x00, seed};
    reply.smsSessionId = Bytes{0x01, seed};
    return reply;
}

// Both stores with their keys enciphered; the parameter says whether the user store
// (true) or the users database is in use.
class SealedStoreTest : public ProtectedSandboxTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        ProtectedSandboxTest::SetUp();
        start();
    }

    bool coreData() const { return GetParam(); }

    void start() {
        UserManager::setupUsesCoreData(coreData());
        manager_ = UserManager::sharedManager();
    }

    void restart() {
        manager_.reset();
        sandbox_.resetSingletons();
        start();
    }

    fs::path storePath() const {
        return coreData() ? DataBaseManager::storePath() : QxidDatabase::dazodozDatabasePath();
    }

    // A connection of its own to the store in use, as someone with the file would have.
    std::shared_ptr<FMDatabase> rawStore() const {
        auto db = FMDatabase::databaseWithPath(storePath().string());
        EXPECT_TRUE(db->open());
        return db;
    }

    std::string table() const { return coreData() ? "User" : "user_info"; }
    std::string rowId() const { return coreData() ? "Z_PK" : "userId"; }

    std::optional<Bytes> rawColumn(const std::string& column, const std::string& name) const {
        auto rows = rawStore()->executeQuery(
            "SELECT " + column + " FROM " + table() + " WHERE commonName = ?", {name});
        if (!rows || !rows->next()) return std::nullopt;
        return rows->dataForColumnIndex(0);
    }

    void setRawColumn(const std::string& column, const std::string& name, const Bytes& value) {
        ASSERT_TRUE(rawStore()->executeUpdate(
            "UPDATE " + table() + " SET " + column + " = ? WHERE commonName = ?", {value, name}));
    }

    std::optional<PlatformError> keyError() const {
        if (coreData()) {
            return manager_->currentUser() ? manager_->currentUser()->keyError() : std::nullopt;
        }
        return manager_->sqliteUser() ? manager_->sqliteUser()->keyError : std::nullopt;
    }

    std::shared_ptr<UserManager> manager_;
};

}  // namespace

TEST_P(SealedStoreTest, KeysAreEncipheredInTheFileAndReadBackWhole) {
    const auto reply = enrolmentReply("Kari", 1);
    ASSERT_TRUE(manager_->addUserFromMsg(reply, "91234567"));
    restart();
    EXPECT_EQ(manager_->getMidBasisKey(), reply.midBasisKey);
    EXPECT_EQ(manager_->getChallengeBindingKey(), reply.midChallengeBindingKey);
    EXPECT_EQ(manager_->getChallengeRequestKey(), reply.midChallengeRequestKey);
    EXPECT_FALSE(keyError());

    const auto stored = rawColumn("midBasisKey", "Kari");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), reply.midBasisKey->size() + 29);
    EXPECT_EQ((*stored)[0], 1);
    const std::string identity = (coreData() ? "UserDB.sqlite/User/" : "qxid.sqlite/user_info/") +
                                 std::string("1/midBasisKey");
    EXPECT_EQ(referenceOpen(dataKey(), *stored, identity), reply.midBasisKey);
    const Bytes file = *FileIO::readFile(storePath());
    for (const auto& key :
         {reply.midBasisKey, reply.midChallengeBindingKey, reply.midChallengeRequestKey}) {
        EXPECT_FALSE(holds(file, *key));
    }
}

TEST_P(SealedStoreTest, TheSmsSessionIsEncipheredAndAStoreThatSealedOnlyItsKeysSealsItInPlace) {
    const auto reply = enrolmentReply("Kari", 1);
    ASSERT_TRUE(manager_->addUserFromMsg(reply, "91234567"));
    const std::string prefix = coreData() ? "UserDB.sqlite/User/1/" : "qxid.sqlite/user_info/1/";
    const std::string idColumn = coreData() ? "smsSessionID" : "smsSessionId";
    const auto expectSealed = [&](const Bytes& data, const Bytes& id) {
        const auto storedData = rawColumn("smsSessionData", "Kari");
        const auto storedId = rawColumn(idColumn, "Kari");
        ASSERT_TRUE(storedData && storedId);
        EXPECT_EQ(storedData->size(), data.size() + 29);
        EXPECT_EQ(referenceOpen(dataKey(), *storedData, prefix + "smsSessionData"), data);
        EXPECT_EQ(referenceOpen(dataKey(), *storedId, prefix + idColumn), id);
    };
    expectSealed(*reply.smsSessionData, *reply.smsSessionId);
    ASSERT_TRUE(manager_->updateSmsSessionData(Bytes{0x5E, 0x55, 0x10, 0x4E}, Bytes{0x1D, 0x77}));
    expectSealed(Bytes{0x5E, 0x55, 0x10, 0x4E}, Bytes{0x1D, 0x77});
    restart();
    EXPECT_EQ(manager_->getSmsSessionData(), (Bytes{0x5E, 0x55, 0x10, 0x4E}));
    EXPECT_EQ(manager_->getSmsSessionId(), (Bytes{0x1D, 0x77}));

    // A store an earlier version sealed: its keys enciphered, the session in the clear.
    setRawColumn("smsSessionData", "Kari", Bytes{0xAB, 0xCD, 0xEF});
    setRawColumn(idColumn, "Kari", Bytes{0x12, 0x34});
    ASSERT_TRUE(rawStore()->executeUpdate("UPDATE key_protection SET scheme = 1"));
    restart();
    EXPECT_TRUE(storeSaysSealed(storePath()));
    EXPECT_EQ(manager_->getSmsSessionData(), (Bytes{0xAB, 0xCD, 0xEF}));
    EXPECT_EQ(manager_->getSmsSessionId(), (Bytes{0x12, 0x34}));
    EXPECT_EQ(manager_->getMidBasisKey(), reply.midBasisKey);
    EXPECT_FALSE(keyError());
    expectSealed(Bytes{0xAB, 0xCD, 0xEF}, Bytes{0x12, 0x34});
}

TEST_P(SealedStoreTest, AnAlteredOrMovedKeyIsRefusedAndLeftAsItIs) {
    ASSERT_TRUE(manager_->addUserFromMsg(enrolmentReply("Ola", 1), ""));
    ASSERT_TRUE(manager_->addUserFromMsg(enrolmentReply("Kari", 2), ""));
    // Ola's sealed basis key copied into Kari's row; Kari's binding key altered by a bit.
    setRawColumn("midBasisKey", "Kari", *rawColumn("midBasisKey", "Ola"));
    Bytes altered = *rawColumn("midChallengeBindingKey", "Kari");
    altered[20] ^= 0x04;
    setRawColumn("midChallengeBindingKey", "Kari", altered);

    LogCapture log;
    restart();
    EXPECT_EQ(manager_->getMidBasisKey(), std::nullopt) << "an error, never the other's key";
    EXPECT_EQ(manager_->getChallengeBindingKey(), std::nullopt);
    EXPECT_EQ(manager_->getChallengeRequestKey(), enrolmentReply("Kari", 2).midChallengeRequestKey);
    EXPECT_EQ(manager_->getMidSerialNumber(), Bytes(8, 2));
    ASSERT_TRUE(keyError());
    EXPECT_EQ(keyError()->domain, DataProtection::kErrorDomain);
    EXPECT_EQ(keyError()->code, DataProtection::kAuthenticationFailed);
    EXPECT_TRUE(log.contains("midBasisKey of record 2 is refused"));

    // The user still counts, and a counter increase leaves the refused columns alone.
    ASSERT_TRUE(manager_->increaseSequenceCounter());
    EXPECT_EQ(rawColumn("midChallengeBindingKey", "Kari"), altered);
    EXPECT_EQ(rawColumn("midBasisKey", "Kari"), rawColumn("midBasisKey", "Ola"));
    restart();
    EXPECT_EQ(manager_->getClientSequenceNo(), 2);
    // A fresh enrolment of the identity replaces the user whole.
    auto fresh = enrolmentReply("Kari", 3);
    fresh.midSerialNumber = Bytes(8, 2);
    ASSERT_TRUE(manager_->addUserFromMsg(fresh, ""));
    restart();
    EXPECT_EQ(manager_->getMidBasisKey(), fresh.midBasisKey);
    EXPECT_FALSE(keyError());
}

TEST_P(SealedStoreTest, WhileTheDataKeyIsOutOfReachNoUserIsReadAndNothingIsWritten) {
    const auto reply = enrolmentReply("Kari", 1);
    ASSERT_TRUE(manager_->addUserFromMsg(reply, ""));
    const Bytes before = settledStore(storePath());

    keychain_->setStatus(FakeKeychain::Operation::CopyMatchingData,
                         KeychainStatus::kInteractionNotAllowed);
    restart();
    EXPECT_EQ(manager_->getMidBasisKey(), std::nullopt);
    EXPECT_FALSE(keyError()) << "not refused: merely out of reach";
    EXPECT_FALSE(manager_->increaseSequenceCounter());
    EXPECT_FALSE(manager_->addUserFromMsg(enrolmentReply("Ola", 2), ""));
    EXPECT_EQ(settledStore(storePath()), before);
    EXPECT_EQ(keychain_->callCount(FakeKeychain::Operation::Add), 1) << "no new data key";

    // Unlocked: the next use reads the user.
    keychain_->setStatus(FakeKeychain::Operation::CopyMatchingData, std::nullopt);
    if (coreData()) manager_->setCurrentUser(manager_->getSingleUser());
    EXPECT_EQ(manager_->getMidBasisKey(), reply.midBasisKey);
    EXPECT_TRUE(manager_->increaseSequenceCounter());
}

TEST_P(SealedStoreTest, AKeychainThatDoesNotProtectItsItemsNeverGetsADataKey) {
    const auto reply = enrolmentReply("Kari", 1);
    ASSERT_TRUE(manager_->addUserFromMsg(reply, ""));
    const Bytes before = settledStore(storePath());

    // A start on the keychain file, as a version that knew no mark for the Secret Service
    // chose it: the store's data key is with the service, out of reach, not gone.
    const auto file = std::make_shared<SQLiteKeychain>(SQLiteKeychain::defaultPath());
    sandbox_.useKeychain(file);
    restart();
    EXPECT_EQ(manager_->getMidBasisKey(), std::nullopt);
    EXPECT_FALSE(keyError()) << "not refused: merely out of reach";
    EXPECT_FALSE(manager_->addUserFromMsg(enrolmentReply("Ola", 2), ""));
    EXPECT_FALSE(manager_->increaseSequenceCounter());
    EXPECT_EQ(settledStore(storePath()), before);
    KeychainItem item;
    EXPECT_EQ(file->copyMatching(kDataKey, false, item), KeychainStatus::kItemNotFound)
        << "no data key in the clear";

    sandbox_.useKeychain(keychain_);
    restart();
    EXPECT_EQ(manager_->getMidBasisKey(), reply.midBasisKey);
    EXPECT_FALSE(keyError());
}

INSTANTIATE_TEST_SUITE_P(BothStores, SealedStoreTest, ::testing::Bool(), [](const auto& info) {
    return info.param ? "UserStore" : "UsersDatabase";
});

using KeyFileTest = ProtectedSandboxTest;

TEST_F(KeyFileTest, KeyFilesAreEncipheredAndATamperedOneIsRefused) {
    const Bytes key(24, 0x6B);
    const Bytes session = {0x53, 0x45, 0x53, 0x53, 0x49, 0x4F, 0x4E, 0x21};
    ASSERT_TRUE(LocalStorage::storeMid2Key(key));
    ASSERT_TRUE(LocalStorage::storeSessionData(session));
    ASSERT_TRUE(LocalStorage::storeTempSecret(key, LocalStorage::kSessionKeyFileName));
    const auto path = [](const char* name) {
        return fs::path(LocalStorage::getFilePathInDocumentDirectory(name));
    };
    for (const char* name : {LocalStorage::kMid2KeyFileName, LocalStorage::kSessionKeyFileName}) {
        const Bytes file = *FileIO::readFile(path(name));
        EXPECT_FALSE(holds(file, key)) << name;
        EXPECT_EQ(TemporarySandbox::modeOf(path(name)), 0600);
    }
    EXPECT_FALSE(holds(*FileIO::readFile(path(LocalStorage::kSessionDataFileName)), session));
    EXPECT_EQ(LocalStorage::readMid2Key(), key);
    EXPECT_EQ(LocalStorage::readSessionData(), session);
    EXPECT_EQ(LocalStorage::loadTempSecret(LocalStorage::kSessionKeyFileName, true), key);
    EXPECT_FALSE(fs::exists(path(LocalStorage::kSessionKeyFileName)));

    // A key file moved under another name, or altered, is an error, never a key.
    fs::copy_file(path(LocalStorage::kMid2KeyFileName), path(LocalStorage::kSessionDataFileName),
                  fs::copy_options::overwrite_existing);
    LogCapture log;
    EXPECT_EQ(LocalStorage::readSessionData(), std::nullopt);
    Bytes altered = *FileIO::readFile(path(LocalStorage::kMid2KeyFileName));
    altered.back() ^= 0x01;
    ASSERT_TRUE(FileIO::writeFile(path(LocalStorage::kMid2KeyFileName), altered,
                                  FileIO::WriteMode::Atomically));
    EXPECT_EQ(LocalStorage::readMid2Key(), std::nullopt);
    EXPECT_TRUE(log.contains("The key file \"mid2keyTemp.txt\" is refused"));
    const std::string logged = log.all();
    EXPECT_FALSE(holds(Bytes(logged.begin(), logged.end()), key));
}

TEST_F(KeyFileTest, KeyFilesInTheClearAreReadAndThenEncipheredInPlace) {
    const Bytes key(16, 0x33);
    const auto path = fs::path(LocalStorage::getFilePathInDocumentDirectory("mid2.key"));
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(FileIO::writeFile(path, key, FileIO::WriteMode::Atomically));
    EXPECT_EQ(LocalStorage::loadTempSecret("mid2.key", false), key) << "written before";

    LocalStorage::sealKeyFiles();
    EXPECT_FALSE(holds(*FileIO::readFile(path), key));
    EXPECT_EQ(LocalStorage::loadTempSecret("mid2.key", false), key);
    const Bytes sealed = *FileIO::readFile(path);
    LocalStorage::sealKeyFiles();
    EXPECT_EQ(*FileIO::readFile(path), sealed) << "enciphered once";
}

namespace {

constexpr const char* kDeviceAccount = "Mdafjdt07749804638";
constexpr const char* kDeviceService = "Zovevuz398475";
constexpr const char* kDeviceId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
constexpr const char* kTokenAccount = "QXIDKeychainUser";
constexpr const char* kTokenService = "QXIDKeychainServiceFingerPrint";
const Bytes kToken = {0x54, 0x4F, 0x4B, 0x45, 0x4E, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7};
const Bytes kSessionKey = {0x5E, 0x55, 0x10, 0x4E, 0x6B, 0x45, 0x59, 0x21, 0x0F, 0x1E, 0x2D, 0x3C,
                           0x4B, 0x5A, 0x69, 0x78, 0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0};

// The users of earlier starts: two in the users database, three in the user store.
const std::vector<std::pair<std::string, std::uint8_t>> kDatabaseUsers = {{"Per", 0x21},
                                                                          {"Pål", 0x22}};
const std::vector<std::pair<std::string, std::uint8_t>> kStoreUsers = {
    {"Kari", 0x31}, {"Ola", 0x32}, {"Åse", 0x33}};

// The start that dies draws random bytes for the data key (1), the users database's ten
// secrets (three keys and the SMS session's two values of each user: 2 to 11), and dies at
// the user store's fourth secret: inside its transaction.
constexpr int kDiesAtDraw = 15;
constexpr int kDiedMidway = 42;

std::vector<Bytes> everySecret() {
    std::vector<Bytes> secrets = {kToken, kSessionKey,
                                  Bytes(kDeviceId, kDeviceId + std::strlen(kDeviceId))};
    for (const auto& users : {kDatabaseUsers, kStoreUsers}) {
        for (const auto& [name, seed] : users) {
            const auto reply = enrolmentReply(name, seed);
            for (const auto& key :
                 {reply.midBasisKey, reply.midChallengeBindingKey, reply.midChallengeRequestKey}) {
                secrets.push_back(*key);
            }
        }
    }
    return secrets;
}

// Every file under `root` that holds one of `secrets`.
std::vector<std::string> filesHoldingSecrets(const fs::path& root,
                                             const std::vector<Bytes>& secrets) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const Bytes contents = FileIO::readFile(entry.path()).value_or(Bytes{});
        for (const auto& secret : secrets) {
            if (holds(contents, secret)) {
                found.push_back(entry.path().lexically_relative(root).string());
                break;
            }
        }
    }
    return found;
}

bool storeSaysSealed(const fs::path& path) {
    auto db = FMDatabase::databaseWithPath(path.string());
    db->setLogsErrors(false);
    if (!db->open()) return false;
    auto rows = db->executeQuery("SELECT MAX(scheme) FROM key_protection");
    return rows && rows->next() && rows->intForColumnIndex(0) == KeyColumnProtection::kSealedScheme;
}

}  // namespace

// Run by the next test: a first start with a Secret Service that dies midway.
TEST(SecretsMigrationChild, DISABLED_AStartThatDiesWhileEncipheringTheUserStore) {
    const char* root = std::getenv("VAZ_CHILD_SANDBOX");
    ASSERT_TRUE(root);
    TemporarySandbox sandbox{fs::path(root)};
    // The keychain as a start chooses it: the Secret Service answers.
    Keychain::setShared(nullptr);
    int draws = 0;
    ScopedRandomSource dying([&draws](std::span<std::uint8_t> out) {
        if (++draws == kDiesAtDraw) ::_exit(kDiedMidway);
        return ::getrandom(out.data(), out.size(), 0) == static_cast<ssize_t>(out.size());
    });
    UserManager::setupUsesCoreData(true);
    UserManager::sharedManager();
    FAIL() << "the start did not die where it should; random draws: " << draws;
}

TEST(SecretsMigration, AFirstStartCutShortAndStartedAgainLeavesEveryUserUsable) {
    TemporarySandbox sandbox;
    if (!sandbox.useSecretService()) GTEST_SKIP() << TemporarySandbox::kNoSecretService;
    // Earlier starts had no Secret Service: everything went to the sandbox's files.
    sandbox.useKeychain(std::make_shared<SQLiteKeychain>(SQLiteKeychain::defaultPath()));
    for (const bool coreData : {false, true}) {
        UserManager::setupUsesCoreData(coreData);
        auto manager = UserManager::sharedManager();
        for (const auto& [name, seed] : coreData ? kStoreUsers : kDatabaseUsers) {
            ASSERT_TRUE(manager->addUserFromMsg(enrolmentReply(name, seed), "91234567"));
        }
        manager.reset();
        sandbox.resetSingletons();
    }
    ASSERT_TRUE(QXKeychainUtils::storeUsername(kDeviceAccount, kDeviceId, kDeviceService, false));
    ASSERT_TRUE(QXKeychainUtils::storeData(kToken, kTokenAccount, kTokenService, false));
    ASSERT_TRUE(LocalStorage::storeTempSecret(kSessionKey, LocalStorage::kSessionKeyFileName));
    const auto secrets = everySecret();
    // A store's write-ahead log, kept beside it, may hold its secrets as well.
    std::set<std::string> holders;
    for (std::string file : filesHoldingSecrets(sandbox.root(), secrets)) {
        if (file.ends_with("-wal")) file.resize(file.size() - 4);
        holders.insert(file);
    }
    ASSERT_EQ(holders.size(), 4u)
        << "both stores, the keychain file and the key file hold them in the clear";
    sandbox.resetSingletons();

    ASSERT_EQ(
        runChildTest("SecretsMigrationChild.DISABLED_AStartThatDiesWhileEncipheringTheUserStore",
                     {{"VAZ_CHILD_SANDBOX", sandbox.root().string()}}),
        kDiedMidway);
    // It died inside the user store's transaction, after the users database was done.
    EXPECT_FALSE(storeSaysSealed(DataBaseManager::storePath()));
    EXPECT_TRUE(storeSaysSealed(QxidDatabase::dazodozDatabasePath()));

    // The next start, with the Secret Service.
    sandbox.useSecretService();
    UserManager::setupUsesCoreData(true);
    auto manager = UserManager::sharedManager();
    EXPECT_TRUE(DataBaseManager::sharedInstance()->keysSealed());
    EXPECT_TRUE(QxidDatabase::sharedDatabase()->keysSealed());
    const auto users = manager->getAllUsers();
    ASSERT_TRUE(users);
    ASSERT_EQ(users->size(), kStoreUsers.size());
    for (std::size_t i = 0; i < users->size(); ++i) {
        const auto& user = (*users)[i];
        const auto reply = enrolmentReply(kStoreUsers[i].first, kStoreUsers[i].second);
        EXPECT_EQ(user->commonName, reply.commonName);
        EXPECT_EQ(user->midBasisKey, reply.midBasisKey) << i;
        EXPECT_EQ(user->midChallengeBindingKey, reply.midChallengeBindingKey) << i;
        EXPECT_EQ(user->midChallengeRequestKey, reply.midChallengeRequestKey) << i;
        EXPECT_FALSE(user->keyError()) << i;
    }
    EXPECT_EQ(manager->getMidBasisKey(), enrolmentReply("Åse", 0x33).midBasisKey);
    EXPECT_TRUE(manager->increaseSequenceCounter());
    const auto databaseUsers = QxidDatabase::sharedDatabase()->readAllUsers();
    ASSERT_TRUE(databaseUsers);
    ASSERT_EQ(databaseUsers->size(), kDatabaseUsers.size());
    for (std::size_t i = 0; i < databaseUsers->size(); ++i) {
        const auto reply = enrolmentReply(kDatabaseUsers[i].first, kDatabaseUsers[i].second);
        EXPECT_EQ((*databaseUsers)[i].midBasisKey, reply.midBasisKey) << i;
        EXPECT_EQ((*databaseUsers)[i].midChallengeRequestKey, reply.midChallengeRequestKey) << i;
        EXPECT_FALSE((*databaseUsers)[i].keyError) << i;
    }
    EXPECT_TRUE(Keychain::shared()->protectsSecrets());
    EXPECT_EQ(QXKeychainUtils::getPasswordForUsername(kDeviceAccount, kDeviceService).value,
              kDeviceId);
    EXPECT_EQ(QXKeychainUtils::getDataForUsername(kTokenAccount, kTokenService).value, kToken);
    EXPECT_EQ(LocalStorage::loadTempSecret(LocalStorage::kSessionKeyFileName, false), kSessionKey);

    EXPECT_EQ(filesHoldingSecrets(sandbox.root(), secrets), std::vector<std::string>{});
}

namespace {

// One start of the application on a sandbox whose Secret Service comes and goes, as the
// next test runs it: what the start saw goes to a report file in the sandbox, which only a
// start that ran to its end writes.
constexpr const char* kStartKind = "VAZ_START_KIND";

fs::path startReport(const fs::path& root, const std::string& kind) {
    return root / ("start-" + kind + ".txt");
}

std::map<std::string, std::string> readReport(const fs::path& path) {
    std::map<std::string, std::string> report;
    const auto contents = FileIO::readFile(path);
    if (!contents) return report;
    std::string line;
    for (const std::uint8_t byte : *contents) {
        if (byte != '\n') {
            line += static_cast<char>(byte);
            continue;
        }
        const auto equals = line.find('=');
        if (equals != std::string::npos) report[line.substr(0, equals)] = line.substr(equals + 1);
        line.clear();
    }
    return report;
}

std::string hexOrNone(const std::optional<Bytes>& bytes) {
    return bytes ? CommonUtil::dataToHexString(*bytes).value_or("?") : "none";
}

}  // namespace

TEST(SecretServiceComesAndGoesChild, DISABLED_AStart) {
    const char* root = std::getenv("VAZ_CHILD_SANDBOX");
    const char* kind = std::getenv(kStartKind);
    ASSERT_TRUE(root && kind);
    TemporarySandbox sandbox{fs::path(root)};
    LogCapture log;
    // The keychain as a start chooses it, from what answers on this process's session bus.
    Keychain::setShared(nullptr);
    UserManager::setupUsesCoreData(true);
    std::map<std::string, std::string> report;
    if (std::string(kind) == "first") {
        // The enrolment sets the identifier's scheme, then saves the user.
        UserDefaults::standard().setFloat("UniqueIdVersion", 4.0f);
        UserDefaults::standard().synchronize();
        report["enrolled"] =
            UserManager::sharedManager()->addUserFromMsg(enrolmentReply("Kari", 1), "91234567")
                ? "yes"
                : "no";
    }
    auto manager = UserManager::sharedManager();
    if (std::string(kind) == "enrol") {
        report["enrolled"] =
            manager->addUserFromMsg(enrolmentReply("Kari", 2), "91234567") ? "yes" : "no";
    }
    report["id"] = IDManager::getUniqueID().value_or("none");
    report["basisKey"] = hexOrNone(manager->getMidBasisKey());
    report["keyError"] = manager->currentUser() && manager->currentUser()->keyError()
                             ? std::to_string(manager->currentUser()->keyError()->code)
                             : "none";
    report["protects"] = Keychain::shared()->protectsSecrets() ? "yes" : "no";
    report["unreachable"] =
        std::to_string(std::count(log.lines().begin(), log.lines().end(),
                                  std::string(Keychain::kSecretServiceUnreachableWarning)));
    std::string text;
    for (const auto& [name, value] : report) text += name + "=" + value + "\n";
    manager.reset();
    ASSERT_TRUE(FileIO::writeFile(startReport(root, kind), Bytes(text.begin(), text.end()),
                                  FileIO::WriteMode::Atomically));
}

TEST(SecretServiceComesAndGoes, AnEnrolmentAndTheDeviceIdentifierOutliveAStartWithoutTheService) {
    TemporarySandbox sandbox;
    if (!sandbox.useSecretService()) GTEST_SKIP() << TemporarySandbox::kNoSecretService;
    const auto start = [&sandbox](const std::string& kind, bool serviceAnswers) {
        std::map<std::string, std::optional<std::string>> environment = {
            {"VAZ_CHILD_SANDBOX", sandbox.root().string()}, {kStartKind, kind}};
        if (!serviceAnswers) {
            environment["DBUS_SESSION_BUS_ADDRESS"] =
                "unix:path=" + (sandbox.root() / "no-bus").string();
            environment["DISPLAY"] = std::nullopt;
        }
        EXPECT_EQ(runChildTest("SecretServiceComesAndGoesChild.DISABLED_AStart", environment), 0)
            << kind;
        return readReport(startReport(sandbox.root(), kind));
    };
    const auto storeBefore = [] { return FileIO::readFile(DataBaseManager::storePath()); };
    const std::string enrolled = hexOrNone(enrolmentReply("Kari", 1).midBasisKey);

    auto first = start("first", true);
    ASSERT_EQ(first["enrolled"], "yes");
    ASSERT_EQ(first["basisKey"], enrolled);
    ASSERT_EQ(first["id"].size(), 64u);
    ASSERT_TRUE(storeSaysSealed(DataBaseManager::storePath()));
    const auto sealedStore = storeBefore();

    // Without the service the enrolment cannot be read now: not refused, no new identifier,
    // no data key made, nothing written, and the log says so once.
    auto absent = start("absent", false);
    EXPECT_EQ(absent["basisKey"], "none");
    EXPECT_EQ(absent["keyError"], "none") << "out of reach, not refused";
    EXPECT_EQ(absent["id"], "none");
    EXPECT_EQ(absent["unreachable"], "1");
    auto enrol = start("enrol", false);
    EXPECT_EQ(enrol["enrolled"], "no");
    EXPECT_EQ(enrol["id"], "none");
    EXPECT_EQ(enrol["unreachable"], "1");
    EXPECT_EQ(storeBefore(), sealedStore);
    std::vector<KeychainItem> fileItems;
    if (fs::exists(SQLiteKeychain::defaultPath())) {
        ASSERT_EQ(SQLiteKeychain(SQLiteKeychain::defaultPath()).copyAll(fileItems),
                  KeychainStatus::kSuccess);
    }
    EXPECT_TRUE(fileItems.empty()) << "nothing written to the keychain file";

    auto again = start("again", true);
    EXPECT_EQ(again["basisKey"], enrolled);
    EXPECT_EQ(again["keyError"], "none");
    EXPECT_EQ(again["id"], first["id"]);
    EXPECT_EQ(again["unreachable"], "0");
}

TEST(SecretServiceComesAndGoes, ARecordSealedUnderADataKeyLeftInTheKeychainFileStillOpens) {
    TemporarySandbox sandbox;
    if (!sandbox.useSecretService()) GTEST_SKIP() << TemporarySandbox::kNoSecretService;
    UserManager::setupUsesCoreData(true);
    ASSERT_TRUE(UserManager::sharedManager()->addUserFromMsg(enrolmentReply("Kari", 1), ""));
    ASSERT_TRUE(QXKeychainUtils::storeUsername(kDeviceAccount, kDeviceId, kDeviceService, false));

    // An older version, started without the service, made a data key and a device
    // identifier of its own and enrolled again under them; they lie in the keychain file.
    auto older = std::make_shared<FakeKeychain>();
    older->setProtectsSecrets(true);
    sandbox.useKeychain(older);
    sandbox.resetSingletons();
    UserManager::setupUsesCoreData(true);
    const auto newer = enrolmentReply("Kari", 2);
    ASSERT_TRUE(UserManager::sharedManager()->addUserFromMsg(newer, ""));
    ASSERT_TRUE(QXKeychainUtils::storeUsername(
        kDeviceAccount, "0D4E3A0C-5B6F-4C1D-9E8F-7A6B5C4D3E2F", kDeviceService, false));
    {
        SQLiteKeychain file(SQLiteKeychain::defaultPath());
        for (const auto& [account, service] :
             {std::pair{DataProtection::kKeyAccount, DataProtection::kKeyService},
              std::pair{kDeviceAccount, kDeviceService}}) {
            ASSERT_EQ(file.add(*older->item(account, service)), KeychainStatus::kSuccess);
        }
    }

    // The next start has the service again: the record decides which key opens it.
    LogCapture log;
    Keychain::setShared(nullptr);
    sandbox.useKeychain(Keychain::shared());
    ASSERT_TRUE(Keychain::shared()->protectsSecrets());
    sandbox.resetSingletons();
    UserManager::setupUsesCoreData(true);
    auto manager = UserManager::sharedManager();
    ASSERT_TRUE(manager->currentUser());
    EXPECT_FALSE(manager->currentUser()->keyError());
    EXPECT_EQ(manager->getMidBasisKey(), newer.midBasisKey);
    EXPECT_EQ(manager->getChallengeRequestKey(), newer.midChallengeRequestKey);
    EXPECT_TRUE(manager->increaseSequenceCounter());
    EXPECT_EQ(QXKeychainUtils::getPasswordForUsername(kDeviceAccount, kDeviceService).value,
              kDeviceId)
        << "the service's identifier stays in use";
    std::vector<KeychainItem> left;
    ASSERT_EQ(SQLiteKeychain(SQLiteKeychain::defaultPath()).copyAll(left),
              KeychainStatus::kSuccess);
    EXPECT_TRUE(left.empty());
    EXPECT_TRUE(log.contains("differs from the Secret Service's item of its name"));
}

namespace {

// A start that dies in the scrub of a store's log, as the next tests run it. What it does:
// "seal" (the first start with a Secret Service seals the stores) or "remove" (Kari is
// removed from the store in use). With a power cut, it keeps the log as the disk had it
// before the scrub, then dies once the log is emptied but before that is synced: the test
// puts the kept log back, as a power cut that loses the emptying would.
constexpr const char* kScrubWork = "VAZ_SCRUB_WORK";
constexpr const char* kScrubStore = "VAZ_SCRUB_STORE";
constexpr const char* kScrubPowerCut = "VAZ_SCRUB_POWER_CUT";
constexpr int kDiedInScrub = 43;

fs::path logBeforeScrub(const fs::path& root) {
    return root / "log-before-scrub";
}

struct ScrubCase {
    const char* store;
    bool powerCut;
};

fs::path pathOfStore(const std::string& store) {
    return store == DataBaseManager::kStoreFileName ? DataBaseManager::storePath()
                                                    : QxidDatabase::dazodozDatabasePath();
}

// Runs the start that dies in `store`'s scrub, and after a power cut gives the log back the
// contents it had before the scrub.
void dieInScrub(const TemporarySandbox& sandbox, const std::string& work, const ScrubCase& kill) {
    ASSERT_EQ(runChildTest("LogScrubChild.DISABLED_AStartThatDiesInTheScrub",
                           {{"VAZ_CHILD_SANDBOX", sandbox.root().string()},
                            {kScrubWork, work},
                            {kScrubStore, kill.store},
                            {kScrubPowerCut, kill.powerCut ? "1" : "0"}}),
              kDiedInScrub);
    if (kill.powerCut) {
        fs::rename(logBeforeScrub(sandbox.root()), pathOfStore(kill.store).string() + "-wal");
    }
}

std::vector<Bytes> keysOf(const std::string& name, std::uint8_t seed) {
    const auto reply = enrolmentReply(name, seed);
    return {*reply.midBasisKey, *reply.midChallengeBindingKey, *reply.midChallengeRequestKey};
}

}  // namespace

TEST(LogScrubChild, DISABLED_AStartThatDiesInTheScrub) {
    const char* root = std::getenv("VAZ_CHILD_SANDBOX");
    const char* work = std::getenv(kScrubWork);
    const char* store = std::getenv(kScrubStore);
    const char* powerCut = std::getenv(kScrubPowerCut);
    ASSERT_TRUE(root && work && store && powerCut);
    TemporarySandbox sandbox{fs::path(root)};
    const bool sealing = std::string(work) == "seal";
    // The keychain as a start chooses it: the Secret Service answers.
    if (sealing) Keychain::setShared(nullptr);
    const bool cut = std::string(powerCut) == "1";
    // A start in the user store's mode opens both stores.
    UserManager::setupUsesCoreData(sealing ||
                                   std::string(store) == DataBaseManager::kStoreFileName);
    std::shared_ptr<UserManager> manager;
    if (!sealing) {
        // Kari enrols and is removed in the same start, after some logins: the log holds
        // her keys.
        manager = UserManager::sharedManager();
        ASSERT_TRUE(manager->addUserFromMsg(enrolmentReply("Kari", 0x41), "91234567"));
        ASSERT_TRUE(manager->addUserFromMsg(enrolmentReply("Ola", 0x42), "91234568"));
        for (int login = 0; login < 8; ++login) ASSERT_TRUE(manager->increaseSequenceCounter());
    }
    FMDatabase::setLogScrubHookForTesting(
        [&](const std::string& path, FMDatabase::LogScrubStep step) {
            if (!path.ends_with(store)) return;
            if (!cut) ::_exit(kDiedInScrub);
            if (step == FMDatabase::LogScrubStep::Committed) {
                std::error_code error;
                fs::copy_file(path + "-wal", logBeforeScrub(root), error);
                if (error) ::_exit(1);
            } else {
                ::_exit(kDiedInScrub);
            }
        });
    if (sealing) {
        UserManager::sharedManager();
    } else {
        manager->deleteUserWithName("Kari");
    }
    FAIL() << "the start did not die in the scrub of " << store;
}

// A kill, or a power cut, between the commit that seals a store's keys and the scrub of its
// log leaves the keys in the clear in the log; the next start scrubs it before anything else.
TEST(LogScrub, SealedKeysLeaveNoClearCopyAfterAStartCutShortInTheScrub) {
    for (const ScrubCase kill :
         {ScrubCase{DataBaseManager::kStoreFileName, false}, ScrubCase{"qxid.sqlite", false},
          ScrubCase{DataBaseManager::kStoreFileName, true}, ScrubCase{"qxid.sqlite", true}}) {
        SCOPED_TRACE(std::string(kill.store) + (kill.powerCut ? ", power cut" : ", kill"));
        TemporarySandbox sandbox;
        if (!sandbox.useSecretService()) GTEST_SKIP() << TemporarySandbox::kNoSecretService;
        // Earlier starts had no Secret Service: the keys went to the stores in the clear.
        sandbox.useKeychain(std::make_shared<SQLiteKeychain>(SQLiteKeychain::defaultPath()));
        std::vector<Bytes> keys;
        for (const bool coreData : {false, true}) {
            UserManager::setupUsesCoreData(coreData);
            auto manager = UserManager::sharedManager();
            const std::uint8_t seed = coreData ? 0x31 : 0x21;
            ASSERT_TRUE(manager->addUserFromMsg(enrolmentReply("Kari", seed), "91234567"));
            // Logins of that start, each writing the row with its keys into the log again.
            for (int login = 0; login < 8; ++login) {
                ASSERT_TRUE(manager->increaseSequenceCounter());
            }
            if ((std::string(kill.store) == DataBaseManager::kStoreFileName) == coreData) {
                keys = keysOf("Kari", seed);
            }
            manager.reset();
            sandbox.resetSingletons();
        }

        dieInScrub(sandbox, "seal", kill);
        ASSERT_NE(filesHoldingSecrets(sandbox.root(), keys), std::vector<std::string>{})
            << "the start died with the keys still in the clear somewhere";

        sandbox.useSecretService();
        const bool coreData = std::string(kill.store) == DataBaseManager::kStoreFileName;
        UserManager::setupUsesCoreData(coreData);
        auto manager = UserManager::sharedManager();
        EXPECT_EQ(filesHoldingSecrets(sandbox.root(), keys), std::vector<std::string>{});
        EXPECT_TRUE(coreData ? DataBaseManager::sharedInstance()->keysSealed()
                             : QxidDatabase::sharedDatabase()->keysSealed());
        EXPECT_EQ(manager->getMidBasisKey(), keys[0]) << "the sealed keys read back";
        EXPECT_FALSE(fs::exists(pathOfStore(kill.store).string() + "-scrub"));
    }
}

// The same for a person's removal: the removed keys live on in no file of the sandbox.
TEST(LogScrub, ARemovedPersonsKeysLeaveNoCopyAfterAStartCutShortInTheScrub) {
    for (const ScrubCase kill :
         {ScrubCase{DataBaseManager::kStoreFileName, false}, ScrubCase{"qxid.sqlite", false},
          ScrubCase{DataBaseManager::kStoreFileName, true}, ScrubCase{"qxid.sqlite", true}}) {
        SCOPED_TRACE(std::string(kill.store) + (kill.powerCut ? ", power cut" : ", kill"));
        const bool coreData = std::string(kill.store) == DataBaseManager::kStoreFileName;
        TemporarySandbox sandbox;
        const auto keys = keysOf("Kari", 0x41);

        dieInScrub(sandbox, "remove", kill);
        ASSERT_NE(filesHoldingSecrets(sandbox.root(), keys), std::vector<std::string>{})
            << "the start died with the removed keys still somewhere";

        UserManager::setupUsesCoreData(coreData);
        auto manager = UserManager::sharedManager();
        EXPECT_EQ(filesHoldingSecrets(sandbox.root(), keys), std::vector<std::string>{});
        EXPECT_EQ(manager->numberOfUsers(), 1u);
        EXPECT_EQ(manager->getMidBasisKey(), keysOf("Ola", 0x42)[0]);
        EXPECT_FALSE(fs::exists(pathOfStore(kill.store).string() + "-scrub"));
    }
}

// A removal commits only once the scrub of the log that must follow it is recorded: without
// the record, a kill right after the commit would leave the removed keys in the log with
// nothing to make the next start scrub it.
TEST(LogScrub, APersonIsRemovedOnlyOnceTheScrubIsRecorded) {
    for (const char* store : {DataBaseManager::kStoreFileName, "qxid.sqlite"}) {
        SCOPED_TRACE(store);
        const bool coreData = std::string(store) == DataBaseManager::kStoreFileName;
        TemporarySandbox sandbox;
        UserManager::setupUsesCoreData(coreData);
        auto manager = UserManager::sharedManager();
        ASSERT_TRUE(manager->addUserFromMsg(enrolmentReply("Kari", 0x41), "91234567"));
        ASSERT_TRUE(manager->addUserFromMsg(enrolmentReply("Ola", 0x42), "91234568"));
        const auto removeKari = [&] {
            if (!coreData) return QxidDatabase::sharedDatabase()->deleteUser("Kari");
            return manager->deleteUser(manager->findUser(std::string("Kari")));
        };

        // Nothing can be written where the record goes.
        const fs::path record = pathOfStore(store).string() + "-scrub";
        ASSERT_TRUE(fs::create_directory(record));
        EXPECT_FALSE(removeKari());
        manager.reset();
        sandbox.resetSingletons();
        UserManager::setupUsesCoreData(coreData);
        manager = UserManager::sharedManager();
        EXPECT_EQ(manager->numberOfUsers(), 2u) << "Kari was removed without the record";

        ASSERT_TRUE(fs::remove(record));
        EXPECT_TRUE(removeKari());
        EXPECT_EQ(manager->numberOfUsers(), 1u);
        EXPECT_FALSE(fs::exists(record)) << "the scrub after the removal was not finished";
        EXPECT_EQ(filesHoldingSecrets(sandbox.root(), keysOf("Kari", 0x41)),
                  std::vector<std::string>{});
    }
}

// The first sealing of a store's keys commits only once the scrub of its log is recorded:
// without the record, a kill right after the commit would leave the keys in the clear in the
// log, with the store marked sealed and never sealed again. The next start seals it.
TEST(LogScrub, AStoreIsSealedOnlyOnceTheScrubIsRecorded) {
    for (const char* store : {DataBaseManager::kStoreFileName, "qxid.sqlite"}) {
        SCOPED_TRACE(store);
        const bool coreData = std::string(store) == DataBaseManager::kStoreFileName;
        TemporarySandbox sandbox;
        // Earlier starts had a keychain that did not protect its items: the keys went to the
        // store in the clear.
        const auto keychain = std::make_shared<FakeKeychain>();
        sandbox.useKeychain(keychain);
        UserManager::setupUsesCoreData(coreData);
        auto manager = UserManager::sharedManager();
        ASSERT_TRUE(manager->addUserFromMsg(enrolmentReply("Kari", 0x51), "91234567"));
        for (int login = 0; login < 4; ++login) ASSERT_TRUE(manager->increaseSequenceCounter());
        const auto keys = keysOf("Kari", 0x51);
        const auto sealed = [&] {
            return coreData ? DataBaseManager::sharedInstance()->keysSealed()
                            : QxidDatabase::sharedDatabase()->keysSealed();
        };
        const auto restart = [&] {
            manager.reset();
            sandbox.resetSingletons();
            UserManager::setupUsesCoreData(coreData);
            manager = UserManager::sharedManager();
        };

        // The keychain now protects its items, but nothing can be written where the record
        // goes.
        keychain->setProtectsSecrets(true);
        const fs::path record = pathOfStore(store).string() + "-scrub";
        ASSERT_TRUE(fs::create_directory(record));
        restart();
        EXPECT_EQ(manager->getMidBasisKey(), keys[0]);
        EXPECT_FALSE(sealed()) << "the store was sealed without the record of its scrub";
        EXPECT_TRUE(manager->increaseSequenceCounter()) << "the store stays usable meanwhile";

        ASSERT_TRUE(fs::remove(record));
        restart();
        EXPECT_TRUE(sealed()) << "the next start did not seal the store";
        EXPECT_EQ(manager->getMidBasisKey(), keys[0]);
        EXPECT_FALSE(fs::exists(record)) << "the scrub after the sealing was not finished";
        EXPECT_EQ(filesHoldingSecrets(sandbox.root(), keys), std::vector<std::string>{});
    }
}

// A removal refused for lack of its record is taken back in the same start: the person is
// still there and still the one in use, and the next save of the one who stays neither
// fails for it nor commits it once the record can be written.
TEST(LogScrub, ARemovalRefusedForLackOfItsRecordLeavesThePersonAndLaterSavesAlone) {
    struct Removal {
        const char* how;
        bool (*remove)(UserManager&);
    };
    const Removal removals[] = {
        {"deleteUser",
         [](UserManager& users) { return users.deleteUser(users.findUser(std::string("Kari"))); }},
        {"deleteUserWithName", [](UserManager& users) { return users.deleteUserWithName("Kari"); }},
        {"deleteAllUsers", [](UserManager& users) { return users.deleteAllUsers(); }},
        {"deleteConcernedUser", [](UserManager& users) { return users.deleteConcernedUser(); }},
    };
    for (const auto& removal : removals) {
        SCOPED_TRACE(removal.how);
        TemporarySandbox sandbox;
        UserManager::setupUsesCoreData(true);
        auto manager = UserManager::sharedManager();
        ASSERT_TRUE(manager->addUserFromMsg(enrolmentReply("Kari", 0x41), "91234567"));
        ASSERT_TRUE(manager->addUserFromMsg(enrolmentReply("Ola", 0x42), "91234568"));
        const auto ola = manager->findUser(std::string("Ola"));
        ASSERT_TRUE(ola);

        // Nothing can be written where the record goes.
        const fs::path record = DataBaseManager::storePath().string() + "-scrub";
        ASSERT_TRUE(fs::create_directory(record));
        manager->setCurrentUser(manager->findUser(std::string("Kari")));
        EXPECT_FALSE(removal.remove(*manager));
        EXPECT_EQ(manager->numberOfUsers(), 2u);
        EXPECT_TRUE(manager->findUser(std::string("Kari"))) << "Kari is shown as gone";
        // Kari, still here, is still the one in use.
        ASSERT_TRUE(manager->currentUser());
        EXPECT_EQ(manager->currentUser()->commonName, "Kari");
        manager->setCurrentUser(ola);
        EXPECT_TRUE(manager->increaseSequenceCounter())
            << "Ola's login failed on the removal that was refused";

        // Once the record can be written, Ola's next login still leaves Kari alone.
        ASSERT_TRUE(fs::remove(record));
        EXPECT_TRUE(manager->increaseSequenceCounter());
        manager.reset();
        sandbox.resetSingletons();
        UserManager::setupUsesCoreData(true);
        manager = UserManager::sharedManager();
        EXPECT_EQ(manager->numberOfUsers(), 2u) << "the removal reported as failed was committed";
        EXPECT_TRUE(manager->findUser(std::string("Kari")));
    }
}
