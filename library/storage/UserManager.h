#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Bytes.h"
#include "CDUser.h"
#include "QxidDatabase.h"
#include "QxidUserInfo.h"
#include "RememberedCardCodes.h"

class VazaMid2ActivateShortCodeRespMsg;
class UserStoreContext;

// How the import of the older application's record store went.
enum class RecordStoreImport {
    // Not run: it ran before, or the user store already holds a user.
    Skipped,
    // No record store, or one that could not be read: nothing to import.
    NotFound,
    // The identity is now a saved user and the current user.
    Imported,
    // The user could not be saved; nothing changed and the record store is kept.
    Failed,
    // The record holds a value that cannot be used (a negative counter): nothing was
    // imported.
    Refused,
};

// The enrolled users of the device and the current one, over one of two stores chosen
// once per run: the user store (DataBaseManager, usesCoreData) or the users database
// (QxidDatabase). Hands the request layer the current user's keys, counters and SMS
// session, and saves every counter increase at once. Failures are logged to the platform
// log and returned; nothing logged names a key's bytes. Main thread only.
class UserManager {
  public:
    // The one manager, made on first use (safe from any thread). Set the store flag first.
    static std::shared_ptr<UserManager> sharedManager();
    // Drops the shared manager; the next sharedManager() starts over. For tests.
    static void resetForTesting();

    // Which store the manager works on; false (the users database) until set.
    static void setupUsesCoreData(bool usesCoreData);
    static bool usesCoreData();

    // Opens the users database (in either mode) and makes the single stored user current.
    // Made at start, before any key is read, it first enciphers what earlier starts left
    // in the clear, once a keychain can keep the data key (DataProtection): the users
    // database and the user store as they open (each in one transaction, so a start cut
    // short leaves it in the clear for the next one), then the temporary key files.
    UserManager();
    UserManager(const UserManager&) = delete;
    UserManager& operator=(const UserManager&) = delete;

    std::size_t numberOfUsers();

    // User store: every user, by ascending userID; none when the store cannot be read.
    std::optional<std::vector<std::shared_ptr<CDUser>>> getAllUsers();
    // Users database: every row by ascending userId; empty when there is none.
    std::vector<QxidUserInfo> getAllSqliteUsers();
    // The only user; with several, the latest one (logged). None when there is none.
    std::shared_ptr<CDUser> getSingleUser();
    std::optional<QxidUserInfo> getLastUserSqlite();
    // The first user whose commonName equals `name` exactly; none for no name, no match
    // or a store that cannot be read.
    std::shared_ptr<CDUser> findUser(const std::optional<std::string>& name);

    // Stores the user of a finished enrolment in the active store, replacing the user of
    // the same serial number (the same identity; never one that merely shares the name) in
    // the same save, and makes it current. False when it could not be
    // saved: the store then holds what it held before, and there is no current user. Once
    // it is saved, users databases set aside as broken are removed
    // (QxidDatabase::removeStoresSetAside): a fresh enrolment made them worthless.
    bool addUserFromMsg(const VazaMid2ActivateShortCodeRespMsg& message,
                        std::string_view mobileNumber);
    // A new user with userID the highest stored + 1 and counters 1, waiting in the
    // context; `save` writes it, when asked, and reports how that went.
    std::shared_ptr<CDUser> addUserInCoreData();

    // Deletes `user` from the user store; false for none, a user the store does not hold,
    // or a save that failed, which leaves the user in the store and in the context, so that
    // later saves do not carry the delete. The same holds for the deletes below.
    bool deleteUser(const std::shared_ptr<CDUser>& user);
    // Deletes the user a refusal of the service concerns: the current user, else the only
    // one. With several users and none current it cannot tell which, and deletes nothing.
    // No user is current afterwards, unless the delete failed: then the current user stays
    // as it was. False when nothing was deleted.
    bool deleteConcernedUser();
    // The user deleteConcernedUser would delete; none where it would delete nothing.
    std::shared_ptr<CDUser> concernedUser();
    // Whether the keys of that user were sealed under a data key the keychain no longer
    // holds (a new, empty keyring): they can never be read again, unlike keys out of reach
    // for a while (a keychain that does not answer). Nothing is changed.
    bool concernedUserKeysLost();
    // deleteConcernedUser, false only when there was someone to delete and the store
    // refused: with nobody to delete there is nothing to tell the person.
    [[nodiscard]] bool deleteConcernedUserIfAny();
    // User store: deletes the users named `name` (false when there is none); users
    // database: deletes its rows (true also when there is none).
    bool deleteUserWithName(std::string_view name);
    bool deleteAll();
    // User store: deletes every user in one save; true without saving when there is none.
    // The current user stays as it is.
    bool deleteAllUsers();
    bool save();
    // For the start: the session marks and kept records of people no longer stored go, as a
    // removal cut short after its commit leaves them (EndedSessions::keepOnlyFor,
    // KeptRecords::keepOnlyFor). Nothing while the store cannot be read.
    void forgetSessionMarksOfPeopleGone();

    // The current user's values; none or 0 without a current user.
    std::optional<Bytes> getMidSerialNumber() const;
    std::optional<Bytes> getSmsSessionData() const;
    std::optional<Bytes> getSmsSessionId() const;
    std::optional<Bytes> getChallengeRequestKey() const;
    std::optional<Bytes> getChallengeBindingKey() const;
    std::optional<Bytes> getMidBasisKey() const;
    std::optional<Bytes> getMidKeySetId() const;
    std::int64_t getClientSequenceNo() const;
    std::int64_t getRequestCounter() const;

    // The person whose remembered card codes are read and written now: the current user,
    // told apart by the serial number; no serial number (nobody) without a current user.
    // Every screen that remembers a card code asks here.
    CardCodeOwner cardCodeOwner() const;
    // Forgets the current user's remembered card codes, for a person who stays stored until
    // they enrol again.
    void forgetCurrentUsersCardCodes();
    // The serial number whose fingerprint login (FingerprintLogin) is read and written now:
    // the current user's; none without a current user. The one fingerprint login the device
    // kept for everyone before each person had their own becomes this person's when they are
    // the only person stored; with several, nobody can be named, and it is dropped.
    std::optional<Bytes> fingerprintOwner();

    // Adds 1 to the current user's counter and stores it before returning. False when it
    // could not be stored, when there is no current user, or when the counter is at the
    // largest 64-bit value (nothing is changed then): a request must then not be sent.
    bool increaseSequenceCounter();
    bool increaseRequestCounter();
    // Adds 1 to both counters of the current user and stores them in one commit before
    // returning, so an exchange that spends both costs one durable write. False, with both
    // counters as they were, under the same conditions as above.
    bool increaseSequenceAndRequestCounters();
    // Replaces the current user's SMS session and stores it; false when that failed.
    bool updateSmsSessionData(const std::optional<Bytes>& data, const std::optional<Bytes>& id);

    // Imports the identity of the older application's record store (Documents/
    // "DefaultStore.rstore") into the user store as a new user and makes it current. A
    // record with a negative counter is refused: nothing is imported.
    RecordStoreImport exportUserInfoIntoCoreData();

    const std::shared_ptr<CDUser>& currentUser() const { return currentUser_; }
    void setCurrentUser(std::shared_ptr<CDUser> user) { currentUser_ = std::move(user); }
    // The users database's current user. When the database could not be read so far, it is
    // read again first.
    const std::optional<QxidUserInfo>& sqliteUser() const;
    // Makes `user` the users database's current user (none for nobody).
    void setSqliteUser(std::optional<QxidUserInfo> user) {
        sqliteUser_ = std::move(user);
        sqliteUserRead_ = true;
    }
    const std::shared_ptr<QxidDatabase>& sqliteDb() const { return sqliteDb_; }

  private:
    static void protectStoredSecrets();
    void initUser();
    std::shared_ptr<UserStoreContext> context() const;
    // Reads the single (else the latest) row of the users database as the current user;
    // when the database cannot be read, nothing changes and the next use reads again.
    void readSqliteUser() const;
    bool increaseCounter(std::optional<std::int64_t> CDUserAttributes::*stored,
                         std::int64_t QxidUserInfo::*row, const char* name);
    // A failed save of a new user: its changes are dropped and nobody is current.
    void dropUnsavedUser();
    // Removes the remembered card codes of the person of that serial number, once the
    // person is deleted or replaced by a new enrolment. Codes kept under their name go too
    // unless another stored person has that name.
    void forgetCardCodesOf(const std::optional<Bytes>& serialNumber,
                           const std::optional<std::string>& name);
    // Gives the device-wide fingerprint login of before to the only stored person, or drops
    // it when there are none or several; before the people stored change, as afterwards
    // nobody could tell whose it was. Nothing while the store cannot be read.
    void settleLegacyFingerprintLogin();
    // The serial numbers of the stored users; none when the store cannot be read.
    std::optional<std::vector<Bytes>> storedSerialNumbers();
    // Whether a stored user other than the one of `serialNumber` is called `name`; true
    // when the store cannot be read, so that nothing another person may own is removed.
    bool nameHeldByAnother(const std::string& name, const std::optional<Bytes>& serialNumber);

    std::shared_ptr<QxidDatabase> sqliteDb_;
    std::shared_ptr<CDUser> currentUser_;
    // Read on first use and again after a failed read: a database that was busy at start
    // still gives its user once it is free.
    mutable std::optional<QxidUserInfo> sqliteUser_;
    mutable bool sqliteUserRead_ = false;
};
