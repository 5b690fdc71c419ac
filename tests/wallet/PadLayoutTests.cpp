/*
 * Pushes the wallet's screens one after another under the pad profile and takes a snapshot of
 * each. A registered card and a refreshed session come first, because the screens are built from
 * the account these leave behind. The accounts screen is then pushed a second time and kept up, so
 * that its table's margins can be measured at two sizes.
 */
#include <gtest/gtest.h>

#include "NavigationController.h"
#include "QXAccountsViewController.h"
#include "QXDepositViewController.h"
#include "QXFetchFundsViewController.h"
#include "QXRegisterCardViewController.h"
#include "QXTransactionsViewController.h"
#include "View.h"
#include "WalletScreenTest.h"

namespace {

// The pad layout of the wallet's screens: headings instead of the name band, wider rows.
class PadLayoutTest : public WalletScreenTest {
  protected:
    DeviceProfile profile() const override { return UiHarness::pad(); }

    void show(const std::shared_ptr<ui::ViewController>& screen, const std::string& name) {
        push(screen);
        waitForRequests();
        // A loop, since closing one popup can bring up the next, and one left open would cover the
        // snapshot.
        while (ui->shownPopup()) {
            ui->pressPopupButton(0);
            settle(0.3);
        }
        snapshot("pad-" + name);
        navigation->popViewController(false);
        settle();
    }
};

TEST_F(PadLayoutTest, TheWalletScreensLayOutOnThePad) {
    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
    ASSERT_NO_FATAL_FAILURE(refreshSession());
    auto own = ownAccount();
    show(
        std::make_shared<QXFetchFundsViewController>(manager, own->accountNumber.value_or(""), own),
        "fetch");
    show(std::make_shared<QXDepositViewController>(manager, "Testperson", own), "payout");
    show(std::make_shared<QXTransactionsViewController>(manager, own), "transactions");
    show(std::make_shared<QXAccountsViewController>(manager, own, nullptr), "accounts");
    // The overview's rows keep the heading's margin on the right too, chevrons inside.
    auto accounts = std::make_shared<QXAccountsViewController>(manager, own, nullptr);
    // Pushed directly, because show() pops its screen before anything could be measured.
    push(accounts);
    waitForRequests();
    settle();
    QWidget* table = ui->find("accountTable1");
    ASSERT_TRUE(table);
    const int right = table->mapTo(accounts->view(), QPoint(table->width(), 0)).x();
    EXPECT_EQ(accounts->view()->width() - right, 30) << "right edge at " << right;
    // In the turned pad's panel, 864 wide, the rows keep the same margin on either side.
    ui::setFrame(accounts->view(), QRect(QPoint(), QSize(864, 634)));
    const QRect row = ui::convertRect(table->rect(), table, accounts->view());
    EXPECT_EQ(row.left(), 30);
    // QRect::right() is the last column inside the rectangle, hence the extra 1: a row from 30
    // that is 804 wide has right() 833, and 864 - 833 - 1 = 30.
    EXPECT_EQ(accounts->view()->width() - row.right() - 1, 30) << "right edge at " << row.right();
    navigation->popViewController(false);
    settle();
    show(std::make_shared<QXRegisterCardViewController>(manager, own->accountNumber.value_or(""),
                                                        own->accountName.value_or("")),
         "card");
}

}  // namespace
