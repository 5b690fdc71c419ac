/*
 * Runs the same enrolment, counter and removal scenarios against both stores a UserManager can
 * work on, with the keys in the clear or enciphered. The fixture chooses the store before it asks
 * for the shared manager, and its restart() gives up that manager, so what a test reads afterwards
 * was loaded from the disk again. Replies built from a seed stand for people: the seed decides the
 * serial number, and it is the serial number, not the name, that makes two replies the same
 * identity. Tests that need a damaged file in place before the first start are written outside the
 * fixture and prepare their own sandbox.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>

#include "DataBaseManager.h"
#include "EarlierCardCodes.h"
#include "FakeKeychain.h"
#include "FileIO.h"
#include "FingerprintLogin.h"
#include "KeptRecords.h"
#include "LogCapture.h"
#include "QXKeychainUtils.h"
#include "QxidDatabase.h"
#include "RememberedCardCodes.h"
#include "SettingsManager.h"
#include "TemporarySandbox.h"
#include "UserManager.h"
#include "catalogue/EnrolmentMessages.h"

namespace fs = std::filesystem;

namespace {

// The enrolment reply as the server sends it, built by hand; keys derive from `seed`.
VazaMid2ActivateShortCodeRespMsg enrolmentReply(const std::string& name, std::uint8_t seed) {
    VazaMid2ActivateShortCodeRespMsg reply;
    // The serial number is the identity, so equal seeds mean the same person and different seeds
    // different people, whatever the names. The zero bytes at both ends would be lost by a store
    // that took the value for a C string.
    reply.midSerialNumber = Bytes{0x00, seed, 0x00};
    reply.midKeySetId = Bytes{0x4B, seed};
    reply.midBasisKey = Bytes(24, seed);
    // The two masks keep the keys of one reply apart, so that a getter returning the wrong key
    // fails its comparison: seed 1 gives bytes of 0x01 for the basis key, 0x54 for the binding key
    // and 0xAB for the request key.
    reply.midChallengeBindingKey = Bytes(16, static_cast<std::uint8_t>(seed ^ 0x55));
    reply.midChallengeRequestKey = Bytes(16, static_cast<std::uint8_t>(seed ^ 0xAA));
    // std::to_string takes the seed as a number, not as a character: seed 1 gives "NPS-1", which
    // the tests compare literally.
    reply.qxNpsAccount = "NPS-" + std::to_string(seed);
    reply.customerId = "C-" + std::to_string(seed);
    reply.midExpiryDate = "20301231";
    reply.commonName = name;
    reply.smsSessionId = Bytes{0x01, seed};
    reply.smsSessionData = Bytes{0x00, 0x00, seed};
    return reply;
}

// Each store, with its keys in the clear (no keychain for the data key) or enciphered
// under a data key in a keychain that protects it.
class UserManagerTest : public ::testing::TestWithParam<std::tuple<bool, bool>> {
  protected:
    void SetUp() override {
        // The keychain goes in before start(), so that the manager is first asked for with it in
        // place. The clear variant installs none, and that absence is what leaves its keys
        // unenciphered.
        if (sealed()) {
            auto keychain = std::make_shared<FakeKeychain>();
            keychain->setProtectsSecrets(true);
            sandbox_.useKeychain(keychain);
        }
        start();
    }

    // True selects the store whose users are shared objects, reached through currentUser(),
    // getAllUsers() and findUser(); false the users database, whose rows come from sqliteUser()
    // and getAllSqliteUsers(). Tests branch on it wherever they look at a single user.
    bool coreData() const { return std::get<0>(GetParam()); }
    bool sealed() const { return std::get<1>(GetParam()); }

    // Starts the application again on the same sandbox root.
    std::shared_ptr<UserManager> restart() {
        // The fixture's own reference goes first: as a shared pointer it would otherwise keep the
        // old manager, with everything it holds in memory, alive beyond the reset of the
        // singletons. Only then does start() ask for a new one.
        manager_.reset();
        sandbox_.resetSingletons();
        start();
        return manager_;
    }

    void start() {
        // The choice has to come before sharedManager(), and is made again on each start, so that
        // a restarted manager works on the same store as the one before it.
        UserManager::setupUsesCoreData(coreData());
        manager_ = UserManager::sharedManager();
    }

    // Names in the order the store returns them. A user without a name counts as an empty string,
    // and a user list that could not be read gives an empty vector, just as a store without users
    // does.
    std::vector<std::string> storedNames() {
        std::vector<std::string> names;
        if (coreData()) {
            auto users = manager_->getAllUsers();
            if (users) {
                for (const auto& user : *users) names.push_back(user->commonName.value_or(""));
            }
        } else {
            for (const auto& user : manager_->getAllSqliteUsers()) {
                names.push_back(user.commonName.value_or(""));
            }
        }
        return names;
    }

    // The ids in store order. An object without an id shows as -1, which the ids expected here,
    // counted from 1, cannot be mistaken for.
    std::vector<std::int64_t> storedIds() {
        std::vector<std::int64_t> ids;
        if (coreData()) {
            const auto users = manager_->getAllUsers();
            if (users) {
                for (const auto& user : *users) ids.push_back(user->userID.value_or(-1));
            }
        } else {
            for (const auto& user : manager_->getAllSqliteUsers()) ids.push_back(user.userId);
        }
        return ids;
    }

    // Compares the serial number, the keys and the SMS session through the manager's own getters,
    // which work for either store. Names, ids and counters are left to the caller. The checks are
    // EXPECTs, so one run shows each field that differs.
    void expectCurrentUserFrom(const VazaMid2ActivateShortCodeRespMsg& reply) {
        EXPECT_EQ(manager_->getMidSerialNumber(), reply.midSerialNumber);
        EXPECT_EQ(manager_->getMidKeySetId(), reply.midKeySetId);
        EXPECT_EQ(manager_->getMidBasisKey(), reply.midBasisKey);
        EXPECT_EQ(manager_->getChallengeBindingKey(), reply.midChallengeBindingKey);
        EXPECT_EQ(manager_->getChallengeRequestKey(), reply.midChallengeRequestKey);
        EXPECT_EQ(manager_->getSmsSessionData(), reply.smsSessionData);
        EXPECT_EQ(manager_->getSmsSessionId(), reply.smsSessionId);
    }

    // Declared before manager_ and therefore destroyed after it: the fixture lets go of the
    // manager while the sandbox is still there.
    TemporarySandbox sandbox_;
    std::shared_ptr<UserManager> manager_;
};

}  // namespace

TEST_P(UserManagerTest, AnEnrolledUserPersistsAcrossRestarts) {
    EXPECT_EQ(manager_->numberOfUsers(), 0u);
    EXPECT_EQ(manager_->getMidBasisKey(), std::nullopt);
    // Zero is what the counter reads as without a user. An enrolled user starts at 1, as checked
    // after the restart below, so the two states can be told apart.
    EXPECT_EQ(manager_->getClientSequenceNo(), 0);

    const auto reply = enrolmentReply("Kari Nordmann", 1);
    ASSERT_TRUE(manager_->addUserFromMsg(reply, "91234567"));
    // Checked once from memory and once more after the restart: the first shows that enrolling
    // makes the user current, the second that the same values reached the disk.
    expectCurrentUserFrom(reply);

    restart();
    EXPECT_EQ(manager_->numberOfUsers(), 1u);
    expectCurrentUserFrom(reply);
    EXPECT_EQ(manager_->getClientSequenceNo(), 1);
    EXPECT_EQ(manager_->getRequestCounter(), 1);
    if (coreData()) {
        const auto& user = manager_->currentUser();
        ASSERT_TRUE(user);
        EXPECT_EQ(user->userID, 1);
        EXPECT_EQ(user->commonName, "Kari Nordmann");
        EXPECT_EQ(user->mobileNumber, "91234567");
        EXPECT_EQ(user->npsAccount, "NPS-1");
        EXPECT_EQ(user->customerID, "C-1");
        EXPECT_EQ(user->midExpiryDate, "20301231");
        EXPECT_EQ(user->midVersionActivated, "2");
        EXPECT_EQ(user->midServerVersion, "2");
        EXPECT_EQ(user->wrongPinCounter, 1);
        // No picture was ever set, so the field has to come back as absent and not as an empty
        // path.
        EXPECT_EQ(user->imagePath, std::nullopt);
    } else {
        const auto& user = manager_->sqliteUser();
        ASSERT_TRUE(user);
        EXPECT_EQ(user->userId, 1);
        EXPECT_EQ(user->commonName, "Kari Nordmann");
        EXPECT_EQ(user->mobileNumber, "91234567");
        EXPECT_EQ(user->npsAccount, "NPS-1");
        EXPECT_EQ(user->customerId, "C-1");
        EXPECT_EQ(user->midVersionActivate, "2");
        EXPECT_EQ(user->midServerVersion, "2");
        EXPECT_EQ(user->wrongPinCounter, 1);
        EXPECT_EQ(user->imagePath, std::nullopt);
    }
}

TEST_P(UserManagerTest, ReEnrollingAnIdentityLeavesOneUserWithFreshKeysAndCounters) {
    ASSERT_TRUE(manager_->addUserFromMsg(enrolmentReply("Kari", 1), "91234567"));
    // Both counters go from 1 to 2 here, so that the 1 expected at the end can only come from the
    // new enrolment and not from values that never moved.
    ASSERT_TRUE(manager_->increaseSequenceCounter());
    ASSERT_TRUE(manager_->increaseRequestCounter());
    auto again = enrolmentReply("Kari", 2);
    // Only the serial number is taken from seed 1; the keys and the session stay those of seed 2.
    // The reply is thus the same person with new keys, and the comparison after the restart would
    // show a key left over from the first enrolment.
    again.midSerialNumber = enrolmentReply("Kari", 1).midSerialNumber;
    ASSERT_TRUE(manager_->addUserFromMsg(again, "99999999"));

    restart();
    EXPECT_EQ(storedNames(), std::vector<std::string>{"Kari"});
    expectCurrentUserFrom(again);
    EXPECT_EQ(manager_->getClientSequenceNo(), 1);
    EXPECT_EQ(manager_->getRequestCounter(), 1);
}

// Two people may bear the same name: another identity of that name is a person of its
// own, and enrolling them keeps the one enrolled before.
TEST_P(UserManagerTest, AnotherIdentityOfTheSameNameReplacesNobody) {
    const auto first = enrolmentReply("Testperson 10077", 1);
    ASSERT_TRUE(manager_->addUserFromMsg(first, "91234567"));
    // Raises the first person's counter to 2, a value no fresh enrolment has. Finding it again
    // below shows that the record itself was kept, not written anew with the same serial number.
    ASSERT_TRUE(manager_->increaseSequenceCounter());
    ASSERT_TRUE(manager_->addUserFromMsg(enrolmentReply("Testperson 10077", 2), "92345678"));
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"Testperson 10077", "Testperson 10077"}));
    if (coreData()) {
        auto users = manager_->getAllUsers();
        ASSERT_TRUE(users && users->size() == 2);
        // The users come back in the order they were enrolled, so the front one is the first
        // person.
        EXPECT_EQ(users->front()->midSerialNumber, first.midSerialNumber);
        EXPECT_EQ(users->front()->clientSequenceNo, 2);
    } else {
        const auto users = manager_->getAllSqliteUsers();
        ASSERT_EQ(users.size(), 2u);
        EXPECT_EQ(users.front().midSerialNumber, first.midSerialNumber);
        EXPECT_EQ(users.front().clientSequenceNo, 2);
    }
}

TEST_P(UserManagerTest, UserIdsAreTheHighestPlusOneOverAGap) {
    std::uint8_t seed = 0;
    for (const char* name : {"A", "B", "C"}) {
        ASSERT_TRUE(manager_->addUserFromMsg(enrolmentReply(name, ++seed), ""));
    }
    // Leaves the ids 1 and 3. The next user gets 3 + 1 = 4: filling the gap would give 2, and
    // counting the users would give 3, which C already has.
    ASSERT_TRUE(manager_->deleteUserWithName("B"));
    ASSERT_TRUE(manager_->addUserFromMsg(enrolmentReply("D", ++seed), ""));
    EXPECT_EQ(storedIds(), (std::vector<std::int64_t>{1, 3, 4}));

    // Several users: the latest one is the single user, with a warning.
    LogCapture log;
    // The warning is logged while the manager starts and picks its user, so the capture has to
    // exist before the restart.
    restart();
    EXPECT_TRUE(log.contains("Should be only one user!. Returning the last user added."));
    if (coreData()) {
        ASSERT_TRUE(manager_->currentUser());
        EXPECT_EQ(manager_->currentUser()->commonName, "D");
    } else {
        ASSERT_TRUE(manager_->sqliteUser());
        EXPECT_EQ(manager_->sqliteUser()->commonName, "D");
    }
}

TEST_P(UserManagerTest, CounterIncreasesAndTheSmsSessionAreStoredAtOnce) {
    ASSERT_TRUE(manager_->addUserFromMsg(enrolmentReply("Kari", 1), ""));
    // The counter starts at 1, so two increases make 3, and the one increase of the request
    // counter makes 2. Nothing saves explicitly before the restart: each call has to store its own
    // change.
    ASSERT_TRUE(manager_->increaseSequenceCounter());
    EXPECT_EQ(manager_->getClientSequenceNo(), 2);
    ASSERT_TRUE(manager_->increaseSequenceCounter());
    ASSERT_TRUE(manager_->increaseRequestCounter());
    // The data comes first and the id second. The empty id must come back as an empty value, not
    // as an absent one, which is why it is compared with Bytes{} below.
    ASSERT_TRUE(manager_->updateSmsSessionData(Bytes{0x00, 0x07}, Bytes{}));

    restart();
    EXPECT_EQ(manager_->getClientSequenceNo(), 3);
    EXPECT_EQ(manager_->getRequestCounter(), 2);
    EXPECT_EQ(manager_->getSmsSessionData(), (Bytes{0x00, 0x07}));
    EXPECT_EQ(manager_->getSmsSessionId(), Bytes{});
}

TEST_P(UserManagerTest, ACounterAtItsLargestValueIsNotIncreased) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    ASSERT_TRUE(manager_->addUserFromMsg(enrolmentReply("Kari", 1), ""));
    if (coreData()) {
        // The sequence counter is set to the limit itself and the request counter one below it, so
        // that the refusal and the last increase still allowed are both tried.
        manager_->currentUser()->clientSequenceNo = kMax;
        manager_->currentUser()->requestCounter = kMax - 1;
        ASSERT_TRUE(manager_->save());
    } else {
        const std::int64_t id = manager_->sqliteUser()->userId;
        // Here the rows are changed directly in the database, past the manager. The restart that
        // follows makes it load these values before they are tested.
        ASSERT_TRUE(manager_->sqliteDb()->updateSequenceCounter(kMax, id));
        ASSERT_TRUE(manager_->sqliteDb()->updateRequestCounter(kMax - 1, id));
    }

    // As read from the store after a restart.
    restart();
    LogCapture log;
    // One more than the largest value would be a signed overflow, which C++ leaves undefined, so
    // the increase has to be refused before it is calculated.
    EXPECT_FALSE(manager_->increaseSequenceCounter());
    EXPECT_TRUE(log.contains("Cannot increase the sequence counter: it is at its largest value."));
    EXPECT_EQ(manager_->getClientSequenceNo(), kMax);
    // From the largest value minus one, the first increase succeeds and lands exactly on the
    // limit; the second is refused and leaves it there.
    ASSERT_TRUE(manager_->increaseRequestCounter());
    EXPECT_FALSE(manager_->increaseRequestCounter());
    EXPECT_EQ(manager_->getRequestCounter(), kMax);

    // The store is read once more: a refused increase must not have written anything either.
    restart();
    EXPECT_EQ(manager_->getClientSequenceNo(), kMax);
    EXPECT_EQ(manager_->getRequestCounter(), kMax);
}

TEST_P(UserManagerTest, WithoutACurrentUserNothingIsStoredAndThatIsReported) {
    EXPECT_FALSE(manager_->increaseSequenceCounter());
    EXPECT_FALSE(manager_->increaseRequestCounter());
    EXPECT_FALSE(manager_->updateSmsSessionData(Bytes{1}, Bytes{2}));

    // A current user deleted from the store cannot keep a counter either.
    ASSERT_TRUE(manager_->addUserFromMsg(enrolmentReply("Kari", 1), ""));
    // The user was current when the store was emptied. What the manager may still hold of them
    // must not make the next increase look stored, since no record is left to take it.
    ASSERT_TRUE(manager_->deleteAll());
    EXPECT_EQ(manager_->numberOfUsers(), 0u);
    EXPECT_FALSE(manager_->increaseSequenceCounter());
    if (coreData()) {
        EXPECT_FALSE(manager_->deleteUser(manager_->currentUser()));
    }
    // Deleting when there is nobody is no failure.
    EXPECT_TRUE(manager_->deleteAll());
}

// A refusal removes only the user it concerns; with several users and none current it
// cannot tell which, so none goes.
TEST_P(UserManagerTest, TheConcernedUserIsDeletedAndNoOther) {
    if (!coreData()) GTEST_SKIP() << "the users database keeps no current user";
    // One situation: the users enrolled in this order, who is current (nullopt for nobody),
    // whether a concerned user is found and deleted, and the names left afterwards. The same flag
    // is expected of concernedUser() and of deleteConcernedUser(), so the two have to agree.
    struct Case {
        std::vector<std::string> users;
        std::optional<std::string> current;
        bool deleted;
        std::vector<std::string> left;
    };
    const std::vector<Case> cases = {
        {{"Kari"}, "Kari", true, {}},
        {{"Kari"}, std::nullopt, true, {}},
        {{"Kari", "Ola"}, "Kari", true, {"Ola"}},
        {{"Kari", "Ola"}, std::nullopt, false, {"Kari", "Ola"}},
        {{}, std::nullopt, false, {}},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty store. For the first one there is nobody to delete yet,
        // and deleteAll() still has to succeed.
        ASSERT_TRUE(manager_->deleteAll());
        for (std::size_t i = 0; i < c.users.size(); ++i)
            ASSERT_TRUE(manager_->addUserFromMsg(
                enrolmentReply(c.users[i], static_cast<std::uint8_t>(i + 1)), ""));
        // Enrolling makes the new user current, so the wanted state has to be set after the last
        // enrolment. In the third case Ola would otherwise be the current one, and she would go
        // instead of Kari.
        manager_->setCurrentUser(c.current ? manager_->findUser(*c.current) : nullptr);
        EXPECT_EQ(manager_->concernedUser() != nullptr, c.deleted) << c.users.size();
        EXPECT_EQ(manager_->deleteConcernedUser(), c.deleted) << c.users.size();
        EXPECT_EQ(storedNames(), c.left);
        // Nobody is current after any of the cases. In the third one Ola is still stored, yet she
        // does not move up into the place of the deleted Kari.
        EXPECT_FALSE(manager_->currentUser());
    }
}

TEST_P(UserManagerTest, NamesAreFoundAndDeletedByExactEquality) {
    const std::vector<std::string> names = {"O'Brien", "x' OR '1'='1", "x", "\u00d8ystein"};
    // The index is the seed, so the name at index 1 has the serial number of seed 1, which the
    // re-enrolment below relies on.
    for (std::size_t i = 0; i < names.size(); ++i) {
        ASSERT_TRUE(
            manager_->addUserFromMsg(enrolmentReply(names[i], static_cast<std::uint8_t>(i)), ""));
    }
    // Re-enrolling the identity of a hostile name replaces only that user.
    auto again = enrolmentReply("x' OR '1'='1", 9);
    // Takes the identity at index 1 and gives it new keys. The name "x" is the beginning of this
    // one, so a comparison by prefix would touch the wrong user.
    again.midSerialNumber = enrolmentReply("", 1).midSerialNumber;
    ASSERT_TRUE(manager_->addUserFromMsg(again, ""));
    // The user enrolled again stands last: the old record went and a new one was added, while the
    // other three kept their order.
    EXPECT_EQ(storedNames(),
              (std::vector<std::string>{"O'Brien", "x", "\u00d8ystein", "x' OR '1'='1"}));

    if (coreData()) {
        for (const auto& name : names) {
            auto user = manager_->findUser(name);
            ASSERT_TRUE(user) << name;
            EXPECT_EQ(user->commonName, name);
        }
        // A different case is a different name, and no name at all finds nobody, not a user whose
        // name is missing.
        EXPECT_FALSE(manager_->findUser(std::string("o'brien")));
        EXPECT_FALSE(manager_->findUser(std::nullopt));
    } else {
        for (const auto& name : names) EXPECT_TRUE(manager_->sqliteDb()->userExistsWithName(name));
    }

    // Put unescaped between quotes in an SQL condition, this name would read 'x' OR '1'='1', which
    // is true for every row, and all the users would go. That two others are still there at the
    // end shows it was compared as a value.
    ASSERT_TRUE(manager_->deleteUserWithName("x' OR '1'='1"));
    ASSERT_TRUE(manager_->deleteUserWithName("O'Brien"));
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"x", "\u00d8ystein"}));
}

// What a person kept on the disk until told (approvals and a transfer whose outcome is not
// known) goes with that person, whichever way they are removed (the picker's and the pad's
// home remove the user itself), and only theirs; the start takes away what a removal killed
// after its commit left.
TEST_P(UserManagerTest, KeptRecordsGoWithTheirPersonOnly) {
    const KeptRecords& outcomes = KeptRecords::approvalOutcomes();
    const KeptRecords& transfers = KeptRecords::transfers();
    const auto kari = enrolmentReply("Kari", 1);
    const auto ola = enrolmentReply("Ola", 2);
    const auto per = enrolmentReply("Per", 3);
    const auto gone = enrolmentReply("Gunn", 4);
    // Takes both the serial number and the key made from it as present; the replies of
    // enrolmentReply() do carry a serial number.
    const auto keyOf = [](const VazaMid2ActivateShortCodeRespMsg& reply) {
        return *KeptRecords::personKeyOf(*reply.midSerialNumber);
    };
    const std::string item = KeptRecords::itemKeyOf("2CC-0001");
    // Whether anything of the person's is kept, of either kind.
    const auto keeps = [&](const VazaMid2ActivateShortCodeRespMsg& reply) {
        // True as soon as one kind is found. A false result therefore says that both are gone,
        // while a true one does not say which is left; where that matters the two are read
        // separately.
        return outcomes.read(keyOf(reply), item) || transfers.read(keyOf(reply), "");
    };
    ASSERT_TRUE(manager_->addUserFromMsg(kari, ""));
    ASSERT_TRUE(manager_->addUserFromMsg(ola, ""));
    ASSERT_TRUE(manager_->addUserFromMsg(per, ""));
    // Gunn gets records without ever being enrolled. That is the state left when a removal stops
    // between deleting the user and deleting the records.
    for (const auto* reply : {&kari, &ola, &per, &gone}) {
        ASSERT_TRUE(outcomes.write(keyOf(*reply), item, "{}"));
        ASSERT_TRUE(transfers.write(keyOf(*reply), "", "{}"));
    }

    // Gunn is no longer in the store: the start's tidying takes her records away.
    manager_->forgetSessionMarksOfPeopleGone();
    EXPECT_FALSE(outcomes.read(keyOf(gone), item));
    EXPECT_FALSE(transfers.read(keyOf(gone), ""));
    EXPECT_TRUE(keeps(kari));

    // Removing a user as an object is tried on the store that has such objects. On the users
    // database Per simply stays until deleteAll() at the end.
    if (coreData()) {
        const auto user = manager_->findUser(std::string("Per"));
        ASSERT_TRUE(user);
        ASSERT_TRUE(manager_->deleteUser(user));
        EXPECT_FALSE(outcomes.read(keyOf(per), item)) << "the user's removal left an approval";
        EXPECT_FALSE(transfers.read(keyOf(per), "")) << "the user's removal left a transfer";
    }
    ASSERT_TRUE(manager_->deleteUserWithName("Kari"));
    EXPECT_FALSE(outcomes.read(keyOf(kari), item));
    EXPECT_FALSE(transfers.read(keyOf(kari), ""));
    // Ola's records are looked at one kind at a time: the removal of Kari has to leave both, and
    // deleteAll() afterwards has to take both.
    EXPECT_TRUE(outcomes.read(keyOf(ola), item));
    EXPECT_TRUE(transfers.read(keyOf(ola), ""));
    ASSERT_TRUE(manager_->deleteAll());
    EXPECT_FALSE(keeps(ola));
}

// A remembered card code belongs to the person who remembered it, told apart by the serial
// number: enrolling, replacing or removing one person leaves the codes of the others, also
// those of another person with the same name.
TEST_P(UserManagerTest, RememberedCardCodesGoWithTheirPersonOnly) {
    constexpr const char* kCard = "************1234";
    constexpr const char* kExpiry = "12/29";
    constexpr const char* kOtherCard = "************5678";
    const Bytes kariCode{1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes namesakeCode{5, 5, 5, 5, 5, 5, 5, 5};
    const Bytes olaCode{8, 7, 6, 5, 4, 3, 2, 1};
    ASSERT_TRUE(manager_->addUserFromMsg(enrolmentReply("Kari", 1), ""));
    // The owner is that of the current user, so it has to be taken right after the enrolment,
    // before the next person becomes current. It is a value of its own that still serves for
    // reading when others have been enrolled.
    const CardCodeOwner kari = manager_->cardCodeOwner();
    ASSERT_TRUE(RememberedCardCodes::keep(kariCode, kari, kCard, kExpiry));
    ASSERT_TRUE(manager_->addUserFromMsg(enrolmentReply("Kari", 2), ""));
    const CardCodeOwner namesake = manager_->cardCodeOwner();
    // Makes sure that the name really is the same for both, so that the codes can be kept apart by
    // the serial number alone.
    ASSERT_EQ(namesake.formerName, kari.formerName);
    EXPECT_FALSE(RememberedCardCodes::read(namesake, kCard, kExpiry)) << "the other Kari's";
    ASSERT_TRUE(RememberedCardCodes::keep(namesakeCode, namesake, kCard, kExpiry));
    ASSERT_TRUE(manager_->addUserFromMsg(enrolmentReply("Ola", 3), ""));
    const CardCodeOwner ola = manager_->cardCodeOwner();
    ASSERT_TRUE(RememberedCardCodes::keep(olaCode, ola, kCard, kExpiry));
    EXPECT_EQ(RememberedCardCodes::read(kari, kCard, kExpiry), kariCode) << "others came";
    EXPECT_EQ(RememberedCardCodes::read(namesake, kCard, kExpiry), namesakeCode);
    EXPECT_EQ(RememberedCardCodes::read(ola, kCard, kExpiry), olaCode);

    // The first Kari enrols again (the same identity): her old codes go, the others stay.
    ASSERT_TRUE(manager_->addUserFromMsg(enrolmentReply("Kari", 1), ""));
    EXPECT_FALSE(RememberedCardCodes::read(kari, kCard, kExpiry));
    EXPECT_EQ(RememberedCardCodes::read(namesake, kCard, kExpiry), namesakeCode);
    EXPECT_EQ(RememberedCardCodes::read(ola, kCard, kExpiry), olaCode);

    // The other Kari goes (removed, or set to enrol again): only her codes go. A code an
    // earlier version kept under the name may be the first Kari's, so it stays.
    ASSERT_TRUE(RememberedCardCodes::keep(kariCode, kari, kCard, kExpiry));
    // This code is kept under the name only. It has another card number than the codes above, so
    // reading it cannot be answered by one of those.
    keepCardCodeAsEarlierVersionsDid("Kari", kOtherCard, kExpiry, kariCode);
    if (coreData()) {
        auto users = manager_->getAllUsers();
        ASSERT_TRUE(users);
        // Looked up by serial number, because the name would match both people called Kari and
        // might give the wrong one.
        const auto found = std::find_if(users->begin(), users->end(), [&](const auto& user) {
            return user->midSerialNumber == namesake.serialNumber;
        });
        ASSERT_NE(found, users->end());
        ASSERT_TRUE(manager_->deleteUser(*found));
    } else {
        const auto rows = manager_->getAllSqliteUsers();
        const auto found = std::find_if(rows.begin(), rows.end(), [&](const auto& row) {
            return row.midSerialNumber == namesake.serialNumber;
        });
        ASSERT_NE(found, rows.end());
        // forgetCurrentUsersCardCodes() works on the current user, so the row has to be made
        // current first. On this path the person stays in the store and only the codes go, unlike
        // the deletion in the other branch.
        manager_->setSqliteUser(*found);
        manager_->forgetCurrentUsersCardCodes();
    }
    EXPECT_FALSE(RememberedCardCodes::read(namesake, kCard, kExpiry));
    EXPECT_EQ(RememberedCardCodes::read(kari, kCard, kExpiry), kariCode);
    EXPECT_EQ(RememberedCardCodes::read(ola, kCard, kExpiry), olaCode);
    // Found although it was kept under the name alone: the first Kari's owner carries that name
    // too, and the removal of the namesake did not take it.
    EXPECT_EQ(RememberedCardCodes::read(kari, kOtherCard, kExpiry), kariCode);

    // Removing everyone of the name takes all their codes, the earlier kind too.
    keepCardCodeAsEarlierVersionsDid("Kari", kOtherCard, "01/30", kariCode);
    // The name covers whoever still bears it: on the users database that is both Karis, on the
    // other store just the first. The second code kept under the name has a new expiry date and
    // has not been read before, so the removal itself must reach it.
    ASSERT_TRUE(manager_->deleteUserWithName("Kari"));
    EXPECT_FALSE(RememberedCardCodes::read(kari, kCard, kExpiry));
    EXPECT_FALSE(RememberedCardCodes::read(kari, kOtherCard, kExpiry));
    EXPECT_FALSE(RememberedCardCodes::read(kari, kOtherCard, "01/30"));
    EXPECT_EQ(RememberedCardCodes::read(ola, kCard, kExpiry), olaCode);

    ASSERT_TRUE(manager_->deleteAll());
    EXPECT_FALSE(RememberedCardCodes::read(ola, kCard, kExpiry));
}

// Each person's fingerprint login is their own, told apart by the serial number. The one
// token and answer the device kept for everyone before go to the person alone on the
// device, also when a second person then enrols; where several people were already there,
// nobody can be named and they go. Removing a person takes that person's only.
TEST_P(UserManagerTest, EachPersonKeepsTheirOwnFingerprintLogin) {
    const Bytes legacy(16, 0x11);
    // Puts back the device-wide state, one token and one answer for everybody. An ASSERT inside a
    // lambda returns only from the lambda, so the calls are wrapped in ASSERT_NO_FATAL_FAILURE to
    // stop the test as well.
    const auto keepAsBefore = [&](bool on) {
        ASSERT_TRUE(QXKeychainUtils::storeData(legacy, FingerprintLogin::kLegacyAccount,
                                               FingerprintLogin::kKeychainService, true));
        SettingsManager::setTouchIdEnabled(on);
    };
    const auto serialOf = [](std::uint8_t seed) {
        return *enrolmentReply("", seed).midSerialNumber;
    };

    // One person, who had put it off: the token and the answer become theirs.
    ASSERT_TRUE(manager_->addUserFromMsg(enrolmentReply("Kari", 1), ""));
    ASSERT_NO_FATAL_FAILURE(keepAsBefore(false));
    // Kari is alone, so both the token and the answer can be assigned to her. An answer of off is
    // carried over as false, which is not the same as nullopt, where the person has not answered.
    EXPECT_EQ(manager_->fingerprintOwner(), serialOf(1));
    EXPECT_EQ(FingerprintLogin::token(serialOf(1)), legacy);
    EXPECT_EQ(FingerprintLogin::choice(serialOf(1)), false);
    EXPECT_FALSE(FingerprintLogin::holdsLegacy());

    // Alone with the device-wide token when a second person enrols: it stays the first's.
    ASSERT_TRUE(manager_->deleteAll());
    ASSERT_TRUE(manager_->addUserFromMsg(enrolmentReply("Kari", 1), ""));
    ASSERT_NO_FATAL_FAILURE(keepAsBefore(true));
    // The token has to be assigned while Kari is still alone. Once Ola is stored there are two
    // people, and it would be dropped as in the next part. Ola is current afterwards but starts
    // without a token and without an answer.
    ASSERT_TRUE(manager_->addUserFromMsg(enrolmentReply("Ola", 2), ""));
    EXPECT_EQ(manager_->fingerprintOwner(), serialOf(2));
    EXPECT_FALSE(FingerprintLogin::token(serialOf(2)));
    EXPECT_EQ(FingerprintLogin::choice(serialOf(2)), std::nullopt);
    EXPECT_EQ(FingerprintLogin::token(serialOf(1)), legacy);
    EXPECT_EQ(FingerprintLogin::choice(serialOf(1)), std::nullopt) << "on was everyone's start";

    // Two people already there: nobody can be named.
    ASSERT_NO_FATAL_FAILURE(keepAsBefore(false));
    // This call settles the device-wide state: it is the only one between putting that state back
    // and finding it gone. The answer of off is given to neither person.
    EXPECT_EQ(manager_->fingerprintOwner(), serialOf(2));
    EXPECT_FALSE(FingerprintLogin::holdsLegacy());
    EXPECT_FALSE(FingerprintLogin::token(serialOf(2)));
    EXPECT_EQ(FingerprintLogin::choice(serialOf(2)), std::nullopt);
    EXPECT_EQ(FingerprintLogin::choice(serialOf(1)), std::nullopt);

    // Removing one takes only that person's token and answer.
    const Bytes olas(16, 0x22);
    ASSERT_TRUE(FingerprintLogin::storeToken(serialOf(2), olas));
    FingerprintLogin::setChoice(serialOf(2), true);
    FingerprintLogin::setChoice(serialOf(1), true);
    ASSERT_TRUE(manager_->deleteUserWithName("Ola"));
    EXPECT_FALSE(FingerprintLogin::token(serialOf(2)));
    EXPECT_EQ(FingerprintLogin::choice(serialOf(2)), std::nullopt);
    // This is the token Kari received in the second part; neither the dropped device-wide state
    // nor Ola's removal touched it.
    EXPECT_EQ(FingerprintLogin::token(serialOf(1)), legacy);
    EXPECT_EQ(FingerprintLogin::choice(serialOf(1)), true);

    // Everyone removed: no token is left, whether or not its person is still known.
    ASSERT_TRUE(FingerprintLogin::storeToken(Bytes{9, 9, 9}, olas));
    ASSERT_TRUE(manager_->deleteAll());
    EXPECT_FALSE(FingerprintLogin::token(serialOf(1)));
    EXPECT_FALSE(FingerprintLogin::token(Bytes{9, 9, 9}));
}

TEST_P(UserManagerTest, NoKeyBytesReachTheLog) {
    // Capturing starts before the enrolment and lasts over the restart, so both the saving and the
    // loading of the key are covered.
    LogCapture log;
    auto reply = enrolmentReply("Kari", 1);
    // A readable key can be searched for as text and, as the last check does, in hexadecimal: S,
    // E, C, R, E are 53 45 43 52 45. The description may give its length, 10 bytes, but not its
    // content.
    reply.midBasisKey = Bytes{'S', 'E', 'C', 'R', 'E', 'T', '-', 'K', 'E', 'Y'};
    ASSERT_TRUE(manager_->addUserFromMsg(reply, ""));
    ASSERT_TRUE(manager_->increaseSequenceCounter());
    restart();
    if (coreData()) {
        const std::string text = manager_->currentUser()->description();
        EXPECT_NE(text.find("midBasisKey:<10 bytes>"), std::string::npos);
        EXPECT_EQ(text.find("SECRET"), std::string::npos);
    }
    EXPECT_EQ(log.all().find("SECRET"), std::string::npos);
    EXPECT_EQ(log.all().find("5345435245"), std::string::npos);
}

TEST_P(UserManagerTest, AFailedSaveKeepsTheOldUserAndReportsTheCounter) {
    const auto first = enrolmentReply("Kari", 1);
    ASSERT_TRUE(manager_->addUserFromMsg(first, ""));
    // Another connection holds the file: every write of ours stays busy and gives up.
    const std::string path = coreData() ? DataBaseManager::storePath().string()
                                        : QxidDatabase::dazodozDatabasePath().string();
    auto ours = coreData() ? DataBaseManager::sharedInstance()->persistentStoreCoordinator()
                           : manager_->sqliteDb()->dbConnection();
    // Short timeouts keep the refused writes from holding up the test, as each of them waits for
    // the lock before it gives up.
    ours->setBusyRetryTimeout(5);
    auto other = FMDatabase::databaseWithPath(path);
    other->setBusyRetryTimeout(5);
    ASSERT_TRUE(other->open());
    ASSERT_TRUE(other->beginTransaction());

    EXPECT_FALSE(manager_->increaseSequenceCounter());
    EXPECT_FALSE(manager_->addUserFromMsg(enrolmentReply("Kari", 2), ""));
    // After the failed enrolment the manager offers no key at all, neither the new one, which was
    // not stored, nor the old one. The old user is still on the disk and is back after the
    // restart.
    EXPECT_EQ(manager_->getMidBasisKey(), std::nullopt);

    // The lock has to be released and the other connection dropped before the restart, which opens
    // the same file again.
    ASSERT_TRUE(other->rollback());
    other.reset();
    restart();
    EXPECT_EQ(storedNames(), std::vector<std::string>{"Kari"});
    expectCurrentUserFrom(first);
}

// A counter increase that could not be saved leaves nothing pending: the counter reads as
// stored, and a later save of something else does not write the increase after all.
TEST_P(UserManagerTest, AFailedCounterIncreaseLeavesNothingPending) {
    ASSERT_TRUE(manager_->addUserFromMsg(enrolmentReply("Kari", 1), ""));
    const std::string path = coreData() ? DataBaseManager::storePath().string()
                                        : QxidDatabase::dazodozDatabasePath().string();
    auto ours = coreData() ? DataBaseManager::sharedInstance()->persistentStoreCoordinator()
                           : manager_->sqliteDb()->dbConnection();
    ours->setBusyRetryTimeout(5);
    {
        auto other = FMDatabase::databaseWithPath(path);
        other->setBusyRetryTimeout(5);
        ASSERT_TRUE(other->open());
        ASSERT_TRUE(other->beginTransaction());
        EXPECT_FALSE(manager_->increaseSequenceCounter());
        EXPECT_FALSE(manager_->increaseRequestCounter());
        ASSERT_TRUE(other->rollback());
    }
    // Read without a restart, so this is the value in memory: it has to be the stored 1, not the 2
    // that could not be saved.
    EXPECT_EQ(manager_->getClientSequenceNo(), 1);
    EXPECT_EQ(manager_->getRequestCounter(), 1);

    // A save that succeeds, of something else. If a refused increase were still waiting in the
    // user, this would write it too, and the counters would read 2 after the restart.
    ASSERT_TRUE(manager_->updateSmsSessionData(Bytes{0x0A}, Bytes{0x0B}));
    restart();
    EXPECT_EQ(manager_->getClientSequenceNo(), 1);
    EXPECT_EQ(manager_->getRequestCounter(), 1);
    ASSERT_TRUE(manager_->increaseSequenceCounter());
    EXPECT_EQ(manager_->getClientSequenceNo(), 2);
}

// A re-enrolment whose save fails puts the user back as last saved: with the counters of
// the latest increase, not of the enrolment, or the next request would reuse a counter
// the service already took.
TEST_P(UserManagerTest, AFailedReEnrolmentKeepsTheLatestCounters) {
    ASSERT_TRUE(manager_->addUserFromMsg(enrolmentReply("Kari", 1), ""));
    // Two rounds take both counters from 1 to 3, so that the latest values differ from those of
    // the enrolment.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(manager_->increaseSequenceCounter());
        ASSERT_TRUE(manager_->increaseRequestCounter());
    }
    const std::string path = coreData() ? DataBaseManager::storePath().string()
                                        : QxidDatabase::dazodozDatabasePath().string();
    auto ours = coreData() ? DataBaseManager::sharedInstance()->persistentStoreCoordinator()
                           : manager_->sqliteDb()->dbConnection();
    ours->setBusyRetryTimeout(5);
    {
        auto other = FMDatabase::databaseWithPath(path);
        other->setBusyRetryTimeout(5);
        ASSERT_TRUE(other->open());
        ASSERT_TRUE(other->beginTransaction());
        EXPECT_FALSE(manager_->addUserFromMsg(enrolmentReply("Kari", 2), ""));
        ASSERT_TRUE(other->rollback());
    }

    // Takes the user from the store again without a restart, because the failed enrolment leaves
    // none current. What this gives is what the manager would go on working with.
    if (coreData()) {
        manager_->setCurrentUser(manager_->getSingleUser());
    } else {
        manager_->setSqliteUser(manager_->getLastUserSqlite());
    }
    expectCurrentUserFrom(enrolmentReply("Kari", 1));
    // 1 from the enrolment and two increases make 3. A user put back as enrolled would read 1
    // here, and the next increase would give 2, a number already used.
    EXPECT_EQ(manager_->getClientSequenceNo(), 3);
    EXPECT_EQ(manager_->getRequestCounter(), 3);
    ASSERT_TRUE(manager_->increaseSequenceCounter());
    ASSERT_TRUE(manager_->increaseRequestCounter());

    // The increases made after the failure have to be stored as well: 3 + 1 = 4 for both counters.
    restart();
    EXPECT_EQ(manager_->getClientSequenceNo(), 4);
    EXPECT_EQ(manager_->getRequestCounter(), 4);
}

// Two flags make four runs of each test, named UsersDatabaseClear, UsersDatabaseEnciphered,
// UserStoreClear and UserStoreEnciphered. Googletest pairs tests and parameters when it starts,
// not by their place in the source, so the TEST_P further down takes part too.
INSTANTIATE_TEST_SUITE_P(BothStores, UserManagerTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                             // Googletest wants names that are unique within the suite and made of
                             // letters and digits, so a new parameter has to add a part of its own
                             // here.
                             return std::string(std::get<0>(info.param) ? "UserStore"
                                                                        : "UsersDatabase") +
                                    (std::get<1>(info.param) ? "Enciphered" : "Clear");
                         });

TEST(UserManager, ABrokenStoreFailsEverySaveWithoutACrash) {
    // One way a store can be unusable. The function pointer takes only lambdas without captures,
    // so each one gets what it needs from the sandbox root it is given.
    struct Case {
        const char* what;
        bool coreData;
        fs::path (*prepare)(const fs::path& root);  // returns the file that must survive
    };
    const Case cases[] = {
        {"garbage user store", true,
         [](const fs::path& root) {
             fs::create_directories(root / "Documents");
             // The stream is a temporary and is closed at the end of this statement, so the
             // content is on the file before the manager opens it.
             std::ofstream(root / "Documents" / "UserDB.sqlite") << std::string(2048, 'G');
             return root / "Documents" / "UserDB.sqlite";
         }},
        {"user store without a folder", true,
         [](const fs::path& root) {
             // A plain file stands where the folder should be, so no store can be created inside
             // it. The file itself must not be removed to make room.
             std::ofstream(root / "Documents") << "not a folder";
             return root / "Documents";
         }},
        {"users database without a folder", false,
         [](const fs::path& root) {
             fs::create_directories(root / "Library");
             // The same obstacle for the users database: its parent folder exists, but the name of
             // its own folder is taken by a file.
             std::ofstream(root / "Library" / ".qxid") << "not a folder";
             return root / "Library" / ".qxid";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporarySandbox sandbox;
        // The damage has to be in place before the manager is asked for, and the content is read
        // in between, to be compared once everything has been tried.
        const fs::path survivor = c.prepare(sandbox.root());
        const auto before = FileIO::readFile(survivor);
        UserManager::setupUsesCoreData(c.coreData);
        auto manager = UserManager::sharedManager();

        EXPECT_EQ(manager->numberOfUsers(), 0u);
        if (c.coreData) {
            // A null list says that the users could not be read, which an empty list would not.
            // The count has no such value and reads 0 in both situations.
            EXPECT_FALSE(manager->getAllUsers());
            EXPECT_FALSE(manager->getSingleUser());
        }
        EXPECT_FALSE(manager->addUserFromMsg(enrolmentReply("Kari", 1), ""));
        EXPECT_FALSE(manager->currentUser());
        EXPECT_FALSE(manager->sqliteUser());
        EXPECT_FALSE(manager->increaseSequenceCounter());
        EXPECT_FALSE(manager->increaseRequestCounter());
        // On a store that works, deleteAll() succeeds even when it is empty. Here it has to report
        // false, since it cannot know that nobody is stored.
        EXPECT_FALSE(manager->deleteAll());
        EXPECT_EQ(FileIO::readFile(survivor), before);
    }
}

TEST(UserManager, AGarbageUsersDatabaseIsSetAsideUntilAFreshEnrolmentSucceeds) {
    TemporarySandbox sandbox;
    const fs::path path = QxidDatabase::dazodozDatabasePath();
    fs::create_directories(path.parent_path());
    std::ofstream(path) << std::string(2048, 'G');
    // Starting the manager is what moves the unreadable file aside and makes room for a new
    // database; the list read next already holds the one file.
    auto manager = UserManager::sharedManager();
    const auto aside = QxidDatabase::storesSetAside();
    ASSERT_EQ(aside.size(), 1u);
    // The size shows that the file was moved whole, neither cut short nor started anew.
    EXPECT_EQ(FileIO::readFile(aside[0])->size(), 2048u);

    // An enrolment that cannot be saved keeps them for a rescue.
    auto ours = manager->sqliteDb()->dbConnection();
    ours->setBusyRetryTimeout(5);
    auto other = FMDatabase::databaseWithPath(path.string());
    other->setBusyRetryTimeout(5);
    ASSERT_TRUE(other->open());
    ASSERT_TRUE(other->beginTransaction());
    // Deleting the files set aside must wait until the new user is stored. If it came first, a
    // failure here would leave neither the old data nor a new user.
    EXPECT_FALSE(manager->addUserFromMsg(enrolmentReply("Kari", 1), ""));
    EXPECT_EQ(QxidDatabase::storesSetAside(), aside);
    ASSERT_TRUE(other->rollback());
    other.reset();

    ASSERT_TRUE(manager->addUserFromMsg(enrolmentReply("Kari", 1), ""));
    EXPECT_EQ(manager->numberOfUsers(), 1u);
    EXPECT_TRUE(QxidDatabase::storesSetAside().empty());
    // The list taken earlier is used because the current one is empty: an entry missing from the
    // list does not show by itself that the file is gone from the disk.
    for (const auto& file : aside) EXPECT_FALSE(fs::exists(file)) << file;
}

TEST_P(UserManagerTest, ADeletedUsersKeysAreOverwrittenInTheFile) {
    auto reply = enrolmentReply("Kari", 1);
    // A key of varied bytes, unlike the single repeated byte of enrolmentReply(), so that finding
    // it in the file can hardly be chance and Ola's keys cannot match it.
    reply.midBasisKey = Bytes{0x4B, 0x45, 0x59, 0x2D, 0x9E, 0x37, 0x79, 0xB9,
                              0x7F, 0x4A, 0x7C, 0x15, 0xF3, 0x9C, 0xC0, 0x60};
    ASSERT_TRUE(manager_->addUserFromMsg(reply, ""));
    ASSERT_TRUE(manager_->addUserFromMsg(enrolmentReply("Ola", 2), ""));
    const fs::path path =
        coreData() ? DataBaseManager::storePath() : QxidDatabase::dazodozDatabasePath();
    const auto holdsKey = [&] {
        // The file and its write-ahead log, where the latest commits wait for a checkpoint.
        Bytes file = *FileIO::readFile(path);
        // The log may not exist, which counts as empty. The database file itself has to be
        // readable, as its content is taken without a check.
        const Bytes log = FileIO::readFile(path.string() + "-wal").value_or(Bytes{});
        file.insert(file.end(), log.begin(), log.end());
        return std::search(file.begin(), file.end(), reply.midBasisKey->begin(),
                           reply.midBasisKey->end()) != file.end();
    };
    // In the clear the key is there to find; enciphered it never is.
    EXPECT_EQ(holdsKey(), !sealed());
    ASSERT_TRUE(manager_->deleteUserWithName("Kari"));
    restart();
    EXPECT_EQ(storedNames(), std::vector<std::string>{"Ola"});
    // SQLite may leave the bytes of a deleted row in unused space of the file, so the missing name
    // alone proves little. The key must be gone from the file and the log together, in the clear
    // variants too.
    EXPECT_FALSE(holdsKey());
}
