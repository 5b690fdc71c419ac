// A transfer whose answer was lost is judged by the service's own list of transactions,
// against what that list held right before it went, never by a balance or a copy a form
// kept: a transfer of the other kind learnt in between (which that form never saw), or a
// card payment that moves the account by the same amount, does not make a transfer the
// service made look as if it had not moved, nor one it did not make look made, so the person
// is not led to move the money twice. The window's balance follows the service at each step.

#include <gtest/gtest.h>

#include <algorithm>

#include "EnrolledDeviceTest.h"
#include "HeldReplies.h"
#include "NavigationController.h"
#include "QXDepositViewController.h"
#include "QXFetchFundsViewController.h"
#include "RequestInstance.h"
#include "TestServer.h"
#include "TransferWatch.h"
#include "WalletScreenTest.h"
#include "WalletTexts.h"
#include "WireRelay.h"

namespace {

constexpr const char* kServicePath = devserver::SimulatedService::kBinaryServicePath;

class TransferJudgedByService : public WalletScreenTest {
  protected:
    // A card registered, and 50 kroner fetched with it through the service alone.
    void startWithFiftyKroner() {
        ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
        auto screen = std::make_shared<RecordingScreen>();
        manager->createWithdrawRequestWithAmount(5000, "123", std::nullopt, std::nullopt, kPin,
                                                 screen);
        ASSERT_TRUE(waitForRequests());
        ASSERT_NO_FATAL_FAILURE(refreshSession());
        ASSERT_EQ(serviceWallet().balance, 5000);
    }

    std::size_t recorded(std::int32_t type) {
        const auto wallet = serviceWallet();
        return static_cast<std::size_t>(
            std::count_if(wallet.transactions.begin(), wallet.transactions.end(),
                          [&](const auto& transaction) { return transaction.type == type; }));
    }

    void openFetch() {
        auto own = ownAccount();
        push(std::make_shared<QXFetchFundsViewController>(manager, own->accountNumber.value_or(""),
                                                          own));
    }
    void openPayBack() {
        push(std::make_shared<QXDepositViewController>(manager, "Testperson", ownAccount()));
    }

    // 10 kroner sent from the open form; its answer lost once the service has acted, and,
    // with `lookupFails`, the look-up after it answered 500 too. `wire` counts from the OK
    // on: the balance and the transactions read right before the transfer (two exchanges
    // each), the transfer's session, then its own exchange, and at once the look-up.
    void sendTenKronerLost(WireRelay& wire, bool fetch, bool lookupFails) {
        wire.fault(WireRelay::Fault::DropAfterTheService, {"", kServicePath, 5});
        if (lookupFails) wire.fault(WireRelay::Fault::Answer500, {"", kServicePath, 6});
        if (fetch) {
            ASSERT_NO_FATAL_FAILURE(typeInto("amountText", "10"));
            ASSERT_NO_FATAL_FAILURE(typeInto("securityCodeText", "321"));
            ASSERT_NO_FATAL_FAILURE(typeInto("pinText", kPin));
        } else {
            ASSERT_NO_FATAL_FAILURE(typeInto("amountCellText", "10"));
            ASSERT_NO_FATAL_FAILURE(typeInto("pinCellText", kPin));
        }
        ASSERT_TRUE(ui->tap("OK"));
        ASSERT_TRUE(waitForRequests());
        ASSERT_TRUE(theOutcomeIsToldFirst());
        EXPECT_EQ(wire.faultsWaiting(), 0u);
    }

    // 10 kroner typed into the open form.
    void fillTenKroner(bool fetch) {
        if (fetch) {
            ASSERT_NO_FATAL_FAILURE(typeInto("amountText", "10"));
            ASSERT_NO_FATAL_FAILURE(typeInto("securityCodeText", "321"));
            ASSERT_NO_FATAL_FAILURE(typeInto("pinText", kPin));
        } else {
            ASSERT_NO_FATAL_FAILURE(typeInto("amountCellText", "10"));
            ASSERT_NO_FATAL_FAILURE(typeInto("pinCellText", kPin));
        }
    }

    // OK on the filled form, with every exchange held at the service's door: the reads
    // right before the transfer and its session's exchange pass (five exchanges); the
    // transfer's own then waits there.
    void sendUpToTheTransfersOwnExchange(HeldReplies& held) {
        ASSERT_TRUE(ui->tap("OK"));
        for (int passing = 0; passing < 5; ++passing) {
            ASSERT_TRUE(waitFor([&] { return held.held() > 0; }))
                << "waited for exchange " << passing << " after OK";
            ASSERT_TRUE(held.releaseOne(0));
        }
        ASSERT_TRUE(waitFor([&] { return held.held() > 0; }))
            << "waited for the transfer's own exchange";
    }

    // The alert shown now: its title and message.
    std::pair<std::string, std::string> told() {
        const auto popup = ui->shownPopup();
        if (!popup) return {};
        return {popup->title, popup->message};
    }
};

// A fetch lost and not learnt; the pay-back form learns it, and its header follows the
// service; a pay-back lost after the service made it is then told as made, and no second
// one goes.
TEST_F(TransferJudgedByService, APayBackAfterAFetchTheFormDidNotSeeIsToldAsTheServiceMadeIt) {
    ASSERT_NO_FATAL_FAILURE(startWithFiftyKroner());
    WireRelay wire(*env);
    openFetch();
    ASSERT_TRUE(waitForRequests());
    ASSERT_NO_FATAL_FAILURE(sendTenKronerLost(wire, true, true));
    EXPECT_EQ(alertMessage(), TransferWatch::notKnownYetText(
                                  *TransferWatch::shared().held(manager->cardCodeOwner())));
    EXPECT_EQ(serviceWallet().balance, 6000);
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    navigation->popToRootViewController(false);
    settle();

    // The pay-back form opens on the session's 50 kroner and learns the fetch.
    openPayBack();
    ASSERT_TRUE(waitForRequests());
    EXPECT_EQ(told(), std::make_pair(std::string(TransferWatch::kFetchedTitle),
                                     std::string(TransferWatch::kFetchedText)));
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    EXPECT_TRUE(ui->find("Saldo: NOK 60,00")) << "the header did not follow the service";

    ASSERT_NO_FATAL_FAILURE(sendTenKronerLost(wire, false, false));
    EXPECT_EQ(told(), std::make_pair(std::string("Overført"),
                                     std::string(QXDepositViewController::kDoneText)));
    EXPECT_EQ(serviceWallet().balance, 5000);
    EXPECT_EQ(recorded(devserver::WalletTransaction::kPayback), 1u);
    EXPECT_EQ(recorded(devserver::WalletTransaction::kWithdrawal), 2u);
    EXPECT_EQ(RequestInstance::sharedInstance().qxAccount()->balance, 5000);
    EXPECT_FALSE(TransferWatch::shared().held(manager->cardCodeOwner()));
}

// The mirror: a pay-back lost and learnt by the fetch form; a fetch lost after the service
// took it is then told as fetched, never as not moved.
TEST_F(TransferJudgedByService, AFetchAfterAPayBackTheFormDidNotSeeIsToldAsTheServiceMadeIt) {
    ASSERT_NO_FATAL_FAILURE(startWithFiftyKroner());
    WireRelay wire(*env);
    openPayBack();
    ASSERT_TRUE(waitForRequests());
    ASSERT_NO_FATAL_FAILURE(sendTenKronerLost(wire, false, true));
    EXPECT_EQ(serviceWallet().balance, 4000);
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    navigation->popToRootViewController(false);
    settle();

    openFetch();
    ASSERT_TRUE(waitForRequests());
    EXPECT_EQ(told(), std::make_pair(std::string(TransferWatch::kFetchedTitle),
                                     std::string(TransferWatch::kPaidBackText)));
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    const auto form = topAs<QXFetchFundsViewController>();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->account()->balance, 4000);

    ASSERT_NO_FATAL_FAILURE(sendTenKronerLost(wire, true, false));
    EXPECT_EQ(told(), std::make_pair(std::string(TransferWatch::kFetchedTitle),
                                     std::string(TransferWatch::kFetchedText)));
    EXPECT_EQ(serviceWallet().balance, 5000);
    EXPECT_EQ(recorded(devserver::WalletTransaction::kWithdrawal), 2u);
    EXPECT_EQ(recorded(devserver::WalletTransaction::kPayback), 1u);
    EXPECT_FALSE(TransferWatch::shared().held(manager->cardCodeOwner()));
}

// A transfer whose answer is lost, while the account moves by a card payment of the same
// amount before the look-up reads it: a fetch made plus a payment out leaves the balance as it
// was, a pay-back not made plus a payment out moves it as the pay-back would have. The
// look-up judges by the service's list of transactions, never by the balance: each is told
// as the service recorded it, and nothing goes twice.
TEST_F(TransferJudgedByService, ATransferIsJudgedByTheServicesListWhatElseMovesTheAccount) {
    ASSERT_NO_FATAL_FAILURE(startWithFiftyKroner());
    const struct {
        const char* what;
        bool fetch;
        // Whether the service makes the transfer before its answer is lost.
        bool made;
        // The card payment between the transfer and its look-up: out above 0, in below.
        std::int64_t outside;
    } roads[] = {
        {"a fetch made, and a card payment out", true, true, 1000},
        {"a fetch not made, and a refund in", true, false, -1000},
        {"a pay-back not made, and a card payment out", false, false, 1000},
        {"a pay-back not made, and a refund in", false, false, -1000},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.what);
        const std::int32_t type = road.fetch ? devserver::WalletTransaction::kWithdrawal
                                             : devserver::WalletTransaction::kPayback;
        const std::size_t before = recorded(type);
        const std::int64_t balanceBefore = serviceWallet().balance;
        road.fetch ? openFetch() : openPayBack();
        ASSERT_TRUE(waitForRequests());
        ASSERT_NO_FATAL_FAILURE(fillTenKroner(road.fetch));
        {
            HeldReplies held(*env);
            ASSERT_NO_FATAL_FAILURE(sendUpToTheTransfersOwnExchange(held));
            ASSERT_TRUE(held.drop(0, road.made ? HeldReplies::Lost::AfterTheService
                                               : HeldReplies::Lost::BeforeTheService));
            ASSERT_TRUE(waitFor([&] { return held.held() > 0; }))
                << "waited for the look-up at the service's door";
            ASSERT_FALSE(env->service().cardPayment(kIdNumber, road.outside));
            held.release();
            ASSERT_TRUE(waitForRequests());
        }
        ASSERT_TRUE(theOutcomeIsToldFirst());
        const std::int64_t moved = road.made ? (road.fetch ? 1000 : -1000) : 0;
        EXPECT_EQ(serviceWallet().balance, balanceBefore + moved - road.outside);
        EXPECT_EQ(recorded(type), before + (road.made ? 1 : 0));
        if (road.made) {
            EXPECT_EQ(told(), std::make_pair(std::string(TransferWatch::kFetchedTitle),
                                             std::string(TransferWatch::kFetchedText)));
        } else {
            EXPECT_EQ(alertMessage(), WalletTexts::kNotTransferredText);
        }
        ASSERT_TRUE(ui->pressPopupButton("OK"));
        settle();
        EXPECT_FALSE(TransferWatch::shared().held(manager->cardCodeOwner()));
        EXPECT_EQ(RequestInstance::sharedInstance().qxAccount()->balance, serviceWallet().balance);
        navigation->popToRootViewController(false);
        settle();
    }
}

// A fetch whose request the network delivers only after the window gave up on it: the look-up
// made at once finds no fetch in the service's list and says so. The fetch that then reaches
// the service is refused, signed over a challenge older than the look-up's session, so the
// words stay true; the form is there to fetch again, which the service takes once.
TEST_F(TransferJudgedByService, AFetchArrivingAfterItsLookUpSaidNotMovedIsRefused) {
    ASSERT_NO_FATAL_FAILURE(startWithFiftyKroner());
    openFetch();
    ASSERT_TRUE(waitForRequests());
    ASSERT_NO_FATAL_FAILURE(fillTenKroner(true));
    HeldReplies held(*env);
    ASSERT_NO_FATAL_FAILURE(sendUpToTheTransfersOwnExchange(held));
    ASSERT_TRUE(held.dropAndDeliverLate(0));
    held.release();
    ASSERT_TRUE(waitForRequests());
    ASSERT_TRUE(theOutcomeIsToldFirst());
    EXPECT_EQ(alertMessage(), WalletTexts::kNotTransferredText);

    // The fetch reaches the service now.
    ASSERT_EQ(held.deliverLate(), 1u);
    EXPECT_EQ(serviceWallet().balance, 5000) << "the fetch was taken after its look-up";
    EXPECT_EQ(recorded(devserver::WalletTransaction::kWithdrawal), 1u);

    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    ASSERT_NO_FATAL_FAILURE(typeInto("pinText", kPin));
    ASSERT_TRUE(ui->tap("OK"));
    ASSERT_TRUE(waitForRequests());
    EXPECT_EQ(told(), std::make_pair(std::string(TransferWatch::kFetchedTitle),
                                     std::string(TransferWatch::kFetchedText)));
    EXPECT_EQ(serviceWallet().balance, 6000);
    EXPECT_EQ(recorded(devserver::WalletTransaction::kWithdrawal), 2u);
}

}  // namespace
