// The record a transfer is held by on the disk: no transfer goes without it, also on a disk
// out of inodes, and a record damaged or swollen on the disk is read as none, never as a
// number it does not hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "FileIO.h"
#include "NavigationController.h"
#include "NewFilesRefused.h"
#include "QXFetchFundsViewController.h"
#include "TestServer.h"
#include "TransferRecords.h"
#include "TransferWatch.h"
#include "WalletScreenTest.h"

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
        return TransferRecords::keyOf(manager->cardCodeOwner().serialNumber).value_or("");
    }
    fs::path recordPath() const {
        return TransferRecords::folder() / ("transfer-" + key() + ".json");
    }
    fs::path sparePath() const { return TransferRecords::folder() / ("spare-transfer-" + key()); }

    // A record written as it stands on the disk; whether the watch holds a transfer by it
    // at a new start.
    bool heldBy(const std::string& text) {
        std::error_code ignored;
        fs::create_directories(TransferRecords::folder(), ignored);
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

// A folder standing at the record's name keeps the record from being written: the fetch
// does not go.
TEST_F(TransferRecord, AFolderAtTheRecordsNameKeepsTheFetchFromGoing) {
    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
    openFetchFunds();
    std::error_code ignored;
    fs::remove(sparePath(), ignored);
    fs::create_directories(recordPath() / "in-the-way");
    ASSERT_NO_FATAL_FAILURE(fetchTenKroner());
    EXPECT_EQ(alertMessage(), TransferWatch::kNotKeptText);
    EXPECT_EQ(fetches(), 0u);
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
    ASSERT_TRUE(TransferRecords::write(key(), record));
    const fs::path temporary = TransferRecords::folder() / (".transfer-" + key() + ".json.Ab12Cd");
    std::ofstream(temporary) << "{\"kind\":";
    TransferWatch::resetForTesting();
    EXPECT_TRUE(TransferWatch::shared().held(manager->cardCodeOwner()));
    EXPECT_FALSE(fs::exists(temporary));

    const Bytes serialNumber = manager->cardCodeOwner().serialNumber;
    TransferRecords::keepOnlyFor({serialNumber});
    EXPECT_TRUE(fs::exists(recordPath()));
    TransferRecords::keepOnlyFor({});
    EXPECT_FALSE(fs::exists(recordPath()));

    ASSERT_TRUE(TransferRecords::write(key(), record));
    TransferRecords::keepSpare(key());
    TransferRecords::removeFor(serialNumber);
    EXPECT_FALSE(fs::exists(recordPath()));
    EXPECT_FALSE(fs::exists(sparePath()));
}

}  // namespace
