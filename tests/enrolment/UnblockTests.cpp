#include <gtest/gtest.h>

#include <filesystem>

#include "CredentialTest.h"
#include "DataBaseManager.h"
#include "EnrolledDeviceTest.h"
#include "NavigationController.h"
#include "QXChooseSecurityQAViewController.h"
#include "QXLabeledTextField.h"
#include "QXSRequest.h"
#include "QXSetPinViewController.h"
#include "QXSetSecurityQuestionViewController.h"
#include "QXUIUtil.h"
#include "QXUnblockViewController.h"
#include "RecordingURLLauncher.h"
#include "RecordingWebBackend.h"
#include "RequestInstance.h"
#include "ResourceNames.h"
#include "TableView.h"
#include "TableViewCell.h"
#include "TextField.h"
#include "UserDefaults.h"
#include "UserManager.h"
#include "View.h"
#include "WebView.h"
#include "catalogue/CredentialMessages.h"

namespace {

constexpr const char* kNewPin = "4826";
constexpr const char* kCatQuestion = "Hva het ditt første kjæledyr?";
constexpr const char* kTownQuestion = "I hvilken by ble du født?";

class UnblockTest : public CredentialTest {
  protected:
    std::shared_ptr<QXUnblockViewController> newScreen(bool modal) {
        auto screen = std::make_shared<QXUnblockViewController>(manager, true, false);
        screen->setShownAsModal(modal);
        return screen;
    }
    // Waits until one of the two views shows.
    static bool shows(QWidget* view) { return view && !ui::isHidden(view); }
    std::size_t operationsOfType(std::uint8_t type) {
        std::size_t count = 0;
        for (const auto& operation : env->service().verifiedOperations())
            count += operation.type == type ? 1 : 0;
        return count;
    }
    // Taps the row showing `text` in `table`.
    bool tapRow(ui::TableView* table, const std::string& text) {
        if (!table) return false;
        for (int row = 0; row < table->numberOfRowsInSection(0); ++row) {
            ui::TableViewCell* cell = table->cellForRowAtIndexPath({0, row});
            if (cell && cell->textLabel()->text().toStdString() == text) {
                const bool tapped = ui->tap(cell);
                settle();
                return tapped;
            }
        }
        ADD_FAILURE() << "no row " << text;
        return false;
    }
    // On the set screen: fills `slot` with `question` and `answer` on the choose screen.
    void chooseQuestion(QXSetSecurityQuestionViewController& set, int slot,
                        const std::string& question, const std::string& answer) {
        ASSERT_TRUE(tapRow(set.questionTable(), "Registrer spørsmål " + std::to_string(slot)));
        auto choose = topAs<QXChooseSecurityQAViewController>();
        ASSERT_TRUE(choose);
        ASSERT_TRUE(tapRow(choose->questionTable(), question));
        ASSERT_TRUE(choose->answerField());
        ASSERT_TRUE(typeInto(choose->answerField(), answer));
        if (slot == 2) snapshot("security-question-choose");
        ASSERT_TRUE(ui->tap("storeButton"));
        settle();
        ASSERT_EQ(topName(), "QXSetSecurityQuestionViewController");
    }
};

}  // namespace

// A blocked PIN without security questions: the letter-code view; a letter is ordered and
// its code (which the service prints) sets a new PIN; then two new questions are
// registered, and the new PIN logs in.
TEST_F(UnblockTest, ALetterCodeUnblocksThePinAndNewQuestionsAreRegistered) {
    ASSERT_NO_FATAL_FAILURE(blockThePin());
    auto screen = newScreen(false);
    push(screen);
    EXPECT_EQ(screen->title(), "Glemt eller blokkert");
    ASSERT_TRUE(waitFor([&] { return shows(screen->unblockByCodeView()); }));
    EXPECT_FALSE(shows(screen->unblockByQAView()));
    settle();
    snapshot("unblock-letter-code");

    const std::size_t letters = env->service().sentLetters().size();
    ASSERT_TRUE(ui->tap("bestillButton"));
    EXPECT_EQ(waitForAlert(),
              "Brevet med avblokkeringskode blir sendt med a-post kommende virkedag. Bestill "
              "avblokkeringskode?");
    ASSERT_TRUE(answerAlert("Ja"));
    EXPECT_EQ(waitForAlert(), "Brevet med avblokkeringskode blir sendt kommende virkedag.");
    ASSERT_EQ(env->service().sentLetters().size(), letters + 1);
    ASSERT_TRUE(answerAlert("OK"));
    EXPECT_EQ(ui->navigationStack(), (std::vector<std::string>{"MenuScreen"}));

    // The letter has come: "Har avblokkeringskode" leads to the PIN form for its code.
    auto again = newScreen(false);
    ui->visibleNavigationController()->pushViewController(again, true);
    ASSERT_TRUE(waitFor([&] { return shows(again->unblockByCodeView()); }));
    settle();
    ASSERT_TRUE(tapRow(again->menuTable(), "Har avblokkeringskode"));
    auto form = topAs<QXSetPinViewController>();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->viewType(), QXSetPinViewController::kUnblockWithCode);
    // The code's field takes no character its message cannot carry.
    ASSERT_TRUE(typeInto(form->codeOrPinField(), "€✓"));
    EXPECT_EQ(form->codeOrPinField()->textField()->textValue(), "");
    ASSERT_TRUE(typeInto(form->codeOrPinField(), lastLetterCode()));
    ASSERT_TRUE(typeInto(form->pinFieldNew(), kNewPin));
    ASSERT_TRUE(typeInto(form->repeatPinField(), kNewPin));
    ASSERT_TRUE(ui->tap("saveButton"));
    EXPECT_EQ(waitForAlert(), "Ny PIN-kode er satt");
    ASSERT_TRUE(waitForTop("QXSetSecurityQuestionViewController"));
    ASSERT_TRUE(answerAlert("OK"));
    EXPECT_EQ(topName(), "QXSetSecurityQuestionViewController");
    EXPECT_EQ(holder().pinTries, 0);

    // New questions: the list comes from the service, the second slot never offers the
    // first one's question, and the answers are kept without surrounding blanks.
    auto set = topAs<QXSetSecurityQuestionViewController>();
    ASSERT_TRUE(waitFor([&] { return set->securityQuestions().has_value(); }));
    settle();
    snapshot("security-questions-empty");
    ASSERT_NO_FATAL_FAILURE(chooseQuestion(*set, 1, kCatQuestion, "  Pusur "));
    ASSERT_TRUE(tapRow(set->questionTable(), "Registrer spørsmål 2"));
    auto second = topAs<QXChooseSecurityQAViewController>();
    ASSERT_TRUE(second);
    for (const auto& question : second->questionObjects())
        EXPECT_NE(question.questionId, set->questionID1());
    EXPECT_EQ(second->questionObjects().size(), set->securityQuestions()->size() - 1);
    ui->visibleNavigationController()->popViewController(true);
    settle();
    ASSERT_NO_FATAL_FAILURE(chooseQuestion(*set, 2, kTownQuestion, "Bergen"));
    EXPECT_EQ(set->questionTable()->cellForRowAtIndexPath({0, 1})->detailTextLabel()->text(),
              QString::fromUtf8(kTownQuestion));
    snapshot("security-questions-chosen");
    ASSERT_TRUE(ui->tap("storeButton"));
    EXPECT_EQ(waitForAlert(), "Sikkerhetsspørsmål er lagret");
    ASSERT_TRUE(answerAlert("OK"));
    EXPECT_EQ(ui->navigationStack(), (std::vector<std::string>{"MenuScreen"}));

    const auto wallet = env->service().wallet(kIdNumber);
    ASSERT_TRUE(wallet);
    EXPECT_EQ(wallet->questionId1, 11);
    EXPECT_EQ(wallet->questionId2, 13);
    EXPECT_EQ(wallet->answer1, "pusur");
    EXPECT_EQ(loginCode(kNewPin), 0);
}

// Shown modally, the letter-code unblocking leaves the PIN form on OK and keeps the
// question screen, so the new questions can still be registered.
TEST_F(UnblockTest, AModalLetterCodeUnblockingKeepsTheQuestionScreen) {
    ASSERT_NO_FATAL_FAILURE(blockThePin());
    auto letter = std::make_shared<RecordingScreen>();
    manager->createGenerateUBCRequestWithDelegate(letter);
    ASSERT_TRUE(drained());
    auto screen = newScreen(true);
    presentModally(screen);
    ASSERT_TRUE(waitFor([&] { return shows(screen->unblockByCodeView()); }));
    settle();
    ASSERT_TRUE(tapRow(screen->menuTable(), "Har avblokkeringskode"));
    auto form = topAs<QXSetPinViewController>();
    ASSERT_TRUE(form && form->shownAsModal());
    ASSERT_TRUE(typeInto(form->codeOrPinField(), lastLetterCode()));
    ASSERT_TRUE(typeInto(form->pinFieldNew(), kNewPin));
    ASSERT_TRUE(typeInto(form->repeatPinField(), kNewPin));
    ASSERT_TRUE(ui->tap("saveButton"));
    EXPECT_EQ(waitForAlert(), "Ny PIN-kode er satt");
    ASSERT_TRUE(waitForTop("QXSetSecurityQuestionViewController"));
    ASSERT_TRUE(answerAlert("OK"));
    EXPECT_EQ(ui->navigationStack(),
              (std::vector<std::string>{"QXUnblockViewController",
                                        "QXSetSecurityQuestionViewController"}));
}

// A blocked PIN with security questions: the form shows the holder's two questions; the
// right answers (blanks and case aside) set a new PIN, the wrong-PIN count starts again on
// the device and at the service, and the new PIN logs in.
TEST_F(UnblockTest, TheSecurityAnswersUnblockThePin) {
    ASSERT_NO_FATAL_FAILURE(registerQuestions(kPin));
    ASSERT_NO_FATAL_FAILURE(blockThePin());
    UserDefaults::standard().setInteger(names::settings::kWrongPinCounter, 3);
    auto screen = newScreen(true);
    presentModally(screen);
    ASSERT_TRUE(waitFor([&] { return shows(screen->unblockByQAView()); }));
    settle();
    EXPECT_FALSE(shows(screen->unblockByCodeView()));
    EXPECT_EQ(screen->q1Label()->text(), QString::fromUtf8(kCatQuestion));
    EXPECT_EQ(screen->q2Label()->text(), QString::fromUtf8(kTownQuestion));
    snapshot("unblock-security-questions");

    // Wrong answers: the service's text, and the answers stay for a corrected try.
    ASSERT_TRUE(typeInto(screen->tfQuestion1(), "Pusur"));
    ASSERT_TRUE(typeInto(screen->tfQuestion2(), "Oslo"));
    ASSERT_TRUE(typeInto(screen->pinField(), kNewPin));
    ASSERT_TRUE(typeInto(screen->pinFieldConfirm(), kNewPin));
    ASSERT_TRUE(ui->tap("continueButton"));
    EXPECT_EQ(waitForAlert(), "Feil svar på sikkerhetsspørsmålene.");
    ASSERT_TRUE(answerAlert("OK"));
    EXPECT_EQ(screen->tfQuestion1()->textValue(), "Pusur");
    EXPECT_TRUE(screen->continueButton()->isEnabled());
    EXPECT_EQ(holder().pinTries, 3);

    screen->tfQuestion2()->setTextValue("");
    ASSERT_TRUE(typeInto(screen->tfQuestion2(), " bergen "));
    ASSERT_TRUE(typeInto(screen->pinField(), kNewPin));
    ASSERT_TRUE(typeInto(screen->pinFieldConfirm(), kNewPin));
    ASSERT_TRUE(ui->tap("continueButton"));
    EXPECT_EQ(waitForAlert(), "Ny PIN er satt.");
    EXPECT_EQ(UserDefaults::standard().integerForKey(names::settings::kWrongPinCounter), 0);
    EXPECT_EQ(holder().pinTries, 0);
    ASSERT_TRUE(answerAlert("OK"));
    EXPECT_EQ(ui->presentedChain(), (std::vector<std::string>{"RootScreen"}));
    EXPECT_EQ(loginCode(kNewPin), 0);
}

// The form's checks, in their order; nothing is sent when one fails.
TEST_F(UnblockTest, TheAnswerFormChecksBeforeSending) {
    ASSERT_NO_FATAL_FAILURE(registerQuestions(kPin));
    auto screen = newScreen(false);
    push(screen);
    ASSERT_TRUE(waitFor([&] { return shows(screen->unblockByQAView()); }));
    settle();
    struct Case {
        const char* answer1;
        const char* answer2;
        const char* pin;
        const char* repeated;
        const char* message;
    };
    const Case cases[] = {
        {"", "Bergen", "1234", "1234", "Alle feltene må fylles ut"},
        {"Pusur", "   ", "1234", "1234", "Alle feltene må fylles ut"},
        {"", "Bergen", "1234", "9999", "Alle feltene må fylles ut"},
        {"Pusur", "Bergen", "1234", "4321", "Pinkodene er ikke like"},
        {"Pusur", "Bergen", "", "", "PIN-koden må bestå av fire siffer"},
        {"Pusur", "Bergen", "12", "12", "PIN-koden må bestå av fire siffer"},
    };
    const std::size_t before = operationsOfType(VazaMid2UnblockPinBySecurityQuestionsReqMsg::kType);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        screen->tfQuestion1()->setTextValue(c.answer1);
        screen->tfQuestion2()->setTextValue(c.answer2);
        screen->pinField()->textField()->setTextValue(c.pin);
        screen->pinFieldConfirm()->textField()->setTextValue(c.repeated);
        ASSERT_TRUE(ui->tap("continueButton"));
        EXPECT_EQ(waitForAlert(), c.message);
        ASSERT_TRUE(answerAlert("OK"));
    }
    ASSERT_TRUE(drained());
    EXPECT_EQ(operationsOfType(VazaMid2UnblockPinBySecurityQuestionsReqMsg::kType), before);

    // Answers take any length, but no character the message cannot carry; the PIN fields
    // stop at four digits.
    ASSERT_TRUE(typeInto(screen->tfQuestion1(), "et langt svar"));
    EXPECT_EQ(screen->tfQuestion1()->textValue(), "Pusuret langt svar");
    screen->tfQuestion2()->setTextValue("");
    ASSERT_TRUE(typeInto(screen->tfQuestion2(), "Blå€bær✓"));
    EXPECT_EQ(screen->tfQuestion2()->textValue(), "Blåbær");
    screen->pinField()->textField()->setTextValue("");
    ASSERT_TRUE(typeInto(screen->pinField(), "12a345"));
    EXPECT_EQ(screen->pinField()->textField()->textValue(), "1234");
}

// "Glemt svar" opens the variant for forgotten answers: the letter-code view at once,
// without asking for the questions again.
TEST_F(UnblockTest, ForgottenAnswersLeadToTheLetterCodeView) {
    ASSERT_NO_FATAL_FAILURE(registerQuestions(kPin));
    auto screen = newScreen(false);
    push(screen);
    ASSERT_TRUE(waitFor([&] { return shows(screen->unblockByQAView()); }));
    settle();
    const std::size_t asked = operationsOfType(VazaMid2GetSecurityQuestionsReqMsg::kType);
    ASSERT_TRUE(ui->tap("glemtSvarButton"));
    ASSERT_TRUE(waitForTop("QXUnblockViewController"));
    auto forgotten = topAs<QXUnblockViewController>();
    ASSERT_TRUE(forgotten && forgotten != screen);
    EXPECT_EQ(forgotten->title(), "Glemt svar");
    EXPECT_TRUE(shows(forgotten->unblockByCodeView()));
    ASSERT_TRUE(drained());
    EXPECT_EQ(operationsOfType(VazaMid2GetSecurityQuestionsReqMsg::kType), asked);
    snapshot("unblock-forgotten-answers");
}

// The letter-code text is the forgotten-answers one on that screen, loaded over https; a
// link tapped in it opens outside, once, and the small information view does not load it.
TEST_F(UnblockTest, ALinkInTheTextOpensOutsideOnce) {
    auto screen = std::make_shared<QXUnblockViewController>(manager, false, true);
    push(screen);
    RecordingWebBackend* page = nullptr;
    for (RecordingWebBackend* created : RecordingWebBackend::created()) {
        if (!created->loads().empty() &&
            created->loads().back().html.find("Avblokkeringskoden sendes") != std::string::npos)
            page = created;
    }
    ASSERT_TRUE(page);
    const auto& load = page->loads().back();
    EXPECT_EQ(load.url.rfind("https://", 0), 0u) << load.url;
    EXPECT_NE(load.html.find("Har du glemt svaret på ett eller begge sikkerhetsspørsmålene"),
              std::string::npos);
    page->finish();
    const std::size_t loads = page->loads().size();

    EXPECT_FALSE(page->tapLink(QXUnblockViewController::kCustomerServiceUrl));
    EXPECT_EQ(launcher->opened,
              (std::vector<std::string>{QXUnblockViewController::kCustomerServiceUrl}));
    EXPECT_EQ(page->loads().size(), loads);
}

// The first refusal of the device's signature leads to enrolment again, with the user
// gone from the device; a later one gets the shared reaction.
TEST_F(UnblockTest, TheFirstSignatureRefusalLeadsToEnrolmentAgain) {
    env->service().failNext(VazaMid2GetSecurityQuestionsReqMsg::kType, 2, "Signature failed",
                            "Feil PIN-kode. Prøv igjen.");
    auto screen = newScreen(true);
    presentModally(screen);
    ASSERT_EQ(waitForAlert(), "Du må bekrefte din identitet for å gå videre");
    EXPECT_EQ(ui->shownPopup()->title, "Bekreft din identitet");
    EXPECT_FALSE(shows(screen->unblockByCodeView()));
    EXPECT_FALSE(shows(screen->unblockByQAView()));
    EXPECT_FALSE(screen->isEstablishingSession());

    env->service().failNext(VazaMid2GenerateUbcReqMsg::kType, 2, "Signature failed",
                            "Feil PIN-kode. Prøv igjen.");
    screen->sendUbcRequest();
    ASSERT_TRUE(drained());
    settle();
    EXPECT_EQ(ui->waitingPopups(), 1u);

    ASSERT_TRUE(answerAlert("OK"));
    EXPECT_FALSE(UserManager::sharedManager()->currentUser());
    EXPECT_EQ(topName(), "QXFirstActivationVC");
    // The later refusal, of the unblock's own request, went with it: it is not said over the
    // enrolment, where no PIN is asked for.
    settle();
    EXPECT_FALSE(ui->shownPopup()) << ui->shownPopup()->message;

    // Enrolled again: the enrolment goes and the questions are asked for anew.
    ASSERT_TRUE(drained());
    screen->activationStateUpdated(QXSActivationStateActivated);
    EXPECT_TRUE(QXSRequest::hasUnfinishedRequests());
    settle();
    EXPECT_EQ(topName(), "QXUnblockViewController");
}

// The same refusal with the removal refused by the store (the record of the scrub that must
// follow it cannot be written): the person is told and stays, no enrolment starts beside the
// record kept, and the screen's "Avbryt" closes it.
TEST_F(UnblockTest, ARefusedRemovalIsSaidStartsNoEnrolmentAndTheScreenCanBeLeft) {
    env->service().failNext(VazaMid2GetSecurityQuestionsReqMsg::kType, 2, "Signature failed",
                            "Feil PIN-kode. Prøv igjen.");
    auto screen = newScreen(true);
    presentModally(screen);
    ASSERT_EQ(waitForAlert(), "Du må bekrefte din identitet for å gå videre");
    const auto holder = UserManager::sharedManager()->currentUser();
    ASSERT_TRUE(holder);
    const std::filesystem::path record = DataBaseManager::storePath().string() + "-scrub";
    ASSERT_TRUE(std::filesystem::create_directory(record));
    ASSERT_TRUE(answerAlert("OK"));
    EXPECT_EQ(waitForAlert(), QXUIUtil::kRemovalFailedText);
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 1u);
    EXPECT_EQ(UserManager::sharedManager()->currentUser(), holder);
    EXPECT_EQ(topName(), "QXUnblockViewController");
    snapshot("unblock-removal-refused");
    ASSERT_TRUE(answerAlert("OK"));
    EXPECT_EQ(topName(), "QXUnblockViewController");
    EXPECT_FALSE(ui->shownPopup());
    ASSERT_TRUE(ui->tap("Avbryt"));
    settle();
    EXPECT_FALSE(root->presentedViewController());
    ASSERT_TRUE(std::filesystem::remove(record));
}

namespace {

// The same screens on the pad: their own headings and wider fields.
class PadCredentialTest : public UnblockTest {
  protected:
    DeviceProfile profile() const override { return UiHarness::pad(); }
};

}  // namespace

TEST_F(PadCredentialTest, ThePadFormsCarryTheirHeadings) {
    ASSERT_NO_FATAL_FAILURE(registerQuestions(kPin));
    auto change =
        std::make_shared<QXSetPinViewController>(manager, QXSetPinViewController::kChangePin);
    push(change);
    EXPECT_TRUE(ui->find("Endre PIN-kode"));
    EXPECT_EQ(change->pinFieldNew()->textField()->width(), 300);
    // "Glemt?" stands under the middle of "Lagre", as on the phone.
    QWidget* save = ui->find("saveButton");
    QWidget* forget = ui->find("forgetButton");
    ASSERT_TRUE(save && forget);
    EXPECT_EQ(forget->mapTo(forget->window(), forget->rect().center()).x(),
              save->mapTo(save->window(), save->rect().center()).x());
    snapshot("pad-pin-change");
    root->dismissViewController(false);
    settle();

    auto screen = newScreen(true);
    presentModally(screen);
    ASSERT_TRUE(waitFor([&] { return shows(screen->unblockByQAView()); }));
    settle();
    EXPECT_TRUE(ui->find("Avblokkering med sikkerhetsspørsmål"));
    snapshot("pad-unblock-security-questions");
}

// After a remote start met the blocked PIN, "Tilbake" leads back to the return address;
// with the PIN not blocked the screen keeps its plain way out.
TEST_F(UnblockTest, TilbakeLeadsBackToWhereTheBlockedPinWasMet) {
    constexpr const char* kReturn = "https://shop.example/return";
    RequestInstance::sharedInstance().setIsPinBlocked(false);
    auto plain = newScreen(true);
    plain->setRequestSource(QXUnblockViewController::RequestSource::App);
    plain->setRemoteStartReturnUrl(kReturn);
    presentModally(plain);
    EXPECT_TRUE(ui->find("Avbryt"));
    EXPECT_FALSE(ui->find("Tilbake"));
    root->dismissViewController(false);
    settle();

    RequestInstance::sharedInstance().setIsPinBlocked(true);
    auto screen = newScreen(true);
    screen->setRequestSource(QXUnblockViewController::RequestSource::App);
    screen->setRemoteStartReturnUrl(kReturn);
    presentModally(screen);
    EXPECT_FALSE(ui->find("Avbryt"));
    ASSERT_TRUE(ui->tap("Tilbake"));
    settle();
    EXPECT_EQ(launcher->opened, (std::vector<std::string>{kReturn}));
    EXPECT_EQ(topName(), "QXUnblockViewController");
}
