// A fetch ("Hente penger") or a pay-back ("Tilbakeføre penger") whose answer is on its way
// when the service pushes a request: the push takes the form away, and the transfer is told
// as the service recorded it once the pushed request has ended, at the person's home, on the
// phone and on a pad shared by two people. A push speaks of a form only for one on the window
// that has sent nothing, and whatever replaces the window's root takes the home it showed
// along, with its wallet forms.

#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "ActivityIndicatorView.h"
#include "Application.h"
#include "CDUser.h"
#include "CardUtil.h"
#include "CommonUtil.h"
#include "EnrolledDeviceTest.h"
#include "EventWait.h"
#include "HeldReplies.h"
#include "HttpClient.h"
#include "IdentificationVC.h"
#include "MainLoop.h"
#include "NavigationController.h"
#include "QXSDazodozSecureManager.h"
#include "QXSRequest.h"
#include "QXiPadNavigationController.h"
#include "QxidUtils.h"
#include "ServicePages.h"
#include "SettingsManager.h"
#include "ShellTestSupport.h"
#include "TestServiceEnvironment.h"
#include "TransferWatch.h"
#include "UserManager.h"
#include "WalletTexts.h"
#include "WalletViewController.h"
#include "Window.h"
#include "WireRelay.h"
#include "catalogue/AccountMessages.h"
#include "catalogue/PaymentMessages.h"

namespace {

constexpr const char* kServerHost = "vaza.dazodoz.no";
constexpr const char* kTransferPin = "2580";
struct Person {
    const char* id;
    const char* mobile;
};
constexpr Person kPeople[] = {{"15057010077", "91234567"}, {"01017012343", "41234567"}};

enum class Answer {
    // The transfer has not reached the service when the push comes (the service paused):
    // it goes once the service answers again.
    NotYetOut,
    // The service's answer is held, and let go once the push has taken the form away.
    Comes,
    // It is lost after the service acted, while the pushed request shows.
    Lost,
};

struct Road {
    bool pad;
    TransferWatch::Kind kind;
    Answer answer;
    const char* name;
};

void PrintTo(const Road& road, std::ostream* out) {
    *out << road.name;
}

class TransferOverPushTest : public ShellTest {
  protected:
    // The reads right before a transfer goes pass (the balance's two exchanges and the
    // transactions' two, held).
    void passBalanceRead() {
        for (int passing = 0; passing < 4; ++passing) {
            ASSERT_TRUE(waitFor([&] { return held->held() > 0; }));
            ASSERT_TRUE(held->releaseOne(0));
        }
    }
    void TearDown() override {
        held.reset();
        expectNoExchangeLeftOpen();
        finish();
        env.reset();
    }

    // The first person enrolled, logged in, with a checked card and, for a pay-back, 200
    // kroner fetched; on a pad a second person beside them. Their home shows.
    void startAtHome(bool pad, bool withMoney) {
        ASSERT_NO_FATAL_FAILURE(enrolWithCard(pad, withMoney));
        launch(std::nullopt);
        if (pad) {
            ASSERT_TRUE(waitFor([&] { return chain() == std::vector<std::string>{"UsersVC"}; }))
                << testing::PrintToString(chain());
            settle();
            ASSERT_TRUE(harness->tap(firstName()));
        }
        ASSERT_TRUE(waitFor([&] { return atHome() && !QXSRequest::hasUnfinishedRequests(); }))
            << testing::PrintToString(chain());
        settle();
    }

    // The people of startAtHome, enrolled and logged in, with the first person's card; the
    // window not started yet.
    void enrolWithCard(bool pad, bool withMoney) {
        startOver(pad);
        env = std::make_unique<TestServiceEnvironment>("PROD");
        std::filesystem::copy(VAZ_SOURCE_DIR "/resources/images", env->resourceFolder() / "images",
                              std::filesystem::copy_options::recursive);
        for (const char* page :
             {"infopage-template.html", "infopage_main.html", "infopage_bankpayment.html"}) {
            std::filesystem::copy_file(std::filesystem::path(VAZ_SOURCE_DIR "/resources") / page,
                                       env->resourceFolder() / page);
        }
        UserManager::setupUsesCoreData(true);
        pad_ = pad;
        ASSERT_NO_FATAL_FAILURE(
            enrolAndLogIn(*env, kPeople[0].id, kPeople[0].mobile, kTransferPin));
        ASSERT_NO_FATAL_FAILURE(registerCheckedCard(withMoney));
        if (pad) {
            ASSERT_NO_FATAL_FAILURE(
                enrolAndLogIn(*env, kPeople[1].id, kPeople[1].mobile, kTransferPin));
        }
        SettingsManager::setTouchIdEnabled(false);
    }

    // The person enrolled first, whose transfer it is: the first tile of the picker.
    std::string firstName() const {
        const auto users = UserManager::sharedManager()->getAllUsers().value_or(
            std::vector<std::shared_ptr<CDUser>>{});
        return users.empty() ? std::string() : users.front()->commonName.value_or("");
    }

    void registerCheckedCard(bool withMoney) {
        auto manager = std::make_shared<QXSDazodozSecureManager>(QxidUtils::createEnvironment());
        const auto user = env->service().enrolledUser(kPeople[0].id);
        ASSERT_TRUE(user);
        auto screen = std::make_shared<RecordingScreen>();
        manager->createSetCreditcardInfoRequestWithCardNumber(
            "4925000000001234", "1229", kTransferPin, user->npsAccount, screen);
        manager->createCreditcardInfoRequestWithDelegate(screen);
        ASSERT_TRUE(screen->waitFor([&] { return screen->finished >= 2; }, "the card"));
        const auto* info = screen->lastReply<VazaMid2GetCreditCardInfoRespMsg>();
        ASSERT_NE(info, nullptr) << screen->firstError();
        std::string hash = CardUtil::generateHashWithCard(info->creditcardNumber.value_or(""),
                                                          info->expiryDate.value_or(""));
        for (char& c : hash) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto address = CommonUtil::generateVerficationUrl(
            manager->getQXServerDomain(), hash, user->dazodozId,
            "ridizavodurirav://verifycard3d?openscreen=fetchfund");
        ASSERT_TRUE(address);
        ASSERT_TRUE(confirmCardCheck(*address));
        if (!withMoney) return;
        manager->createWithdrawRequestWithAmount(20000, "123", std::nullopt, std::nullopt,
                                                 kTransferPin, screen);
        ASSERT_TRUE(screen->waitFor([&] { return screen->finished >= 3; }, "the fetch"));
        ASSERT_EQ(env->service().wallet(kPeople[0].id)->balance, 20000);
    }

    bool atHome() const {
        const auto shown = chain();
        return shown == std::vector<std::string>{pad_ ? "QXiPadRootViewController" : "HomeVC"};
    }

    // The fetch form, open with 100 kroner, the card's code and the PIN typed; or the
    // pay-back form with 50 kroner and the PIN.
    void fillForm(bool fetch, bool pad) {
        ASSERT_TRUE(harness->tap(fetch ? (pad ? "Hente Penger" : "Hente penger")
                                       : (pad ? "Tilbakeføre Penger" : "Tilbakeføre penger")));
        ASSERT_TRUE(
            waitFor([&] { return harness->find(fetch ? "amountText" : "amountCellText"); }));
        ASSERT_TRUE(waitFor([] { return !QXSRequest::hasUnfinishedRequests(); }));
        settle();
        if (fetch) {
            ASSERT_NO_FATAL_FAILURE(typeInto("amountText", "100"));
            ASSERT_NO_FATAL_FAILURE(typeInto("securityCodeText", "321"));
            ASSERT_NO_FATAL_FAILURE(typeInto("pinText", kTransferPin));
        } else {
            ASSERT_NO_FATAL_FAILURE(typeInto("amountCellText", "50"));
            ASSERT_NO_FATAL_FAILURE(typeInto("pinCellText", kTransferPin));
        }
    }

    // "OK" on a filled transfer form: the transfer's answer is lost after the service made
    // it, and the look-up that follows at once is held on its way.
    void sendAndLoseTheAnswer() {
        held = std::make_unique<HeldReplies>(*env, kServerHost);
        ASSERT_TRUE(harness->tap("OK"));
        ASSERT_NO_FATAL_FAILURE(passBalanceRead());
        ASSERT_TRUE(waitFor([&] { return held->held() > 0; }));
        ASSERT_TRUE(held->releaseOne(0));
        ASSERT_TRUE(waitFor([&] { return held->held() > 0; }));
        ASSERT_TRUE(held->drop(0, HeldReplies::Lost::AfterTheService));
        ASSERT_TRUE(waitFor([&] { return held->held() > 0; }));
        ASSERT_TRUE(held->releaseOne(0));
        ASSERT_TRUE(waitFor([&] { return held->held() > 0; })) << "no look-up went out";
    }

    // The first person picked on the pad's picker (answering "Avbryt" to the push that waits
    // for them, if one does, or logging in after a logout): their home tells that the money
    // was fetched.
    void pickAndHearTheFetch(const std::string& first, bool pushWaits, bool loggedOut = false) {
        ASSERT_TRUE(harness->tap(first));
        if (loggedOut) {
            ASSERT_TRUE(waitFor([&] { return chain().back() == "QXLoginActivationVC"; }))
                << testing::PrintToString(chain());
            settle();
            ASSERT_TRUE(harness->type(kTransferPin));
            settle();
            ASSERT_TRUE(harness->tap("Logg inn"));
            // The fingerprint login may be offered first.
            ASSERT_TRUE(waitFor([&] {
                return chain().back() == "QXTouchIDActivationVC" || atHome();
            })) << testing::PrintToString(chain());
            settle();
            if (chain().back() == "QXTouchIDActivationVC") {
                ASSERT_TRUE(harness->tap("Senere"));
            }
        }
        if (pushWaits) {
            ASSERT_TRUE(waitFor([&] {
                return shownRequest() && !QXSRequest::hasUnfinishedRequests();
            })) << testing::PrintToString(chain());
            settle();
            ASSERT_TRUE(harness->tap("Avbryt"));
        }
        ASSERT_TRUE(waitFor([&] {
            return atHome() && harness->shownPopup() &&
                   harness->shownPopup()->message == TransferWatch::kFetchedText;
        })) << testing::PrintToString(chain())
            << (harness->shownPopup() ? harness->shownPopup()->message : "");
    }

    // "Logg ut" on the home, and its question answered "OK".
    void confirmLogout() {
        ASSERT_TRUE(harness->tap("Logg ut"));
        settle();
        ASSERT_TRUE(harness->shownPopup());
        ASSERT_TRUE(harness->pressPopupButton("OK"));
    }

    void typeInto(const std::string& field, const std::string& text) {
        ASSERT_TRUE(harness->tap(field)) << field;
        settle();
        ASSERT_TRUE(harness->type(text)) << field;
        settle();
    }

    std::size_t recorded(std::int32_t type) {
        const auto wallet = env->service().wallet(kPeople[0].id).value_or(devserver::Wallet{});
        return static_cast<std::size_t>(
            std::count_if(wallet.transactions.begin(), wallet.transactions.end(),
                          [&](const auto& transaction) { return transaction.type == type; }));
    }

    void pushPayment(const std::string& nationalId) {
        devserver::AssignmentOrder order;
        order.type = devserver::Assignment::kPayment;
        order.amount = 12550;
        issued = env->assignmentForHolderAlone(nationalId, order);
        ASSERT_TRUE(issued);
        harness->application().handleRemoteNotification({{"cc2request", issued->payload}});
    }
    void pushIdentification(const std::string& nationalId) {
        issued = env->assignmentForHolderAlone(nationalId);
        ASSERT_TRUE(issued);
        harness->application().handleRemoteNotification({{"cc2request", issued->payload}});
    }

    // The card check's way back, handed to the running window as a second start does: the
    // home it makes opens the account overview. The check was started by the person at home
    // (as its "Ja" notes), whose home the way back leads to.
    void returnFromTheCardCheck() {
        const auto person = UserManager::sharedManager()->currentUser();
        ASSERT_TRUE(person && person->midSerialNumber);
        CardUtil::noteCheckStartedBy(*person->midSerialNumber);
        ASSERT_TRUE(harness->application().handleOpenURL(
            "ridizavodurirav://verifycard3d?openscreen=accountoverview", "browser"));
        ASSERT_TRUE(waitFor([&] {
            return (pad_ || top() == "QXAccountsViewController") &&
                   !QXSRequest::hasUnfinishedRequests();
        })) << testing::PrintToString(chain());
        settle();
        ASSERT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    }

    // The words shown now, each answered with its first button, until none shows.
    std::vector<std::string> wordsShown() {
        std::vector<std::string> said;
        while (const auto popup = harness->shownPopup()) {
            said.push_back(popup->message);
            if (said.size() > 8 || !harness->pressPopupButton(popup->buttons.front())) break;
            settle();
        }
        return said;
    }

    // The screens the window holds now: its root, each screen presented over it, and the
    // screens of their stacks and of a pad's panel.
    std::vector<std::weak_ptr<ui::ViewController>> screensShown() const {
        std::vector<std::weak_ptr<ui::ViewController>> screens;
        for (const auto& shown : ui::Application::shared().window().presentationChain()) {
            screens.push_back(shown);
            if (const auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(shown))
                screens.insert(screens.end(), navigation->viewControllers().begin(),
                               navigation->viewControllers().end());
            if (const auto pad = std::dynamic_pointer_cast<QXiPadNavigationController>(shown)) {
                screens.insert(screens.end(), pad->viewStack().begin(), pad->viewStack().end());
                if (pad->showing()) screens.push_back(pad->showing());
            }
        }
        return screens;
    }

    // Those of `screens` still alive, by name.
    static std::vector<std::string> stillAlive(
        const std::vector<std::weak_ptr<ui::ViewController>>& screens) {
        std::vector<std::string> alive;
        for (const auto& weak : screens)
            if (const auto screen = weak.lock()) alive.push_back(screen->className());
        return alive;
    }

    // The pushed request's screen, once it shows with its request read.
    std::shared_ptr<IdentificationVC> shownRequest() const {
        const auto screen = topScreen();
        auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(screen);
        auto identification = std::dynamic_pointer_cast<IdentificationVC>(
            navigation ? navigation->topViewController() : screen);
        return identification && identification->signRequest() ? identification : nullptr;
    }

    std::unique_ptr<TestServiceEnvironment> env;
    std::unique_ptr<HeldReplies> held;
    std::optional<devserver::IssuedAssignment> issued;
    bool pad_ = false;
};

class TransferOverPush : public TransferOverPushTest, public testing::WithParamInterface<Road> {};
using BegunForm = TransferOverPushTest;
using PadOfTwo = TransferOverPushTest;

// The push comes while the transfer's own exchange is with the service, held there; the
// pushed payment is approved and closed; home then tells the transfer as the service
// recorded it, with the money moved once.
TEST_P(TransferOverPush, IsToldAtHomeAsTheServiceRecordedIt) {
    const Road road = GetParam();
    const bool fetch = road.kind == TransferWatch::Kind::Fetch;
    ASSERT_NO_FATAL_FAILURE(startAtHome(road.pad, !fetch));

    const std::string form = fetch ? "QXFetchFundsViewController" : "QXDepositViewController";
    ASSERT_NO_FATAL_FAILURE(fillForm(fetch, road.pad));

    // OK: the reads right before the transfer (four exchanges) and the session's exchange
    // pass, the transfer's own is held on its way.
    held = std::make_unique<HeldReplies>(*env, kServerHost);
    ASSERT_TRUE(harness->tap("OK"));
    ASSERT_NO_FATAL_FAILURE(passBalanceRead());
    ASSERT_TRUE(waitFor([&] { return held->held() > 0; }));
    if (road.answer != Answer::NotYetOut) {
        ASSERT_TRUE(held->releaseOne(0));
        ASSERT_TRUE(waitFor([&] { return held->held() > 0; }));
    }

    // The push takes the form away.
    ASSERT_NO_FATAL_FAILURE(pushPayment(kPeople[0].id));
    ASSERT_TRUE(waitFor([&] { return !harness->find(fetch ? "amountText" : "amountCellText"); }))
        << testing::PrintToString(chain());
    settle();
    if (road.answer == Answer::Lost) {
        ASSERT_TRUE(held->drop(0, HeldReplies::Lost::AfterTheService));
    }
    held->release();
    if (road.pad) {
        // The picker asks who answers the push.
        ASSERT_TRUE(waitFor([&] { return chain().back() == "UsersVC"; }))
            << testing::PrintToString(chain());
        settle();
        ASSERT_TRUE(harness->tap(firstName()));
    }

    // The pushed payment, approved and closed; nothing of the transfer is said over it.
    ASSERT_TRUE(waitFor([&] { return shownRequest() != nullptr; }))
        << testing::PrintToString(chain());
    settle();
    EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    ASSERT_TRUE(harness->type(kTransferPin));
    settle();
    ASSERT_TRUE(harness->tap("Bekreft"));
    ASSERT_TRUE(waitFor([&] { return chain().back() == "IdSuccessVC"; }))
        << testing::PrintToString(chain());
    EXPECT_EQ(env->service().assignment(issued->requestId)->state,
              devserver::Assignment::State::Approved);
    EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    harness->advance(3.0);
    ASSERT_TRUE(harness->tap("Lukk"));

    // Home tells the transfer.
    ASSERT_TRUE(waitFor([&] { return atHome() && harness->shownPopup(); }))
        << testing::PrintToString(chain());
    const auto popup = harness->shownPopup();
    EXPECT_EQ(popup->title, "Overført");
    EXPECT_EQ(popup->message, fetch ? TransferWatch::kFetchedText : TransferWatch::kPaidBackText);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    ASSERT_TRUE(waitFor([] { return !QXSRequest::hasUnfinishedRequests(); }));
    settle();
    EXPECT_FALSE(harness->shownPopup());
    const auto wallet = env->service().wallet(kPeople[0].id);
    EXPECT_EQ(wallet->balance, fetch ? 10000 : 15000);
    EXPECT_EQ(recorded(fetch ? devserver::WalletTransaction::kWithdrawal
                             : devserver::WalletTransaction::kPayback),
              1u);
    if (!road.pad) {
        EXPECT_TRUE(harness->find(fetch ? "100,00 kr" : "150,00 kr"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Roads, TransferOverPush,
    testing::Values(Road{false, TransferWatch::Kind::Fetch, Answer::Comes, "phone_fetch"},
                    Road{false, TransferWatch::Kind::Fetch, Answer::Lost, "phone_fetch_lost"},
                    Road{false, TransferWatch::Kind::Fetch, Answer::NotYetOut,
                         "phone_fetch_not_yet_out"},
                    Road{false, TransferWatch::Kind::PayBack, Answer::Comes, "phone_payback"},
                    Road{false, TransferWatch::Kind::PayBack, Answer::Lost, "phone_payback_lost"},
                    Road{true, TransferWatch::Kind::Fetch, Answer::Comes, "pad_fetch"},
                    Road{true, TransferWatch::Kind::PayBack, Answer::Lost, "pad_payback_lost"}),
    [](const testing::TestParamInfo<Road>& info) { return std::string(info.param.name); });

// A fetch form the person had begun to fill in, taken away by a push: the window says so.
TEST_F(BegunForm, TakenAwayByAPushIsSaid) {
    ASSERT_NO_FATAL_FAILURE(startAtHome(false, false));
    ASSERT_TRUE(harness->tap("Hente penger"));
    ASSERT_TRUE(waitFor([&] { return harness->find("amountText"); }));
    ASSERT_TRUE(waitFor([] { return !QXSRequest::hasUnfinishedRequests(); }));
    settle();
    ASSERT_NO_FATAL_FAILURE(typeInto("amountText", "100"));
    ASSERT_NO_FATAL_FAILURE(pushPayment(kPeople[0].id));
    ASSERT_TRUE(waitFor([&] { return !harness->find("amountText") && harness->shownPopup(); }))
        << testing::PrintToString(chain());
    EXPECT_EQ(harness->shownPopup()->message, WalletViewController::kFormClosedForPushText);
    EXPECT_TRUE(env->service().wallet(kPeople[0].id)->transactions.empty());
}

// A pay-back whose answer was lost after the service made it, its look-up lost too: the form
// still shows the amount typed, but what it sent may have moved money, so a push that takes
// it away does not say that no money was moved.
TEST_F(BegunForm, APayBackNotKnownYetIsNotSaidToHaveMovedNothing) {
    ASSERT_NO_FATAL_FAILURE(startAtHome(false, true));
    ASSERT_TRUE(harness->tap("Tilbakeføre penger"));
    ASSERT_TRUE(waitFor([&] { return harness->find("amountCellText"); }));
    ASSERT_TRUE(waitFor([] { return !QXSRequest::hasUnfinishedRequests(); }));
    settle();
    const auto before = env->service().wallet(kPeople[0].id)->balance;
    ASSERT_NO_FATAL_FAILURE(typeInto("amountCellText", "50"));
    ASSERT_NO_FATAL_FAILURE(typeInto("pinCellText", kTransferPin));

    // It may have gone through: it is looked up at once, and the look-up is lost too.
    ASSERT_NO_FATAL_FAILURE(sendAndLoseTheAnswer());
    ASSERT_TRUE(held->drop(0, HeldReplies::Lost::BeforeTheService));
    held->release();
    ASSERT_TRUE(waitFor([&] { return harness->shownPopup().has_value(); }));
    ASSERT_TRUE(waitFor([] { return !QXSRequest::hasUnfinishedRequests(); }));
    settle();
    ASSERT_NE(harness->shownPopup()->message.find("Vi vet ennå ikke"), std::string::npos)
        << harness->shownPopup()->message;
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();
    ASSERT_TRUE(harness->find("amountCellText"));
    EXPECT_EQ(env->service().wallet(kPeople[0].id)->balance, before - 5000);

    ASSERT_NO_FATAL_FAILURE(pushPayment(kPeople[0].id));
    ASSERT_TRUE(waitFor([&] { return !harness->find("amountCellText"); }))
        << testing::PrintToString(chain());
    settle();
    if (const auto popup = harness->shownPopup()) {
        EXPECT_NE(popup->message, WalletViewController::kFormClosedForPushText);
    }
}

// A card form ("Betalingskort") the person had begun, its own alert over it, taken away by a
// push: the window says the form was closed, and the form's alert goes with it.
TEST_F(BegunForm, ACardFormTakenAwayByAPushIsSaidAndItsAlertGoesWithIt) {
    ASSERT_NO_FATAL_FAILURE(startAtHome(false, false));
    ASSERT_TRUE(harness->tap("Betalingskort"));
    ASSERT_TRUE(waitFor([&] { return harness->find("cardNoFieldText") || harness->shownPopup(); }));
    ASSERT_TRUE(waitFor([] { return !QXSRequest::hasUnfinishedRequests(); }));
    settle();
    // No card yet: the form says so first.
    if (harness->shownPopup()) {
        ASSERT_TRUE(harness->pressPopupButton("OK"));
    }
    settle();
    ASSERT_NO_FATAL_FAILURE(typeInto("cardNoFieldText", "4925000000001234"));
    ASSERT_NO_FATAL_FAILURE(typeInto("expiryDateFieldText", "13"));
    ASSERT_TRUE(harness->tap("saveButton"));
    settle();
    ASSERT_TRUE(harness->shownPopup());
    ASSERT_EQ(harness->shownPopup()->message, "Skriv inn en gyldig utløpsdato");
    ASSERT_NO_FATAL_FAILURE(pushPayment(kPeople[0].id));
    ASSERT_TRUE(waitFor([&] {
        return !harness->find("cardNoFieldText") && harness->shownPopup() &&
               harness->shownPopup()->message == WalletViewController::kFormClosedForPushText;
    })) << testing::PrintToString(chain())
        << (harness->shownPopup() ? harness->shownPopup()->message : "");
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    settle();
    if (const auto popup = harness->shownPopup()) {
        EXPECT_NE(popup->message, "Skriv inn en gyldig utløpsdato");
    }
}

// A pay-back form begun on the home the card check's way back made, taken away by a pushed
// identification, is said once. The home the window goes on to after the answer has no form
// anywhere, and the next push says nothing of one.
TEST_F(BegunForm, IsSaidOnceAndNotAgainAtTheNextPushFromHome) {
    ASSERT_NO_FATAL_FAILURE(startAtHome(false, false));
    ASSERT_NO_FATAL_FAILURE(returnFromTheCardCheck());
    harness->pressKey(Qt::Key_Escape);
    ASSERT_TRUE(waitForTop("HomeVC"));
    ASSERT_TRUE(harness->tap("Tilbakeføre penger"));
    ASSERT_TRUE(waitFor([&] { return harness->find("amountCellText"); }));
    ASSERT_TRUE(waitFor([] { return !QXSRequest::hasUnfinishedRequests(); }));
    settle();
    ASSERT_NO_FATAL_FAILURE(typeInto("amountCellText", "10"));

    ASSERT_NO_FATAL_FAILURE(pushIdentification(kPeople[0].id));
    ASSERT_TRUE(waitFor([&] { return shownRequest() && !QXSRequest::hasUnfinishedRequests(); }))
        << testing::PrintToString(chain());
    settle();
    EXPECT_EQ(wordsShown(), std::vector<std::string>{WalletViewController::kFormClosedForPushText});
    ASSERT_TRUE(harness->type(kTransferPin));
    settle();
    ASSERT_TRUE(harness->tap("Bekreft"));
    ASSERT_TRUE(waitFor([&] { return chain().back() == "IdSuccessVC"; }))
        << testing::PrintToString(chain());
    harness->advance(3.0);
    ASSERT_TRUE(harness->tap("Lukk"));
    ASSERT_TRUE(waitFor([&] { return atHome() && !QXSRequest::hasUnfinishedRequests(); }))
        << testing::PrintToString(chain());
    settle();
    EXPECT_EQ(wordsShown(), std::vector<std::string>{});

    ASSERT_NO_FATAL_FAILURE(pushIdentification(kPeople[0].id));
    ASSERT_TRUE(waitFor([&] { return shownRequest() && !QXSRequest::hasUnfinishedRequests(); }))
        << testing::PrintToString(chain());
    settle();
    EXPECT_EQ(wordsShown(), std::vector<std::string>{});
    EXPECT_TRUE(env->service().wallet(kPeople[0].id)->transactions.empty());
}

// A fetch whose answer was lost after the service made it, on the home the card check's way
// back made: a push takes its form away while the look-up is on its way, and the fetch is told
// at home once the pushed payment is answered. The push after that says nothing of money.
TEST_F(BegunForm, AFetchToldAsMadeIsNotSaidToHaveMovedNothingAtTheNextPush) {
    ASSERT_NO_FATAL_FAILURE(startAtHome(false, false));
    ASSERT_NO_FATAL_FAILURE(returnFromTheCardCheck());
    harness->pressKey(Qt::Key_Escape);
    ASSERT_TRUE(waitForTop("HomeVC"));
    ASSERT_NO_FATAL_FAILURE(fillForm(true, false));
    ASSERT_NO_FATAL_FAILURE(sendAndLoseTheAnswer());
    ASSERT_EQ(recorded(devserver::WalletTransaction::kWithdrawal), 1u);

    ASSERT_NO_FATAL_FAILURE(pushPayment(kPeople[0].id));
    ASSERT_TRUE(waitFor([&] { return !harness->find("amountText"); }))
        << testing::PrintToString(chain());
    held->release();
    ASSERT_TRUE(waitFor([&] { return shownRequest() && !QXSRequest::hasUnfinishedRequests(); }))
        << testing::PrintToString(chain());
    settle();
    EXPECT_EQ(wordsShown(), std::vector<std::string>{});
    ASSERT_TRUE(harness->type(kTransferPin));
    settle();
    ASSERT_TRUE(harness->tap("Bekreft"));
    ASSERT_TRUE(waitFor([&] { return chain().back() == "IdSuccessVC"; }))
        << testing::PrintToString(chain());
    harness->advance(3.0);
    ASSERT_TRUE(harness->tap("Lukk"));
    ASSERT_TRUE(waitFor([&] { return atHome() && harness->shownPopup(); }))
        << testing::PrintToString(chain());
    EXPECT_EQ(harness->shownPopup()->message, TransferWatch::kFetchedText);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    ASSERT_TRUE(waitFor([] { return !QXSRequest::hasUnfinishedRequests(); }));
    settle();

    ASSERT_NO_FATAL_FAILURE(pushIdentification(kPeople[0].id));
    ASSERT_TRUE(waitFor([&] { return shownRequest() && !QXSRequest::hasUnfinishedRequests(); }))
        << testing::PrintToString(chain());
    settle();
    EXPECT_EQ(wordsShown(), std::vector<std::string>{});
    EXPECT_EQ(recorded(devserver::WalletTransaction::kWithdrawal), 1u);
}

// A pay-back told "Overført" over its own form, whose amount still shows: a push then takes a
// form that has sent its transfer, and says nothing of money not moved.
TEST_F(BegunForm, APayBackToldOverItsFormIsNotSaidToHaveMovedNothing) {
    ASSERT_NO_FATAL_FAILURE(startAtHome(false, true));
    ASSERT_TRUE(harness->tap("Tilbakeføre penger"));
    ASSERT_TRUE(waitFor([&] { return harness->find("amountCellText"); }));
    ASSERT_TRUE(waitFor([] { return !QXSRequest::hasUnfinishedRequests(); }));
    settle();
    ASSERT_NO_FATAL_FAILURE(typeInto("amountCellText", "50"));
    ASSERT_NO_FATAL_FAILURE(typeInto("pinCellText", kTransferPin));
    ASSERT_TRUE(harness->tap("OK"));
    ASSERT_TRUE(waitFor([&] {
        return harness->shownPopup() &&
               harness->shownPopup()->message == TransferWatch::kPaidBackText;
    })) << testing::PrintToString(chain());
    ASSERT_TRUE(waitFor([] { return !QXSRequest::hasUnfinishedRequests(); }));
    settle();
    ASSERT_TRUE(harness->find("amountCellText"));

    ASSERT_NO_FATAL_FAILURE(pushIdentification(kPeople[0].id));
    ASSERT_TRUE(waitFor([&] { return shownRequest() && !QXSRequest::hasUnfinishedRequests(); }))
        << testing::PrintToString(chain());
    settle();
    for (const auto& words : wordsShown())
        EXPECT_NE(words, WalletViewController::kFormClosedForPushText);
    EXPECT_EQ(recorded(devserver::WalletTransaction::kPayback), 1u);
}

// How a home came to the window, and what replaces the window's root then.
enum class HomeFrom { Start, CardCheck, RemoteStart, SessionConfirm };
enum class ReplacedBy { Push, CardCheck, Logout };

struct RootRoad {
    bool pad;
    HomeFrom home;
    ReplacedBy by;
    const char* name;
};

void PrintTo(const RootRoad& road, std::ostream* out) {
    *out << road.name;
}

class ReplacedRoot : public TransferOverPushTest, public testing::WithParamInterface<RootRoad> {};

// Whatever road replaces the window's root, the home it showed goes with it once the
// transition has ended: its navigation, its screens and the wallet form open on it, with
// what was presented over them. Nothing is left to be asked what the person was doing.
TEST_P(ReplacedRoot, TakesTheHomeAndItsWalletScreensAlong) {
    const RootRoad road = GetParam();
    if (road.home == HomeFrom::RemoteStart) {
        // The home the remote start makes asks for the PIN first.
        ASSERT_NO_FATAL_FAILURE(enrolWithCard(road.pad, false));
        launch(
            withUrl("ridizavodurirav://"
                    "remotestart?merchantid=7&returnurl=https%3A%2F%2Fbutikk.dazodoz.no%2F"));
        ASSERT_TRUE(waitFor([&] { return chain().back() == "QXLoginActivationVC"; }))
            << testing::PrintToString(chain());
        settle();
        ASSERT_TRUE(harness->type(kTransferPin));
        settle();
        ASSERT_TRUE(harness->tap("Logg inn"));
        ASSERT_TRUE(waitForTop("QXTouchIDActivationVC"));
        ASSERT_TRUE(harness->tap("Senere"));
        ASSERT_TRUE(waitFor([&] { return atHome() && !QXSRequest::hasUnfinishedRequests(); }))
            << testing::PrintToString(chain());
        settle();
    } else if (road.home == HomeFrom::SessionConfirm) {
        ASSERT_NO_FATAL_FAILURE(enrolWithCard(road.pad, false));
        launch(withUrl("ridizavodurirav://sessionconfirm?sessiondata=0A0B0C"));
        ASSERT_TRUE(waitFor([&] {
            return chain() == std::vector<std::string>{"HomeVC", "QXSignRequestVC"} &&
                   !QXSRequest::hasUnfinishedRequests();
        })) << testing::PrintToString(chain());
        settle();
        wordsShown();
    } else {
        ASSERT_NO_FATAL_FAILURE(startAtHome(road.pad, false));
    }
    if (road.home == HomeFrom::CardCheck) {
        ASSERT_NO_FATAL_FAILURE(returnFromTheCardCheck());
        if (!road.pad) {
            harness->pressKey(Qt::Key_Escape);
            ASSERT_TRUE(waitForTop("HomeVC"));
        }
    }
    if (road.home != HomeFrom::SessionConfirm) {
        // A form begun on the home.
        ASSERT_TRUE(harness->tap(road.pad ? "Tilbakeføre Penger" : "Tilbakeføre penger"));
        ASSERT_TRUE(waitFor([&] { return harness->find("amountCellText"); }));
        ASSERT_TRUE(waitFor([] { return !QXSRequest::hasUnfinishedRequests(); }));
        settle();
        ASSERT_NO_FATAL_FAILURE(typeInto("amountCellText", "10"));
    }
    const auto before = screensShown();
    ASSERT_FALSE(stillAlive(before).empty());

    switch (road.by) {
        case ReplacedBy::Push:
            ASSERT_NO_FATAL_FAILURE(pushIdentification(kPeople[0].id));
            ASSERT_TRUE(waitFor([&] {
                return (road.pad ? chain().back() == "UsersVC" : shownRequest() != nullptr) &&
                       !QXSRequest::hasUnfinishedRequests();
            })) << testing::PrintToString(chain());
            break;
        case ReplacedBy::CardCheck:
            ASSERT_NO_FATAL_FAILURE(returnFromTheCardCheck());
            break;
        case ReplacedBy::Logout:
            ASSERT_NO_FATAL_FAILURE(confirmLogout());
            ASSERT_TRUE(waitFor([&] {
                return chain().back() == "UsersVC" && !QXSRequest::hasUnfinishedRequests();
            })) << testing::PrintToString(chain());
            break;
    }
    settle();
    EXPECT_EQ(stillAlive(before), std::vector<std::string>{}) << testing::PrintToString(chain());
    EXPECT_FALSE(WalletViewController::halfFilledFormOpen());
    wordsShown();
}

INSTANTIATE_TEST_SUITE_P(
    Roads, ReplacedRoot,
    testing::Values(
        RootRoad{false, HomeFrom::Start, ReplacedBy::Push, "phone_start_then_push"},
        RootRoad{false, HomeFrom::Start, ReplacedBy::CardCheck, "phone_start_then_card_check"},
        RootRoad{false, HomeFrom::CardCheck, ReplacedBy::Push, "phone_card_check_then_push"},
        RootRoad{false, HomeFrom::CardCheck, ReplacedBy::CardCheck,
                 "phone_card_check_then_card_check"},
        RootRoad{false, HomeFrom::RemoteStart, ReplacedBy::Push, "phone_remote_start_then_push"},
        RootRoad{false, HomeFrom::SessionConfirm, ReplacedBy::Push,
                 "phone_session_confirm_then_push"},
        RootRoad{true, HomeFrom::Start, ReplacedBy::Push, "pad_start_then_push"},
        RootRoad{true, HomeFrom::CardCheck, ReplacedBy::Push, "pad_card_check_then_push"},
        RootRoad{true, HomeFrom::CardCheck, ReplacedBy::Logout, "pad_card_check_then_logout"}),
    [](const testing::TestParamInfo<RootRoad>& info) { return std::string(info.param.name); });

// On a pad, the look-up of a fetch whose answer was lost is still on its way when a push
// brings the other person forward: its answer is not told to them, and the fetch stays with
// its own person until their home learns it.
TEST_F(PadOfTwo, ALookUpAnsweredAfterTheOtherPersonWasPickedWaitsForItsOwnPerson) {
    ASSERT_NO_FATAL_FAILURE(startAtHome(true, false));
    const std::string first = firstName();
    ASSERT_NO_FATAL_FAILURE(fillForm(true, true));

    // The fetch's answer is lost after the service made it: it may have gone through, and
    // the form looks it up at once; that look-up is held.
    ASSERT_NO_FATAL_FAILURE(sendAndLoseTheAnswer());
    ASSERT_EQ(recorded(devserver::WalletTransaction::kWithdrawal), 1u);

    // The push for the other person; they pick themself while the look-up is on its way.
    ASSERT_NO_FATAL_FAILURE(pushPayment(kPeople[1].id));
    ASSERT_TRUE(waitFor([&] { return chain().back() == "UsersVC" && !harness->shownPopup(); }))
        << testing::PrintToString(chain())
        << (harness->shownPopup() ? harness->shownPopup()->message : "");
    settle();
    const auto users = UserManager::sharedManager()->getAllUsers().value_or(
        std::vector<std::shared_ptr<CDUser>>{});
    ASSERT_EQ(users.size(), 2u);
    ASSERT_TRUE(harness->tap(users.back()->commonName.value_or("")));
    settle();
    held->release();

    // Their pushed payment shows, with nothing of the first person's fetch over it.
    ASSERT_TRUE(waitFor([&] { return shownRequest() && !QXSRequest::hasUnfinishedRequests(); }))
        << testing::PrintToString(chain());
    settle();
    EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    ASSERT_TRUE(harness->tap("Avbryt"));
    ASSERT_TRUE(waitFor([&] { return atHome() && !QXSRequest::hasUnfinishedRequests(); }))
        << testing::PrintToString(chain());
    settle();
    EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;

    // The first person, picked again, is told at their home that the money was fetched.
    ASSERT_NO_FATAL_FAILURE(confirmLogout());
    ASSERT_TRUE(waitFor([&] { return chain().back() == "UsersVC"; }))
        << testing::PrintToString(chain());
    settle();
    ASSERT_TRUE(harness->tap(first));
    ASSERT_TRUE(waitFor([&] { return atHome() && harness->shownPopup(); }))
        << testing::PrintToString(chain());
    const auto popup = harness->shownPopup();
    EXPECT_EQ(popup->title, "Overført");
    EXPECT_EQ(popup->message, TransferWatch::kFetchedText);
    EXPECT_EQ(recorded(devserver::WalletTransaction::kWithdrawal), 1u);
    EXPECT_EQ(env->service().wallet(kPeople[0].id)->balance, 10000);
}

// On a pad, the look-up of a fetch whose answer was lost is answered while the picker is in
// front (a push took the pad there, and the fetch form with the pad's home): it is not told
// over the picker to whoever holds the pad; its person is told at their home.
TEST_F(PadOfTwo, AFetchLearntWhileThePickerIsInFrontIsToldAtItsPersonsHome) {
    ASSERT_NO_FATAL_FAILURE(startAtHome(true, false));
    const std::string first = firstName();
    ASSERT_NO_FATAL_FAILURE(fillForm(true, true));

    // The fetch's answer is lost after the service made it; the look-up that follows at
    // once is held.
    ASSERT_NO_FATAL_FAILURE(sendAndLoseTheAnswer());
    ASSERT_EQ(recorded(devserver::WalletTransaction::kWithdrawal), 1u);

    // A push takes the pad to the picker; the look-up is answered there.
    ASSERT_NO_FATAL_FAILURE(pushPayment(kPeople[0].id));
    ASSERT_TRUE(waitFor([&] { return chain().back() == "UsersVC"; }))
        << testing::PrintToString(chain());
    settle();
    held->release();
    ASSERT_TRUE(waitFor([] { return !QXSRequest::hasUnfinishedRequests(); }));
    settle();
    EXPECT_EQ(chain().back(), "UsersVC");
    if (const auto popup = harness->shownPopup()) {
        EXPECT_NE(popup->message, TransferWatch::kFetchedText) << "told over the picker";
    }

    // Its person, picked, answers the push; their home then tells the fetch.
    ASSERT_NO_FATAL_FAILURE(pickAndHearTheFetch(first, true));
    EXPECT_EQ(recorded(devserver::WalletTransaction::kWithdrawal), 1u);
}

// Whether the fetch's look-up, sent while the home's failed check is told, is lost as well.
class PadFetchRoadBack : public TransferOverPushTest, public testing::WithParamInterface<bool> {};

// On a pad, a fetch whose session's exchange is lost (the fetch itself never leaves: the
// no-connection screen says so), and whose road back meets more faults in turn (500, 500, an
// empty answer): the failed check of the home, as it appears again, sends the pad to the
// picker while the fetch form looks the fetch up, or its look-up is lost too. Neither its
// outcome nor the words that it is not known yet (with their "Prøv igjen") are said over the
// picker, to whoever holds the pad; its person is told at their home that nothing moved.
// (A fetch whose own answer is lost is looked up at once, over its form: the wallet's tests
// hold that road.)
TEST_P(PadFetchRoadBack, IsToldOnlyAtItsPersonsHome) {
    const bool lookUpLost = GetParam();
    ASSERT_NO_FATAL_FAILURE(startAtHome(true, false));
    const std::string first = firstName();
    ASSERT_NO_FATAL_FAILURE(fillForm(true, true));

    // The reads before the fetch pass (four exchanges); the session's exchange is lost
    // before the service sees it, and the three exchanges after it meet a 500, a 500 and an
    // empty answer.
    WireRelay wire(*env);
    std::vector<WireRelay::Fault> faults = {
        WireRelay::Fault::DropBeforeTheService, WireRelay::Fault::Answer500,
        WireRelay::Fault::Answer500, WireRelay::Fault::AnswerEmpty};
    if (lookUpLost) faults.push_back(WireRelay::Fault::Answer500);
    std::size_t skip = 4;
    for (const auto fault : faults) {
        wire.fault(fault, {"", devserver::SimulatedService::kBinaryServicePath, skip++});
    }
    ASSERT_TRUE(harness->tap("OK"));

    // Each thing the window says, with the screen it is said over, until the faults are
    // spent and the window rests.
    std::vector<std::pair<std::string, std::string>> said;
    for (int step = 0; step < 12; ++step) {
        const bool more = waitFor([&] {
            return harness->shownPopup().has_value() ||
                   (wire.faultsWaiting() == 0 && !QXSRequest::hasUnfinishedRequests() &&
                    wire.onItsWay() == 0 && (chain().back() == "UsersVC" || atHome()));
        });
        settle();
        const auto popup = harness->shownPopup();
        if (!more || !popup) break;
        said.emplace_back(chain().back(), popup->message);
        ASSERT_TRUE(harness->pressPopupButton(popup->buttons.front()));
        settle();
    }
    EXPECT_EQ(wire.faultsWaiting(), 0u);
    EXPECT_EQ(recorded(devserver::WalletTransaction::kWithdrawal), 0u);
    for (const auto& [screen, words] : said) {
        EXPECT_NE(screen, "UsersVC") << "said over the picker: " << words;
    }

    // The failed check took the pad to the picker; its person, picked, is told at their home
    // that no money was moved.
    ASSERT_EQ(chain(), std::vector<std::string>{"UsersVC"}) << testing::PrintToString(said);
    ASSERT_TRUE(harness->tap(first));
    ASSERT_TRUE(waitFor([&] { return atHome() && harness->shownPopup(); }))
        << testing::PrintToString(chain());
    const auto popup = harness->shownPopup();
    EXPECT_EQ(popup->message, WalletTexts::kNotTransferredText) << testing::PrintToString(said);
    ASSERT_TRUE(harness->pressPopupButton(popup->buttons.front()));
    ASSERT_TRUE(waitFor([] { return !QXSRequest::hasUnfinishedRequests(); }));
    settle();
    EXPECT_FALSE(harness->shownPopup());
    EXPECT_EQ(recorded(devserver::WalletTransaction::kWithdrawal), 0u);
    EXPECT_EQ(env->service().wallet(kPeople[0].id)->balance, 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, PadFetchRoadBack, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "look_up_lost" : "look_up_answered");
                         });

// How the pad's picker comes while words about the first person's transfer show.
enum class PickerComes { ByAPush, ByLogout };

class PadWordsLeft : public TransferOverPushTest,
                     public testing::WithParamInterface<PickerComes> {};

// On a pad, words about a person's transfer that show as the picker comes go with their
// person, unanswered: whoever holds the pad next is neither told them nor offered "Prøv
// igjen" for a transfer not theirs. What they said is told again at the person's home.
// By a push, the words are that the fetch's outcome is not known yet, over its form; by a
// logout, its outcome "Overført", learnt by the look-up "Prøv igjen" asked for while the
// logout waited for its turn.
TEST_P(PadWordsLeft, WithTheirPersonAndAreToldAtTheirHome) {
    const bool byPush = GetParam() == PickerComes::ByAPush;
    ASSERT_NO_FATAL_FAILURE(startAtHome(true, false));
    const std::string first = firstName();
    ASSERT_NO_FATAL_FAILURE(fillForm(true, true));

    // The fetch's answer and the look-up that follows are both lost after the service: the
    // form says the outcome is not known yet.
    ASSERT_NO_FATAL_FAILURE(sendAndLoseTheAnswer());
    ASSERT_EQ(recorded(devserver::WalletTransaction::kWithdrawal), 1u);
    ASSERT_TRUE(held->drop(0, HeldReplies::Lost::AfterTheService));
    TransferWatch::Transfer fetch;
    fetch.amountOre = 10000;
    const std::string notKnown = TransferWatch::notKnownYetText(fetch);
    ASSERT_TRUE(waitFor([&] {
        return harness->shownPopup() && harness->shownPopup()->message == notKnown;
    })) << testing::PrintToString(chain());
    settle();

    if (byPush) {
        held->release();
        ASSERT_NO_FATAL_FAILURE(pushPayment(kPeople[0].id));
    } else {
        // "Prøv igjen": its look-up is held while "Logg ut" is confirmed, and then answers
        // ahead of the logout, which waits for its turn, the pad showing meanwhile that it
        // works; the outcome shows before the logout goes.
        ASSERT_TRUE(harness->pressPopupButton(TransferWatch::kTryAgainTitle));
        ASSERT_TRUE(waitFor([&] { return held->held() > 0; })) << "no look-up went out";
        settle();
        ASSERT_NO_FATAL_FAILURE(confirmLogout());
        settle();
        // A stopped indicator hides.
        const auto* working =
            dynamic_cast<ui::ActivityIndicatorView*>(harness->find("activityIndicator"));
        EXPECT_TRUE(working && working->isAnimating())
            << "the logout waits with no sign that it works";
        for (int exchange = 0; exchange < 4; ++exchange) {
            ASSERT_TRUE(waitFor([&] { return held->held() > 0; }));
            ASSERT_TRUE(held->releaseOne(0));
        }
        ASSERT_TRUE(waitFor([&] {
            return harness->shownPopup() &&
                   harness->shownPopup()->message == TransferWatch::kFetchedText;
        })) << testing::PrintToString(chain());
        ASSERT_TRUE(atHome()) << testing::PrintToString(chain());
        held->release();
    }
    ASSERT_TRUE(waitFor([&] {
        return chain().back() == "UsersVC" && !QXSRequest::hasUnfinishedRequests();
    })) << testing::PrintToString(chain());
    settle();
    if (const auto popup = harness->shownPopup()) {
        ADD_FAILURE() << "said over the picker: " << popup->message;
    }

    // Its person, picked, is told at their home that the money was fetched.
    ASSERT_NO_FATAL_FAILURE(pickAndHearTheFetch(first, byPush, !byPush));
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    ASSERT_TRUE(waitFor([] { return !QXSRequest::hasUnfinishedRequests(); }));
    settle();
    EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    EXPECT_EQ(recorded(devserver::WalletTransaction::kWithdrawal), 1u);
    EXPECT_EQ(env->service().wallet(kPeople[0].id)->balance, 10000);
}

INSTANTIATE_TEST_SUITE_P(Roads, PadWordsLeft,
                         testing::Values(PickerComes::ByAPush, PickerComes::ByLogout),
                         [](const testing::TestParamInfo<PickerComes>& info) {
                             return std::string(info.param == PickerComes::ByAPush ? "by_a_push"
                                                                                   : "by_logout");
                         });

// The phone's fetch, told "Overført" as its form goes back to the home, left unanswered when a
// push comes a moment later: the words go with the home, and the pushed payment's form, whose
// PIN the person types next, shows without them. Its request cancelled, the home tells the
// fetch again; the money moved once.
TEST_F(BegunForm, AnOutcomeLeftUpAtHomeGoesWithItAsAPushComesAndIsToldAgain) {
    ASSERT_NO_FATAL_FAILURE(startAtHome(false, false));
    ASSERT_NO_FATAL_FAILURE(fillForm(true, false));
    ASSERT_TRUE(harness->tap("OK"));
    ASSERT_TRUE(waitFor([&] {
        return atHome() && harness->shownPopup() &&
               harness->shownPopup()->message == TransferWatch::kFetchedText;
    })) << testing::PrintToString(chain());
    ASSERT_TRUE(waitFor([] { return !QXSRequest::hasUnfinishedRequests(); }));
    settle();

    ASSERT_NO_FATAL_FAILURE(pushPayment(kPeople[0].id));
    ASSERT_TRUE(waitFor([&] { return shownRequest() && !QXSRequest::hasUnfinishedRequests(); }))
        << testing::PrintToString(chain());
    settle();
    EXPECT_FALSE(harness->shownPopup())
        << "over the pushed payment: " << harness->shownPopup()->title;
    ASSERT_TRUE(harness->tap("Avbryt"));
    ASSERT_TRUE(waitFor([&] { return atHome() && harness->shownPopup(); }))
        << testing::PrintToString(chain());
    EXPECT_EQ(harness->shownPopup()->message, TransferWatch::kFetchedText);
    ASSERT_TRUE(harness->pressPopupButton("OK"));
    ASSERT_TRUE(waitFor([] { return !QXSRequest::hasUnfinishedRequests(); }));
    settle();
    EXPECT_FALSE(harness->shownPopup()) << harness->shownPopup()->message;
    EXPECT_EQ(recorded(devserver::WalletTransaction::kWithdrawal), 1u);
    EXPECT_EQ(env->service().wallet(kPeople[0].id)->balance, 10000);
    EXPECT_EQ(env->service().assignment(issued->requestId)->state,
              devserver::Assignment::State::Cancelled);
}

class NotKnownOverPush : public TransferOverPushTest,
                         public testing::WithParamInterface<TransferWatch::Kind> {};

// A fetch or pay-back on the phone whose answer and look-up are both lost after the service:
// the form says that its outcome is not known yet, with "Prøv igjen". Left up when a push
// comes, those words go with their form: neither they nor their "Prøv igjen" stand over the
// pushed payment. Once that is answered, the home learns the transfer as the service recorded
// it.
TEST_P(NotKnownOverPush, WordsThatTheOutcomeIsNotKnownGoWithTheirForm) {
    const bool fetch = GetParam() == TransferWatch::Kind::Fetch;
    ASSERT_NO_FATAL_FAILURE(startAtHome(false, !fetch));
    ASSERT_NO_FATAL_FAILURE(fillForm(fetch, false));
    ASSERT_NO_FATAL_FAILURE(sendAndLoseTheAnswer());
    ASSERT_TRUE(held->drop(0, HeldReplies::Lost::AfterTheService));
    held->release();
    ASSERT_TRUE(waitFor([&] {
        return harness->shownPopup() &&
               harness->shownPopup()->message.find("Vi vet ennå ikke") != std::string::npos;
    })) << testing::PrintToString(chain());
    ASSERT_TRUE(waitFor([] { return !QXSRequest::hasUnfinishedRequests(); }));
    settle();

    ASSERT_NO_FATAL_FAILURE(pushPayment(kPeople[0].id));
    ASSERT_TRUE(waitFor([&] { return shownRequest() && !QXSRequest::hasUnfinishedRequests(); }))
        << testing::PrintToString(chain());
    settle();
    for (const auto& words : wordsShown()) {
        EXPECT_EQ(words.find("Vi vet ennå ikke"), std::string::npos)
            << "over the pushed payment: " << words;
    }
    ASSERT_TRUE(harness->type(kTransferPin));
    settle();
    ASSERT_TRUE(harness->tap("Bekreft"));
    ASSERT_TRUE(waitFor([&] { return chain().back() == "IdSuccessVC"; }))
        << testing::PrintToString(chain());
    harness->advance(3.0);
    ASSERT_TRUE(harness->tap("Lukk"));
    ASSERT_TRUE(waitFor([&] { return atHome() && harness->shownPopup(); }))
        << testing::PrintToString(chain());
    EXPECT_EQ(harness->shownPopup()->message,
              fetch ? TransferWatch::kFetchedText : TransferWatch::kPaidBackText);
    EXPECT_EQ(recorded(fetch ? devserver::WalletTransaction::kWithdrawal
                             : devserver::WalletTransaction::kPayback),
              1u);
}

INSTANTIATE_TEST_SUITE_P(Roads, NotKnownOverPush,
                         testing::Values(TransferWatch::Kind::Fetch, TransferWatch::Kind::PayBack),
                         [](const testing::TestParamInfo<TransferWatch::Kind>& info) {
                             return std::string(
                                 info.param == TransferWatch::Kind::Fetch ? "fetch" : "pay_back");
                         });

class RefusalOverPush : public TransferOverPushTest, public testing::WithParamInterface<bool> {};

// A pay-back of more than the account holds, refused by the service in its own words, which
// the form shows. Left up when a push comes (on a pad for the other person, whose picker comes
// to ask who answers it), the refusal goes with its form: it is not said over the pushed
// payment's form or the picker.
TEST_P(RefusalOverPush, AServicesRefusalGoesWithTheFormItRefused) {
    const bool pad = GetParam();
    constexpr const char* kRefusal = "Beløpet er større enn det som er tilgjengelig.";
    ASSERT_NO_FATAL_FAILURE(startAtHome(pad, true));
    ASSERT_TRUE(harness->tap(pad ? "Tilbakeføre Penger" : "Tilbakeføre penger"));
    ASSERT_TRUE(waitFor([&] { return harness->find("amountCellText"); }));
    ASSERT_TRUE(waitFor([] { return !QXSRequest::hasUnfinishedRequests(); }));
    settle();
    ASSERT_NO_FATAL_FAILURE(typeInto("amountCellText", "900"));
    ASSERT_NO_FATAL_FAILURE(typeInto("pinCellText", kTransferPin));
    ASSERT_TRUE(harness->tap("OK"));
    ASSERT_TRUE(waitFor([&] {
        return harness->shownPopup() && harness->shownPopup()->message == kRefusal;
    })) << testing::PrintToString(chain());
    ASSERT_TRUE(waitFor([] { return !QXSRequest::hasUnfinishedRequests(); }));
    settle();

    ASSERT_NO_FATAL_FAILURE(pushPayment(kPeople[pad ? 1 : 0].id));
    if (pad) {
        ASSERT_TRUE(waitFor([&] {
            return chain().back() == "UsersVC" && !QXSRequest::hasUnfinishedRequests();
        })) << testing::PrintToString(chain());
    } else {
        ASSERT_TRUE(waitFor([&] { return shownRequest() && !QXSRequest::hasUnfinishedRequests(); }))
            << testing::PrintToString(chain());
    }
    settle();
    for (const auto& words : wordsShown()) EXPECT_NE(words, kRefusal) << "over the new request";
    EXPECT_EQ(env->service().wallet(kPeople[0].id)->balance, 20000);
}

INSTANTIATE_TEST_SUITE_P(Roads, RefusalOverPush, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "pad" : "phone");
                         });

}  // namespace
