/*
 * Exercises how a card's three-digit code is checked, enciphered and kept in the keychain per
 * person, card text and expiry. A code passes through two places: a confirmed one, and an
 * unconfirmed one that reads prefer until it is confirmed or discarded. Reading can also change
 * the store, because codes kept in older layouts move to the person who reads them, so the order
 * of reads within a test matters. Beside the codes lies a list of their accounts, which is why
 * several tests still count one item after a person's codes are gone. Most tests run on a fake
 * keychain whose items and failures they control; the last two use the Secret Service and a full
 * enrolment.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "CVC.h"
#include "CommonUtil.h"
#include "EarlierCardCodes.h"
#include "EnrolledDeviceTest.h"
#include "EventWait.h"
#include "FakeKeychain.h"
#include "IDManager.h"
#include "LogCapture.h"
#include "MainLoop.h"
#include "QXCryptoUtil.h"
#include "QXSActivationListener.h"
#include "RememberedCardCodes.h"
#include "TemporarySandbox.h"

namespace {

// Codes are looked up by this masked text together with the expiry, so two people can hold cards
// whose texts are identical.
constexpr const char* kCard = "**** **** **** 4242";
// The bytes are the serial number that tells people apart. Kari and the namesake below differ in
// the second byte alone, so a lookup that went by name would mix them up.
const CardCodeOwner kKari{Bytes{0x4B, 0x01}, "Kari Nordmann"};
const CardCodeOwner kOla{Bytes{0x4F, 0x02}, "Ola Nordmann"};
// Another person of Kari's name.
const CardCodeOwner kNamesake{Bytes{0x4B, 0x02}, "Kari Nordmann"};

// Gives each test a fresh fake keychain, so no code or list carries over from one test to the
// next.
class RememberedCardCodeTest : public ::testing::Test {
  protected:
    // The keychain must be in place before the test body runs, since the calls on CVC are static
    // and take no keychain as an argument.
    void SetUp() override { sandbox_.useKeychain(keychain_); }

    // Shared with the sandbox so that a test can look at raw items and set failures. Declared
    // before the sandbox, it is constructed first and destroyed last.
    std::shared_ptr<FakeKeychain> keychain_ = std::make_shared<FakeKeychain>();
    TemporarySandbox sandbox_;
};

}  // namespace

TEST(CardCodeValue, ValidityEqualityAndAccountNames) {
    EXPECT_TRUE(CVC("007").valid());
    // Too short, too long, a letter, a leading blank, and three digits that are not ASCII: length
    // alone or a Unicode digit test would not be enough.
    for (const char* bad : {"", "12", "1234", "12a", " 12", "١٢٣"})
        EXPECT_FALSE(CVC(bad).valid()) << bad;
    // The integer is padded with zeros to three places, so 7 becomes "007" and a code with leading
    // zeros survives the conversion.
    EXPECT_EQ(CVC::initWithInteger(7).cvc(), "007");
    EXPECT_TRUE(CVC("007").equals(CVC::initWithInteger(7)));
    // Equality compares the text, not the number: both sides would be 7 as integers.
    EXPECT_FALSE(CVC("07").equals(CVC("007")));
    CVC code;
    code.setValue("123");
    EXPECT_EQ(code.cvc(), "123");

    // 40 upper-case hexadecimal digits; the expiry is part of the name.
    const auto account = CVC::hashedStringForCardNumber(kCard, "12/27");
    // The test stops here if there is no account name, because the next lines dereference it.
    ASSERT_TRUE(account);
    EXPECT_EQ(account->size(), 40u);
    EXPECT_EQ(account->find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // The name is the SHA-1 of the card text, a hyphen and the expiry, here "**** **** ****
    // 4242-12/27". The digest's 20 bytes give the 40 digits checked above.
    EXPECT_EQ(account, CommonUtil::stringFromData(
                           *QXCryptoUtil::sha1FromString(std::string(kCard) + "-12/27"), false));
    EXPECT_NE(account, CVC::hashedStringForCardNumber(kCard, "01/28"));
}

TEST_F(RememberedCardCodeTest, KeepsTheRawCiphertextPerPersonAndCardAsHexOnThisDeviceOnly) {
    // Nothing has been stored yet, so an absent item must read as an empty optional.
    EXPECT_FALSE(CVC::storedEncryptedCVC(kKari, kCard, "12/27"));
    // Bytes 0 and above 127 come back unchanged.
    const Bytes ciphertext{0x00, 0xFF, 0x80, 0x7F, 0x10, 0x00, 0xC3, 0xA5};
    ASSERT_TRUE(CVC::updateStoredCVC(ciphertext, kKari, kCard, "12/27"));
    EXPECT_EQ(CVC::storedEncryptedCVC(kKari, kCard, "12/27"), ciphertext);
    // From here one part of the key changes at a time: the expiry, the person, the serial number
    // under an equal name, and finally no person at all.
    EXPECT_FALSE(CVC::storedEncryptedCVC(kKari, kCard, "01/28"));
    EXPECT_FALSE(CVC::storedEncryptedCVC(kOla, kCard, "12/27")) << "another person's card";
    EXPECT_FALSE(CVC::storedEncryptedCVC(kNamesake, kCard, "12/27")) << "another of that name";
    EXPECT_FALSE(CVC::storedEncryptedCVC(CardCodeOwner{}, kCard, "12/27"));
    // An owner with a name but an empty serial number can neither read nor write, even though
    // Kari's code exists and the name matches hers.
    const CardCodeOwner nameOnly{Bytes{}, kKari.formerName};
    EXPECT_FALSE(CVC::storedEncryptedCVC(nameOnly, kCard, "12/27"));
    EXPECT_FALSE(CVC::updateStoredCVC(ciphertext, nameOnly, kCard, "12/27"))
        << "nobody to keep it for";

    // The one item besides the list: the card's account under the person's, the value hex.
    const std::string cardAccount = *CVC::hashedStringForCardNumber(kCard, "12/27");
    std::optional<KeychainItem> item;
    // Searches the raw items instead of asking for a known account, because the part of the
    // account that stands for the person is not computed here.
    for (const auto& candidate : keychain_->items()) {
        if (candidate.account != CVC::kIndexAccount) item = candidate;
    }
    ASSERT_TRUE(item && item->data);
    // The card's 40 digits end the account, and whatever precedes them belongs to the person.
    EXPECT_EQ(item->account.substr(item->account.size() - 40), cardAccount);
    EXPECT_EQ(item->account.find(*kKari.formerName), std::string::npos)
        << "the name stays out of the keychain";
    // Two upper-case digits per byte: 0x00 gives "00" and 0xC3 gives "C3", so the eight bytes
    // become 16 characters and a zero byte cannot cut the value short.
    EXPECT_EQ(std::string(item->data->begin(), item->data->end()), "00FF807F1000C3A5");
    EXPECT_EQ(item->accessibility, KeychainAccessibility::WhenUnlockedThisDeviceOnly);

    // A new remembering replaces the old; nothing is written for no bytes.
    ASSERT_TRUE(CVC::updateStoredCVC(Bytes{1, 2, 3, 4, 5, 6, 7, 8}, kKari, kCard, "12/27"));
    EXPECT_FALSE(CVC::updateStoredCVC(std::nullopt, kKari, kCard, "12/27"));
    EXPECT_FALSE(CVC::updateStoredCVC(Bytes{}, kKari, kCard, "12/27"));
    EXPECT_EQ(CVC::storedEncryptedCVC(kKari, kCard, "12/27"), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));

    EXPECT_TRUE(CVC::removeStoredCVC(kKari, kCard, "12/27"));
    EXPECT_FALSE(CVC::storedEncryptedCVC(kKari, kCard, "12/27"));
    // A second removal returns false, so the result tells whether there was something to remove.
    EXPECT_FALSE(CVC::removeStoredCVC(kKari, kCard, "12/27"));
}

TEST_F(RememberedCardCodeTest, TwoPeopleWithTheSameNameAndCardTextsKeepTheirOwnCodes) {
    const Bytes kari{1, 1, 1, 1, 1, 1, 1, 1};
    const Bytes namesake{2, 2, 2, 2, 2, 2, 2, 2};
    ASSERT_TRUE(CVC::updateStoredCVC(kari, kKari, kCard, "12/27"));
    ASSERT_TRUE(CVC::updateStoredCVC(namesake, kNamesake, kCard, "12/27"));
    EXPECT_EQ(CVC::storedEncryptedCVC(kKari, kCard, "12/27"), kari);
    EXPECT_EQ(CVC::storedEncryptedCVC(kNamesake, kCard, "12/27"), namesake);

    // "Fjern CVC" of one person leaves the other's.
    EXPECT_TRUE(CVC::removeStoredCVC(kNamesake, kCard, "12/27"));
    EXPECT_EQ(CVC::storedEncryptedCVC(kKari, kCard, "12/27"), kari);

    // Removing a person removes all of theirs and nobody else's.
    ASSERT_TRUE(CVC::updateStoredCVC(namesake, kNamesake, kCard, "12/27"));
    // A second expiry gives the namesake two items, so removing the person has to reach beyond a
    // single card.
    ASSERT_TRUE(CVC::updateStoredCVC(namesake, kNamesake, kCard, "01/28"));
    RememberedCardCodes::removeOwner(kNamesake);
    EXPECT_FALSE(CVC::storedEncryptedCVC(kNamesake, kCard, "12/27"));
    EXPECT_FALSE(CVC::storedEncryptedCVC(kNamesake, kCard, "01/28"));
    EXPECT_EQ(CVC::storedEncryptedCVC(kKari, kCard, "12/27"), kari);
}

// The code of a remembering exchange is written before the exchange is sent; the answer
// settles whether it replaces the one kept before.
TEST_F(RememberedCardCodeTest, AnUnconfirmedCodeIsTriedFirstUntilTheAnswerSettlesIt) {
    const Bytes kept{1, 1, 1, 1, 1, 1, 1, 1};
    const Bytes fresh{2, 2, 2, 2, 2, 2, 2, 2};
    // One way the exchange can end: a label for failure messages, the call that settles it, and
    // the code a read must return afterwards.
    struct Case {
        const char* answer;
        std::function<void()> settle;
        std::optional<Bytes> after;
    };
    // With kept all ones and fresh all twos, a refusal of fresh uncovers the ones. A refusal that
    // names kept does not match the unconfirmed code, so the twos stay. The lambdas capture by
    // reference, which holds because the vector is used within this scope.
    const std::vector<Case> cases = {
        {"none (the process ended)", [] {}, fresh},
        {"accepted", [&] { CVC::updateStoredCVC(fresh, kKari, kCard, "12/27"); }, fresh},
        {"accepted as the stored form",
         [&] { CVC::confirmStoredCVC(fresh, kKari, kCard, "12/27"); }, fresh},
        {"refused", [&] { CVC::discardUnconfirmedCVC(fresh, kKari, kCard, "12/27"); }, kept},
        {"refused for another code",
         [&] { CVC::discardUnconfirmedCVC(kept, kKari, kCard, "12/27"); }, fresh},
    };
    for (const Case& c : cases) {
        // Each round starts empty; otherwise an unconfirmed code left by the previous case could
        // decide the result of this one.
        CVC::removeAllStoredCVCs();
        ASSERT_TRUE(CVC::updateStoredCVC(kept, kKari, kCard, "12/27"));
        ASSERT_TRUE(CVC::rememberUnconfirmedCVC(fresh, kKari, kCard, "12/27"));
        EXPECT_EQ(CVC::storedEncryptedCVC(kKari, kCard, "12/27"), fresh) << c.answer;
        c.settle();
        EXPECT_EQ(CVC::storedEncryptedCVC(kKari, kCard, "12/27"), c.after) << c.answer;
    }

    // A refused first remembering leaves nothing; removal takes both places.
    CVC::removeAllStoredCVCs();
    ASSERT_TRUE(CVC::rememberUnconfirmedCVC(fresh, kKari, kCard, "12/27"));
    CVC::discardUnconfirmedCVC(fresh, kKari, kCard, "12/27");
    EXPECT_FALSE(CVC::storedEncryptedCVC(kKari, kCard, "12/27"));
    ASSERT_TRUE(CVC::updateStoredCVC(kept, kKari, kCard, "12/27"));
    ASSERT_TRUE(CVC::rememberUnconfirmedCVC(fresh, kKari, kCard, "12/27"));
    // If removal took just the unconfirmed code, the kept one would show through on the next read.
    EXPECT_TRUE(CVC::removeStoredCVC(kKari, kCard, "12/27"));
    EXPECT_FALSE(CVC::storedEncryptedCVC(kKari, kCard, "12/27"));
    // Ola has no codes here, so removing her must neither fail nor disturb the list.
    RememberedCardCodes::removeOwner(kOla);
    EXPECT_EQ(keychain_->itemCount(), 1u) << "only the list is left";
}

TEST_F(RememberedCardCodeTest, ACodeKeptWithoutAnOwnerGoesToTheFirstPersonWhoReadsIt) {
    // As an earlier version kept it: the card's account alone, listed.
    const std::string cardAccount = *CVC::hashedStringForCardNumber(kCard, "12/27");
    const std::string hex = "0102030405060708";
    // Written straight into the keychain, since the current calls always put the person into the
    // account.
    keychain_->putItem(KeychainItem{cardAccount, CVC::kKeychainService, std::nullopt,
                                    Bytes(hex.begin(), hex.end())});
    // The list holds one account per line, each closed by a newline.
    const std::string list = cardAccount + "\n";
    keychain_->putItem(KeychainItem{CVC::kIndexAccount, CVC::kKeychainService, std::nullopt,
                                    Bytes(list.begin(), list.end())});

    // This read also moves the item. Kari must therefore read before Ola, or the code would become
    // Ola's.
    EXPECT_EQ(CVC::storedEncryptedCVC(kKari, kCard, "12/27"), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_FALSE(keychain_->item(cardAccount, CVC::kKeychainService)) << "now Kari's";
    EXPECT_FALSE(CVC::storedEncryptedCVC(kOla, kCard, "12/27"));
    EXPECT_EQ(CVC::storedEncryptedCVC(kKari, kCard, "12/27"), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    RememberedCardCodes::removeOwner(kKari);
    EXPECT_EQ(keychain_->itemCount(), 1u) << "only the list is left";
}

// As an earlier version kept them: under the digest of the person's name, so that two
// people of one name shared them. They still open for that name, and move under the
// serial number of the first person who reads them.
TEST_F(RememberedCardCodeTest, ACodeKeptUnderThePersonsNameMovesUnderTheirSerialNumber) {
    const Bytes kept{1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes fresh{9, 9, 9, 9, 9, 9, 9, 9};
    // Both places are filled under the name; the trailing true on the second call marks the
    // unconfirmed one.
    const std::string account =
        keepCardCodeAsEarlierVersionsDid(kKari.formerName, kCard, "12/27", kept);
    const std::string unconfirmed =
        keepCardCodeAsEarlierVersionsDid(kKari.formerName, kCard, "12/27", fresh, true);

    // A read by someone of another name finds nothing and must not move the codes, or the next
    // read would fail.
    EXPECT_FALSE(CVC::storedEncryptedCVC(kOla, kCard, "12/27"));
    EXPECT_EQ(CVC::storedEncryptedCVC(kKari, kCard, "12/27"), fresh) << "unconfirmed first";
    EXPECT_FALSE(keychain_->item(account, CVC::kKeychainService)) << "moved";
    EXPECT_FALSE(keychain_->item(unconfirmed, CVC::kKeychainService)) << "moved";
    EXPECT_FALSE(CVC::storedEncryptedCVC(kNamesake, kCard, "12/27")) << "now Kari's alone";
    // Both places moved: a refusal of the unconfirmed one leaves the one kept before.
    CVC::discardUnconfirmedCVC(fresh, kKari, kCard, "12/27");
    EXPECT_EQ(CVC::storedEncryptedCVC(kKari, kCard, "12/27"), kept);

    // A code forgotten for a card does not come back from the name's place.
    keepCardCodeAsEarlierVersionsDid(kKari.formerName, kCard, "12/27", fresh);
    // At this point Kari has one code under her serial number and another under her name. Removal
    // has to take both, because the next read would otherwise move the second one back in.
    EXPECT_TRUE(CVC::removeStoredCVC(kKari, kCard, "12/27"));
    EXPECT_FALSE(CVC::storedEncryptedCVC(kKari, kCard, "12/27"));

    // Removing a person takes what is kept under the name only when the caller names it.
    keepCardCodeAsEarlierVersionsDid(kKari.formerName, kCard, "01/28", kept);
    // With no name given, the place under the name cannot be attributed to this person, so it
    // stays until the second removal passes the name as well.
    RememberedCardCodes::removeOwner(CardCodeOwner{kKari.serialNumber, std::nullopt});
    EXPECT_EQ(keychain_->itemCount(), 2u) << "the list and the code under the name";
    RememberedCardCodes::removeOwner(kKari);
    EXPECT_EQ(keychain_->itemCount(), 1u) << "only the list is left";
}

// The key travels separately from the stored ciphertext: whoever holds the keychain item still
// needs the key handed back to the caller.
TEST_F(RememberedCardCodeTest, EnciphersUnderAFreshKeyThatDecipherItBack) {
    const auto first = CVC("042").encipher();
    const auto second = CVC("042").encipher();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->key.size(), 24u);
    // Equal codes must not share a key, so the key cannot be derived from the code alone.
    EXPECT_NE(first->key, second->key);
    // What is enciphered is the three ASCII characters, so the leading zero of "042" comes back
    // too.
    EXPECT_EQ(QXCryptoUtil::desDecrypt(first->ciphertext, first->key), (Bytes{'0', '4', '2'}));
    // A code that is not valid yields no result at all, rather than a ciphertext of two digits.
    EXPECT_FALSE(CVC("42").encipher());

    // Returns the key as hexadecimal text while the ciphertext goes to the keychain; it is turned
    // back into bytes below before deciphering.
    const auto key = CVC("042").encryptAndStoreForCard(kKari, kCard, "12/27");
    ASSERT_TRUE(key);
    const auto stored = CVC::storedEncryptedCVC(kKari, kCard, "12/27");
    ASSERT_TRUE(stored);
    EXPECT_EQ(QXCryptoUtil::desDecrypt(*stored, CommonUtil::dataFromHexString(*key)),
              (Bytes{'0', '4', '2'}));
    EXPECT_FALSE(CVC().encryptAndStoreForCard(kKari, kCard, "01/28"));
}

TEST_F(RememberedCardCodeTest, KeychainFailuresCountAsNothingRemembered) {
    // A status set this way stays in force until it is set to nullopt, so it covers the writes in
    // the block below and the one after it.
    keychain_->setStatus(FakeKeychain::Operation::Add, KeychainStatus::kIO);
    {
        // A write that fails is logged as one, never as a failed read.
        const LogCapture log;
        EXPECT_FALSE(CVC::updateStoredCVC(Bytes{1, 2, 3, 4, 5, 6, 7, 8}, kKari, kCard, "12/27"));
        EXPECT_FALSE(
            CVC::rememberUnconfirmedCVC(Bytes{1, 2, 3, 4, 5, 6, 7, 8}, kKari, kCard, "12/27"));
        EXPECT_TRUE(log.contains("Error writing keychain! status -36")) << log.all();
        EXPECT_FALSE(log.contains("Error reading keychain")) << log.all();
    }
    // If the ciphertext cannot be kept, no key is returned, so a caller never holds a key for a
    // code that was not remembered.
    EXPECT_FALSE(CVC("123").encryptAndStoreForCard(kKari, kCard, "12/27"));
    keychain_->setStatus(FakeKeychain::Operation::Add, std::nullopt);
    // A code really is stored before reads are made to fail, so the empty result below comes from
    // the failure and not from absence.
    ASSERT_TRUE(CVC::updateStoredCVC(Bytes{1, 2, 3, 4, 5, 6, 7, 8}, kKari, kCard, "12/27"));
    keychain_->setStatus(FakeKeychain::Operation::CopyMatchingData, KeychainStatus::kIO);
    EXPECT_FALSE(CVC::storedEncryptedCVC(kKari, kCard, "12/27"));
}

TEST_F(RememberedCardCodeTest, ResetForgetsEveryCodeButKeepsTheDeviceIdentifierBesideThem) {
    const std::string deviceIdAccount = IDManager::kKeychainAccount;
    // The identifier lies under the same service as the codes, so a reset that cleared the whole
    // service would delete it.
    keychain_->putItem(
        KeychainItem{deviceIdAccount, CVC::kKeychainService, std::nullopt, Bytes{'i', 'd'}});
    ASSERT_TRUE(CVC::updateStoredCVC(Bytes{1, 2, 3, 4, 5, 6, 7, 8}, kKari, kCard, "12/27"));
    ASSERT_TRUE(CVC::updateStoredCVC(Bytes{8, 7, 6, 5, 4, 3, 2, 1}, kOla, kCard, "01/28"));
    // Gives Ola an unconfirmed code on top of her kept one, so the reset has both places to clear.
    ASSERT_TRUE(CVC::rememberUnconfirmedCVC(Bytes{9, 9, 9, 9, 9, 9, 9, 9}, kOla, kCard, "01/28"));

    CVC::removeAllStoredCVCs();
    EXPECT_FALSE(CVC::storedEncryptedCVC(kKari, kCard, "12/27"));
    EXPECT_FALSE(CVC::storedEncryptedCVC(kOla, kCard, "01/28"));
    EXPECT_TRUE(keychain_->item(deviceIdAccount, CVC::kKeychainService));
    // The one item left is the identifier, so the list went too. Removing a single person, by
    // contrast, leaves the list behind.
    EXPECT_EQ(keychain_->itemCount(), 1u);
}

// The same road on the desktop's Secret Service, where the items are written as this
// device's only and must read back.
TEST(RememberedCardCodeOnSecretService, SavedReadUpdatedAndRemovedPerPerson) {
    TemporarySandbox sandbox;
    // Skips instead of failing where no Secret Service can be used.
    if (!sandbox.useSecretService()) GTEST_SKIP() << TemporarySandbox::kNoSecretService;
    const Bytes kari{1, 1, 1, 1, 1, 1, 1, 1};
    const Bytes ola{2, 2, 2, 2, 2, 2, 2, 2};
    ASSERT_TRUE(CVC::updateStoredCVC(kari, kKari, kCard, "12/27"));
    ASSERT_TRUE(CVC::updateStoredCVC(ola, kOla, kCard, "12/27"));
    EXPECT_EQ(CVC::storedEncryptedCVC(kKari, kCard, "12/27"), kari);
    EXPECT_EQ(CVC::storedEncryptedCVC(kOla, kCard, "12/27"), ola);

    const Bytes updated{3, 3, 3, 3, 3, 3, 3, 3};
    // Writes over an existing item, which must replace the value rather than fail or leave the old
    // one to be read.
    ASSERT_TRUE(CVC::updateStoredCVC(updated, kKari, kCard, "12/27"));
    EXPECT_EQ(CVC::storedEncryptedCVC(kKari, kCard, "12/27"), updated);
    // The earlier bytes serve as the unconfirmed code; they differ from the updated ones, so the
    // reads show which place answered.
    ASSERT_TRUE(CVC::rememberUnconfirmedCVC(kari, kKari, kCard, "12/27"));
    EXPECT_EQ(CVC::storedEncryptedCVC(kKari, kCard, "12/27"), kari);
    CVC::discardUnconfirmedCVC(kari, kKari, kCard, "12/27");
    EXPECT_EQ(CVC::storedEncryptedCVC(kKari, kCard, "12/27"), updated);

    EXPECT_TRUE(CVC::removeStoredCVC(kKari, kCard, "12/27"));
    EXPECT_FALSE(CVC::storedEncryptedCVC(kKari, kCard, "12/27"));
    EXPECT_EQ(CVC::storedEncryptedCVC(kOla, kCard, "12/27"), ola);
    RememberedCardCodes::removeOwner(kOla);
    EXPECT_FALSE(CVC::storedEncryptedCVC(kOla, kCard, "12/27"));

    // The list is readable too, so a reset finds every code.
    ASSERT_TRUE(CVC::updateStoredCVC(kari, kKari, kCard, "12/27"));
    ASSERT_TRUE(CVC::updateStoredCVC(ola, kOla, kCard, "01/28"));
    CVC::removeAllStoredCVCs();
    EXPECT_FALSE(CVC::storedEncryptedCVC(kKari, kCard, "12/27"));
    EXPECT_FALSE(CVC::storedEncryptedCVC(kOla, kCard, "01/28"));
}

namespace {

// Keeps the latest state reported, which the enrolment test polls; earlier states are overwritten.
class EnrolmentStates : public QXSActivationListener {
  public:
    void activationStateUpdated(std::int64_t state) override { last = state; }
    std::int64_t last = 0;
};

// Adds nothing to its base; it gives these tests a suite name of their own.
class RememberedCodeAndEnrolment : public EnrolledDeviceTest {};

}  // namespace

TEST_F(RememberedCodeAndEnrolment, ANewEnrolmentStartsWithoutRememberedCodesAndLeavesOthers) {
    using namespace std::chrono_literals;
    // Taken before the new enrolment, because the manager answers with the new identity afterwards
    // and the old serial number is needed for comparison.
    const CardCodeOwner owner = manager->cardCodeOwner();
    ASSERT_TRUE(CVC::updateStoredCVC(Bytes{1, 2, 3, 4, 5, 6, 7, 8}, owner, kCard, "12/27"));
    // Another person enrolled on the same device.
    ASSERT_TRUE(CVC::updateStoredCVC(Bytes{8, 7, 6, 5, 4, 3, 2, 1}, kOla, kCard, "12/27"));
    auto states = std::make_shared<EnrolmentStates>();
    manager->activateWithPhoneNumber(kMobile, kIdNumber, 2, states);
    // Reads through the shared listener on each call, so the wait sees every later update and not
    // a copy of the first value.
    const auto last = [&] { return states->last; };
    ASSERT_TRUE(waitForEnrolmentState(last, QXSActivationStateShortCodeReceived, *manager));
    // Asking for a code changes nothing yet.
    EXPECT_TRUE(CVC::storedEncryptedCVC(owner, kCard, "12/27"));
    // Uses the most recent text message, which is why the short-code state has to be reached
    // first.
    manager->continueActivationWithShortcode(env.service().sentSms().back().shortCode, kPin, 2,
                                             states);
    ASSERT_TRUE(waitForEnrolmentState(last, QXSActivationStateActivated, *manager));
    // The service enrolled a new identity of the same name: it reads no code remembered by
    // the old one, whose codes go when that identity's user goes.
    const CardCodeOwner enrolled = manager->cardCodeOwner();
    EXPECT_EQ(enrolled.formerName, owner.formerName);
    // Fatal on purpose: with equal serial numbers, the read below would look up the old identity's
    // own code and prove nothing about separation.
    ASSERT_NE(enrolled.serialNumber, owner.serialNumber);
    EXPECT_FALSE(CVC::storedEncryptedCVC(enrolled, kCard, "12/27"));
    EXPECT_EQ(CVC::storedEncryptedCVC(kOla, kCard, "12/27"), (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));
}
