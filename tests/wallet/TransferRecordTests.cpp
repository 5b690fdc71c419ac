// The record a transfer is held by on the disk: no transfer goes without it, also on a disk
// out of inodes, and a record damaged or swollen on the disk is read as none, never as a
// number it does not hold.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "EnrolledDeviceTest.h"
#include "FileIO.h"
#include "KeptRecords.h"
#include "NavigationController.h"
#include "NewFilesRefused.h"
#include "QXFetchFundsViewController.h"
#include "TestServer.h"
#include "TransferWatch.h"
#include "WalletScreenTest.h"
#include "WalletTexts.h"

namespace {

namespace fs = std::filesystem;

class TransferRecord : public WalletScreenTest {
  protected:
    std::shared_ptr<QXFetchFundsViewController> openFetchFunds() {
        auto own = ownAccount();
        auto screen = std::make_shared<QXFetchFundsViewController>(
            manager, own->accountNumber.value_or(""), own);
        push(screen);
        waitForRequests();
        return screen;
    }

    std::size_t fetches() {
        const auto wallet = serviceWallet();
        return static_cast<std::size_t>(std::count_if(
            wallet.transactions.begin(), wallet.transactions.end(), [](const auto& transaction) {
                return transaction.type == devserver::WalletTransaction::kWithdrawal;
            }));
    }

    void fetchTenKroner() {
        ASSERT_NO_FATAL_FAILURE(typeInto("amountText", "10"));
        ASSERT_NO_FATAL_FAILURE(typeInto("securityCodeText", "321"));
        ASSERT_NO_FATAL_FAILURE(typeInto("pinText", kPin));
        ASSERT_TRUE(ui->tap("OK"));
        ASSERT_TRUE(waitForRequests());
    }

    std::string key() const {
        return KeptRecords::personKeyOf(manager->cardCodeOwner().serialNumber).value_or("");
    }
    fs::path recordPath() const {
        return KeptRecords::transfers().folder() / ("transfer-" + key() + ".json");
    }
    fs::path sparePath() const {
        return KeptRecords::transfers().folder() / ("spare-transfer-" + key());
    }

    // A record written as it stands on the disk; whether the watch holds a transfer by it
    // at a new start.
    bool heldBy(const std::string& text) {
        std::error_code ignored;
        fs::create_directories(KeptRecords::transfers().folder(), ignored);
        std::ofstream(recordPath(), std::ios::binary | std::ios::trunc) << text;
        TransferWatch::resetForTesting();
        return TransferWatch::shared().held(manager->cardCodeOwner()).has_value();
    }
};

// On a disk out of inodes, a fetch goes only where the spare set aside when its form opened
// takes its record: without one, nothing goes, and the person is told why; with one, the
// fetch goes held, is told, and its record becomes the spare again.
TEST_F(TransferRecord, NoTransferGoesWithoutItsRecordOnADiskOutOfInodes) {
    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
    openFetchFunds();
    ASSERT_TRUE(fs::exists(sparePath())) << "the form set no spare aside";
    {
        OutOfInodes full;
        std::error_code ignored;
        fs::remove(sparePath(), ignored);
        ASSERT_NO_FATAL_FAILURE(fetchTenKroner());
        EXPECT_EQ(alertMessage(), TransferWatch::kNotKeptText);
        EXPECT_EQ(fetches(), 0u);
        EXPECT_EQ(serviceWallet().balance, 0);
        EXPECT_FALSE(TransferWatch::shared().held(manager->cardCodeOwner()));
        ASSERT_TRUE(ui->pressPopupButton("OK"));
        settle();
        EXPECT_TRUE(ui->find("okButton")->isEnabled()) << "the form did not give its keys back";
    }

    navigation->popToRootViewController(false);
    settle();
    openFetchFunds();
    ASSERT_TRUE(fs::exists(sparePath()));
    {
        OutOfInodes full;
        ASSERT_NO_FATAL_FAILURE(fetchTenKroner());
        const auto popup = ui->shownPopup();
        ASSERT_TRUE(popup);
        EXPECT_EQ(popup->title, TransferWatch::kFetchedTitle);
        EXPECT_EQ(fetches(), 1u);
        ASSERT_TRUE(ui->pressPopupButton("OK"));
        settle();
    }
    EXPECT_FALSE(fs::exists(recordPath()));
    EXPECT_TRUE(fs::exists(sparePath())) << "the told record did not become the spare";
}

// Something other than a file of its own at the record's name or the folder's (a folder, a
// FIFO, a file where the folder belongs, a symlink to a folder elsewhere) is set aside, and
// the fetch goes with its record where it belongs: no words of a full disk on a disk with
// room, and nothing written elsewhere.
TEST_F(TransferRecord, SomethingElseAtTheRecordsNameIsSetAsideAndTheFetchGoes) {
    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
    const fs::path elsewhere =
        fs::path(KeptRecords::transfers().folder()).parent_path() / "elsewhere";
    const struct {
        const char* what;
        std::function<fs::path()> place;
    } inTheWay[] = {
        {"a folder at the record's name",
         [&] {
             fs::create_directories(recordPath() / "in-the-way");
             return recordPath();
         }},
        {"a FIFO at the record's name",
         [&] {
             EXPECT_EQ(::mkfifo(recordPath().c_str(), 0600), 0);
             return recordPath();
         }},
        {"a file at the folder's name",
         [&] {
             fs::remove_all(KeptRecords::transfers().folder());
             std::ofstream(KeptRecords::transfers().folder()) << "not a folder";
             return KeptRecords::transfers().folder();
         }},
        {"a symlink to a folder elsewhere at the folder's name",
         [&] {
             fs::remove_all(KeptRecords::transfers().folder());
             fs::create_directories(elsewhere);
             fs::create_directory_symlink(elsewhere, KeptRecords::transfers().folder());
             return KeptRecords::transfers().folder();
         }},
    };
    // How many things were set aside from `place`'s name, kept beside it under names of their
    // own.
    const auto setAsideFrom = [](const fs::path& place) {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(place.parent_path()))
            count += entry.path().filename().string().starts_with(place.filename().string() +
                                                                  ".broken-");
        return count;
    };
    std::size_t fetched = 0;
    for (const auto& thing : inTheWay) {
        SCOPED_TRACE(thing.what);
        openFetchFunds();
        const fs::path place = thing.place();
        const std::size_t asideBefore = setAsideFrom(place);
        ASSERT_NO_FATAL_FAILURE(fetchTenKroner());
        const auto popup = ui->shownPopup();
        ASSERT_TRUE(popup);
        EXPECT_EQ(popup->title, TransferWatch::kFetchedTitle) << popup->message;
        EXPECT_EQ(fetches(), ++fetched);
        ASSERT_TRUE(ui->pressPopupButton("OK"));
        settle();
        navigation->popToRootViewController(false);
        settle();
        EXPECT_EQ(setAsideFrom(place), asideBefore + 1);
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(KeptRecords::transfers().folder())));
        std::error_code ignored;
        EXPECT_TRUE(!fs::exists(elsewhere, ignored) || fs::is_empty(elsewhere))
            << "a file was written through the symlink";
    }
}

// A FIFO or a symlink at the spare's name neither holds the window nor redirects the record:
// the form opening sets it aside and makes a spare of its own, which a disk out of inodes then
// takes the record into, leaving the symlink's target as it was. A FIFO that comes at the
// spare's name after that is not written into either: the fetch does not go, as without a
// spare.
TEST_F(TransferRecord, AFifoOrASymlinkAtTheSparesNameNeitherBlocksNorRedirects) {
    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
    const fs::path target =
        fs::path(KeptRecords::transfers().folder()).parent_path() / "target.txt";
    std::ofstream(target) << "kept";
    fs::create_directories(KeptRecords::transfers().folder());
    // A reader stands at each FIFO, so that a write into it would not hold the test for
    // good: it would go through, where it must not.
    int reader = -1;
    struct CloseReader {
        int& fd;
        ~CloseReader() {
            if (fd >= 0) ::close(fd);
        }
    } closeReader{reader};
    const auto fifoAtTheSpare = [&] {
        std::error_code ignored;
        fs::remove(sparePath(), ignored);
        EXPECT_EQ(::mkfifo(sparePath().c_str(), 0600), 0);
        if (reader >= 0) ::close(reader);
        reader = ::open(sparePath().c_str(), O_RDONLY | O_NONBLOCK);
    };

    const struct {
        const char* what;
        std::function<void()> place;
    } atTheSpare[] = {
        {"a FIFO", fifoAtTheSpare},
        {"a symlink", [&] { fs::create_symlink(target, sparePath()); }},
    };
    std::size_t fetched = 0;
    for (const auto& thing : atTheSpare) {
        SCOPED_TRACE(thing.what);
        std::error_code ignored;
        fs::remove(sparePath(), ignored);
        thing.place();
        openFetchFunds();
        EXPECT_TRUE(FileIO::isRegularFile(sparePath())) << "the form made no spare of its own";
        {
            OutOfInodes full;
            ASSERT_NO_FATAL_FAILURE(fetchTenKroner());
            const auto popup = ui->shownPopup();
            ASSERT_TRUE(popup);
            EXPECT_EQ(popup->title, TransferWatch::kFetchedTitle) << popup->message;
            EXPECT_EQ(fetches(), ++fetched);
            ASSERT_TRUE(ui->pressPopupButton("OK"));
            settle();
        }
        navigation->popToRootViewController(false);
        settle();
    }
    std::ifstream kept(target);
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "kept") << "the record was written through the symlink";

    // A FIFO at the spare's name once the form is open, on a disk out of inodes.
    openFetchFunds();
    fifoAtTheSpare();
    {
        OutOfInodes full;
        ASSERT_NO_FATAL_FAILURE(fetchTenKroner());
        EXPECT_EQ(alertMessage(), TransferWatch::kNotKeptText);
        EXPECT_EQ(fetches(), fetched);
        ASSERT_TRUE(ui->pressPopupButton("OK"));
        settle();
    }
}

// Numbers a record cannot hold make it no record, before any conversion or sum; a record
// past the size limit is not read.
TEST_F(TransferRecord, ADamagedOrSwollenRecordIsReadAsNone) {
    const std::string good =
        R"({"kind":"fetch","amount":1000,"before":5000,"account":"1","divo":false,"outcome":"unknown"})";
    EXPECT_TRUE(heldBy(good));
    const struct {
        const char* what;
        const char* from;
        const char* to;
    } damaged[] = {
        // Numbers cJSON would round into whole ones: judged as written.
        {"an amount just below one øre", "\"amount\":1000", "\"amount\":0.99999999999999999999"},
        {"an amount past what a double holds exactly", "\"amount\":1000",
         "\"amount\":9007199254740993"},
        {"a balance too small for a double", "\"before\":5000", "\"before\":1e-400"},
        {"a balance now written with an exponent", "\"outcome\":\"unknown\"",
         "\"outcome\":\"unknown\",\"now\":1E3"},
        {"an id that is no number", "\"divo\":false", "\"divo\":false,\"known\":[\"1x\"]"},
        {"an amount past 64 bits", "\"amount\":1000", "\"amount\":1e300"},
        {"a balance past 64 bits", "\"before\":5000", "\"before\":-1e300"},
        {"a balance whose sum overflows", "\"before\":5000", "\"before\":9.2e18"},
        {"an amount of no whole øre", "\"amount\":1000", "\"amount\":10.5"},
        {"no amount", "\"amount\":1000", "\"amount\":0"},
        {"a balance now past 64 bits", "\"outcome\":\"unknown\"",
         "\"outcome\":\"moved\",\"now\":1e300"},
    };
    for (const auto& record : damaged) {
        std::string text = good;
        text.replace(text.find(record.from), std::string(record.from).size(), record.to);
        EXPECT_FALSE(heldBy(text)) << record.what;
    }

    // Past the size limit, 64 KiB as the README says, a record that would read well is not
    // read: a record is padded with blanks to 65536 bytes, and then one byte past it.
    std::string padded = good;
    padded.insert(padded.size() - 1, 65536 - good.size(), ' ');
    EXPECT_TRUE(heldBy(padded));
    padded.insert(padded.size() - 1, " ");
    EXPECT_FALSE(heldBy(padded));
    // Nor is one written that would not be read.
    PlatformError error;
    EXPECT_FALSE(KeptRecords::transfers().write(key(), "", padded, &error));
    EXPECT_EQ(error.code, EFBIG);

    // 512 MiB, sparse on the disk: not read.
    ASSERT_TRUE(heldBy(good));
    fs::resize_file(recordPath(), 512ull << 20);
    TransferWatch::resetForTesting();
    EXPECT_FALSE(TransferWatch::shared().held(manager->cardCodeOwner()));
    fs::remove(recordPath());
}

// The temporaries of writes a kill cut short go at the start, and a person's records go
// with them, there and at a start that no longer finds them.
TEST_F(TransferRecord, TemporariesAndTheRecordsOfPeopleGoneAreTidied) {
    const std::string record = R"({"kind":"fetch","amount":1000,"before":0,"account":"1",)"
                               R"("divo":false,"outcome":"unknown"})";
    ASSERT_TRUE(KeptRecords::transfers().write(key(), "", record));
    const fs::path temporary =
        KeptRecords::transfers().folder() / (".transfer-" + key() + ".json.Ab12Cd");
    std::ofstream(temporary) << "{\"kind\":";
    TransferWatch::resetForTesting();
    EXPECT_TRUE(TransferWatch::shared().held(manager->cardCodeOwner()));
    EXPECT_FALSE(fs::exists(temporary));

    const Bytes serialNumber = manager->cardCodeOwner().serialNumber;
    KeptRecords::transfers().keepOnlyFor({serialNumber});
    EXPECT_TRUE(fs::exists(recordPath()));
    KeptRecords::transfers().keepOnlyFor({});
    EXPECT_FALSE(fs::exists(recordPath()));

    // A spare left by a person no longer here goes at the start too.
    KeptRecords::transfers().keepSpare(key());
    ASSERT_TRUE(fs::exists(sparePath()));
    KeptRecords::transfers().keepOnlyFor({});
    EXPECT_FALSE(fs::exists(sparePath()));

    ASSERT_TRUE(KeptRecords::transfers().write(key(), "", record));
    KeptRecords::transfers().keepSpare(key());
    KeptRecords::transfers().removeFor(serialNumber);
    EXPECT_FALSE(fs::exists(recordPath()));
    EXPECT_FALSE(fs::exists(sparePath()));
}

// A record read from the disk is believed only as far as the service bears it out: its account
// must be the one the service reports for the person, and what it says became of the
// transfer must agree with the service's list. Otherwise the words say that it is not known,
// and where to look; "Overført" only where the list shows the fetch, "ikke overført" only
// where it shows none.
TEST_F(TransferRecord, ARecordFromTheDiskIsBelievedOnlyAsTheServiceBearsItOut) {
    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
    const std::string account = ownAccount()->accountNumber.value_or("");
    // A fetch of 10 kroner kept on the disk, `known` naming the fetches of that amount listed
    // before it went, when it names any list.
    const auto record = [](const std::string& onAccount, const char* outcome,
                           const std::optional<std::vector<std::int64_t>>& known) {
        std::string text = R"({"kind":"fetch","amount":1000,"before":0,"account":")" + onAccount +
                           R"(","divo":false,)";
        if (known) {
            text += R"("known":[)";
            for (std::size_t i = 0; i < known->size(); ++i)
                text += (i ? ",\"" : "\"") + std::to_string((*known)[i]) + "\"";
            text += "],";
        }
        return text + R"("outcome":")" + outcome + R"("})";
    };
    const struct {
        const char* what;
        std::string account;
        const char* outcome;
        bool listRead;
        // Whether the service made a fetch of the record's amount after the list was read.
        bool fetchMade;
        std::string told;
    } records[] = {
        {"another account's, saying moved", "9999.99.99999", "moved", true, true,
         WalletTexts::kTransferUnknownText},
        {"saying moved where the list shows no fetch", account, "moved", true, false,
         WalletTexts::kTransferUnknownText},
        {"saying moved where the list shows the fetch", account, "moved", true, true,
         TransferWatch::kFetchedText},
        {"not known yet where the list shows no fetch", account, "unknown", true, false,
         WalletTexts::kNotTransferredText},
        {"not known yet, with no list read before it went", account, "unknown", false, true,
         WalletTexts::kTransferUnknownText},
    };
    std::size_t made = 0;
    for (const auto& kept : records) {
        SCOPED_TRACE(kept.what);
        std::vector<std::int64_t> known;
        for (const auto& transaction : serviceWallet().transactions)
            if (transaction.type == devserver::WalletTransaction::kWithdrawal)
                known.push_back(transaction.id);
        if (kept.fetchMade) {
            auto screen = std::make_shared<RecordingScreen>();
            manager->createWithdrawRequestWithAmount(1000, "123", std::nullopt, std::nullopt, kPin,
                                                     screen);
            ASSERT_TRUE(waitForRequests());
            ASSERT_EQ(fetches(), ++made);
        }
        ASSERT_TRUE(heldBy(record(kept.account, kept.outcome,
                                  kept.listRead ? std::optional(known) : std::nullopt)));
        openFetchFunds();
        ASSERT_TRUE(waitForRequests());
        EXPECT_EQ(alertMessage(), kept.told);
        ASSERT_TRUE(ui->pressPopupButton("OK"));
        settle();
        EXPECT_FALSE(TransferWatch::shared().held(manager->cardCodeOwner()));
        navigation->popToRootViewController(false);
        settle();
    }
}

}  // namespace
