// The wallet's everyday road in the application against the simulated service: a holder of
// the own account logs in, registers a card and has it checked on the service's page,
// fetches 500 kroner, sees the balance and the transaction, and pays some out.

#include <QWidget>
#include <filesystem>
#include <optional>
#include <string>

#include "Application.h"
#include "CommonUtil.h"
#include "EventWait.h"
#include "FileIO.h"
#include "HttpClient.h"
#include "MainLoop.h"
#include "NavigationController.h"
#include "QXSDazodozSecureManager.h"
#include "QXSRequest.h"
#include "RequestInstance.h"
#include "ServicePages.h"
#include "SettingsManager.h"
#include "ShellTestSupport.h"
#include "TestServiceEnvironment.h"
#include "URLParser.h"
#include "UserManager.h"

namespace {

constexpr const char* kRoadIdNumber = "15057010077";
constexpr const char* kRoadMobile = "91234567";
constexpr const char* kRoadPin = "2580";

// The person's browser on the card-check page: the page's confirm form posted with what its
// address carried, and the way back it then offers.
std::optional<std::string> confirmOnCardCheckPage(const std::string& address) {
    const auto page = confirmCardCheck(address);
    if (!page) return std::nullopt;
    const auto start = page->find("id=\"return\" href=\"");
    if (start == std::string::npos) return std::nullopt;
    const auto from = start + 18;
    std::string link = page->substr(from, page->find('"', from) - from);
    for (auto at = link.find("&amp;"); at != std::string::npos; at = link.find("&amp;", at + 1))
        link.replace(at, 5, "&");
    return link;
}

class WalletRoad : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        env = std::make_unique<TestServiceEnvironment>("PROD");
        std::filesystem::copy(VAZ_SOURCE_DIR "/resources/images", env->resourceFolder() / "images",
                              std::filesystem::copy_options::recursive);
        for (const char* page :
             {"infopage_main.html", "infopage_bankpayment.html", "infopage-template.html"}) {
            std::filesystem::copy(std::filesystem::path(VAZ_SOURCE_DIR "/resources") / page,
                                  env->resourceFolder() / page);
        }
        UserManager::setupUsesCoreData(true);
        auto manager = std::make_shared<QXSDazodozSecureManager>(Environment("PROD"));
        ASSERT_NO_FATAL_FAILURE(enrolWith(*manager, *env, kRoadIdNumber, kRoadMobile, kRoadPin));
        ASSERT_NO_FATAL_FAILURE(markStartedBefore());
    }
    void TearDown() override {
        finish();
        env.reset();
    }

    // Until the requests have ended and the screens settled.
    bool answered() {
        const bool done = waitFor([] { return !QXSRequest::hasUnfinishedRequests(); });
        settle();
        return done;
    }
    void typeInto(const std::string& field, const std::string& text) {
        ASSERT_TRUE(harness->tap(field)) << field;
        settle();

        ASSERT_TRUE(harness->type(text)) << field;
        settle();
    }
    std::string message() const {
        const auto popup = harness->shownPopup();
        return popup ? popup->message : std::string();
    }
    void back() {
        harness->pressKey(Qt::Key_Escape);
        settle();
    }

    std::unique_ptr<TestServiceEnvironment> env;
};

TEST_F(WalletRoad, AHolderRegistersACardFetchesMoneySeesItAndPaysSomeOut) {
    launch(std::nullopt);
    SettingsManager::setTouchIdEnabled(false);
    ASSERT_TRUE(waitFor([&] {
        return chain() == std::vector<std::string>{"StartupVC", "QXLoginActivationVC"};
    }));
    settle();
    ASSERT_TRUE(harness->type(kRoadPin));
    settle();
    ASSERT_TRUE(harness->tap("Logg inn"));
    ASSERT_TRUE(waitForTop("HomeVC"));
    ASSERT_TRUE(answered());
    EXPECT_TRUE(harness->find("0,00 kr"));

    // The card, registered and checked on the service's page.
    ASSERT_TRUE(harness->tap("Betalingskort"));
    ASSERT_TRUE(waitFor([&] { return top() == "QXRegisterCardViewController"; }));
    ASSERT_TRUE(answered());
    ASSERT_EQ(message(), "Du må ha et validert betalingskort for å kunne hente penger.");
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();
    ASSERT_NO_FATAL_FAILURE(typeInto("cardNoFieldText", "4925000000001234"));
    ASSERT_NO_FATAL_FAILURE(typeInto("expiryDateFieldText", "1229"));
    ASSERT_NO_FATAL_FAILURE(typeInto("pinFieldText", kRoadPin));
    harness->snapshot("wallet-road-1-card");
    ASSERT_TRUE(harness->tap("Lagre"));
    ASSERT_TRUE(answered());
    ASSERT_EQ(message(), "Ditt nye kort er nå registrert.");
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();
    ASSERT_TRUE(harness->pressPopupButton("Ja"));
    ASSERT_TRUE(answered());
    ASSERT_FALSE(launcher->opened.empty());
    const auto back = confirmOnCardCheckPage(launcher->opened.back());
    ASSERT_TRUE(back);
    EXPECT_EQ(URLParser(*back).valueForVariable("openscreen"), "accountoverview");
    EXPECT_EQ(env->service().wallet(kRoadIdNumber)->cardStatus, "VERIFIED_VISA_3DSECURE");
    // The way back, handed to the running window as a second start does, opens the account
    // overview the way back names.
    ASSERT_TRUE(harness->application().handleOpenURL(*back));
    ASSERT_TRUE(waitFor([&] { return top() == "QXAccountsViewController"; })) << top();
    ASSERT_TRUE(answered());
    EXPECT_FALSE(harness->shownPopup()) << message();
    WalletRoad::back();
    ASSERT_TRUE(waitForTop("HomeVC"));

    // 500 kroner fetched.
    ASSERT_TRUE(harness->tap("Hente penger"));
    ASSERT_TRUE(waitFor([&] { return top() == "QXFetchFundsViewController"; }));
    ASSERT_TRUE(answered());
    EXPECT_TRUE(message().empty()) << message();
    ASSERT_NO_FATAL_FAILURE(typeInto("amountText", "500"));
    ASSERT_NO_FATAL_FAILURE(typeInto("securityCodeText", "123"));
    ASSERT_NO_FATAL_FAILURE(typeInto("pinText", kRoadPin));
    harness->snapshot("wallet-road-2-fetch");
    ASSERT_TRUE(harness->tap("OK"));
    ASSERT_TRUE(answered());
    ASSERT_EQ(message(), "Pengene er tilgjengelig på din Dazodozkonto.");
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    ASSERT_TRUE(waitForTop("HomeVC"));
    EXPECT_EQ(env->service().wallet(kRoadIdNumber)->balance, 50000);
    EXPECT_TRUE(harness->find("500,00 kr"));
    harness->snapshot("wallet-road-3-balance");

    // The balance and the transaction.
    ASSERT_TRUE(harness->tap("Transaksjoner"));
    ASSERT_TRUE(waitFor([&] { return top() == "QXTransactionsViewController"; }));
    ASSERT_TRUE(answered());
    EXPECT_TRUE(harness->findAll("NOK 500,00").size() >= 2u);
    harness->snapshot("wallet-road-4-transactions");
    WalletRoad::back();
    ASSERT_TRUE(waitForTop("HomeVC"));

    // 120 kroner paid out.
    ASSERT_TRUE(harness->tap("Tilbakeføre penger"));
    ASSERT_TRUE(waitFor([&] { return top() == "QXDepositViewController"; }));
    ASSERT_TRUE(answered());
    ASSERT_NO_FATAL_FAILURE(typeInto("amountCellText", "120"));
    ASSERT_NO_FATAL_FAILURE(typeInto("pinCellText", kRoadPin));
    ASSERT_TRUE(harness->tap("OK"));
    ASSERT_TRUE(answered());
    ASSERT_EQ(message(), "Beløpet blir overført til oppgitt bankkonto i løpet av 1-3 virkedager");
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    ASSERT_TRUE(waitForTop("HomeVC"));
    EXPECT_EQ(env->service().wallet(kRoadIdNumber)->balance, 38000);
    EXPECT_TRUE(harness->find("380,00 kr"));
    harness->snapshot("wallet-road-5-paid-out");

    // A later start with the card check's way back, while the service still holds the
    // session: no login, the account overview with the balance, and the home's header
    // with the balance behind it.
    RequestInstance::sharedInstance().resetForTesting();
    launch(withUrl("ridizavodurirav://verifycard3d?openscreen=accountoverview"));
    ASSERT_TRUE(waitFor([&] { return top() == "QXAccountsViewController"; })) << top();
    ASSERT_TRUE(answered());
    EXPECT_EQ(chain().size(), 1u) << chain().back();
    WalletRoad::back();
    ASSERT_TRUE(waitForTop("HomeVC"));
    EXPECT_TRUE(harness->find("380,00 kr"));

    // The card screen from that home names the account the card belongs to.
    const auto own = RequestInstance::sharedInstance().qxAccount();
    ASSERT_TRUE(own && own->accountNumber);
    ASSERT_TRUE(harness->tap("Betalingskort"));
    ASSERT_TRUE(waitFor([&] { return top() == "QXRegisterCardViewController"; }));
    ASSERT_TRUE(answered());
    EXPECT_TRUE(harness->find(*own->accountNumber)) << *own->accountNumber;
}

}  // namespace
