/*
 * Builds the wallet that the screen tests run on: a test service, a window, a user enrolled and
 * logged in, and a navigation stack with a plain root. SetUp takes the user through activation,
 * login and a session refresh; the tests then push screens and drive them by taps, typing and
 * popups. Waits go through waitFor, which runs the event loop and moves the window's time on until
 * a condition holds. The accounts handed to screens are copies of what the session refresh left in
 * the shared RequestInstance.
 */
#include "WalletScreenTest.h"

#include <QWidget>
#include <filesystem>

#include "CardCheckBrowser.h"
#include "CardUtil.h"
#include "CommonUtil.h"
#include "EnrolledDeviceTest.h"
#include "MainLoop.h"
#include "NavigationController.h"
#include "QXSActivationListener.h"
#include "QXSRequest.h"
#include "RequestInstance.h"
#include "ResourceNames.h"
#include "SettingsManager.h"
#include "Storyboard.h"
#include "URLLauncher.h"
#include "UserManager.h"
#include "View.h"
#include "catalogue/AccountMessages.h"

namespace {

class WalletRootScreen : public ui::ViewController {
  public:
    std::string className() const override { return "WalletRootScreen"; }
    void loadView() override {
        auto* view = ui::make<QWidget>(nullptr);
        view->resize(375, 667);
        ui::setBackgroundColor(view, QColor(0xf2, 0xf2, 0xf2));
        setView(view);
    }
};

// The no-connection service screen as the shell defines it.
class QXNoConnectionViewController : public WalletRootScreen {
  public:
    // The waits for lost connections find the screen by this name at the end of the presented
    // chain.
    std::string className() const override { return "QXNoConnectionViewController"; }
};

// Keeps the states in a list rather than the last one alone, so a wait still succeeds when another
// state has followed the wanted one.
class WalletEnrolmentListener : public QXSActivationListener {
  public:
    void activationStateUpdated(std::int64_t state) override { states.push_back(state); }
    bool reached(std::int64_t state) const {
        return std::find(states.begin(), states.end(), state) != states.end();
    }
    std::vector<std::int64_t> states;
};

}  // namespace

// After a fatal failure here gtest skips the test body but still runs TearDown, which therefore
// has to cope with a navigation that was never made.
void WalletScreenTest::SetUp() {
    resetRequestState();
    UserManager::setupUsesCoreData(true);
    env = std::make_unique<TestServiceEnvironment>();
    const std::filesystem::path resources = VAZ_RESOURCES_DIR;
    std::filesystem::copy(
        resources / "images", env->resourceFolder() / "images",
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing);
    for (const char* page : {"infopage-template.html", "infopage_bankpayment.html"}) {
        std::filesystem::copy(resources / page, env->resourceFolder() / page,
                              std::filesystem::copy_options::skip_existing);
    }
    // profile() is virtual and is called here rather than in a constructor, so a derived fixture's
    // device takes effect.
    ui = std::make_unique<UiHarness>(profile());
    URLLauncher::setShared(browser);
    manager = std::make_shared<QXSDazodozSecureManager>(
        Environment(TestServiceEnvironment::kEnvironment));
    SettingsManager::sharedSettings().setSecureManager(manager);
    ui::Storyboard::define(names::storyboard::kServiceScreens)
        ->scene<QXNoConnectionViewController>(names::scene::kNoConnectionViewController);

    auto listener = std::make_shared<WalletEnrolmentListener>();
    // Enrolment takes two calls. The first makes the service send an SMS, and the second needs its
    // code, so the code is read from the sent messages only after the listener has heard that it
    // came.
    manager->activateWithPhoneNumber(kMobile, kIdNumber, 2, listener);
    ASSERT_TRUE(waitFor([&] { return listener->reached(QXSActivationStateShortCodeReceived); }));
    manager->continueActivationWithShortcode(env->service().sentSms().back().shortCode, kPin, 2,
                                             listener);
    ASSERT_TRUE(waitFor([&] { return listener->reached(QXSActivationStateActivated); }));
    auto login = std::make_shared<RecordingScreen>();
    manager->createLoginRequestWithDelegate(login, kPin);
    ASSERT_TRUE(waitForRequests());
    ASSERT_TRUE(login->errors.empty()) << login->firstError();
    ASSERT_NO_FATAL_FAILURE(refreshSession());

    navigation = ui::NavigationController::withRoot(std::make_shared<WalletRootScreen>());
    ui->showRoot(navigation);
}

// Screens and window go first, while the manager and service they use still stand. The shared
// settings let go of the manager before the fixture drops its own reference, and the service
// environment goes after both.
void WalletScreenTest::TearDown() {
    navigation.reset();
    ui.reset();
    QXSRequest::resetQueueForTesting();
    SettingsManager::sharedSettings().setSecureManager(nullptr);
    manager.reset();
    URLLauncher::setShared(nullptr);
    ui::Storyboard::resetForTesting();
    env.reset();
    RequestInstance::sharedInstance().resetForTesting();
}

// The session counts as refreshed once RequestInstance holds the own account. Call it again after
// a transfer, before making a screen that should see the new state.
void WalletScreenTest::refreshSession() {
    auto check = std::make_shared<RecordingScreen>();
    manager->createVerifyMidRequestWithDelegate(check);
    ASSERT_TRUE(waitForRequests());
    ASSERT_TRUE(RequestInstance::sharedInstance().qxAccount()) << check->firstError();
}

// Gives a copy, so a later refresh does not change the account a screen already holds. Null when
// the session has no own account.
std::shared_ptr<QXSAccount> WalletScreenTest::ownAccount() const {
    const auto& own = RequestInstance::sharedInstance().qxAccount();
    return own ? std::make_shared<QXSAccount>(*own) : nullptr;
}

std::shared_ptr<QXSAccount> WalletScreenTest::divoAccount() const {
    const auto& divo = RequestInstance::sharedInstance().divoAccount();
    return divo ? std::make_shared<QXSAccount>(*divo) : nullptr;
}

// Registers the card, reads it back from the service and confirms the card check at the address a
// browser would open. It needs a session, since the requests go through the manager.
void WalletScreenTest::registerCheckedCard() {
    auto screen = std::make_shared<RecordingScreen>();
    const auto user = env->service().enrolledUser(kIdNumber);
    ASSERT_TRUE(user);
    manager->createSetCreditcardInfoRequestWithCardNumber(kCardNumber, kExpiry, kPin,
                                                          user->npsAccount, screen);
    manager->createCreditcardInfoRequestWithDelegate(screen);
    ASSERT_TRUE(waitForRequests());
    const auto* info = screen->lastReply<VazaMid2GetCreditCardInfoRespMsg>();
    ASSERT_NE(info, nullptr) << screen->firstError();
    // The hash is made from the number and expiry the service answers with, not from the constants
    // sent, so it fits the card as the service gives it.
    std::string hash = CardUtil::generateHashWithCard(info->creditcardNumber.value_or(""),
                                                      info->expiryDate.value_or(""));
    // The helper writes the hash in upper case, while the address is built with lower case. The
    // cast is there because tolower is undefined for a negative char.
    for (char& c : hash) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The return address names its screen with the same word, fetchfund, that the menu takes as
    // its transition screen.
    const auto address =
        CommonUtil::generateVerficationUrl(manager->getQXServerDomain(), hash, user->dazodozId,
                                           "ridizavodurirav://verifycard3d?openscreen=fetchfund");
    ASSERT_TRUE(address);
    ASSERT_TRUE(CardCheckBrowser::confirmCard(*address));
}

void WalletScreenTest::push(const std::shared_ptr<ui::ViewController>& screen) {
    navigation->pushViewController(screen, true);
    settle();
}

std::shared_ptr<ui::ViewController> WalletScreenTest::top() const {
    return navigation ? navigation->topViewController() : nullptr;
}

std::string WalletScreenTest::topName() const {
    auto screen = top();
    return screen ? screen->className() : "(none)";
}

// Each round waits up to 50 ms for the condition, then moves the window on by 0.1 seconds so that
// animations and delays can end. Before the window exists, the main loop is run instead. The bound
// is real time, not the window's.
bool WalletScreenTest::waitFor(const std::function<bool()>& condition,
                               std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        if (ui ? ui->waitUntil(condition, std::chrono::milliseconds(50))
               : MainLoop::main().runUntil(condition, std::chrono::milliseconds(50))) {
            return true;
        }
        if (ui) {
            ui->advance(0.1);
            ui->settle();
        }
        if (condition()) return true;
    }
    // A last look for a condition that came true as the time ran out; with a bound of zero it is
    // the only one.
    return condition();
}

bool WalletScreenTest::noConnectionGoesAndTheOutcomeIsTold() {
    const auto offline = [&] {
        return ui->presentedChain().back() == "QXNoConnectionViewController";
    };
    if (!waitFor(offline)) {
        ADD_FAILURE() << "waited for the no-connection screen";
        return false;
    }
    // Takes the screen away in place of its own way back, so that the outcome waiting behind it
    // can show.
    navigation->dismissViewController(false);
    if (!waitFor([&] { return !offline() && ui->shownPopup(); })) {
        ADD_FAILURE() << "waited for the outcome to be told: "
                      << testing::PrintToString(ui->presentedChain());
        return false;
    }
    return true;
}

// The counterpart of noConnectionGoesAndTheOutcomeIsTold: here the popup has to come without that
// screen before it.
bool WalletScreenTest::theOutcomeIsToldFirst() {
    if (!waitFor([&] { return ui->shownPopup().has_value(); })) {
        ADD_FAILURE() << "waited for the outcome to be told: "
                      << testing::PrintToString(ui->presentedChain());
        return false;
    }
    // A no-connection screen shown at the loss would still be there: only its way back
    // takes it away.
    if (ui->presentedChain().back() == "QXNoConnectionViewController") {
        ADD_FAILURE() << "the no-connection screen came first";
        return false;
    }
    return true;
}

// The extra settling lets popups and transitions started by the last answer appear. The result is
// taken before it, so it does not cover requests that begin while settling.
bool WalletScreenTest::waitForRequests() {
    const bool done = waitFor([] { return !QXSRequest::hasUnfinishedRequests(); });
    if (ui) settle(0.5);
    return done;
}

// Waiting events are handled first, so that what they start is under way when time moves on, and
// again afterwards for what the passed time set off.
void WalletScreenTest::settle(double seconds) {
    ui->settle();
    ui->advance(seconds);
    ui->settle();
}

// The prefix goes before whatever name is given: "wallet-menu" is saved as "wallet-wallet-menu".
void WalletScreenTest::snapshot(const std::string& name) {
    ui->snapshot("wallet-" + name);
}

// The tap puts the focus in the field, and the text goes where the focus is. A failed ASSERT
// leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
void WalletScreenTest::typeInto(const std::string& field, const std::string& text) {
    ASSERT_TRUE(ui->tap(field)) << field;
    settle(0.1);
    ASSERT_TRUE(ui->type(text)) << field;
    settle(0.1);
}

// Without a popup this is an empty string, so comparing it with an expected text fails instead of
// crashing.
std::string WalletScreenTest::alertMessage() const {
    const auto popup = ui->shownPopup();
    return popup ? popup->message : std::string();
}

// Amounts are in øre: 100 kroner fetched reads as a balance of 10000. A user the service has no
// wallet for gives a default one.
devserver::Wallet WalletScreenTest::serviceWallet() {
    return env->service().wallet(kIdNumber).value_or(devserver::Wallet{});
}
