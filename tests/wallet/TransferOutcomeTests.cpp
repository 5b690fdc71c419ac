// A transfer whose outcome is not known stays with the person until the service's record is
// learnt: through a lookup that fails too, a screen that goes, and a new start. Nothing that
// could move the money a second time is sent meanwhile.

#include <gtest/gtest.h>

#include <QPointer>

#include "ActivityIndicatorView.h"
#include "EnrolledDeviceTest.h"
#include "HeldReplies.h"
#include "NavigationController.h"
#include "QXDepositViewController.h"
#include "QXFetchFundsViewController.h"
#include "RequestInstance.h"
#include "TestServer.h"
#include "TextField.h"
#include "TransferWatch.h"
#include "WalletScreenTest.h"
#include "WalletTexts.h"
#include "WireRelay.h"
#include "catalogue/PaymentMessages.h"

namespace {

constexpr const char* kServicePath = devserver::SimulatedService::kBinaryServicePath;

class TransferOutcome : public WalletScreenTest {
  protected:
    std::shared_ptr<QXFetchFundsViewController> openFetchFunds() {
        auto own = ownAccount();
        auto screen = std::make_shared<QXFetchFundsViewController>(
            manager, own->accountNumber.value_or(""), own);
        push(screen);
        waitForRequests();
        return screen;
    }

    // The open fetch form filled with `kroner`, the card's code and the PIN.
    void fillFetchForm(const std::string& kroner) {
        ASSERT_NO_FATAL_FAILURE(typeInto("amountText", kroner));
        ASSERT_NO_FATAL_FAILURE(typeInto("securityCodeText", "321"));
        ASSERT_NO_FATAL_FAILURE(typeInto("pinText", kPin));
    }

    std::size_t recorded(std::int32_t type) {
        const auto wallet = serviceWallet();
        return static_cast<std::size_t>(
            std::count_if(wallet.transactions.begin(), wallet.transactions.end(),
                          [&](const auto& transaction) { return transaction.type == type; }));
    }

    // The reads right before a transfer goes pass: the balance's two exchanges and the
    // transactions' two.
    void passBalanceRead(HeldReplies& held) {
        for (int passing = 0; passing < 4; ++passing) {
            ASSERT_TRUE(waitFor([&] { return held.held() > 0; }));
            ASSERT_TRUE(held.releaseOne(0));
        }
    }

    std::string notKnownYet(TransferWatch::Kind kind, std::int64_t amountOre) {
        TransferWatch::Transfer transfer;
        transfer.kind = kind;
        transfer.amountOre = amountOre;
        return TransferWatch::notKnownYetText(transfer);
    }
};

// A fetch whose answer is lost after the service took it; the balance read at once that
// looks it up answers 500, and the next exchange answers empty. The outcome stays unknown
// through both (and a new start), the form sends no new withdrawal while it is, and "Prøv
// igjen" learns it: "Overført", with the money moved once.
TEST_F(TransferOutcome, AFetchWhoseLookupsFailTooGoesOutOnceAndIsToldWhenLearnt) {
    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
    openFetchFunds();
    WireRelay wire(*env);
    // The withdrawal's own exchange (after the reads right before it and its session's);
    // then the look-up at once, which ends at its first exchange, and the second exchange of
    // the next one.
    wire.fault(WireRelay::Fault::DropAfterTheService, {"", kServicePath, 5});
    wire.fault(WireRelay::Fault::Answer500, {"", kServicePath, 6});
    wire.fault(WireRelay::Fault::AnswerEmpty, {"", kServicePath, 8});
    ASSERT_NO_FATAL_FAILURE(fillFetchForm("100"));
    ASSERT_TRUE(ui->tap("OK"));
    ASSERT_TRUE(waitForRequests());
    ASSERT_EQ(serviceWallet().balance, 10000);

    // The first words say that it is not known yet: the balance read answered 500.
    ASSERT_TRUE(theOutcomeIsToldFirst());
    const std::string unknown = notKnownYet(TransferWatch::Kind::Fetch, 10000);
    EXPECT_EQ(alertMessage(), unknown);
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    EXPECT_EQ(topName(), "QXFetchFundsViewController");

    // A new start knows it too.
    TransferWatch::resetForTesting();
    ASSERT_TRUE(TransferWatch::shared().held(manager->cardCodeOwner()));

    // The PIN and OK again: no withdrawal goes; the balance is read instead, and answers
    // empty.
    ASSERT_NO_FATAL_FAILURE(typeInto("pinText", kPin));
    ASSERT_TRUE(ui->tap("OK"));
    ASSERT_TRUE(waitForRequests());
    EXPECT_EQ(alertMessage(), unknown);
    EXPECT_EQ(wire.faultsWaiting(), 0u);
    EXPECT_EQ(recorded(devserver::WalletTransaction::kWithdrawal), 1u);

    // "Prøv igjen" learns it.
    ASSERT_TRUE(ui->pressPopupButton(TransferWatch::kTryAgainTitle));
    ASSERT_TRUE(waitForRequests());
    const auto popup = ui->shownPopup();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->title, "Overført");
    EXPECT_EQ(popup->message, "Pengene er tilgjengelig på din Dazodozkonto.");
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    EXPECT_EQ(topName(), "WalletRootScreen");
    EXPECT_EQ(serviceWallet().balance, 10000);
    EXPECT_EQ(recorded(devserver::WalletTransaction::kWithdrawal), 1u);
    EXPECT_EQ(RequestInstance::sharedInstance().qxAccount()->balance, 10000);
    EXPECT_FALSE(TransferWatch::shared().held(manager->cardCodeOwner()));
}

// A fetch or a pay-back on its way when its form goes: the request is not cancelled, and
// its answer, when it comes, is told as the service recorded it.
TEST_F(TransferOutcome, ATransferWhoseFormWentIsStillHeardAndTold) {
    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
    openFetchFunds();
    ASSERT_NO_FATAL_FAILURE(fillFetchForm("100"));
    {
        HeldReplies held(*env);
        ASSERT_TRUE(ui->tap("OK"));
        ASSERT_NO_FATAL_FAILURE(passBalanceRead(held));
        ASSERT_TRUE(waitFor([&] { return held.held() > 0; }));
        navigation->popToRootViewController(false);
        settle();
        EXPECT_EQ(topName(), "WalletRootScreen");
        held.release();
        ASSERT_TRUE(waitForRequests());
    }
    auto popup = ui->shownPopup();
    ASSERT_TRUE(popup) << "the fetch was not told";
    EXPECT_EQ(popup->title, "Overført");
    EXPECT_EQ(popup->message, "Pengene er tilgjengelig på din Dazodozkonto.");
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    EXPECT_EQ(serviceWallet().balance, 10000);
    EXPECT_EQ(RequestInstance::sharedInstance().qxAccount()->balance, 10000);

    // 50 kroner paid back, the form gone before the answer.
    push(std::make_shared<QXDepositViewController>(manager, "Testperson", ownAccount()));
    ASSERT_TRUE(waitForRequests());
    ASSERT_NO_FATAL_FAILURE(typeInto("amountCellText", "50"));
    ASSERT_NO_FATAL_FAILURE(typeInto("pinCellText", kPin));
    {
        HeldReplies held(*env);
        ASSERT_TRUE(ui->tap("OK"));
        ASSERT_NO_FATAL_FAILURE(passBalanceRead(held));
        ASSERT_TRUE(waitFor([&] { return held.held() > 0; }));
        navigation->popToRootViewController(false);
        settle();
        held.release();
        ASSERT_TRUE(waitForRequests());
    }
    popup = ui->shownPopup();
    ASSERT_TRUE(popup) << "the pay-back was not told";
    EXPECT_EQ(popup->title, "Overført");
    EXPECT_EQ(popup->message, QXDepositViewController::kDoneText);
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    EXPECT_EQ(serviceWallet().balance, 5000);
    EXPECT_EQ(RequestInstance::sharedInstance().qxAccount()->balance, 5000);
    EXPECT_FALSE(TransferWatch::shared().held(manager->cardCodeOwner()));
}

// A fetch whose answer is slow to come; the person goes back and opens the pay-back form,
// which says that the fetch's outcome is not known yet. Its look-up has ended, so the form
// gives its controls back: it takes keys, and OK asks again.
TEST_F(TransferOutcome, APayBackFormWhoseLookupLearntNothingGivesItsControlsBack) {
    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
    openFetchFunds();
    ASSERT_NO_FATAL_FAILURE(fillFetchForm("10"));
    HeldReplies held(*env);
    ASSERT_TRUE(ui->tap("OK"));
    ASSERT_NO_FATAL_FAILURE(passBalanceRead(held));
    ASSERT_TRUE(waitFor([&] { return held.held() > 0; }));
    navigation->popToRootViewController(false);
    settle();
    push(std::make_shared<QXDepositViewController>(manager, "Testperson", ownAccount()));
    settle();
    EXPECT_EQ(alertMessage(), notKnownYet(TransferWatch::Kind::Fetch, 1000));
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    EXPECT_TRUE(ui->find("okButton")->isEnabled()) << "the form stayed dead";
    ASSERT_NO_FATAL_FAILURE(typeInto("amountCellText", "5"));
    EXPECT_EQ(dynamic_cast<ui::TextField*>(ui->find("amountCellText"))->textValue(), "5");
    held.release();
    ASSERT_TRUE(waitForRequests());
    EXPECT_EQ(serviceWallet().balance, 1000);
}

// A pay-back whose answer comes back empty after the service took it is not told as a
// failure to try again on: the balance says what became of it.
TEST_F(TransferOutcome, APayBackWhoseAnswerIsUnreadableIsLookedUp) {
    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
    auto screen = std::make_shared<RecordingScreen>();
    manager->createWithdrawRequestWithAmount(20000, "123", std::nullopt, std::nullopt, kPin,
                                             screen);
    ASSERT_TRUE(waitForRequests());
    ASSERT_NO_FATAL_FAILURE(refreshSession());
    push(std::make_shared<QXDepositViewController>(manager, "Testperson", ownAccount()));
    ASSERT_TRUE(waitForRequests());
    ASSERT_NO_FATAL_FAILURE(typeInto("amountCellText", "50"));
    ASSERT_NO_FATAL_FAILURE(typeInto("pinCellText", kPin));
    WireRelay wire(*env);
    {
        HeldReplies held(*env);
        ASSERT_TRUE(ui->tap("OK"));
        // The reads right before it and the session's exchange pass; the pay-back's own is
        // answered empty once the service has taken it.
        ASSERT_NO_FATAL_FAILURE(passBalanceRead(held));
        ASSERT_TRUE(waitFor([&] { return held.held() > 0; }));
        ASSERT_TRUE(held.releaseOne(0));
        ASSERT_TRUE(waitFor([&] { return held.held() > 0; }));
        ASSERT_TRUE(wire.faultOnItsWay(WireRelay::Fault::AnswerEmpty));
        held.release();
        ASSERT_TRUE(waitForRequests());
    }
    const auto popup = ui->shownPopup();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->title, "Overført");
    EXPECT_EQ(popup->message, QXDepositViewController::kDoneText);
    EXPECT_EQ(serviceWallet().balance, 15000);
    EXPECT_EQ(recorded(devserver::WalletTransaction::kPayback), 1u);
}

// A look-up no screen asked for (the one a person's home sends for a transfer still held)
// fails while its person has left the home for a place where they may not be told (the
// pad's picker): the words that the outcome is not known yet are not said there, to
// whoever holds the device. The transfer stays held, and the home learns it when it is in
// front again.
TEST_F(TransferOutcome, ALookUpNoScreenAskedForSaysNothingWhileItsPersonIsNotInPlace) {
    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
    openFetchFunds();
    WireRelay wire(*env);
    // The withdrawal's own answer is lost after the service made it, and the look-up at
    // once answers 500: the form says it is not known yet.
    wire.fault(WireRelay::Fault::DropAfterTheService, {"", kServicePath, 5});
    wire.fault(WireRelay::Fault::Answer500, {"", kServicePath, 6});
    ASSERT_NO_FATAL_FAILURE(fillFetchForm("100"));
    ASSERT_TRUE(ui->tap("OK"));
    ASSERT_TRUE(waitForRequests());
    ASSERT_TRUE(theOutcomeIsToldFirst());
    ASSERT_EQ(alertMessage(), notKnownYet(TransferWatch::Kind::Fetch, 10000));
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    navigation->popToRootViewController(false);
    settle();

    bool homeInFront = true;
    TransferWatch::shared().setHomeInFront([&homeInFront] { return homeInFront; });
    struct HookBack {
        ~HookBack() { TransferWatch::shared().setHomeInFront(nullptr); }
    } hookBack;
    {
        HeldReplies held(*env);
        TransferWatch::shared().atHome(manager);
        ASSERT_TRUE(waitFor([&] { return held.held() > 0; })) << "the home looked nothing up";
        // The person leaves the home (the picker comes); the look-up is then lost.
        homeInFront = false;
        ASSERT_TRUE(held.drop(0, HeldReplies::Lost::AfterTheService));
        held.release();
        ASSERT_TRUE(waitForRequests());
    }
    settle();
    const auto said = ui->shownPopup();
    EXPECT_FALSE(said) << "said where its person is not: " << said->message;
    EXPECT_TRUE(TransferWatch::shared().held(manager->cardCodeOwner()));

    // Back at the home, its look-up learns the fetch.
    homeInFront = true;
    TransferWatch::shared().atHome(manager);
    ASSERT_TRUE(waitForRequests());
    const auto popup = ui->shownPopup();
    ASSERT_TRUE(popup) << "the home told nothing";
    EXPECT_EQ(popup->message, "Pengene er tilgjengelig på din Dazodozkonto.");
    EXPECT_EQ(recorded(devserver::WalletTransaction::kWithdrawal), 1u);
    EXPECT_EQ(serviceWallet().balance, 10000);
}

// A form taken off the window while the reads right before its transfer are on their way
// (the pad's picker, a push) sends nothing, also while it stays alive behind what came:
// whoever is in front did not ask for it.
TEST_F(TransferOutcome, AFormTakenOffTheWindowWhileItsReadsAreOnTheirWaySendsNothing) {
    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
    // How many exchanges of the reads pass before the form goes: it goes during the balance
    // read, or during the transactions read.
    for (const int passing : {0, 2}) {
        SCOPED_TRACE(passing);
        const auto form = openFetchFunds();
        ASSERT_NO_FATAL_FAILURE(fillFetchForm("10"));
        {
            HeldReplies held(*env);
            ASSERT_TRUE(ui->tap("OK"));
            for (int exchange = 0; exchange < passing; ++exchange) {
                ASSERT_TRUE(waitFor([&] { return held.held() > 0; }));
                ASSERT_TRUE(held.releaseOne(0));
            }
            ASSERT_TRUE(waitFor([&] { return held.held() > 0; }));
            navigation->popToRootViewController(false);
            settle();
            ASSERT_FALSE(form->showsOnWindow());
            held.release();
            ASSERT_TRUE(waitForRequests());
        }
        EXPECT_EQ(recorded(devserver::WalletTransaction::kWithdrawal), 0u);
        EXPECT_FALSE(TransferWatch::shared().held(manager->cardCodeOwner()));
        EXPECT_FALSE(ui->shownPopup()) << alertMessage();
    }
}

// The pay-back goes on the balance the service held right before it, never on the copy the
// form showed: a card payment moved the account behind the open form. The header shows the
// service's balance while the pay-back is on its way, and the one after it once it is made.
TEST_F(TransferOutcome, APayBackGoesOnTheBalanceTheServiceHeldRightBeforeIt) {
    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
    auto fetch = std::make_shared<RecordingScreen>();
    manager->createWithdrawRequestWithAmount(5000, "123", std::nullopt, std::nullopt, kPin, fetch);
    ASSERT_TRUE(waitForRequests());
    ASSERT_NO_FATAL_FAILURE(refreshSession());
    push(std::make_shared<QXDepositViewController>(manager, "Testperson", ownAccount()));
    ASSERT_TRUE(waitForRequests());
    ASSERT_TRUE(ui->find("Saldo: NOK 50,00"));
    ASSERT_FALSE(env->service().cardPayment(kIdNumber, 2000));
    ASSERT_NO_FATAL_FAILURE(typeInto("amountCellText", "10"));
    ASSERT_NO_FATAL_FAILURE(typeInto("pinCellText", kPin));
    {
        HeldReplies held(*env);
        ASSERT_TRUE(ui->tap("OK"));
        ASSERT_NO_FATAL_FAILURE(passBalanceRead(held));
        ASSERT_TRUE(waitFor([&] { return held.held() > 0; }));
        ASSERT_TRUE(held.releaseOne(0));
        ASSERT_TRUE(waitFor([&] { return held.held() > 0; })) << "the pay-back did not go";
        const auto sent = TransferWatch::shared().held(manager->cardCodeOwner());
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->balanceBefore, 3000);
        EXPECT_TRUE(ui->find("Saldo: NOK 30,00")) << "the form's copy was kept";
        held.release();
        ASSERT_TRUE(waitForRequests());
    }
    EXPECT_EQ(ui->shownPopup()->title, "Overført");
    EXPECT_TRUE(ui->find("Saldo: NOK 20,00"));
    EXPECT_EQ(serviceWallet().balance, 2000);
}

// A read right before the transfer that loses its connection (the balance's, or the
// transactions') is told as any request of the form's that cannot reach the service: the
// no-connection screen. Nothing goes, and the form takes keys again.
TEST_F(TransferOutcome, AReadBeforeTheTransferThatLosesItsConnectionIsTold) {
    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
    for (const int passing : {0, 2}) {
        SCOPED_TRACE(passing);
        openFetchFunds();
        ASSERT_NO_FATAL_FAILURE(fillFetchForm("10"));
        {
            HeldReplies held(*env);
            ASSERT_TRUE(ui->tap("OK"));
            for (int exchange = 0; exchange < passing; ++exchange) {
                ASSERT_TRUE(waitFor([&] { return held.held() > 0; }));
                ASSERT_TRUE(held.releaseOne(0));
            }
            ASSERT_TRUE(waitFor([&] { return held.held() > 0; }));
            ASSERT_TRUE(held.drop(0));
            held.release();
            ASSERT_TRUE(waitForRequests());
        }
        ASSERT_TRUE(waitFor([&] {
            return ui->presentedChain().back() == "QXNoConnectionViewController";
        })) << "the person was not told: "
            << testing::PrintToString(ui->presentedChain());
        navigation->dismissViewController(false);
        settle();
        EXPECT_EQ(recorded(devserver::WalletTransaction::kWithdrawal), 0u);
        EXPECT_FALSE(TransferWatch::shared().held(manager->cardCodeOwner()));
        EXPECT_TRUE(ui->find("okButton")->isEnabled());
        navigation->popToRootViewController(false);
        settle();
    }
}

// A transfer whose answer is lost is looked up at once by its form, which shows meanwhile that
// it works: its indicator turns, and its OK waits. Once learnt, "Overført" shows, and the
// pay-back form's header shows the balance the look-up read.
TEST_F(TransferOutcome, AFormShowsItWorksWhileItLooksItsTransferUp) {
    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
    auto fetch = std::make_shared<RecordingScreen>();
    manager->createWithdrawRequestWithAmount(5000, "123", std::nullopt, std::nullopt, kPin, fetch);
    ASSERT_TRUE(waitForRequests());
    ASSERT_NO_FATAL_FAILURE(refreshSession());
    for (const bool payBack : {false, true}) {
        SCOPED_TRACE(payBack ? "pay-back" : "fetch");
        if (payBack) {
            push(std::make_shared<QXDepositViewController>(manager, "Testperson", ownAccount()));
            ASSERT_TRUE(waitForRequests());
            ASSERT_NO_FATAL_FAILURE(typeInto("amountCellText", "10"));
            ASSERT_NO_FATAL_FAILURE(typeInto("pinCellText", kPin));
        } else {
            openFetchFunds();
            ASSERT_NO_FATAL_FAILURE(fillFetchForm("10"));
        }
        HeldReplies held(*env);
        ASSERT_TRUE(ui->tap("OK"));
        ASSERT_NO_FATAL_FAILURE(passBalanceRead(held));
        ASSERT_TRUE(waitFor([&] { return held.held() > 0; }));
        ASSERT_TRUE(held.releaseOne(0));
        ASSERT_TRUE(waitFor([&] { return held.held() > 0; }));
        ASSERT_TRUE(held.drop(0, HeldReplies::Lost::AfterTheService));
        ASSERT_TRUE(waitFor([&] { return held.held() > 0; })) << "nothing was looked up";
        settle();
        // A stopped indicator hides.
        const QPointer<ui::ActivityIndicatorView> indicator =
            dynamic_cast<ui::ActivityIndicatorView*>(ui->find("walletIndicator"));
        EXPECT_TRUE(indicator && indicator->isAnimating()) << "no sign that the form works";
        EXPECT_FALSE(ui->find("okButton")->isEnabled());
        held.release();
        ASSERT_TRUE(waitForRequests());
        ASSERT_TRUE(ui->shownPopup());
        EXPECT_EQ(ui->shownPopup()->title, "Overført");
        if (indicator) {
            EXPECT_FALSE(indicator->isAnimating());
        }
        if (payBack) {
            EXPECT_TRUE(ui->find("Saldo: NOK 50,00")) << "the header did not follow the service";
        }
        ASSERT_TRUE(ui->pressPopupButton("OK"));
        settle();
        navigation->popToRootViewController(false);
        settle();
    }
    EXPECT_EQ(serviceWallet().balance, 5000);
}

}  // namespace
