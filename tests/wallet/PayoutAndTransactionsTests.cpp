#include <gtest/gtest.h>

#include <QLabel>

#include "EnrolledDeviceTest.h"
#include "GroupedRowBackground.h"
#include "NavigationController.h"
#include "QXDepositViewController.h"
#include "QXTransactionCell.h"
#include "QXTransactionsViewController.h"
#include "RequestInstance.h"
#include "TableView.h"
#include "TextField.h"
#include "TransferWatch.h"
#include "WalletScreenTest.h"
#include "WalletTexts.h"
#include "Window.h"
#include "catalogue/PaymentMessages.h"

namespace {

class PayoutTest : public WalletScreenTest {
  protected:
    // 500 kroner fetched through the service.
    void fetchMoney() {
        ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
        auto screen = std::make_shared<RecordingScreen>();
        manager->createWithdrawRequestWithAmount(50000, "123", std::nullopt, std::nullopt, kPin,
                                                 screen);
        ASSERT_TRUE(waitForRequests());
        ASSERT_NE(screen->lastReply<VazaMid2WithdrawRespMsg>(), nullptr) << screen->firstError();
        ASSERT_NO_FATAL_FAILURE(refreshSession());
    }
};

TEST(PayoutAmounts, TheOwnFormReadsKronerOrKronerAndOre) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> ore;
    };
    for (const Case& c :
         {Case{"100", 10000}, Case{"12,50", 1250}, Case{",50", 50}, Case{"0", std::nullopt},
          Case{"0,00", std::nullopt}, Case{"12,5", std::nullopt}, Case{"12.50", std::nullopt},
          Case{"1,2,50", std::nullopt}, Case{"12,0,", std::nullopt}, Case{"1,,5", std::nullopt},
          Case{"", std::nullopt}, Case{"99999", 9999900}}) {
        EXPECT_EQ(QXDepositViewController::amountInOre(c.text), c.ore) << c.text;
    }
}

// Kroner and øre are typed with a comma: the on-screen pad of the amount has one.
TEST_F(PayoutTest, TheOwnFormsPadTypesKronerAndOre) {
    auto screen = std::make_shared<QXDepositViewController>(manager, "Testperson", ownAccount());
    push(screen);
    ASSERT_TRUE(ui->tap("amountCellText"));
    settle(0.5);
    for (const char* key : {"key 1", "key 2", "key ,", "key 5", "key 0"}) {
        ASSERT_TRUE(ui->tap(key)) << key;
    }
    settle();
    snapshot("payout-own-pad");
    EXPECT_EQ(dynamic_cast<ui::TextField*>(ui->find("amountCellText"))->textValue(), "12,50");
}

TEST_F(PayoutTest, TheOwnAccountPaysAnAmountOutAndTheNextVisitReadsTheBalanceAgain) {
    ASSERT_NO_FATAL_FAILURE(fetchMoney());
    auto own = ownAccount();
    auto screen = std::make_shared<QXDepositViewController>(manager, "Testperson", own);
    screen->setMaskedAccountNumber("**** ** *1234");
    push(screen);
    EXPECT_FALSE(screen->isDivoForm());
    snapshot("payout-own");
    ASSERT_NO_FATAL_FAILURE(typeInto("amountCellText", "120"));
    ASSERT_NO_FATAL_FAILURE(typeInto("pinCellText", kPin));
    ASSERT_TRUE(ui->tap("OK"));
    ASSERT_TRUE(waitForRequests());
    const auto popup = ui->shownPopup();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->title, "Overført");
    EXPECT_EQ(popup->message, QXDepositViewController::kDoneText);
    snapshot("payout-own-done");
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    EXPECT_EQ(topName(), "WalletRootScreen");
    EXPECT_EQ(serviceWallet().balance, 38000);
    EXPECT_EQ(own->balance, 38000);
    EXPECT_EQ(RequestInstance::sharedInstance().qxAccount()->balance, 38000);
    EXPECT_TRUE(RequestInstance::sharedInstance().shouldUpdateAccountInfo());

    // The next pay-out screen reads the account first and shows the service's balance.
    auto stale = std::make_shared<QXSAccount>(*own);
    stale->balance = 1;
    auto again = std::make_shared<QXDepositViewController>(manager, "Testperson", stale);
    push(again);
    ASSERT_TRUE(waitForRequests());
    EXPECT_EQ(stale->balance, 38000);
    EXPECT_FALSE(RequestInstance::sharedInstance().shouldUpdateAccountInfo());
    EXPECT_TRUE(ui->find("Saldo: NOK 380,00"));
}

// "Overført" over the form when the form leaves the window unanswered (a push takes it
// away): the words go with their form, and since nobody may have read them, the person's home
// tells the pay-out again, once.
TEST_F(PayoutTest, WordsOfAPayOutThatGoWithTheirFormAreToldAgainAtHome) {
    ASSERT_NO_FATAL_FAILURE(fetchMoney());
    push(std::make_shared<QXDepositViewController>(manager, "Testperson", ownAccount()));
    ASSERT_NO_FATAL_FAILURE(typeInto("amountCellText", "120"));
    ASSERT_NO_FATAL_FAILURE(typeInto("pinCellText", kPin));
    ASSERT_TRUE(ui->tap("OK"));
    ASSERT_TRUE(waitForRequests());
    ASSERT_EQ(alertMessage(), QXDepositViewController::kDoneText);
    EXPECT_FALSE(TransferWatch::shared().held(manager->cardCodeOwner()));

    ui->window().setRootViewController(std::make_shared<ui::ViewController>());
    settle();
    EXPECT_EQ(alertMessage(), "") << "said over the screen that took the form's place";
    EXPECT_TRUE(TransferWatch::shared().held(manager->cardCodeOwner()));

    TransferWatch::shared().atHome(manager);
    ASSERT_TRUE(waitForRequests());
    EXPECT_EQ(alertMessage(), QXDepositViewController::kDoneText);
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    EXPECT_FALSE(TransferWatch::shared().held(manager->cardCodeOwner()));
    TransferWatch::shared().atHome(manager);
    ASSERT_TRUE(waitForRequests());
    EXPECT_EQ(alertMessage(), "");
    EXPECT_EQ(serviceWallet().balance, 38000);
}

TEST_F(PayoutTest, TheDivoAccountPaysItsWholeBalanceAsTheServiceHoldsItNow) {
    ASSERT_TRUE(env->service().setDivoBalance(kIdNumber, 2500));
    ASSERT_NO_FATAL_FAILURE(refreshSession());
    auto divo = divoAccount();
    ASSERT_TRUE(divo && divo->isDivoAccount);
    // Merchants paid in more since the session was read: the pay-out sends what is there now.
    ASSERT_TRUE(env->service().setDivoBalance(kIdNumber, 4200));
    auto screen = std::make_shared<QXDepositViewController>(manager, "Testperson", divo);
    push(screen);
    EXPECT_TRUE(screen->isDivoForm());
    snapshot("payout-divo");
    ASSERT_NO_FATAL_FAILURE(typeInto("accountCellText", "1503123456"));
    ASSERT_NO_FATAL_FAILURE(typeInto("pinCellText", kPin));
    ASSERT_TRUE(ui->tap("Tilbakefør"));
    settle(0.3);
    EXPECT_EQ(alertMessage(), "Ugyldig kontonummer");
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle(0.3);
    dynamic_cast<ui::TextField*>(ui->find("accountCellText"))->setTextValue("");
    ASSERT_NO_FATAL_FAILURE(typeInto("accountCellText", "150312345678"));
    // The row takes eleven characters.
    EXPECT_EQ(dynamic_cast<ui::TextField*>(ui->find("accountCellText"))->textValue(),
              "15031234567");
    ASSERT_TRUE(ui->tap("Tilbakefør"));
    ASSERT_TRUE(waitForRequests());
    EXPECT_EQ(alertMessage(), QXDepositViewController::kDoneText);
    const auto verified = env->service().verifiedOperations().back();
    EXPECT_EQ(verified.amount, 4200);
    EXPECT_EQ(verified.challengeText, "15031234567");
    EXPECT_EQ(serviceWallet().divoBalance, 0);
    EXPECT_EQ(divo->balance, 0);
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    EXPECT_EQ(topName(), "WalletRootScreen");
}

TEST_F(PayoutTest, ADivoPayoutWhoseBalanceCannotBeReadSendsNothing) {
    ASSERT_TRUE(env->service().setDivoBalance(kIdNumber, 2500));
    ASSERT_NO_FATAL_FAILURE(refreshSession());
    auto divo = divoAccount();
    push(std::make_shared<QXDepositViewController>(manager, "Testperson", divo));
    ASSERT_NO_FATAL_FAILURE(typeInto("accountCellText", "15031234567"));
    ASSERT_NO_FATAL_FAILURE(typeInto("pinCellText", kPin));
    env->service().failNext(71, 99, "Request not understood", "Tjenesten er opptatt.");
    ASSERT_TRUE(ui->tap("Tilbakefør"));
    ASSERT_TRUE(waitForRequests());
    EXPECT_EQ(alertMessage(), "Tjenesten er opptatt.");
    EXPECT_EQ(serviceWallet().divoBalance, 2500);
    EXPECT_EQ(divo->balance, 2500);
    EXPECT_TRUE(ui->find("okButton")->isEnabled());
}

TEST_F(PayoutTest, APinOfThreeDigitsIsRefusedFirstAndAServerRefusalKeepsTheBalance) {
    ASSERT_NO_FATAL_FAILURE(fetchMoney());
    auto own = ownAccount();
    push(std::make_shared<QXDepositViewController>(manager, "Testperson", own));
    ASSERT_NO_FATAL_FAILURE(typeInto("amountCellText", "x"));
    ASSERT_NO_FATAL_FAILURE(typeInto("pinCellText", "937"));
    ASSERT_TRUE(ui->tap("OK"));
    settle(0.3);
    EXPECT_EQ(alertMessage(), "Tast inn din PIN-kode");
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle(0.3);
    // More than the account holds: the service says no, and nothing changes here.
    dynamic_cast<ui::TextField*>(ui->find("amountCellText"))->setTextValue("900");
    dynamic_cast<ui::TextField*>(ui->find("pinCellText"))->setTextValue(kPin);
    ASSERT_TRUE(ui->tap("OK"));
    ASSERT_TRUE(waitForRequests());
    EXPECT_EQ(alertMessage(), "Beløpet er større enn det som er tilgjengelig.");
    EXPECT_EQ(own->balance, 50000);
    EXPECT_TRUE(ui->find("okButton")->isEnabled());
}

namespace {

struct LostPayout {
    // Exchanges that pass before the one whose connection drops: the balance is read right
    // before the pay-out (two exchanges), and for a pay-back the transactions too (two
    // more); then the pay-out is lost before the service sees it, or its answer is.
    int passing;
    bool divo;
    bool taken;
    const char* name;
};

class PayoutAnswerLost : public PayoutTest, public testing::WithParamInterface<LostPayout> {};

}  // namespace

// A pay-out whose exchange is lost. Its session lost: the pay-out never went, and the
// no-connection screen says so; once the service answers again, the form looks it up and
// says that nothing was moved, with the form there to try again. Its own answer lost: the
// service may have made it, so it is looked up at once, and "Overført" is the first word,
// so that the person does not pay it out twice. A Divo pay-out the service lists nowhere:
// the words say that it is not known and where to look, and the form shows the balance the
// look-up read.
TEST_P(PayoutAnswerLost, IsToldAsTheServiceRecordedItOnceTheServiceAnswers) {
    const LostPayout road = GetParam();
    std::shared_ptr<QXSAccount> account;
    if (road.divo) {
        ASSERT_TRUE(env->service().setDivoBalance(kIdNumber, 2500));
        ASSERT_NO_FATAL_FAILURE(refreshSession());
        account = divoAccount();
    } else {
        ASSERT_NO_FATAL_FAILURE(fetchMoney());
        account = ownAccount();
    }
    const auto balance = [&] {
        return road.divo ? serviceWallet().divoBalance : serviceWallet().balance;
    };
    const std::int64_t before = balance();
    const std::int64_t after = road.divo ? 0 : before - 12000;
    push(std::make_shared<QXDepositViewController>(manager, "Testperson", account));
    ASSERT_TRUE(waitForRequests());
    const char* button = road.divo ? "Tilbakefør" : "OK";
    if (road.divo) {
        ASSERT_NO_FATAL_FAILURE(typeInto("accountCellText", "15031234567"));
    } else {
        ASSERT_NO_FATAL_FAILURE(typeInto("amountCellText", "120"));
    }
    ASSERT_NO_FATAL_FAILURE(typeInto("pinCellText", kPin));
    TestFault lost;
    lost.kind = TestFault::Kind::DropConnection;
    lost.skip = road.passing;
    env->server().injectFault(lost);
    ASSERT_TRUE(ui->tap(button));
    ASSERT_TRUE(waitForRequests());
    ASSERT_EQ(balance(), road.taken ? after : before);
    ASSERT_TRUE(road.taken ? theOutcomeIsToldFirst() : noConnectionGoesAndTheOutcomeIsTold());
    if (!road.taken) {
        EXPECT_EQ(alertMessage(), WalletTexts::kNotTransferredText);
        ASSERT_TRUE(ui->pressPopupButton("OK"));
        settle();
        EXPECT_EQ(topName(), "QXDepositViewController");
        EXPECT_EQ(account->balance, before);
        // The form is there to pay out again, which the service then takes once.
        ASSERT_NO_FATAL_FAILURE(typeInto("pinCellText", kPin));
        ASSERT_TRUE(ui->tap(button));
        ASSERT_TRUE(waitForRequests());
    }
    ASSERT_TRUE(ui->shownPopup());
    EXPECT_EQ(balance(), after);
    EXPECT_EQ(account->balance, after);
    if (road.divo) {
        EXPECT_EQ(alertMessage(), WalletTexts::kTransferUnknownText);
        return;
    }
    EXPECT_EQ(ui->shownPopup()->title, "Overført");
    EXPECT_EQ(alertMessage(), QXDepositViewController::kDoneText);
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    EXPECT_EQ(topName(), "WalletRootScreen");
}

INSTANTIATE_TEST_SUITE_P(Roads, PayoutAnswerLost,
                         testing::Values(LostPayout{4, false, false, "own_before_the_service"},
                                         LostPayout{5, false, true, "own_after_the_service"},
                                         LostPayout{3, true, true, "divo_after_the_service"}),
                         [](const testing::TestParamInfo<LostPayout>& info) {
                             return std::string(info.param.name);
                         });

TEST(TransactionCell, CurrencyAndIdLinesFollowTheAccount) {
    VazaMid2TransactionMsg transaction;
    transaction.transactionDate = "01.02.2026 10:00";
    transaction.amount = "-5";
    transaction.transactionId = 0;
    QXTransactionCell divo("Transaction");
    divo.setTransaction(transaction, true);
    // Without a currency the amount is in NOK; an id of 0 shows no line.
    EXPECT_EQ(divo.lblAmount()->text().toStdString(), "NOK -0,05");
    EXPECT_EQ(divo.lblTransactionId()->text().toStdString(), "");
    transaction.transactionId = 42;
    transaction.amount = "abc";
    divo.setTransaction(transaction, true);
    EXPECT_EQ(divo.lblTransactionId()->text().toStdString(), "Trans ID 42");
    EXPECT_EQ(divo.lblAmount()->text().toStdString(), "NOK abc");
    QXTransactionCell own("Transaction");
    own.setTransaction(transaction, false);
    EXPECT_EQ(own.lblTransactionId()->text().toStdString(), "");
}

class TransactionsTest : public PayoutTest {};

TEST_F(TransactionsTest, DebitsAndCreditsAreListedUnderTheBalance) {
    ASSERT_NO_FATAL_FAILURE(fetchMoney());
    auto payout = std::make_shared<RecordingScreen>();
    manager->createDepositRequestWithAmount(12050, kPin, payout);
    ASSERT_TRUE(waitForRequests());
    ASSERT_NO_FATAL_FAILURE(refreshSession());

    auto screen = std::make_shared<QXTransactionsViewController>(manager, ownAccount());
    push(screen);
    ASSERT_TRUE(waitForRequests());
    ASSERT_TRUE(screen->receivedTransactions());
    ASSERT_EQ(screen->transactions().size(), 2u);
    ui::TableView* table = screen->tvTransactions();
    ASSERT_EQ(table->numberOfRowsInSection(0), 3);
    auto* balance = dynamic_cast<QXTransactionCell*>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(balance);
    EXPECT_EQ(balance->lblDate()->text().toStdString(), "Saldo");
    EXPECT_EQ(balance->lblAmount()->text().toStdString(), "NOK 379,50");
    auto* credit = dynamic_cast<QXTransactionCell*>(table->cellForRowAtIndexPath({0, 2}));
    auto* debit = dynamic_cast<QXTransactionCell*>(table->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(credit && debit);
    EXPECT_EQ(credit->lblAmount()->text().toStdString(), "NOK 500,00");
    EXPECT_EQ(debit->lblAmount()->text().toStdString(), "NOK -120,50");
    EXPECT_EQ(debit->lblTransactionId()->text().toStdString(), "");
    snapshot("transactions");
}

TEST_F(TransactionsTest, AnEmptyListSaysSoAndAFailedLoadOffersToTryAgain) {
    auto screen = std::make_shared<QXTransactionsViewController>(manager, ownAccount());
    env->service().failNext(59, 99, "Request not understood", "Tjenesten er opptatt.");
    push(screen);
    // Before the answer: the balance row with the top corners rounded, then the waiting row
    // with the bottom ones.
    auto shapeOf = [&](int row) {
        auto* cell = screen->tvTransactions()->cellForRowAtIndexPath({0, row});
        return cell ? cell->findChild<GroupedRowBackground*>() : nullptr;
    };
    ASSERT_TRUE(waitForRequests());
    EXPECT_EQ(alertMessage(), "Tjenesten er opptatt.");
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    EXPECT_TRUE(ui->find(QXTransactionsViewController::kFailedText));
    ASSERT_TRUE(shapeOf(0) && shapeOf(1));
    EXPECT_TRUE(shapeOf(0)->isFirst());
    EXPECT_FALSE(shapeOf(0)->isLast());
    EXPECT_TRUE(shapeOf(1)->isLast());
    snapshot("transactions-failed");
    ASSERT_TRUE(ui->tap(QXTransactionsViewController::kFailedText));
    ASSERT_TRUE(waitForRequests());
    EXPECT_TRUE(screen->receivedTransactions());
    EXPECT_TRUE(ui->find(QXTransactionsViewController::kNoneText));
    snapshot("transactions-none");
}

TEST_F(TransactionsTest, WithoutTheNetworkTheNoConnectionScreenShowsAndTheListOffersToTryAgain) {
    auto screen = std::make_shared<QXTransactionsViewController>(manager, ownAccount());
    TestFault fault;
    fault.kind = TestFault::Kind::DropConnection;
    fault.remaining = 4;
    env->server().injectFault(fault);
    push(screen);
    ASSERT_TRUE(waitForRequests());
    EXPECT_EQ(ui->presentedChain().back(), "QXNoConnectionViewController");
    EXPECT_EQ(screen->tvTransactions()->numberOfRowsInSection(0), 2);
    EXPECT_FALSE(screen->receivedTransactions());
}

}  // namespace
