/*
 * Works the card screen as a person does, by typing into named fields, tapping buttons and
 * answering popups, and compares the alerts with what the simulated service has recorded. In the
 * full course the alert about the missing card is answered, the form is filled and saved, and the
 * confirmation is followed by an offer to check the card. Accepting it opens the page's address in
 * the test's browser, and CardCheckBrowser then makes the check with that address. Popups come one
 * after another, so each has to be answered, and the screen given time to settle, before the next
 * step.
 */
#include <gtest/gtest.h>

#include "CVC.h"
#include "CardCheckBrowser.h"
#include "CardUtil.h"
#include "DadeRuzuRootViewController.h"
#include "DesktopURLLauncher.h"
#include "LogCapture.h"
#include "NavigationController.h"
#include "QXAccountsViewController.h"
#include "QXRegisterCardViewController.h"
#include "QXUIUtil.h"
#include "TextField.h"
#include "URLParser.h"
#include "WalletNavigation.h"
#include "WalletScreenTest.h"

namespace {

class CardRegistrationTest : public WalletScreenTest {
  protected:
    // Opens the screen for the person's own account and waits for the requests that follow, so the
    // popup that depends on the card's state can be examined as soon as this returns.
    std::shared_ptr<QXRegisterCardViewController> openCardScreen() {
        const auto own = ownAccount();
        auto screen = std::make_shared<QXRegisterCardViewController>(
            manager, own->accountNumber.value_or(""), own->accountName.value_or(""));
        push(screen);
        waitForRequests();
        return screen;
    }

    // Only types. A field that already holds text has to be emptied by the caller, as the input
    // test does before each case.
    void fillForm(const std::string& card, const std::string& expiry, const std::string& pin) {
        ASSERT_NO_FATAL_FAILURE(typeInto("cardNoFieldText", card));
        ASSERT_NO_FATAL_FAILURE(typeInto("expiryDateFieldText", expiry));
        ASSERT_NO_FATAL_FAILURE(typeInto("pinFieldText", pin));
    }
};

TEST_F(CardRegistrationTest, ACardIsRegisteredCheckedInTheBrowserAndShownOnTheWayBack) {
    auto screen = openCardScreen();
    // No card yet.
    EXPECT_EQ(alertMessage(), QXRegisterCardViewController::kNoCardText);
    snapshot("card-none");
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();

    ASSERT_NO_FATAL_FAILURE(fillForm(kCardNumber, kExpiry, kPin));
    snapshot("card-typed");
    ASSERT_TRUE(ui->tap("Lagre"));
    ASSERT_TRUE(waitForRequests());
    EXPECT_EQ(alertMessage(), "Ditt nye kort er nå registrert.");
    EXPECT_EQ(serviceWallet().cardStatus, CardUtil::kVerifiedManually);
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    // The offer appears only after the confirmation has been answered, so the two popups have to
    // be taken in this order.
    EXPECT_EQ(alertMessage(), QXRegisterCardViewController::kCheckOfferText);
    snapshot("card-check-offer");
    ASSERT_TRUE(ui->pressPopupButton("Ja"));
    ASSERT_TRUE(waitForRequests());

    // The browser got the service's page, every value escaped on its own.
    ASSERT_EQ(browser->opened.size(), 1u);
    const std::string address = browser->opened.front();
    EXPECT_EQ(
        address.rfind("https://www.test1.dazodoz.no/minside-api/public/v1/verifycard/?card=", 0),
        0u);
    // The return address has its own "://", "?" and "=", written here as %3A%2F%2F, %3F and %3D.
    // Unescaped, they could be mistaken for parts of the page's own address.
    EXPECT_NE(
        address.find("&url=ridizavodurirav%3A%2F%2Fverifycard3d%3Fopenscreen%3Daccountoverview"),
        std::string::npos)
        << address;

    const auto back = CardCheckBrowser::confirmCard(address);
    ASSERT_TRUE(back);
    const URLParser link(*back);
    // What stands between "://" and "?" counts as the path here, although general URL rules would
    // call it the host.
    EXPECT_EQ(link.path(), "verifycard3d");
    EXPECT_EQ(link.valueForVariable("openscreen"), "accountoverview");
    // A successful check is told by the absence of an error variable; there is no separate word
    // for success.
    EXPECT_FALSE(link.valueForVariable("error"));
    EXPECT_EQ(serviceWallet().cardStatus, CardUtil::kVerified3DSecure);

    // Back in the application the account overview opens, and its card row shows the
    // checked card without a word.
    auto overview = cardCheckReturnScreen(*link.valueForVariable("openscreen"), manager);
    ASSERT_TRUE(overview);
    EXPECT_EQ(overview->className(), "QXAccountsViewController");
    // A screen name the mapping does not know gives no screen, so a caller has to test the result
    // before pushing it.
    EXPECT_FALSE(cardCheckReturnScreen("elsewhere", manager));
    push(overview);
    snapshot("account-overview");
    ASSERT_TRUE(ui->tap("Betalingskort"));
    ASSERT_TRUE(waitForRequests());
    EXPECT_EQ(topName(), "QXRegisterCardViewController");
    EXPECT_FALSE(ui->shownPopup()) << alertMessage();
    auto card = topAs<QXRegisterCardViewController>();
    ASSERT_TRUE(card && card->showingAccount());
    // The number is shown masked, twelve asterisks and the last four digits. A remembered code is
    // filed under this same masked form.
    EXPECT_EQ(card->showingAccount()->cardNumber, "************1234");
    snapshot("card-checked");
}

// A card screen opened as the Divo account's goes back, once the card is registered, to
// the wallet menu beneath it, past the screens between.
TEST_F(CardRegistrationTest, ARegisteredDivoCardLeadsBackToTheWalletMenuBeneathIt) {
    auto menu = std::make_shared<DadeRuzuRootViewController>(manager, false);
    push(menu);
    ASSERT_TRUE(waitForRequests());
    // A bare screen between the menu and the card screen: going back a single step would end here
    // and fail the last expectation.
    push(std::make_shared<ui::ViewController>());
    // The simulated service registers cards on the own account only.
    const auto own = ownAccount();
    // The final true makes this the Divo account's card screen, even though the account passed is
    // the own one.
    push(std::make_shared<QXRegisterCardViewController>(manager, own->accountNumber.value_or(""),
                                                        own->accountName.value_or(""), true));
    ASSERT_TRUE(waitForRequests());
    // Answers whatever popups the opening brings, by their first button. The pause lets a
    // following popup appear before the loop looks again.
    while (ui->shownPopup()) {
        ui->pressPopupButton(0);
        settle(0.3);
    }
    ASSERT_NO_FATAL_FAILURE(fillForm(kCardNumber, kExpiry, kPin));
    ASSERT_TRUE(ui->tap("Lagre"));
    ASSERT_TRUE(waitForRequests());
    EXPECT_EQ(alertMessage(), "Ditt nye kort er nå registrert.");
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    EXPECT_EQ(top(), menu) << topName();
}

TEST_F(CardRegistrationTest, InputIsCheckedInOrderBeforeAnythingIsSent) {
    openCardScreen();
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    struct Case {
        const char* card;
        const char* expiry;
        const char* pin;
        const char* alert;
    };
    // Each case spoils one field. The A is not taken by the number field, so fifteen digits are
    // left; 1329 names month 13 and 0099 month 00, both outside 01 to 12; the last PIN has three
    // digits.
    for (const Case& c :
         {Case{"492500000000123A", "1229", "1234", "Skriv inn et gyldig kortnummer"},
          Case{"4925000000001234", "1329", "1234", "Skriv inn en gyldig utløpsdato"},
          Case{"4925000000001234", "0099", "1234", "Skriv inn en gyldig utløpsdato"},
          Case{"4925000000001234", "1229", "123", "Tast inn din PIN-kode"}}) {
        // Fetched again for each case, which also shows that the refused input before it left the
        // card screen on top.
        auto screen = topAs<QXRegisterCardViewController>();
        ASSERT_TRUE(screen);
        for (const char* name : {"cardNoFieldText", "expiryDateFieldText", "pinFieldText"}) {
            auto* field = dynamic_cast<ui::TextField*>(ui->find(name));
            ASSERT_TRUE(field) << name;
            field->setTextValue("");
        }
        ASSERT_NO_FATAL_FAILURE(fillForm(c.card, c.expiry, c.pin));
        ASSERT_TRUE(ui->tap("Lagre"));
        // A short pause is enough, because a refusal on the screen itself involves no request to
        // wait for.
        settle(0.3);
        EXPECT_EQ(alertMessage(), c.alert) << c.card << " " << c.expiry << " " << c.pin;
        ASSERT_TRUE(ui->pressPopupButton("OK"));
        settle(0.3);
    }
    EXPECT_TRUE(serviceWallet().cardNumber.empty());
    // A 17th digit and a fifth expiry character cannot be typed.
    auto* number = dynamic_cast<ui::TextField*>(ui->find("cardNoFieldText"));
    ASSERT_TRUE(number);
    number->setTextValue("");
    ASSERT_NO_FATAL_FAILURE(typeInto("cardNoFieldText", "49250000000012345"));
    EXPECT_EQ(number->textValue(), "4925000000001234");
    // The computer's keyboard has letters the number pad has not: they are not taken.
    for (const char* name : {"cardNoFieldText", "expiryDateFieldText"}) {
        auto* field = dynamic_cast<ui::TextField*>(ui->find(name));
        ASSERT_TRUE(field) << name;
        field->setTextValue("");
        // The a, the slash and the b are dropped and 1234 remains. The slash is refused in the
        // expiry field too, so 12/29 is typed as 1229.
        ASSERT_NO_FATAL_FAILURE(typeInto(name, "12a/b34"));
        EXPECT_EQ(field->textValue(), "1234") << name;
    }
}

TEST_F(CardRegistrationTest, ACheckThatFailsComesBackWithItsOwnTextAndAnUncheckedCardSaysSo) {
    ASSERT_NO_FATAL_FAILURE(openCardScreen());
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    ASSERT_NO_FATAL_FAILURE(fillForm(kCardNumber, kExpiry, kPin));
    ASSERT_TRUE(ui->tap("Lagre"));
    ASSERT_TRUE(waitForRequests());
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    ASSERT_TRUE(ui->pressPopupButton("Ja"));
    ASSERT_TRUE(waitForRequests());
    ASSERT_EQ(browser->opened.size(), 1u);
    // The true adds cancel=1 to the posted form, which makes the service answer with the
    // cancellation's error code.
    const auto back = CardCheckBrowser::confirmCard(browser->opened.front(), true);
    ASSERT_TRUE(back);
    const auto error = URLParser(*back).valueForVariable("error");
    ASSERT_TRUE(error);
    EXPECT_EQ(CardUtil::cardValidationErrorString(*error), "Kort verifisering avbrytes");

    // The next visit of the card screen offers the check again.
    navigation->popViewController(false);
    settle();
    // Cancelling left the card registered but unchecked, so a new screen offers the check where it
    // would otherwise say that there is no card.
    openCardScreen();
    EXPECT_EQ(alertMessage(), QXRegisterCardViewController::kCheckOfferText);
}

TEST_F(CardRegistrationTest, FjernCvcRemovesTheRememberedCodeAndItsButton) {
    ASSERT_NO_FATAL_FAILURE(registerCheckedCard());
    // Places a code on the device directly; the button needs only a stored ciphertext, so
    // arbitrary bytes will do. Owner, masked number and expiry together form the key and must
    // match what the screen looks up, or the button would not appear.
    ASSERT_TRUE(CVC::updateStoredCVC(Bytes{1, 2, 3, 4, 5, 6, 7, 8}, manager->cardCodeOwner(),
                                     "************1234", "12/29"));
    openCardScreen();
    EXPECT_FALSE(ui->shownPopup()) << alertMessage();
    ASSERT_TRUE(ui->find("Fjern CVC"));
    snapshot("card-remembered-code");
    ASSERT_TRUE(ui->tap("Fjern CVC"));
    settle();
    EXPECT_FALSE(ui->find("Fjern CVC"));
    // The code itself has to be gone from the device, not just its button.
    EXPECT_FALSE(CVC::storedEncryptedCVC(manager->cardCodeOwner(), "************1234", "12/29"));
}

}  // namespace

namespace {

// A computer without the desktop's opener cannot show the bank's page: the person is told
// the card could not be checked instead of waiting for a page that never comes.
// Without a program that opens web pages the person is given the page's address, in the
// window and in the log, with which the check can still be made by hand.
TEST_F(CardRegistrationTest, WithoutAProgramToOpenTheBanksPageTheAddressIsGiven) {
    // Has to exist before the page is opened, since the address is read from what it captures.
    LogCapture log;
    URLSchemeHandlerTable missing;
    missing.handlers["https"] = {"vaz-test-no-such-opener"};
    // The launcher is shared by the whole process, so the test's browser is put back at the end.
    URLLauncher::setShared(std::make_shared<DesktopURLLauncher>(missing));
    ASSERT_NO_FATAL_FAILURE(openCardScreen());
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    ASSERT_NO_FATAL_FAILURE(fillForm(kCardNumber, kExpiry, kPin));
    ASSERT_TRUE(ui->tap("Lagre"));
    ASSERT_TRUE(waitForRequests());
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    ASSERT_TRUE(ui->pressPopupButton("Ja"));
    ASSERT_TRUE(waitForRequests());
    EXPECT_EQ(alertMessage(), std::string(QXUIUtil::kNoBrowserText) + " Adressen står i loggen.");
    const std::string said = "open it by hand: ";
    const std::string all = log.all();
    const auto at = all.find(said);
    ASSERT_NE(at, std::string::npos) << all;
    // Cuts from the end of the marker to the end of its line. With the marker's 17 characters at
    // 10 and the line break at 100, it starts at 27 and takes 73. Without a line break the length
    // is huge and substr stops at the end of the text.
    const std::string address = all.substr(at + said.size(), all.find('\n', at) - at - said.size());
    EXPECT_EQ(address.rfind("https://www.", 0), 0u) << address;
    EXPECT_NE(address.find("/minside-api/public/v1/verifycard/?card="), std::string::npos)
        << address;
    // The check can be made with the address as logged.
    const auto back = CardCheckBrowser::confirmCard(address);
    EXPECT_TRUE(back) << address;
    snapshot("card-check-no-browser");
    URLLauncher::setShared(browser);
}

}  // namespace
