/*
 * Runs the wallet menu for an enrolled, logged-in user and checks which rows it shows, which
 * screens it opens and what a sequence error removes. The cases push the menu on the fixture's
 * navigation stack, wait for its requests, then read its model or answer its popups. Some call the
 * menu's callbacks directly, such as responseError and activationStateUpdated, in place of an
 * answer from the service. Users, the account and the banner settings are reached through shared
 * objects, so a case sets them before the call that reads them.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <filesystem>

#include "DadeRuzuRootViewController.h"
#include "DataBaseManager.h"
#include "NavigationController.h"
#include "QXSActivationListener.h"
#include "QXSignRequestVC.h"
#include "QXUIUtil.h"
#include "RecordingWebBackend.h"
#include "RememberedCardCodes.h"
#include "RequestInstance.h"
#include "ResourceNames.h"
#include "TableView.h"
#include "UserDefaults.h"
#include "UserManager.h"
#include "WalletScreenTest.h"
#include "catalogue/EnrolmentMessages.h"

namespace {

class WalletMenuTest : public WalletScreenTest {
  protected:
    // The rows depend on isRoot: as root the menu also offers to fetch and pay back money. Waiting
    // here lets callers read the rows after the requests of the push are answered.
    std::shared_ptr<DadeRuzuRootViewController> openMenu(bool isRoot) {
        auto menu = std::make_shared<DadeRuzuRootViewController>(manager, isRoot);
        push(menu);
        waitForRequests();
        return menu;
    }

    std::vector<std::string> rows(const DadeRuzuRootViewController& menu) {
        std::vector<std::string> texts;
        for (const auto& row : menu.menuModel()) texts.push_back(row.at("text"));
        return texts;
    }
};

TEST_F(WalletMenuTest, TheRowsFollowTheAccountsAndWhereTheMenuStands) {
    auto menu = openMenu(false);
    EXPECT_EQ(rows(*menu),
              (std::vector<std::string>{"Kontooversikt", "Glemt PIN-kode", "Endre PIN-kode",
                                        "Endre mobilnummer", "Abonnement"}));
    // The table is as high as its rows at 40 each: 5 rows give 200 here, and further down 7 give
    // 280 and 3 give 120.
    EXPECT_EQ(menu->tableView()->height(), 200);
    snapshot("wallet-menu");
    navigation->popViewController(false);
    settle();

    auto root = openMenu(true);
    EXPECT_EQ(rows(*root),
              (std::vector<std::string>{"Kontooversikt", "Hente penger", "Tilbakeføre penger",
                                        "Glemt PIN-kode", "Endre PIN-kode", "Endre mobilnummer",
                                        "Abonnement"}));
    EXPECT_EQ(root->tableView()->height(), 280);

    // Without an own account three rows stay.
    root->setHasQxAccount(false);
    root->refreshMenu();
    EXPECT_EQ(rows(*root),
              (std::vector<std::string>{"Glemt PIN-kode", "Endre PIN-kode", "Endre mobilnummer"}));
    EXPECT_EQ(root->tableView()->height(), 120);

    // A session started by a 2cc request has no account overview.
    root->setHasQxAccount(true);
    root->setStartingURLType(LaunchType::Cc2Payload);
    root->refreshMenu();
    EXPECT_EQ(rows(*root).front(), "Hente penger");
}

TEST_F(WalletMenuTest, ACardCheckReturnOpensItsScreenOnceTheMenuIsBuilt) {
    auto menu = std::make_shared<DadeRuzuRootViewController>(manager, true);
    // The target is set before the push, so it is there when the menu is built. The menu opens
    // that screen on top of itself and clears the target, so a later refresh does not open it
    // again.
    menu->setTransitionScreen("fetchfund");
    push(menu);
    ASSERT_TRUE(waitForRequests());
    EXPECT_EQ(topName(), "QXFetchFundsViewController");
    EXPECT_FALSE(menu->transitionScreen());
    // Closing one popup can bring up the next in the queue, so they are answered until none is
    // left.
    while (ui->shownPopup()) {
        ui->pressPopupButton(0);
        settle(0.3);
    }
    navigation->popViewController(false);
    settle();
    // An unknown name opens nothing but is cleared all the same, so it does not linger for the
    // next refresh.
    menu->setTransitionScreen("somewhere");
    menu->refreshMenu();
    settle();
    EXPECT_EQ(topName(), "DadeRuzuRootViewController");
    EXPECT_FALSE(menu->transitionScreen());
    // Called directly, the menu opens the screen at once, with no stored target and no refresh.
    menu->transitToScreen("accountoverview");
    settle();
    EXPECT_EQ(topName(), "QXAccountsViewController");
}

TEST_F(WalletMenuTest, TheInformationPageNamesTheAccountOrSaysItWasNotFound) {
    RecordingWebBackend::install();
    // SetUp copies two other information pages but not this one. Without an option for existing
    // files, copy throws if the target is already there.
    std::filesystem::copy(std::filesystem::path(VAZ_RESOURCES_DIR) / "infopage_main.html",
                          env->resourceFolder() / "infopage_main.html");
    // Reads the last load of the backend made last, so it speaks of the page created just before
    // the call. At least one page must have been created, as back() needs an element.
    auto lastPage = [] {
        const auto& loads = RecordingWebBackend::created().back()->loads();
        return loads.empty() ? std::string() : loads.back().html;
    };
    auto page = DadeRuzuRootViewController::createInfoViewControllerWithBar(true, {}, "1.0 TEST1");
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->view()->findChild<QWidget*>(QStringLiteral("infoNavigationBar")));
    EXPECT_NE(lastPage().find(*ownAccount()->accountNumber), std::string::npos);
    EXPECT_NE(lastPage().find("1.0 TEST1"), std::string::npos);
    // The page takes the account from the shared RequestInstance, so clearing it there makes the
    // next page say that none was found.
    RequestInstance::sharedInstance().setQxAccount(std::nullopt);
    auto without = DadeRuzuRootViewController::createInfoViewControllerWithBar(false, {}, "1.0");
    ASSERT_TRUE(without);
    EXPECT_NE(lastPage().find("(Fant ikke)"), std::string::npos);
    EXPECT_FALSE(without->view()->findChild<QWidget*>(QStringLiteral("infoNavigationBar")));
    // Both pages go before the backend is uninstalled, so no page outlives the backend it was made
    // with.
    page.reset();
    without.reset();
    RecordingWebBackend::uninstall();
}

// Two people of one name share a pad: the sequence error of one removes that one alone, with
// their remembered card codes; the other keeps theirs.
class PadWalletMenuTest : public WalletMenuTest {
  protected:
    // SetUp asks for the profile when it makes the window, so the menu is built for a pad from the
    // start.
    DeviceProfile profile() const override { return UiHarness::pad(); }
};

TEST_F(PadWalletMenuTest, ASequenceErrorRemovesOnlyThePersonItConcernsNotANamesake) {
    constexpr const char* kCard = "************1234";
    constexpr const char* kCardExpiry = "12/29";
    const auto users = UserManager::sharedManager();
    const auto holder = users->currentUser();
    ASSERT_TRUE(holder);
    // cardCodeOwner() speaks of the current user, so the holder's owner is read before the
    // namesake is added. Read after the add, it would be the namesake's.
    const CardCodeOwner holderOwner = users->cardCodeOwner();
    ASSERT_TRUE(RememberedCardCodes::keep(Bytes(8, 0x11), holderOwner, kCard, kCardExpiry));
    // The namesake has the holder's common name but a serial number and keys of their own, so a
    // removal that went by name would show up here.
    VazaMid2ActivateShortCodeRespMsg namesake;
    namesake.midSerialNumber = Bytes{0x00, 0x7E, 0x00};
    namesake.midKeySetId = Bytes{0x4B, 0x7E};
    namesake.midBasisKey = Bytes(24, 0x7E);
    namesake.midChallengeBindingKey = Bytes(16, 0x2B);
    namesake.midChallengeRequestKey = Bytes(16, 0xD4);
    namesake.commonName = holder->commonName;
    namesake.smsSessionId = Bytes{0x01, 0x7E};
    namesake.smsSessionData = Bytes{0x00, 0x00, 0x7E};
    ASSERT_TRUE(users->addUserFromMsg(namesake, "41234567"));
    const CardCodeOwner namesakeOwner = users->cardCodeOwner();
    // The card number and expiry are the same as the holder's, so the owner alone tells the two
    // remembered codes apart.
    ASSERT_TRUE(RememberedCardCodes::keep(Bytes(8, 0x22), namesakeOwner, kCard, kCardExpiry));
    // The holder is made current again, so that the sequence error concerns the holder and not the
    // user added last.
    users->setCurrentUser(holder);
    ASSERT_EQ(manager->getNumberOfUsers(), 2u);

    auto menu = openMenu(true);
    menu->responseError(std::nullopt, std::string("Feil"), 46);
    settle(0.3);
    ASSERT_TRUE(ui->shownPopup());
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    const auto left = users->getAllUsers().value_or(std::vector<std::shared_ptr<CDUser>>{});
    ASSERT_EQ(left.size(), 1u);
    // The one left is told by serial number, since the name would fit either of them.
    EXPECT_EQ(left.front()->midSerialNumber, namesake.midSerialNumber);
    EXPECT_FALSE(RememberedCardCodes::read(holderOwner, kCard, kCardExpiry));
    EXPECT_EQ(RememberedCardCodes::read(namesakeOwner, kCard, kCardExpiry), Bytes(8, 0x22));
}

TEST_F(WalletMenuTest, ASequenceErrorRemovesOnlyThisUserAfterTheOk) {
    auto menu = openMenu(true);
    ASSERT_EQ(manager->getNumberOfUsers(), 1u);
    menu->responseError(std::nullopt, std::string("Feil"), 46);
    settle(0.3);
    const auto popup = ui->shownPopup();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->title, "Bekreft din identitet");
    // The user is still there while the popup shows: the removal hangs on its OK, not on the error
    // itself.
    EXPECT_EQ(manager->getNumberOfUsers(), 1u);
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    EXPECT_EQ(manager->getNumberOfUsers(), 0u);
}

// With the removal refused by the store (the record of the scrub that must follow it cannot
// be written), the person is told and stays, no enrolment starts beside the record kept,
// and the menu stays with its rows; the next sequence error asks again, and once the store
// writes, the removal goes through.
TEST_F(WalletMenuTest, ARefusedRemovalIsSaidStartsNoEnrolmentAndIsAskedAgain) {
    auto menu = openMenu(true);
    const auto before = rows(*menu);
    // A directory under the record's name keeps a file from being written there, which makes the
    // store refuse the removal without touching the store itself.
    const std::filesystem::path record = DataBaseManager::storePath().string() + "-scrub";
    ASSERT_TRUE(std::filesystem::create_directory(record));
    menu->responseError(std::nullopt, std::string("Feil"), 46);
    settle(0.3);
    ASSERT_TRUE(ui->shownPopup());
    EXPECT_EQ(ui->shownPopup()->title, "Bekreft din identitet");
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    ASSERT_TRUE(ui->shownPopup()) << "the failed removal was not said";
    EXPECT_EQ(ui->shownPopup()->message, QXUIUtil::kRemovalFailedText);
    EXPECT_EQ(manager->getNumberOfUsers(), 1u);
    EXPECT_TRUE(UserManager::sharedManager()->currentUser());
    snapshot("wallet-removal-refused");
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    EXPECT_FALSE(ui->shownPopup());
    EXPECT_EQ(topName(), "DadeRuzuRootViewController");
    EXPECT_FALSE(navigation->presentedViewController()) << "an enrolment started";
    EXPECT_EQ(rows(*menu), before);

    // With the directory gone the record can be written. The same error then goes through the
    // whole question again, so the earlier refusal has left nothing behind that blocks it.
    ASSERT_TRUE(std::filesystem::remove(record));
    menu->responseError(std::nullopt, std::string("Feil"), 46);
    settle(0.3);
    ASSERT_TRUE(ui->shownPopup());
    EXPECT_EQ(ui->shownPopup()->title, "Bekreft din identitet");
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    EXPECT_EQ(manager->getNumberOfUsers(), 0u);
}

}  // namespace

namespace {

TEST_F(WalletMenuTest, ABannerAddressIsOpenedOnlyWhenItIsHttpsOnTheServicesDomain) {
    auto menu = openMenu(true);
    struct Case {
        const char* url;
        bool opened;
    };
    // The third address has the right host but plain http. The last two hold the service's domain
    // only as the start of another host or in the query, so a search for it anywhere in the text
    // would let them through.
    for (const Case& c : {Case{"https://www.test1.dazodoz.no/kampanje", true},
                          Case{"https://test1.dazodoz.no/", true},
                          Case{"http://www.test1.dazodoz.no/kampanje", false},
                          Case{"https://test1.dazodoz.no.example.com/", false},
                          Case{"https://evil.example/?test1.dazodoz.no", false}}) {
        // The browser keeps its list from round to round, so it is emptied for the count below to
        // concern one address.
        browser->opened.clear();
        UserDefaults::standard().setBool(names::settings::kOpenFromSmartBanner, true);
        UserDefaults::standard().setString(names::settings::kSmartBannerURL, c.url);
        // Reaching the activated state is what makes the menu act on the banner settings, so both
        // are stored before this call.
        menu->activationStateUpdated(QXSActivationStateActivated);
        settle(0.3);
        while (ui->shownPopup()) {
            ui->pressPopupButton(0);
            settle(0.3);
        }
        EXPECT_EQ(browser->opened.size(), c.opened ? 1u : 0u) << c.url;
        // The flag is cleared for a refused address too, so it is not tried again at the next
        // activation.
        EXPECT_FALSE(UserDefaults::standard().boolForKey(names::settings::kOpenFromSmartBanner));
    }
}

}  // namespace

namespace {

// The bar's fetch asks the service for a pending assignment and hands it, with its request,
// to the approval screen presented over the menu.
TEST_F(WalletMenuTest, AFetchedAssignmentOpensInTheApprovalScreen) {
    auto menu = openMenu(true);
    // Issued at the service before the fetch, so that there is something pending to be found.
    const auto issued = env->service().createAssignment(kIdNumber, devserver::AssignmentOrder{});
    ASSERT_TRUE(issued);
    menu->didPressHenteOppdrag();
    waitForRequests();
    settle();
    // The approval screen is not presented bare but inside a navigation controller of its own, so
    // it is reached as the top of that one.
    auto presented =
        std::dynamic_pointer_cast<ui::NavigationController>(navigation->presentedViewController());
    ASSERT_TRUE(presented);
    auto approval = std::dynamic_pointer_cast<QXSignRequestVC>(presented->topViewController());
    ASSERT_TRUE(approval);
    EXPECT_TRUE(approval->signRequest());
}

}  // namespace
