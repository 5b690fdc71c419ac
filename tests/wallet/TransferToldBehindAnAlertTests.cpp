// A transfer's outcome told by an alert that waits behind another one on the window is not
// told until it shows: a window closed first leaves it held for the next start.

#include <gtest/gtest.h>

#include "HeldReplies.h"
#include "NavigationController.h"
#include "Popup.h"
#include "QXDepositViewController.h"
#include "QXFetchFundsViewController.h"
#include "QXUIUtil.h"
#include "TransferWatch.h"
#include "WalletScreenTest.h"

namespace {

constexpr const char* kOtherAlert = "Kunne ikke overføre responsen";

class TransferToldBehindAnAlert : public WalletScreenTest {
  protected:
    // OK on the filled form; its answer comes while another alert is on the window.
    void okWhileAnotherAlertShows() {
        HeldReplies held(*env);
        ASSERT_TRUE(ui->tap("OK"));
        ASSERT_TRUE(waitFor([&] { return held.held() > 0; }));
        // Words that stay as the form goes back (the window's).
        QXUIUtil::showAlertWithTitle(std::nullopt, kOtherAlert, ui::Speaker::window());
        held.release();
        ASSERT_TRUE(waitForRequests());
        EXPECT_EQ(alertMessage(), kOtherAlert);
    }

    // The window closes before the other alert is answered, and starts again on its data:
    // the alerts and what the run kept beside the disk go.
    void startAgain() {
        if (const auto shown = ui::PopupQueue::shared().current()) delete shown->widget();
        ui::PopupQueue::shared().resetForTesting();
        TransferWatch::resetForTesting();
    }

    // The fetch form, filled in for 100 kroner.
    void fetchFilledIn() {
        auto own = ownAccount();
        push(std::make_shared<QXFetchFundsViewController>(manager, own->accountNumber.value_or(""),
                                                          own));
        ASSERT_TRUE(waitForRequests());
        ASSERT_NO_FATAL_FAILURE(typeInto("amountText", "100"));
        ASSERT_NO_FATAL_FAILURE(typeInto("securityCodeText", "321"));
        ASSERT_NO_FATAL_FAILURE(typeInto("pinText", kPin));
    }

    // At home the transfer is told, once; then nothing is held.
    void toldAtHome(const std::string& text) {
        ASSERT_TRUE(TransferWatch::shared().held(manager->cardCodeOwner()))
            << "the transfer was dropped before the person saw it told";
        TransferWatch::shared().atHome(manager);
        ASSERT_TRUE(waitForRequests());
        const auto popup = ui->shownPopup();
        ASSERT_TRUE(popup) << "the transfer was not told at home";
        EXPECT_EQ(popup->title, "Overført");
        EXPECT_EQ(popup->message, text);
        ASSERT_TRUE(ui->pressPopupButton("OK"));
        settle();
        EXPECT_FALSE(ui->shownPopup());
        EXPECT_FALSE(TransferWatch::shared().held(manager->cardCodeOwner()));
    }
};

TEST_F(TransferToldBehindAnAlert, IsToldAtTheNextStartWhenTheWindowClosedFirst) {
    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());

    ASSERT_NO_FATAL_FAILURE(fetchFilledIn());
    ASSERT_NO_FATAL_FAILURE(okWhileAnotherAlertShows());
    EXPECT_EQ(serviceWallet().balance, 10000);
    startAgain();
    ASSERT_NO_FATAL_FAILURE(toldAtHome(TransferWatch::kFetchedText));

    // A pay-back of 50 kroner.
    navigation->popToRootViewController(false);
    ASSERT_NO_FATAL_FAILURE(refreshSession());
    push(std::make_shared<QXDepositViewController>(manager, "Testperson", ownAccount()));
    ASSERT_TRUE(waitForRequests());
    ASSERT_NO_FATAL_FAILURE(typeInto("amountCellText", "50"));
    ASSERT_NO_FATAL_FAILURE(typeInto("pinCellText", kPin));
    ASSERT_NO_FATAL_FAILURE(okWhileAnotherAlertShows());
    EXPECT_EQ(serviceWallet().balance, 5000);
    startAgain();
    ASSERT_NO_FATAL_FAILURE(toldAtHome(QXDepositViewController::kDoneText));
}

// Told where it shows at once, it is not told again at home.
TEST_F(TransferToldBehindAnAlert, ShownAtOnceIsNotToldAgain) {
    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
    ASSERT_NO_FATAL_FAILURE(fetchFilledIn());
    ASSERT_TRUE(ui->tap("OK"));
    ASSERT_TRUE(waitForRequests());
    EXPECT_EQ(alertMessage(), TransferWatch::kFetchedText);
    startAgain();
    EXPECT_FALSE(TransferWatch::shared().held(manager->cardCodeOwner()));
}

}  // namespace
