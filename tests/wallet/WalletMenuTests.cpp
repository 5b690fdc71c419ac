#include <gtest/gtest.h>

#include <QLabel>
#include <filesystem>

#include "DadeRuzuRootViewController.h"
#include "NavigationController.h"
#include "QXSActivationListener.h"
#include "QXSignRequestVC.h"
#include "RecordingWebBackend.h"
#include "RequestInstance.h"
#include "ResourceNames.h"
#include "TableView.h"
#include "UserDefaults.h"
#include "WalletScreenTest.h"

namespace {

class WalletMenuTest : public WalletScreenTest {
  protected:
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
    menu->setTransitionScreen("fetchfund");
    push(menu);
    ASSERT_TRUE(waitForRequests());
    EXPECT_EQ(topName(), "QXFetchFundsViewController");
    EXPECT_FALSE(menu->transitionScreen());
    while (ui->shownPopup()) {
        ui->pressPopupButton(0);
        settle(0.3);
    }
    navigation->popViewController(false);
    settle();
    menu->setTransitionScreen("somewhere");
    menu->refreshMenu();
    settle();
    EXPECT_EQ(topName(), "DadeRuzuRootViewController");
    EXPECT_FALSE(menu->transitionScreen());
    menu->transitToScreen("accountoverview");
    settle();
    EXPECT_EQ(topName(), "QXAccountsViewController");
}

TEST_F(WalletMenuTest, TheInformationPageNamesTheAccountOrSaysItWasNotFound) {
    RecordingWebBackend::install();
    std::filesystem::copy(std::filesystem::path(VAZ_RESOURCES_DIR) / "infopage_main.html",
                          env->resourceFolder() / "infopage_main.html");
    auto lastPage = [] {
        const auto& loads = RecordingWebBackend::created().back()->loads();
        return loads.empty() ? std::string() : loads.back().html;
    };
    auto page = DadeRuzuRootViewController::createInfoViewControllerWithBar(true, {}, "1.0 TEST1");
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->view()->findChild<QWidget*>(QStringLiteral("infoNavigationBar")));
    EXPECT_NE(lastPage().find(*ownAccount()->accountNumber), std::string::npos);
    EXPECT_NE(lastPage().find("1.0 TEST1"), std::string::npos);
    RequestInstance::sharedInstance().setQxAccount(std::nullopt);
    auto without = DadeRuzuRootViewController::createInfoViewControllerWithBar(false, {}, "1.0");
    ASSERT_TRUE(without);
    EXPECT_NE(lastPage().find("(Fant ikke)"), std::string::npos);
    EXPECT_FALSE(without->view()->findChild<QWidget*>(QStringLiteral("infoNavigationBar")));
    page.reset();
    without.reset();
    RecordingWebBackend::uninstall();
}

TEST_F(WalletMenuTest, ASequenceErrorRemovesOnlyThisUserAfterTheOk) {
    auto menu = openMenu(true);
    ASSERT_EQ(manager->getNumberOfUsers(), 1u);
    menu->responseError(std::nullopt, std::string("Feil"), 46);
    settle(0.3);
    const auto popup = ui->shownPopup();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->title, "Bekreft din identitet");
    EXPECT_EQ(manager->getNumberOfUsers(), 1u);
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
    for (const Case& c : {Case{"https://www.test1.dazodoz.no/kampanje", true},
                          Case{"https://test1.dazodoz.no/", true},
                          Case{"http://www.test1.dazodoz.no/kampanje", false},
                          Case{"https://test1.dazodoz.no.example.com/", false},
                          Case{"https://evil.example/?test1.dazodoz.no", false}}) {
        browser->opened.clear();
        UserDefaults::standard().setBool(names::settings::kOpenFromSmartBanner, true);
        UserDefaults::standard().setString(names::settings::kSmartBannerURL, c.url);
        menu->activationStateUpdated(QXSActivationStateActivated);
        settle(0.3);
        while (ui->shownPopup()) {
            ui->pressPopupButton(0);
            settle(0.3);
        }
        EXPECT_EQ(browser->opened.size(), c.opened ? 1u : 0u) << c.url;
        EXPECT_FALSE(UserDefaults::standard().boolForKey(names::settings::kOpenFromSmartBanner));
    }
}

}  // namespace

namespace {

// The bar's fetch asks the service for a pending assignment and hands it, with its request,
// to the approval screen presented over the menu.
TEST_F(WalletMenuTest, AFetchedAssignmentOpensInTheApprovalScreen) {
    auto menu = openMenu(true);
    const auto issued = env->service().createAssignment(kIdNumber, devserver::AssignmentOrder{});
    ASSERT_TRUE(issued);
    menu->didPressHenteOppdrag();
    waitForRequests();
    settle();
    auto presented =
        std::dynamic_pointer_cast<ui::NavigationController>(navigation->presentedViewController());
    ASSERT_TRUE(presented);
    auto approval = std::dynamic_pointer_cast<QXSignRequestVC>(presented->topViewController());
    ASSERT_TRUE(approval);
    EXPECT_TRUE(approval->signRequest());
}

}  // namespace
