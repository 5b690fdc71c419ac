/*
 * Drives the wallet's recurring payment, account overview and payment menu screens through a
 * simulated service, tapping rows by their text and checking both what is shown and what the
 * service recorded. A test prepares the service's state, refreshes the session where the change
 * must reach the window, pushes a screen and waits for its requests before reading it. Screens
 * stay on one navigation stack, so a test pops back before it tries the next road. The tests hold
 * shared pointers to the screens they push, which lets them read a list or a switch again after
 * another screen has covered it.
 */
#include <gtest/gtest.h>

#include "ActivationStoryboard.h"
#include "EnrolledDeviceTest.h"
#include "FingerprintToken.h"
#include "NavigationController.h"
#include "PaymentMenuVC.h"
#include "QXAccountsViewController.h"
#include "QXDepositViewController.h"
#include "QXKeychainUtils.h"
#include "QXRecurringPaymentDetailViewController.h"
#include "QXRecurringPaymentsListViewController.h"
#include "RequestInstance.h"
#include "ResourceNames.h"
#include "SettingsManager.h"
#include "Switch.h"
#include "TableView.h"
#include "WalletScreenTest.h"
#include "catalogue/PaymentMessages.h"

namespace {

using RecurringPaymentsTest = WalletScreenTest;

TEST_F(RecurringPaymentsTest, AnAgreementIsStoppedOnlyAfterTheHolderConfirms) {
    auto list = std::make_shared<QXRecurringPaymentsListViewController>(manager);
    push(list);
    ASSERT_TRUE(waitForRequests());
    ASSERT_TRUE(list->recurringPayments());
    ASSERT_EQ(list->recurringPayments()->size(), 2u);
    snapshot("recurring-list");

    ASSERT_TRUE(ui->tap("Rezerazu Spill"));
    settle();
    auto detail = topAs<QXRecurringPaymentDetailViewController>();
    ASSERT_TRUE(detail);
    // The detail is checked by row index, so a row inserted or moved in that screen shifts these
    // numbers. Row 4 holds the last use, which is a dash for an agreement that was never charged,
    // as the second agreement shows below.
    EXPECT_EQ(detail->title(), "Rezerazu Spill");
    EXPECT_EQ(detail->valueForRow(2), "125,00");
    EXPECT_EQ(detail->valueForRow(3), "500,00");
    EXPECT_NE(detail->valueForRow(4), "–");
    EXPECT_EQ(detail->valueForRow(5), env->service().enrolledUser(kIdNumber)->npsAccount);
    snapshot("recurring-detail");

    // Taken before the first tap on Stopp, so that both refusals, by the Return key and by the
    // button, are measured against the same count: neither may send a verified operation.
    const auto sent = env->service().verifiedOperations().size();
    ASSERT_TRUE(ui->tap("Stopp"));
    settle(0.3);
    EXPECT_EQ(alertMessage(), QXRecurringPaymentDetailViewController::kConfirmStopText);
    snapshot("recurring-confirm");
    // Enter presses the safe answer, which is the one drawn as the default.
    ASSERT_TRUE(ui->find("Nei"));
    EXPECT_TRUE(ui->find("Nei")->font().bold());
    EXPECT_FALSE(ui->find("Ja")->font().bold());
    ui->pressKey(Qt::Key_Return);
    settle(0.3);
    EXPECT_FALSE(ui->shownPopup());
    EXPECT_EQ(env->service().verifiedOperations().size(), sent);
    EXPECT_EQ(serviceWallet().agreements[0].status, devserver::Agreement::kActive);
    ASSERT_TRUE(ui->tap("Stopp"));
    settle(0.3);
    ASSERT_TRUE(ui->pressPopupButton("Nei"));
    settle(0.3);
    EXPECT_EQ(env->service().verifiedOperations().size(), sent);

    // The same dialog answered with Ja sends the stop. Its requests must finish before the result
    // alert can be read, and OK on that alert leads back to the list.
    ASSERT_TRUE(ui->tap("Stopp"));
    settle(0.3);
    ASSERT_TRUE(ui->pressPopupButton("Ja"));
    ASSERT_TRUE(waitForRequests());
    EXPECT_EQ(alertMessage(), QXRecurringPaymentDetailViewController::kStoppedText);
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    EXPECT_EQ(topName(), "QXRecurringPaymentsListViewController");
    // Read from the list object pushed at the start, which went from two agreements to one while
    // the detail was on top of it.
    EXPECT_EQ(list->recurringPayments()->size(), 1u);
    EXPECT_FALSE(ui->find("Rezerazu Spill"));
    EXPECT_EQ(serviceWallet().agreements[0].status, devserver::Agreement::kStopped);

    // The last one stopped, the list says so without asking the service again.
    ASSERT_TRUE(ui->tap("Dazodoz Strøm"));
    settle();
    // Never charged: no last use.
    EXPECT_EQ(topAs<QXRecurringPaymentDetailViewController>()->valueForRow(4), "–");
    ASSERT_TRUE(ui->tap("Stopp"));
    settle(0.3);
    ASSERT_TRUE(ui->pressPopupButton("Ja"));
    ASSERT_TRUE(waitForRequests());
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    EXPECT_TRUE(ui->find(QXRecurringPaymentsListViewController::kEmptyText));
    snapshot("recurring-none");

    // A new list asks the service, which lists only the agreements in force.
    navigation->popViewController(false);
    settle();
    auto fresh = std::make_shared<QXRecurringPaymentsListViewController>(manager);
    push(fresh);
    ASSERT_TRUE(waitForRequests());
    // A loaded list without agreements is set but empty. A failed load leaves it unset, which the
    // next test checks, so the two cases must stay distinguishable.
    ASSERT_TRUE(fresh->recurringPayments());
    EXPECT_TRUE(fresh->recurringPayments()->empty());
}

TEST_F(RecurringPaymentsTest, AFailedLoadLeavesTheListEmpty) {
    // Queued before the screen exists, so that the list's own load meets the failure. Of the two
    // texts given, the last is the one the alert must show.
    env->service().failNext(134, 99, "Request not understood", "Tjenesten er opptatt.");
    auto list = std::make_shared<QXRecurringPaymentsListViewController>(manager);
    push(list);
    ASSERT_TRUE(waitForRequests());
    EXPECT_EQ(alertMessage(), "Tjenesten er opptatt.");
    EXPECT_FALSE(list->recurringPayments());
    EXPECT_EQ(list->tvAvtaler()->numberOfRowsInSection(0), 0);
}

using AccountOverviewTest = WalletScreenTest;

TEST_F(AccountOverviewTest, TheRowsAndTheMarkerLeadToTransactionsCardAndPayout) {
    ASSERT_TRUE(env->service().setDivoBalance(kIdNumber, 1));
    // The balance was changed at the service alone; the session has to be read again before the
    // overview is built from its accounts.
    ASSERT_NO_FATAL_FAILURE(refreshSession());
    auto overview =
        std::make_shared<QXAccountsViewController>(manager, ownAccount(), divoAccount());
    push(overview);
    EXPECT_EQ(overview->screenName(), "AccountBoth");
    ASSERT_TRUE(overview->accountTable2());
    snapshot("accounts-both");

    // The account row opens nothing.
    ASSERT_TRUE(ui->tap("Dazodozkonto (0,00)"));
    settle();
    EXPECT_EQ(topName(), "QXAccountsViewController");

    ASSERT_TRUE(ui->tap("transferAlert"));
    settle();
    auto payout = topAs<QXDepositViewController>();
    ASSERT_TRUE(payout);
    EXPECT_TRUE(payout->isDivoForm());
    navigation->popViewController(false);
    settle();

    // The tap takes an element instead of a text, because the label may stand under both accounts:
    // back() picks the last match here, and front() picks the first for the card row below.
    ASSERT_TRUE(ui->tap(ui->findAll("Transaksjoner").back()));
    ASSERT_TRUE(waitForRequests());
    EXPECT_EQ(topName(), "QXTransactionsViewController");
    navigation->popViewController(false);
    settle();

    ASSERT_TRUE(ui->tap(ui->findAll("Betalingskort").front()));
    ASSERT_TRUE(waitForRequests());
    EXPECT_EQ(topName(), "QXRegisterCardViewController");
}

TEST_F(AccountOverviewTest, ADivoAccountWithoutMoneyHasNoMarker) {
    // With no account of the holder's own, the overview has another screen name and no second
    // table.
    auto overview = std::make_shared<QXAccountsViewController>(manager, nullptr, divoAccount());
    push(overview);
    EXPECT_EQ(overview->screenName(), "AccountsDivo");
    EXPECT_FALSE(overview->accountTable2());
    EXPECT_FALSE(ui->find("transferAlert"));
}

// Opens the menu on the session's current account and counts how often it asks for the identity to
// be checked again. The account is fetched when openMenu runs, so a test that changes the balance
// refreshes the session first. The callback captures the fixture and must not run after it is
// gone.
class PaymentMenuTest : public WalletScreenTest {
  protected:
    std::shared_ptr<PaymentMenuVC> openMenu() {
        auto menu = std::make_shared<PaymentMenuVC>();
        menu->setSecureManager(manager);
        menu->setAccount(RequestInstance::sharedInstance().qxAccount());
        menu->setHomeVC({});
        menu->setRepeatIdentityCheck([this] { ++repeatedChecks; });
        push(menu);
        return menu;
    }
    int repeatedChecks = 0;
};

TEST_F(PaymentMenuTest, TheHeaderShowsTheBalanceAndTheRowsOpenTheWallet) {
    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
    auto fetched = std::make_shared<RecordingScreen>();
    // The amount is in hundredths of a krone: 123456 becomes 1234 kroner and 56 øre, shown grouped
    // by thousands with a decimal comma. The card has to be registered before this fetch.
    manager->createWithdrawRequestWithAmount(123456, "123", std::nullopt, std::nullopt, kPin,
                                             fetched);
    ASSERT_TRUE(waitForRequests());
    ASSERT_NO_FATAL_FAILURE(refreshSession());
    auto menu = openMenu();
    EXPECT_EQ(menu->balanceText(), "1 234,56 kr");
    EXPECT_TRUE(ui->find("1 234,56 kr"));
    snapshot("payment-menu");
    struct Road {
        const char* row;
        const char* screen;
    };
    for (const Road& road : {Road{"Hente penger", "QXFetchFundsViewController"},
                             Road{"Tilbakeføre penger", "QXDepositViewController"},
                             Road{"Transaksjoner", "QXTransactionsViewController"},
                             Road{"Abonnement", "QXRecurringPaymentsListViewController"},
                             Road{"Betalingskort", "QXRegisterCardViewController"}}) {
        ASSERT_TRUE(ui->tap(road.row)) << road.row;
        ASSERT_TRUE(waitForRequests());
        EXPECT_EQ(topName(), road.screen);
        // A screen may open with one or more alerts. They are closed by their first button until
        // none is left, so that the pop and the next tap reach the menu.
        while (ui->shownPopup()) {
            ui->pressPopupButton(0);
            settle(0.3);
        }
        navigation->popViewController(false);
        settle();
    }
    // Opening the wallet's rows must not ask for the identity again, unlike the settings rows.
    EXPECT_EQ(repeatedChecks, 0);
}

TEST_F(PaymentMenuTest, TurningTouchIdOffDeletesTheTokenAndStoresTheSetting) {
    // Both the setting and a stored token are in place before the menu opens, so the switch starts
    // on and the click turns it off. The test asks whether a token is stored, not what its bytes
    // are.
    SettingsManager::setTouchIdEnabled(true);
    ASSERT_TRUE(QXKeychainUtils::storeData(Bytes{1, 2, 3}, names::keychain::kTouchIdAccount,
                                           names::keychain::kTouchIdService, true));
    auto menu = openMenu();
    ASSERT_TRUE(menu->switchTouchId()->isOn());
    ASSERT_TRUE(PaymentMenuVC::isFingerprintTokenSet());
    menu->switchTouchId()->click();
    settle(0.2);
    EXPECT_EQ(FingerprintToken::choice(), false);
    EXPECT_FALSE(PaymentMenuVC::isFingerprintTokenSet());
    // Every settings row makes the home screen check the identity again.
    menu->actionForSettings(0);
    EXPECT_EQ(repeatedChecks, 1);
}

TEST_F(PaymentMenuTest, TurningTouchIdOnWithoutATokenOpensTheOfferAndTheSwitchShowsTheOutcome) {
    // Defined before the click, which opens the activation screen.
    defineActivationStoryboard();
    SettingsManager::setTouchIdEnabled(false);
    auto menu = openMenu();
    ASSERT_FALSE(menu->switchTouchId()->isOn());
    menu->switchTouchId()->click();
    settle();
    EXPECT_EQ(FingerprintToken::choice(), true);
    EXPECT_EQ(topName(), "QXTouchIDActivationVC");
    // Left without a token: the switch shows off, the setting stays on.
    navigation->popViewController(false);
    settle();
    // The switch and the stored choice part here: the switch follows whether a token exists, while
    // the choice keeps what the person asked for.
    EXPECT_FALSE(menu->switchTouchId()->isOn());
    EXPECT_EQ(FingerprintToken::choice(), true);
}

}  // namespace
