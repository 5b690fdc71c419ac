#include <gtest/gtest.h>

#include "CVC.h"
#include "DesktopURLLauncher.h"
#include "EnrolledDeviceTest.h"
#include "FullDiskKeychain.h"
#include "Keychain.h"
#include "LogCapture.h"
#include "NavigationController.h"
#include "QXCustomViewNavigator.h"
#include "QXFetchFundsViewController.h"
#include "QXUIUtil.h"
#include "RecordingWebBackend.h"
#include "RequestInstance.h"
#include "TestServer.h"
#include "TextField.h"
#include "View.h"
#include "WalletScreenTest.h"
#include "WalletViewController.h"
#include "WebView.h"
#include "WireRelay.h"

namespace {

class FetchFundsTest : public WalletScreenTest {
  protected:
    std::shared_ptr<QXFetchFundsViewController> openFetchFunds() {
        auto own = ownAccount();
        auto screen = std::make_shared<QXFetchFundsViewController>(
            manager, own->accountNumber.value_or(""), own);
        push(screen);
        waitForRequests();
        return screen;
    }

    ui::TextField* field(const std::string& name) {
        return dynamic_cast<ui::TextField*>(ui->find(name));
    }

    // Amount, code (when given) and PIN typed, then OK.
    void fetch(const std::string& kroner, const std::optional<std::string>& code) {
        ASSERT_NO_FATAL_FAILURE(typeInto("amountText", kroner));
        if (code) {
            ASSERT_NO_FATAL_FAILURE(typeInto("securityCodeText", *code));
        }
        ASSERT_NO_FATAL_FAILURE(typeInto("pinText", kPin));
        ASSERT_TRUE(ui->tap("OK"));
        ASSERT_TRUE(waitForRequests());
    }

    void expectFetched(std::int64_t balance) {
        const auto popup = ui->shownPopup();
        ASSERT_TRUE(popup);
        EXPECT_EQ(popup->title, "Overført");
        EXPECT_EQ(popup->message, "Pengene er tilgjengelig på din Dazodozkonto.");
        ASSERT_TRUE(ui->pressPopupButton("OK"));
        settle();
        EXPECT_EQ(serviceWallet().balance, balance);
        EXPECT_EQ(RequestInstance::sharedInstance().qxAccount()->balance, balance);
        EXPECT_EQ(topName(), "WalletRootScreen");
    }
};

TEST_F(FetchFundsTest, MoneyIsFetchedWithATypedARememberedAndAStoredCode) {
    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());

    // Typed: 500 kroner with the code as printed.
    auto screen = openFetchFunds();
    EXPECT_FALSE(ui->shownPopup()) << alertMessage();
    EXPECT_TRUE(screen->showCVCStoreOption());
    EXPECT_EQ(dynamic_cast<QLabel*>(ui->find("cardNumberField")->findChildren<QLabel*>()[1])
                  ->text()
                  .toStdString(),
              "************1234");
    snapshot("fetch-form");
    ASSERT_NO_FATAL_FAILURE(fetch("500", "123"));
    snapshot("fetch-done");
    ASSERT_NO_FATAL_FAILURE(expectFetched(50000));
    EXPECT_FALSE(serviceWallet().cvcStored);

    // Remembered: the box ticked, the code goes enciphered with a fresh key the service keeps.
    screen = openFetchFunds();
    ASSERT_TRUE(ui->tap("rememberButton"));
    settle(0.2);
    EXPECT_TRUE(screen->rememberChecked());
    snapshot("fetch-remember");
    ASSERT_NO_FATAL_FAILURE(fetch("100", "321"));
    ASSERT_NO_FATAL_FAILURE(expectFetched(60000));
    EXPECT_TRUE(serviceWallet().cvcStored);
    EXPECT_TRUE(CVC::storedEncryptedCVC(manager->cardCodeOwner(), "************1234", "12/29"));

    // Stored: the placeholder stands for the code; only the ciphertext goes.
    screen = openFetchFunds();
    EXPECT_EQ(field("securityCodeText")->textValue(), CVC::kStoredCodePlaceholder);
    EXPECT_FALSE(screen->showCVCStoreOption());
    EXPECT_FALSE(ui->find("rememberButton"));
    snapshot("fetch-stored");
    ASSERT_NO_FATAL_FAILURE(fetch("50", std::nullopt));
    ASSERT_NO_FATAL_FAILURE(expectFetched(65000));
}

TEST_F(FetchFundsTest, AGoneRememberedCodeIsAskedForAndThePlaceholderNeverGoes) {
    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
    openFetchFunds();
    ASSERT_TRUE(ui->tap("rememberButton"));
    ASSERT_NO_FATAL_FAILURE(fetch("100", "321"));
    ASSERT_NO_FATAL_FAILURE(expectFetched(10000));

    // "Fjern CVC" on the card screen: the service still holds a key, the device no code.
    CVC::removeStoredCVC(manager->cardCodeOwner(), "************1234", "12/29");
    auto screen = openFetchFunds();
    EXPECT_EQ(field("securityCodeText")->textValue(), "");
    EXPECT_TRUE(screen->showCVCStoreOption());
    const auto sent = env->service().verifiedOperations().size();
    ASSERT_NO_FATAL_FAILURE(typeInto("amountText", "10"));
    ASSERT_NO_FATAL_FAILURE(typeInto("pinText", kPin));
    ASSERT_TRUE(ui->tap("OK"));
    settle(0.3);
    EXPECT_EQ(alertMessage(), QXFetchFundsViewController::kCodeText);
    EXPECT_EQ(env->service().verifiedOperations().size(), sent);
}

// On a full disk the code to remember cannot be kept: the service is handed no key either, the
// person is told before the fetch's answer, and the next form asks for the code without a
// refusal first.
TEST_F(FetchFundsTest, ACodeThatCannotBeRememberedIsSaidAndTheServiceKeepsNoKey) {
    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
    auto screen = openFetchFunds();
    ASSERT_TRUE(ui->tap("rememberButton"));
    {
        const FullDiskKeychain full;
        ASSERT_NO_FATAL_FAILURE(typeInto("amountText", "100"));
        ASSERT_NO_FATAL_FAILURE(typeInto("securityCodeText", "321"));
        ASSERT_NO_FATAL_FAILURE(typeInto("pinText", kPin));
        ASSERT_TRUE(ui->tap("OK"));
        ASSERT_TRUE(waitForRequests());
        EXPECT_EQ(alertMessage(), CVC::notRememberedText());
        EXPECT_NE(alertMessage().find("lagringsplassen på enheten er full"), std::string::npos);
    }
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    ASSERT_NO_FATAL_FAILURE(expectFetched(10000));
    EXPECT_FALSE(serviceWallet().cvcStored);
    EXPECT_FALSE(CVC::storedEncryptedCVC(manager->cardCodeOwner(), "************1234", "12/29"));

    screen = openFetchFunds();
    EXPECT_EQ(field("securityCodeText")->textValue(), "");
    EXPECT_TRUE(screen->showCVCStoreOption());
}

// The card registered again makes the service forget the key of the code the device still
// holds. A fetch that remembers a new code reaches the service, whose answer never comes
// back: the balance read at once tells that it was taken, and the next fetch sends the new
// code, which opens.
TEST_F(FetchFundsTest, ARememberingFetchWhoseAnswerNeverCameLeavesAUsableCode) {
    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
    openFetchFunds();
    ASSERT_TRUE(ui->tap("rememberButton"));
    ASSERT_NO_FATAL_FAILURE(fetch("100", "321"));
    ASSERT_NO_FATAL_FAILURE(expectFetched(10000));

    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
    ASSERT_FALSE(serviceWallet().cvcStored);
    auto screen = openFetchFunds();
    ASSERT_TRUE(screen->showCVCStoreOption());
    ASSERT_TRUE(ui->tap("rememberButton"));
    // The balance and the transactions are read first (two exchanges each); the
    // withdrawal's second exchange carries the code; its answer is lost on the way.
    TestFault lost;
    lost.kind = TestFault::Kind::DropConnection;
    lost.skip = 5;
    env->server().injectFault(lost);
    const auto before = env->server().requests().size();
    ASSERT_NO_FATAL_FAILURE(fetch("100", "654"));
    // The reads, the fetch, and the look-up's two reads.
    ASSERT_EQ(env->server().requests().size(), before + 10);
    ASSERT_TRUE(serviceWallet().cvcStored) << "the service took the new key";
    ASSERT_EQ(serviceWallet().balance, 20000);
    ASSERT_TRUE(theOutcomeIsToldFirst());
    ASSERT_NO_FATAL_FAILURE(expectFetched(20000));

    screen = openFetchFunds();
    ASSERT_TRUE(field("securityCodeText"));
    EXPECT_EQ(field("securityCodeText")->textValue(), CVC::kStoredCodePlaceholder);
    ASSERT_NO_FATAL_FAILURE(fetch("50", std::nullopt));
    ASSERT_NO_FATAL_FAILURE(expectFetched(25000));
    // Settled: the code keeps working.
    openFetchFunds();
    ASSERT_NO_FATAL_FAILURE(fetch("10", std::nullopt));
    ASSERT_NO_FATAL_FAILURE(expectFetched(26000));
}

// A code written before an answer that never came, whose key the service did not take: the
// service cannot open it, and it gives way to the code kept before it.
TEST_F(FetchFundsTest, AnUnconfirmedCodeTheServiceCannotOpenGivesWayToTheKeptOne) {
    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
    openFetchFunds();
    ASSERT_TRUE(ui->tap("rememberButton"));
    ASSERT_NO_FATAL_FAILURE(fetch("100", "321"));
    ASSERT_NO_FATAL_FAILURE(expectFetched(10000));
    const auto stray = CVC("999").encipher();
    ASSERT_TRUE(stray);
    ASSERT_TRUE(CVC::rememberUnconfirmedCVC(stray->ciphertext, manager->cardCodeOwner(),
                                            "************1234", "12/29"));

    auto screen = openFetchFunds();
    ASSERT_EQ(screen->encryptedCVC(), stray->ciphertext);
    ASSERT_NO_FATAL_FAILURE(fetch("50", std::nullopt));
    ASSERT_TRUE(ui->shownPopup()) << "the refusal";
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    EXPECT_EQ(serviceWallet().balance, 10000);
    EXPECT_NE(screen->encryptedCVC(), stray->ciphertext);
    ASSERT_TRUE(field("securityCodeText"));
    EXPECT_EQ(field("securityCodeText")->textValue(), CVC::kStoredCodePlaceholder);
    snapshot("fetch-after-refused-code");
    ASSERT_NO_FATAL_FAILURE(typeInto("pinText", kPin));
    ASSERT_TRUE(ui->tap("OK"));
    ASSERT_TRUE(waitForRequests());
    ASSERT_NO_FATAL_FAILURE(expectFetched(15000));
}

// The code kept as the one the service holds, which the service can no longer open (it
// holds another key now): refused, the code is forgotten and asked for, and a typed code
// goes through.
TEST_F(FetchFundsTest, AKeptCodeTheServiceCannotOpenIsForgottenAndTheCodeAskedFor) {
    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
    openFetchFunds();
    ASSERT_TRUE(ui->tap("rememberButton"));
    ASSERT_NO_FATAL_FAILURE(fetch("100", "321"));
    ASSERT_NO_FATAL_FAILURE(expectFetched(10000));
    const CardCodeOwner owner = manager->cardCodeOwner();
    const auto kept = CVC::storedEncryptedCVC(owner, "************1234", "12/29");
    ASSERT_TRUE(kept);
    ASSERT_TRUE(env->service().replaceCardCodeKey(kIdNumber, Bytes(24, 0x5A)));

    auto screen = openFetchFunds();
    ASSERT_EQ(screen->encryptedCVC(), kept);
    ASSERT_EQ(field("securityCodeText")->textValue(), CVC::kStoredCodePlaceholder);
    ASSERT_NO_FATAL_FAILURE(fetch("50", std::nullopt));
    ASSERT_TRUE(ui->shownPopup()) << "the refusal";
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    EXPECT_EQ(serviceWallet().balance, 10000);
    EXPECT_FALSE(CVC::storedEncryptedCVC(owner, "************1234", "12/29"));
    EXPECT_FALSE(screen->encryptedCVC());
    ASSERT_TRUE(field("securityCodeText"));
    EXPECT_EQ(field("securityCodeText")->textValue(), "");
    EXPECT_TRUE(screen->showCVCStoreOption());

    // The amount stays; the code is typed this time.
    ASSERT_NO_FATAL_FAILURE(typeInto("securityCodeText", "321"));
    ASSERT_NO_FATAL_FAILURE(typeInto("pinText", kPin));
    ASSERT_TRUE(ui->tap("OK"));
    ASSERT_TRUE(waitForRequests());
    ASSERT_NO_FATAL_FAILURE(expectFetched(15000));
}

// A fetch that would remember a new code, refused for a wrong PIN: the service took no key,
// so the device keeps nothing new, and a code kept before stays the one the form offers.
TEST_F(FetchFundsTest, ARememberingFetchRefusedForAWrongPinKeepsNoNewCode) {
    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
    const CardCodeOwner owner = manager->cardCodeOwner();
    const auto refusedRemembering = [&](const std::string& kroner) {
        auto screen = openFetchFunds();
        ASSERT_NO_FATAL_FAILURE(typeInto("amountText", kroner));
        ASSERT_TRUE(screen->showCVCStoreOption());
        ASSERT_TRUE(ui->tap("rememberButton"));
        settle(0.2);
        ASSERT_TRUE(screen->rememberChecked());
        ASSERT_NO_FATAL_FAILURE(typeInto("securityCodeText", "654"));
        ASSERT_NO_FATAL_FAILURE(typeInto("pinText", "1111"));
        ASSERT_TRUE(ui->tap("OK"));
        ASSERT_TRUE(waitForRequests());
        EXPECT_EQ(alertMessage(), "Feil PIN-kode. Prøv igjen.");
        ASSERT_TRUE(ui->pressPopupButton("OK"));
        settle();
        navigation->popToRootViewController(false);
        settle();
    };

    // Nothing kept before: nothing is kept after.
    ASSERT_NO_FATAL_FAILURE(refusedRemembering("100"));
    EXPECT_FALSE(serviceWallet().cvcStored);
    EXPECT_FALSE(CVC::storedEncryptedCVC(owner, "************1234", "12/29"));
    EXPECT_EQ(serviceWallet().balance, 0);

    // A code kept before, and an amount above the card's limit left, which asks for the code
    // and offers to remember it again: the kept code stays, and the next fetch goes with it.
    openFetchFunds();
    ASSERT_TRUE(ui->tap("rememberButton"));
    ASSERT_NO_FATAL_FAILURE(fetch("100", "321"));
    ASSERT_NO_FATAL_FAILURE(expectFetched(10000));
    const auto kept = CVC::storedEncryptedCVC(owner, "************1234", "12/29");
    ASSERT_TRUE(kept);
    ASSERT_NO_FATAL_FAILURE(refusedRemembering("4901"));
    EXPECT_EQ(CVC::storedEncryptedCVC(owner, "************1234", "12/29"), kept);
    auto screen = openFetchFunds();
    EXPECT_EQ(screen->encryptedCVC(), kept);
    ASSERT_NO_FATAL_FAILURE(fetch("50", std::nullopt));
    ASSERT_NO_FATAL_FAILURE(expectFetched(15000));
}

TEST_F(FetchFundsTest, AnAmountAboveTheLimitAsksForTheCodeAndBelowItTheRememberedOneReturns) {
    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
    openFetchFunds();
    ASSERT_TRUE(ui->tap("rememberButton"));
    ASSERT_NO_FATAL_FAILURE(fetch("100", "321"));
    ASSERT_NO_FATAL_FAILURE(expectFetched(10000));

    // 490 kroner are left on the card's limit (in øre, as the service sends it).
    auto screen = openFetchFunds();
    ASSERT_EQ(field("securityCodeText")->textValue(), CVC::kStoredCodePlaceholder);
    ASSERT_NO_FATAL_FAILURE(typeInto("amountText", "4901"));
    EXPECT_TRUE(screen->showCVCStoreOption());
    EXPECT_EQ(field("securityCodeText")->textValue(), "");
    EXPECT_FALSE(screen->encryptedCVC());
    snapshot("fetch-above-limit");
    ASSERT_TRUE(ui->backspace(2));
    settle(0.2);
    EXPECT_FALSE(screen->showCVCStoreOption());
    EXPECT_EQ(field("securityCodeText")->textValue(), CVC::kStoredCodePlaceholder);
    EXPECT_TRUE(screen->encryptedCVC());
}

// The pad's panel keeps the form after a fetch (its navigator has nothing to go back to):
// a code remembered with that fetch stands in the field, and the next one goes with the PIN
// alone.
TEST_F(FetchFundsTest, AFormThatStaysAfterAFetchUsesTheCodeJustRemembered) {
    struct StayingNavigator : QXCustomViewNavigator {
        void pushViewController(const std::shared_ptr<ui::ViewController>&) override {}
        void popViewController() override {}
        void popToRootViewController() override {}
    };
    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
    auto own = ownAccount();
    auto screen =
        std::make_shared<QXFetchFundsViewController>(manager, own->accountNumber.value_or(""), own);
    screen->setCustomNavigator(std::make_shared<StayingNavigator>());
    push(screen);
    ASSERT_TRUE(waitForRequests());
    ASSERT_TRUE(ui->tap("rememberButton"));
    ASSERT_NO_FATAL_FAILURE(fetch("100", "321"));
    ASSERT_EQ(alertMessage(), "Pengene er tilgjengelig på din Dazodozkonto.");
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    ASSERT_TRUE(waitForRequests());
    EXPECT_EQ(topName(), "QXFetchFundsViewController");
    EXPECT_EQ(field("securityCodeText")->textValue(), CVC::kStoredCodePlaceholder)
        << "the form still asks for the code it has just remembered";
    EXPECT_FALSE(ui->find("rememberButton"));

    ASSERT_NO_FATAL_FAILURE(fetch("50", std::nullopt));
    EXPECT_EQ(alertMessage(), "Pengene er tilgjengelig på din Dazodozkonto.");
    EXPECT_EQ(serviceWallet().balance, 15000);
}

// Only a form on the window, begun and with nothing sent from what it holds, counts as one a
// push would take from the person: under another screen of its stack it counts, and once its
// root has left the window it does not, however long something keeps it alive. A fetch sent
// from it leaves it empty in the pad's panel, and the person typing into it again begins it
// anew.
TEST_F(FetchFundsTest, OnlyABegunFormOnTheWindowThatSentNothingCountsAsHalfFilled) {
    struct StayingNavigator : QXCustomViewNavigator {
        void pushViewController(const std::shared_ptr<ui::ViewController>&) override {}
        void popViewController() override {}
        void popToRootViewController() override {}
    };
    struct PlainScreen : ui::ViewController {
        std::string className() const override { return "PlainScreen"; }
        void loadView() override { setView(ui::make<QWidget>(nullptr)); }
    };
    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
    auto own = ownAccount();
    auto screen =
        std::make_shared<QXFetchFundsViewController>(manager, own->accountNumber.value_or(""), own);
    screen->setCustomNavigator(std::make_shared<StayingNavigator>());
    push(screen);
    ASSERT_TRUE(waitForRequests());
    EXPECT_FALSE(WalletViewController::halfFilledFormOpen());
    ASSERT_NO_FATAL_FAILURE(fetch("100", "321"));
    ASSERT_EQ(alertMessage(), "Pengene er tilgjengelig på din Dazodozkonto.");
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    ASSERT_TRUE(waitForRequests());
    EXPECT_FALSE(WalletViewController::halfFilledFormOpen());

    ASSERT_NO_FATAL_FAILURE(typeInto("amountText", "50"));
    EXPECT_TRUE(WalletViewController::halfFilledFormOpen());
    push(std::make_shared<PlainScreen>());
    EXPECT_TRUE(WalletViewController::halfFilledFormOpen()) << "under a screen of its stack";
    navigation->popViewController(false);
    settle();

    ui->showRoot(std::make_shared<PlainScreen>());
    settle();
    ASSERT_TRUE(screen->halfFilled());
    EXPECT_FALSE(WalletViewController::halfFilledFormOpen()) << "its root left the window";
}

// The question mark by the card code shows where the code is printed, over the form, and a
// tap on the picture (or the key that pressed it) takes it away again.
TEST_F(FetchFundsTest, TheCodeHelpPictureOpensAndCloses) {
    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
    openFetchFunds();
    QWidget* help = ui->find("cardInfoButton");
    ASSERT_TRUE(help);
    ASSERT_TRUE(ui->tap(help));
    settle(0.3);
    QWidget* picture = ui->find("codePictureImage");
    ASSERT_TRUE(picture) << "the picture of the card's back did not open";
    EXPECT_TRUE(picture->isVisible());
    // The picture points at the question mark it explains.
    const QPoint mark = help->mapToGlobal(help->rect().center());
    const QRect shown(picture->mapToGlobal(QPoint(0, 0)), picture->size());
    EXPECT_LE(std::abs(shown.center().x() - mark.x()), 12);
    EXPECT_GT(shown.top(), mark.y());
    snapshot("fetch-code-help");
    ASSERT_TRUE(ui->tap("codePicture"));
    settle(0.3);
    EXPECT_FALSE(ui->find("codePictureImage"));
}

TEST_F(FetchFundsTest, WrongInputIsRefusedBeforeAnythingIsSent) {
    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
    openFetchFunds();
    const auto sent = env->service().verifiedOperations().size();
    struct Case {
        const char* amount;
        const char* code;
        const char* pin;
        const char* alert;
    };
    for (const Case& c : {Case{"0", "123", kPin, QXFetchFundsViewController::kAmountText},
                          Case{"", "123", kPin, QXFetchFundsViewController::kAmountText},
                          Case{"12a", "123", kPin, QXFetchFundsViewController::kAmountText},
                          Case{"10", "12", kPin, QXFetchFundsViewController::kCodeText},
                          Case{"10", "123", "937", QXFetchFundsViewController::kPinText}}) {
        field("amountText")->setTextValue(c.amount);
        field("securityCodeText")->setTextValue(c.code);
        field("pinText")->setTextValue(c.pin);
        ASSERT_TRUE(ui->tap("OK"));
        settle(0.3);
        EXPECT_EQ(alertMessage(), c.alert) << c.amount << " " << c.code << " " << c.pin;
        ASSERT_TRUE(ui->pressPopupButton("OK"));
        settle(0.3);
    }
    EXPECT_EQ(env->service().verifiedOperations().size(), sent);
    // A sixth amount digit, a fourth code digit and a fifth PIN digit cannot be typed.
    field("amountText")->setTextValue("");
    ASSERT_NO_FATAL_FAILURE(typeInto("amountText", "123456"));
    EXPECT_EQ(field("amountText")->textValue(), "12345");
    field("securityCodeText")->setTextValue("");
    ASSERT_NO_FATAL_FAILURE(typeInto("securityCodeText", "1234"));
    EXPECT_EQ(field("securityCodeText")->textValue(), "123");
    // Nor the letters of the computer's keyboard, which the number pad has not.
    field("amountText")->setTextValue("");
    ASSERT_NO_FATAL_FAILURE(typeInto("amountText", "5x00"));
    EXPECT_EQ(field("amountText")->textValue(), "500");
}

TEST_F(FetchFundsTest, WithoutACardTheFormStaysShutAndACardAwaitingItsCheckIsOffered) {
    auto screen = openFetchFunds();
    EXPECT_EQ(alertMessage(), "Du må ha et validert betalingskort for å kunne hente penger.");
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    EXPECT_FALSE(field("amountText")->isEnabled());
    EXPECT_FALSE(ui->find("okButton")->isEnabled());
    EXPECT_TRUE(ui->find("registerButton")->isEnabled());
    snapshot("fetch-no-card");

    // The card's screen, asked for here, does not say again that a card is needed: it
    // shows its form, the card's number with the keys.
    ASSERT_TRUE(ui->tap("Registrer betalingskort"));
    ASSERT_TRUE(waitForRequests());
    EXPECT_EQ(topName(), "QXRegisterCardViewController");
    settle();
    EXPECT_FALSE(ui->shownPopup()) << alertMessage();
    EXPECT_EQ(ui->firstResponder(), "cardNoFieldText");
    // Registered but not checked: the check is offered; "Nei" leaves OK off.
    // Back on the form, the card is read again: still none.
    navigation->popViewController(false);
    ASSERT_TRUE(waitForRequests());
    EXPECT_EQ(alertMessage(), "Du må ha et validert betalingskort for å kunne hente penger.");
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    auto card = std::make_shared<RecordingScreen>();
    manager->createSetCreditcardInfoRequestWithCardNumber(kCardNumber, kExpiry, kPin, "", card);
    ASSERT_TRUE(waitForRequests());
    navigation->popViewController(false);
    settle();
    openFetchFunds();
    EXPECT_EQ(alertMessage(),
              "Du må ha et validert betalingskort for å kunne hente penger. Vil du validere dette "
              "nå?");
    ASSERT_TRUE(ui->pressPopupButton("Nei"));
    settle();
    EXPECT_FALSE(ui->find("okButton")->isEnabled());
    EXPECT_TRUE(browser->opened.empty());
}

TEST_F(FetchFundsTest, TheKidPageShowsTheCustomerIdWhereverThePageAsksForIt) {
    RecordingWebBackend::install();
    auto screen = openFetchFunds();
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    ASSERT_TRUE(ui->tap("Betaling med KID"));
    settle();
    EXPECT_EQ(topName(), "KidInfoScreen");
    EXPECT_EQ(top()->title(), "Innbetaling med KID");
    ASSERT_FALSE(RecordingWebBackend::created().empty());
    const auto& loads = RecordingWebBackend::created().back()->loads();
    ASSERT_FALSE(loads.empty());
    const std::string& html = loads.back().html;
    const std::string kid = screen->customerId();
    ASSERT_FALSE(kid.empty());
    EXPECT_EQ(html.find("$KID$"), std::string::npos);
    const auto first = html.find(kid);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(html.find(kid, first + kid.size()), std::string::npos);
    // The page lies below the bar, the window filled to its bottom.
    QWidget* page = top()->view();
    const QRect inWindow(page->mapTo(page->window(), QPoint()), page->size());
    EXPECT_GE(inWindow.top(), navigation->navigationBarView()->mapTo(page->window(), QPoint()).y() +
                                  navigation->navigationBarView()->height());
    EXPECT_EQ(inWindow.bottom(), page->window()->height() - 1);
    // The wallet's opaque bar stays over it.
    const auto look = navigation->navigationBarView()->look();
    EXPECT_FALSE(look.translucent);
    EXPECT_EQ(look.barTintColor, QXUIUtil::navBarTintColor());
    EXPECT_EQ(look.titleColor, QColor(Qt::white));
    // The page's box fills it, ten points in from every side.
    auto* box = page->findChild<ui::WebView*>();
    ASSERT_TRUE(box);
    EXPECT_EQ(QRect(box->mapTo(page, QPoint()), box->size()),
              page->rect().adjusted(10, 10, -10, -10));
    snapshot("kid-page");
    navigation->popViewController(false);
    settle();
    RecordingWebBackend::uninstall();
}

}  // namespace

namespace {

TEST_F(FetchFundsTest, WithoutAProgramToOpenTheBanksPageItsAddressIsLogged) {
    LogCapture log;
    auto card = std::make_shared<RecordingScreen>();
    manager->createSetCreditcardInfoRequestWithCardNumber(kCardNumber, kExpiry, kPin, "", card);
    ASSERT_TRUE(waitForRequests());
    URLSchemeHandlerTable missing;
    missing.handlers["https"] = {"vaz-test-no-such-opener"};
    URLLauncher::setShared(std::make_shared<DesktopURLLauncher>(missing));
    openFetchFunds();
    ASSERT_TRUE(ui->pressPopupButton("Ja"));
    ASSERT_TRUE(waitForRequests());
    EXPECT_EQ(alertMessage(), std::string(QXUIUtil::kNoBrowserText) + " Adressen står i loggen.");
    EXPECT_TRUE(log.contains("open it by hand: https://www.")) << log.all();
    URLLauncher::setShared(browser);
}

}  // namespace

// A PIN the service refuses is told, and the PIN field has the keys again once the alert is
// answered, empty, so that the person types the PIN anew at once.
TEST_F(FetchFundsTest, AfterAWrongPinsAlertThePinFieldHasTheKeys) {
    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
    auto screen = openFetchFunds();
    ASSERT_NO_FATAL_FAILURE(typeInto("amountText", "500"));
    ASSERT_NO_FATAL_FAILURE(typeInto("securityCodeText", "123"));
    ASSERT_NO_FATAL_FAILURE(typeInto("pinText", "1111"));
    ASSERT_TRUE(ui->tap("OK"));
    ASSERT_TRUE(waitForRequests());
    ASSERT_TRUE(ui->shownPopup());
    EXPECT_EQ(alertMessage(), "Feil PIN-kode. Prøv igjen.");
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    EXPECT_EQ(ui->firstResponder(), "pinText");
    EXPECT_EQ(field("pinText")->textValue(), "");
    ASSERT_TRUE(ui->type(kPin));
    EXPECT_EQ(field("pinText")->textValue(), kPin);
    EXPECT_EQ(field("amountText")->textValue(), "500");
    ASSERT_TRUE(ui->tap("OK"));
    ASSERT_TRUE(waitForRequests());
    ASSERT_NO_FATAL_FAILURE(expectFetched(50000));
}

namespace {

struct LostFetch {
    // Exchanges that pass before the one whose connection drops: the balance and the
    // transactions are read right before the fetch (two exchanges each); then 4 loses the
    // fetch before the service sees it, 5 loses the service's answer to it.
    int passing;
    const char* name;
    // Lost on the wire between the phone and the service (WireRelay), which stays up, over
    // the connection the fetch's first exchange left open; else the service's server closes
    // the connection.
    bool onTheWire = false;
};

class FetchAnswerLost : public FetchFundsTest, public testing::WithParamInterface<LostFetch> {};

}  // namespace

// A fetch whose exchange is lost. Its session lost: the fetch never went, and the
// no-connection screen says so; once the service answers again, the form reads the balance
// and says that nothing was moved. Its own answer lost: the service may have taken it, so
// the balance is read at once, and "Overført" is the first word, so that the person does not
// fetch twice.
TEST_P(FetchAnswerLost, IsToldAsTheServiceRecordedItOnceTheServiceAnswers) {
    const bool taken = GetParam().passing > 4;
    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
    openFetchFunds();
    std::unique_ptr<WireRelay> wire;
    if (GetParam().onTheWire) {
        wire = std::make_unique<WireRelay>(*env);
        wire->fault(
            taken ? WireRelay::Fault::DropAfterTheService : WireRelay::Fault::DropBeforeTheService,
            {"", devserver::SimulatedService::kBinaryServicePath,
             static_cast<std::size_t>(GetParam().passing)});
    } else {
        TestFault lost;
        lost.kind = TestFault::Kind::DropConnection;
        lost.skip = GetParam().passing;
        env->server().injectFault(lost);
    }
    ASSERT_NO_FATAL_FAILURE(fetch("100", "321"));
    if (wire) {
        // The fetch went out once: its exchanges, the last one lost, and no copy.
        // Then only the look-up (the balance and the transactions, two exchanges each).
        const auto lost = static_cast<std::size_t>(GetParam().passing);
        const auto seen = wire->exchanges();
        ASSERT_GT(seen.size(), lost);
        EXPECT_EQ(seen.size(), lost + 5) << "the fetch went out again after its answer was lost";
        EXPECT_TRUE(seen[lost].fault);
        EXPECT_EQ(seen[lost].overAKeptConnection, taken);
    }
    ASSERT_EQ(serviceWallet().balance, taken ? 10000 : 0);
    ASSERT_TRUE(taken ? theOutcomeIsToldFirst() : noConnectionGoesAndTheOutcomeIsTold());
    if (taken) {
        ASSERT_NO_FATAL_FAILURE(expectFetched(10000));
    } else {
        EXPECT_EQ(ui->shownPopup()->message, QXFetchFundsViewController::kNotFetchedText);
        ASSERT_TRUE(ui->pressPopupButton("OK"));
        settle();
        EXPECT_EQ(topName(), "QXFetchFundsViewController");
        // The form is there to fetch again, which the service then takes once.
        ASSERT_NO_FATAL_FAILURE(typeInto("pinText", kPin));
        ASSERT_TRUE(ui->tap("OK"));
        ASSERT_TRUE(waitForRequests());
        ASSERT_NO_FATAL_FAILURE(expectFetched(10000));
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, FetchAnswerLost,
                         testing::Values(LostFetch{4, "before_the_service"},
                                         LostFetch{5, "after_the_service"},
                                         LostFetch{5, "after_the_service_on_the_wire", true}),
                         [](const testing::TestParamInfo<LostFetch>& info) {
                             return std::string(info.param.name);
                         });
