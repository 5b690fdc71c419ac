// A transfer whose answer was lost is judged against the balance the service held right
// before it went, never against a copy a form kept: a transfer of the other kind learnt in
// between (which that form never saw) does not make a pay-back or a fetch the service made
// look as if it had not moved, so the person is not led to move the money twice. The
// window's balance follows the service at each step.

#include <gtest/gtest.h>

#include <algorithm>

#include "EnrolledDeviceTest.h"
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
    // with `lookupFails`, the balance read after it answered 500 too. `wire` counts from
    // the OK on: the balance read right before the transfer, the transfer's session, then
    // its own exchange, and at once the balance read that looks the transfer up.
    void sendTenKronerLost(WireRelay& wire, bool fetch, bool lookupFails) {
        wire.fault(WireRelay::Fault::DropAfterTheService, {"", kServicePath, 3});
        if (lookupFails) wire.fault(WireRelay::Fault::Answer500, {"", kServicePath, 4});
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

}  // namespace
