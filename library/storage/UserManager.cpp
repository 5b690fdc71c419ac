#include "UserManager.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>

#include "DataBaseManager.h"
#include "DataProtection.h"
#include "EndedSessions.h"
#include "FileIO.h"
#include "FingerprintLogin.h"
#include "KeptRecords.h"
#include "LocalStorage.h"
#include "MobileIDReader.h"
#include "PlatformLog.h"
#include "RememberedCardCodes.h"
#include "UserStoreContext.h"
#include "VAZLogger.h"
#include "catalogue/EnrolmentMessages.h"

namespace {

constexpr const char* kProtocolVersion = "2";

std::atomic<bool>& usesCoreDataFlag() {
    static std::atomic<bool> flag{false};
    return flag;
}

struct Shared {
    std::mutex mutex;
    std::shared_ptr<UserManager> manager;
};

Shared& shared() {
    static Shared instance;
    return instance;
}

void logLine(const std::string& text) {
    PlatformLog::write(text);
}

}  // namespace

std::shared_ptr<UserManager> UserManager::sharedManager() {
    Shared& state = shared();
    std::lock_guard lock(state.mutex);
    if (!state.manager) state.manager = std::make_shared<UserManager>();
    return state.manager;
}

void UserManager::resetForTesting() {
    Shared& state = shared();
    std::lock_guard lock(state.mutex);
    state.manager.reset();
    usesCoreDataFlag() = false;
}

void UserManager::setupUsesCoreData(bool usesCoreData) {
    usesCoreDataFlag() = usesCoreData;
}

bool UserManager::usesCoreData() {
    return usesCoreDataFlag();
}

UserManager::UserManager() : sqliteDb_(QxidDatabase::sharedDatabase()) {
    protectStoredSecrets();
    initUser();
}

void UserManager::protectStoredSecrets() {
    if (!DataProtection::shared().sealsNewValues()) return;
    // The users database sealed itself as it opened; the user store does the same, and is
    // opened here only when a start before made one.
    if (FileIO::fileExists(DataBaseManager::storePath())) {
        DataBaseManager::sharedInstance()->persistentStoreCoordinator();
    }
    LocalStorage::sealKeyFiles();
}

void UserManager::initUser() {
    if (usesCoreData()) {
        currentUser_ = getSingleUser();
    } else {
        readSqliteUser();
    }
}

std::shared_ptr<UserStoreContext> UserManager::context() const {
    return DataBaseManager::sharedInstance()->managedObjectContext();
}

std::size_t UserManager::numberOfUsers() {
    if (usesCoreData()) {
        const auto users = getAllUsers();
        return users ? users->size() : 0;
    }
    const std::int32_t count = sqliteDb_->getNumberOfUsers();
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

std::optional<std::vector<std::shared_ptr<CDUser>>> UserManager::getAllUsers() {
    std::string error;
    auto users = context()->executeFetchRequest({}, &error);
    if (!users) logLine(error);
    return users;
}

std::vector<QxidUserInfo> UserManager::getAllSqliteUsers() {
    return sqliteDb_->getAllUsers();
}

std::shared_ptr<CDUser> UserManager::getSingleUser() {
    const auto users = getAllUsers();
    if (!users || users->empty()) return nullptr;
    if (users->size() > 1) logLine("Should be only one user!. Returning the last user added.");
    return users->back();
}

void UserManager::readSqliteUser() const {
    auto users = sqliteDb_->readAllUsers();
    if (!users) {
        logLine("The users database cannot be read now; its user is read again at the next use.");
        return;
    }
    sqliteUserRead_ = true;
    sqliteUser_.reset();
    if (users->empty()) return;
    if (users->size() > 1) logLine("Should be only one user!. Returning the last user added.");
    sqliteUser_ = std::move(users->back());
}

const std::optional<QxidUserInfo>& UserManager::sqliteUser() const {
    if (!sqliteUserRead_ && !usesCoreData()) readSqliteUser();
    return sqliteUser_;
}

std::optional<QxidUserInfo> UserManager::getLastUserSqlite() {
    auto users = getAllSqliteUsers();
    if (users.empty()) return std::nullopt;
    return users.back();
}

std::shared_ptr<CDUser> UserManager::findUser(const std::optional<std::string>& name) {
    if (!name) return nullptr;
    UserFetchRequest request;
    request.commonName = name;
    std::string error;
    auto users = context()->executeFetchRequest(request, &error);
    if (!users) {
        logLine(error);
        return nullptr;
    }
    return users->empty() ? nullptr : users->front();
}

std::shared_ptr<CDUser> UserManager::addUserInCoreData() {
    auto ctx = context();
    UserFetchRequest highest;
    highest.userIDDescending = true;
    highest.fetchLimit = 1;
    std::string error;
    std::int64_t maxID = 0;
    if (auto users = ctx->executeFetchRequest(highest, &error)) {
        if (!users->empty()) maxID = users->front()->userID.value_or(0);
    } else {
        logLine(formatText("error fetching the results: %s", error.c_str()));
    }
    auto user = ctx->insertNewUser();
    user->userID = maxID + 1;
    user->requestCounter = 1;
    user->clientSequenceNo = 1;
    return user;
}

void UserManager::dropUnsavedUser() {
    context()->rollback();
    currentUser_.reset();
}

bool UserManager::addUserFromMsg(const VazaMid2ActivateShortCodeRespMsg& message,
                                 std::string_view mobileNumber) {
    settleLegacyFingerprintLogin();
    if (usesCoreData()) {
        // The old record of the same identity goes in the same save as the new one
        // arrives: a failed save keeps the old user rather than leaving none. The serial
        // number tells the identity; a name is no person's own.
        if (message.midSerialNumber) {
            if (auto users = context()->executeFetchRequest(UserFetchRequest())) {
                for (const auto& user : *users) {
                    if (user->midSerialNumber == message.midSerialNumber)
                        context()->deleteObject(user);
                }
            }
        }
        auto user = addUserInCoreData();
        user->midSerialNumber = message.midSerialNumber;
        user->midKeySetID = message.midKeySetId;
        user->midBasisKey = message.midBasisKey;
        user->midChallengeBindingKey = message.midChallengeBindingKey;
        user->midChallengeRequestKey = message.midChallengeRequestKey;
        user->smsSessionData = message.smsSessionData;
        user->smsSessionID = message.smsSessionId;
        user->npsAccount = message.qxNpsAccount;
        user->customerID = message.customerId;
        user->midExpiryDate = message.midExpiryDate;
        user->commonName = message.commonName;
        user->midVersionActivated = kProtocolVersion;
        user->midServerVersion = kProtocolVersion;
        user->clientSequenceNo = 1;
        user->requestCounter = 1;
        user->wrongPinCounter = 1;
        user->mobileNumber = std::string(mobileNumber);
        std::string error;
        if (!context()->save(&error)) {
            logLine(formatText("Error! Failed to save. %s", error.c_str()));
            dropUnsavedUser();
            return false;
        }
        currentUser_ = user;
        QxidDatabase::removeStoresSetAside();
        forgetCardCodesOf(message.midSerialNumber, message.commonName);
        return true;
    }

    logLine("");
    QxidUserInfo user;
    user.midSerialNumber = message.midSerialNumber;
    user.midKeySetId = message.midKeySetId;
    user.midBasisKey = message.midBasisKey;
    user.midChallengeBindingKey = message.midChallengeBindingKey;
    user.midChallengeRequestKey = message.midChallengeRequestKey;
    user.smsSessionData = message.smsSessionData;
    user.smsSessionId = message.smsSessionId;
    user.npsAccount = message.qxNpsAccount;
    user.customerId = message.customerId;
    user.midExpiryDate = message.midExpiryDate;
    user.commonName = message.commonName;
    user.midVersionActivate = kProtocolVersion;
    user.midServerVersion = kProtocolVersion;
    user.clientSequenceNo = 1;
    user.requestCounter = 1;
    user.wrongPinCounter = 1;
    user.mobileNumber = std::string(mobileNumber);
    if (!sqliteDb_->replaceUser(user)) {
        logLine("Error! Failed to save the new user.");
        sqliteUser_.reset();
        return false;
    }
    sqliteUser_ = getLastUserSqlite();
    sqliteUserRead_ = sqliteUser_.has_value();
    if (!sqliteUser_) return false;
    QxidDatabase::removeStoresSetAside();
    forgetCardCodesOf(message.midSerialNumber, message.commonName);
    return true;
}

bool UserManager::deleteUser(const std::shared_ptr<CDUser>& user) {
    // A user that is not in the store cannot be deleted from it.
    if (!context()->owns(user)) return false;
    const auto serialNumber = user->midSerialNumber;
    const auto name = user->commonName;
    settleLegacyFingerprintLogin();
    context()->deleteObject(user);
    if (!save()) {
        // Left pending, the delete would ride on every later save: each would fail as this
        // one did, or commit a removal the person was told had failed.
        context()->undoDelete(user);
        return false;
    }
    forgetCardCodesOf(serialNumber, name);
    if (serialNumber) {
        FingerprintLogin::removeOwner(*serialNumber);
        EndedSessions::remove(*serialNumber);
        EndedSessions::takeUnseen(*serialNumber);
        KeptRecords::transfers().removeFor(*serialNumber);
        KeptRecords::approvalOutcomes().removeFor(*serialNumber);
    }
    return true;
}

std::shared_ptr<CDUser> UserManager::concernedUser() {
    if (currentUser()) return currentUser();
    return numberOfUsers() == 1 ? getSingleUser() : nullptr;
}

bool UserManager::concernedUserKeysLost() {
    const auto user = usesCoreData() ? concernedUser() : nullptr;
    if (!user || !user->keyError()) return false;
    const PlatformError& error = *user->keyError();
    // A value that no longer authenticates was sealed under a key since replaced.
    return error.domain == DataProtection::kErrorDomain &&
           (error.code == DataProtection::kKeyGone ||
            error.code == DataProtection::kAuthenticationFailed);
}

bool UserManager::deleteConcernedUser() {
    const auto user = concernedUser();
    if (!user) {
        setCurrentUser(nullptr);
        return false;
    }
    if (!deleteUser(user)) {
        // A person the store kept is still the one the screens act for.
        if (!context()->owns(user)) setCurrentUser(nullptr);
        return false;
    }
    setCurrentUser(nullptr);
    return true;
}

bool UserManager::deleteConcernedUserIfAny() {
    const bool someone = concernedUser() != nullptr;
    return deleteConcernedUser() || !someone;
}

bool UserManager::deleteUserWithName(std::string_view name) {
    const std::string wanted(name);
    std::vector<std::optional<Bytes>> serialNumbers;
    settleLegacyFingerprintLogin();
    if (!usesCoreData()) {
        for (const auto& user : sqliteDb_->getAllUsers()) {
            if (user.commonName == wanted) serialNumbers.push_back(user.midSerialNumber);
        }
        if (!sqliteDb_->deleteUser(name)) return false;
    } else {
        UserFetchRequest sameName;
        sameName.commonName = wanted;
        auto users = context()->executeFetchRequest(sameName);
        if (!users || users->empty()) return false;
        for (const auto& user : *users) {
            serialNumbers.push_back(user->midSerialNumber);
            context()->deleteObject(user);
        }
        if (!save()) {
            for (const auto& user : *users) context()->undoDelete(user);
            return false;
        }
    }
    // Nobody of that name is left: codes kept under it go with the first.
    for (const auto& serialNumber : serialNumbers) {
        forgetCardCodesOf(serialNumber, wanted);
        if (serialNumber) {
            FingerprintLogin::removeOwner(*serialNumber);
            EndedSessions::remove(*serialNumber);
            EndedSessions::takeUnseen(*serialNumber);
            KeptRecords::transfers().removeFor(*serialNumber);
            KeptRecords::approvalOutcomes().removeFor(*serialNumber);
        }
    }
    if (serialNumbers.empty()) forgetCardCodesOf(std::nullopt, wanted);
    return true;
}

bool UserManager::deleteAll() {
    if (usesCoreData()) return deleteAllUsers();
    const auto serialNumbers = storedSerialNumbers().value_or(std::vector<Bytes>{});
    if (!sqliteDb_->deleteAll()) return false;
    RememberedCardCodes::removeAll();
    for (const Bytes& serialNumber : serialNumbers) {
        FingerprintLogin::removeOwner(serialNumber);
        KeptRecords::transfers().removeFor(serialNumber);
        KeptRecords::approvalOutcomes().removeFor(serialNumber);
    }
    FingerprintLogin::removeAllTokens();
    FingerprintLogin::dropLegacy();
    return true;
}

bool UserManager::deleteAllUsers() {
    auto users = getAllUsers();
    if (!users) return false;
    if (users->empty()) return true;
    for (const auto& user : *users) context()->deleteObject(user);
    if (!save()) {
        for (const auto& user : *users) context()->undoDelete(user);
        return false;
    }
    RememberedCardCodes::removeAll();
    for (const auto& user : *users) {
        if (!user->midSerialNumber) continue;
        FingerprintLogin::removeOwner(*user->midSerialNumber);
        KeptRecords::transfers().removeFor(*user->midSerialNumber);
        KeptRecords::approvalOutcomes().removeFor(*user->midSerialNumber);
    }
    FingerprintLogin::removeAllTokens();
    FingerprintLogin::dropLegacy();
    return true;
}

void UserManager::forgetSessionMarksOfPeopleGone() {
    if (const auto serialNumbers = storedSerialNumbers()) {
        EndedSessions::keepOnlyFor(*serialNumbers);
        KeptRecords::transfers().keepOnlyFor(*serialNumbers);
        KeptRecords::approvalOutcomes().keepOnlyFor(*serialNumbers);
    }
}

std::optional<std::vector<Bytes>> UserManager::storedSerialNumbers() {
    std::vector<Bytes> serialNumbers;
    if (!usesCoreData()) {
        const auto users = sqliteDb_->readAllUsers();
        if (!users) return std::nullopt;
        for (const auto& user : *users)
            serialNumbers.push_back(user.midSerialNumber.value_or(Bytes{}));
        return serialNumbers;
    }
    const auto users = getAllUsers();
    if (!users) return std::nullopt;
    for (const auto& user : *users)
        serialNumbers.push_back(user->midSerialNumber.value_or(Bytes{}));
    return serialNumbers;
}

void UserManager::settleLegacyFingerprintLogin() {
    if (!FingerprintLogin::holdsLegacy()) return;
    const auto serialNumbers = storedSerialNumbers();
    if (!serialNumbers) return;
    if (serialNumbers->size() == 1 && !serialNumbers->front().empty()) {
        FingerprintLogin::adoptLegacy(serialNumbers->front());
        return;
    }
    if (!serialNumbers->empty())
        VAZLogger::info(
            "The device's fingerprint login of before belongs to none of its %d "
            "people for certain: it is dropped.",
            static_cast<int>(serialNumbers->size()));
    FingerprintLogin::dropLegacy();
}

std::optional<Bytes> UserManager::fingerprintOwner() {
    auto serialNumber = getMidSerialNumber();
    if (!serialNumber || serialNumber->empty()) return std::nullopt;
    settleLegacyFingerprintLogin();
    return serialNumber;
}

void UserManager::forgetCardCodesOf(const std::optional<Bytes>& serialNumber,
                                    const std::optional<std::string>& name) {
    // The service's key of a remembered card code belongs to the person; the codes of the
    // other people on the device stay, also those of someone with the same name.
    CardCodeOwner owner{serialNumber.value_or(Bytes{}), name};
    if (name && nameHeldByAnother(*name, serialNumber)) owner.formerName.reset();
    RememberedCardCodes::removeOwner(owner);
}

bool UserManager::nameHeldByAnother(const std::string& name,
                                    const std::optional<Bytes>& serialNumber) {
    const auto isAnother = [&](const std::optional<std::string>& userName,
                               const std::optional<Bytes>& userSerial) {
        return userName == name && (!serialNumber || userSerial != serialNumber);
    };
    if (!usesCoreData()) {
        const auto users = sqliteDb_->readAllUsers();
        if (!users) return true;
        return std::any_of(users->begin(), users->end(), [&](const QxidUserInfo& user) {
            return isAnother(user.commonName, user.midSerialNumber);
        });
    }
    const auto users = getAllUsers();
    if (!users) return true;
    return std::any_of(users->begin(), users->end(), [&](const std::shared_ptr<CDUser>& user) {
        return isAnother(user->commonName, user->midSerialNumber);
    });
}

bool UserManager::save() {
    if (!usesCoreData()) return sqliteDb_->save();
    std::string error;
    if (context()->save(&error)) return true;
    logLine(formatText("Error! Failed to save CoreData. %s", error.c_str()));
    return false;
}

namespace {

template <class Field>
auto currentValue(const UserManager& manager, Field CDUserAttributes::*stored,
                  Field QxidUserInfo::*column) -> Field {
    if (UserManager::usesCoreData()) {
        const auto& user = manager.currentUser();
        return user ? (*user).*stored : Field{};
    }
    const auto& row = manager.sqliteUser();
    return row ? (*row).*column : Field{};
}

}  // namespace

std::optional<Bytes> UserManager::getMidSerialNumber() const {
    return currentValue(*this, &CDUserAttributes::midSerialNumber, &QxidUserInfo::midSerialNumber);
}

CardCodeOwner UserManager::cardCodeOwner() const {
    return CardCodeOwner{
        getMidSerialNumber().value_or(Bytes{}),
        currentValue(*this, &CDUserAttributes::commonName, &QxidUserInfo::commonName)};
}

void UserManager::forgetCurrentUsersCardCodes() {
    const CardCodeOwner owner = cardCodeOwner();
    forgetCardCodesOf(
        owner.serialNumber.empty() ? std::nullopt : std::optional<Bytes>(owner.serialNumber),
        owner.formerName);
}

std::optional<Bytes> UserManager::getSmsSessionData() const {
    return currentValue(*this, &CDUserAttributes::smsSessionData, &QxidUserInfo::smsSessionData);
}

std::optional<Bytes> UserManager::getSmsSessionId() const {
    return currentValue(*this, &CDUserAttributes::smsSessionID, &QxidUserInfo::smsSessionId);
}

std::optional<Bytes> UserManager::getChallengeRequestKey() const {
    return currentValue(*this, &CDUserAttributes::midChallengeRequestKey,
                        &QxidUserInfo::midChallengeRequestKey);
}

std::optional<Bytes> UserManager::getChallengeBindingKey() const {
    return currentValue(*this, &CDUserAttributes::midChallengeBindingKey,
                        &QxidUserInfo::midChallengeBindingKey);
}

std::optional<Bytes> UserManager::getMidBasisKey() const {
    return currentValue(*this, &CDUserAttributes::midBasisKey, &QxidUserInfo::midBasisKey);
}

std::optional<Bytes> UserManager::getMidKeySetId() const {
    return currentValue(*this, &CDUserAttributes::midKeySetID, &QxidUserInfo::midKeySetId);
}

std::int64_t UserManager::getClientSequenceNo() const {
    if (usesCoreData()) return currentUser_ ? currentUser_->clientSequenceNo.value_or(0) : 0;
    return sqliteUser() ? sqliteUser_->clientSequenceNo : 0;
}

std::int64_t UserManager::getRequestCounter() const {
    if (usesCoreData()) return currentUser_ ? currentUser_->requestCounter.value_or(0) : 0;
    return sqliteUser() ? sqliteUser_->requestCounter : 0;
}

namespace {

// A counter at the largest value has no next one: wrapping round would sign with a value
// the server has seen (or a negative one), so the increase is refused instead.
bool mayIncrease(std::int64_t counter, const char* name) {
    if (counter < std::numeric_limits<std::int64_t>::max()) return true;
    logLine(formatText("Cannot increase the %s: it is at its largest value.", name));
    return false;
}

}  // namespace

bool UserManager::increaseCounter(std::optional<std::int64_t> CDUserAttributes::*stored,
                                  std::int64_t QxidUserInfo::*row, const char* name) {
    if (usesCoreData()) {
        // A user that is no longer in the store could take the increase but not keep it.
        if (!context()->owns(currentUser_)) {
            logLine(formatText("Cannot increase the %s: no current user in the store.", name));
            return false;
        }
        auto& counter = (*currentUser_).*stored;
        if (!mayIncrease(counter.value_or(0), name)) return false;
        const auto before = counter;
        counter = counter.value_or(0) + 1;
        if (save()) return true;
        // Not kept: left pending, the next save of anything would write it after all, and
        // the counter read now would be one the store does not hold.
        counter = before;
        return false;
    }
    if (!sqliteUser()) {
        logLine(formatText("Cannot increase the %s: no current user.", name));
        return false;
    }
    auto& counter = (*sqliteUser_).*row;
    if (!mayIncrease(counter, name)) return false;
    const std::int64_t next = counter + 1;
    const bool saved = row == &QxidUserInfo::clientSequenceNo
                           ? sqliteDb_->updateSequenceCounter(next, sqliteUser_->userId)
                           : sqliteDb_->updateRequestCounter(next, sqliteUser_->userId);
    if (!saved) {
        logLine(formatText("Could not store the %s.", name));
        return false;
    }
    counter = next;
    return true;
}

bool UserManager::increaseSequenceCounter() {
    return increaseCounter(&CDUserAttributes::clientSequenceNo, &QxidUserInfo::clientSequenceNo,
                           "sequence counter");
}

bool UserManager::increaseRequestCounter() {
    return increaseCounter(&CDUserAttributes::requestCounter, &QxidUserInfo::requestCounter,
                           "request counter");
}

bool UserManager::increaseSequenceAndRequestCounters() {
    constexpr const char* kSequence = "sequence counter";
    constexpr const char* kRequest = "request counter";
    if (usesCoreData()) {
        if (!context()->owns(currentUser_)) {
            logLine("Cannot increase the counters: no current user in the store.");
            return false;
        }
        auto& sequence = currentUser_->clientSequenceNo;
        auto& request = currentUser_->requestCounter;
        if (!mayIncrease(sequence.value_or(0), kSequence) ||
            !mayIncrease(request.value_or(0), kRequest)) {
            return false;
        }
        const auto sequenceBefore = sequence;
        const auto requestBefore = request;
        sequence = sequence.value_or(0) + 1;
        request = request.value_or(0) + 1;
        if (save()) return true;
        // Not kept: the values a later save would write are the ones the server has seen.
        sequence = sequenceBefore;
        request = requestBefore;
        return false;
    }
    if (!sqliteUser()) {
        logLine("Cannot increase the counters: no current user.");
        return false;
    }
    auto& user = *sqliteUser_;
    if (!mayIncrease(user.clientSequenceNo, kSequence) ||
        !mayIncrease(user.requestCounter, kRequest)) {
        return false;
    }
    if (!sqliteDb_->updateCounters(user.clientSequenceNo + 1, user.requestCounter + 1,
                                   user.userId)) {
        logLine("Could not store the counters.");
        return false;
    }
    ++user.clientSequenceNo;
    ++user.requestCounter;
    return true;
}

bool UserManager::updateSmsSessionData(const std::optional<Bytes>& data,
                                       const std::optional<Bytes>& id) {
    if (usesCoreData()) {
        if (!context()->owns(currentUser_)) {
            logLine("Cannot store the SMS session: no current user in the store.");
            return false;
        }
        currentUser_->smsSessionData = data;
        currentUser_->smsSessionID = id;
        return save();
    }
    if (!sqliteUser()) {
        logLine("Cannot store the SMS session: no current user.");
        return false;
    }
    sqliteUser_->smsSessionData = data;
    sqliteUser_->smsSessionId = id;
    return sqliteDb_->updateSmsSessionData(data, id, sqliteUser_->userId);
}

RecordStoreImport UserManager::exportUserInfoIntoCoreData() {
    const MobileIDReader reader;
    if (!reader.foundModileID) return RecordStoreImport::NotFound;
    // A negative counter is not one the older application could have used: taken over, its
    // increases would sign with values out of order.
    if (reader.clientSequenceNo.value_or(0) < 0 || reader.requestCounter.value_or(0) < 0) {
        logLine("The older record store holds a negative counter; it is not imported.");
        return RecordStoreImport::Refused;
    }
    auto user = addUserInCoreData();
    user->midSerialNumber = reader.midSerialNumber;
    user->midKeySetID = reader.midKeySetID;
    user->midBasisKey = reader.midBasisKey;
    user->midChallengeBindingKey = reader.midChallengeBindingKey;
    user->midChallengeRequestKey = reader.midChallengeRequestKey;
    user->smsSessionData = reader.smsSessionData;
    user->smsSessionID = reader.smsSessionID;
    user->npsAccount = reader.npsAccount;
    user->customerID = reader.customerID;
    user->midExpiryDate = reader.midExpiryDate;
    user->commonName = reader.commonName;
    // A counter the record store lacks reads as 0.
    user->clientSequenceNo = reader.clientSequenceNo.value_or(0);
    user->requestCounter = reader.requestCounter.value_or(0);
    user->wrongPinCounter = static_cast<std::int32_t>(reader.wrongPinCounter.value_or(0));
    user->midVersionActivated = kProtocolVersion;
    user->midServerVersion = kProtocolVersion;
    user->mobileNumber = "";
    std::string error;
    if (!context()->save(&error)) {
        logLine(formatText("Error! Failed to save CoreData. %s", error.c_str()));
        dropUnsavedUser();
        return RecordStoreImport::Failed;
    }
    currentUser_ = user;
    return RecordStoreImport::Imported;
}
