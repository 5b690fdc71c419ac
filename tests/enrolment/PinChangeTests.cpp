#include <gtest/gtest.h>

#include "CredentialTest.h"
#include "HeldReplies.h"
#include "NavigationController.h"
#include "QXLabeledTextField.h"
#include "QXSetPinViewController.h"
#include "TextField.h"
#include "catalogue/CredentialMessages.h"

namespace {

constexpr const char* kNewPin = "4826";

class PinChangeTest : public CredentialTest {
  protected:
    std::shared_ptr<QXSetPinViewController> open(std::int32_t type) {
        auto screen = std::make_shared<QXSetPinViewController>(manager, type);
        push(screen);
        return screen;
    }
    std::size_t verified() { return env->service().verifiedOperations().size(); }
    static std::string text(QXLabeledTextField* row) {
        return row ? row->textField()->textValue() : std::string("(no row)");
    }
};

}  // namespace

// A person changes the PIN: the service takes it, the form ends empty, OK goes back to the
// menu, and from then on only the new PIN logs in.
TEST_F(PinChangeTest, AChangedPinIsTheOneTheNextLoginNeeds) {
    auto screen = open(QXSetPinViewController::kChangePin);
    EXPECT_EQ(screen->title(), "Endre PIN-kode");
    ASSERT_TRUE(screen->codeOrPinField());
    EXPECT_TRUE(screen->codeOrPinField()->textField()->isFirstResponder());

    ASSERT_TRUE(typeInto(screen->codeOrPinField(), kPin));
    ASSERT_TRUE(typeInto(screen->pinFieldNew(), kNewPin));
    ASSERT_TRUE(typeInto(screen->repeatPinField(), kNewPin));
    snapshot("pin-change-form");
    // "Lagre" acts as soon as it is touched: the request is on its way before the finger
    // lifts.
    HeldReplies replies(*env);
    ASSERT_TRUE(ui->touchDown("saveButton"));
    EXPECT_TRUE(screen->isSending());
    EXPECT_FALSE(screen->saveButton()->isEnabled());
    EXPECT_TRUE(waitFor([&] { return replies.held() == 1; })) << "no request reached the service";
    ASSERT_TRUE(ui->touchUp("saveButton"));
    replies.release();

    EXPECT_EQ(waitForAlert(), "PIN-koden er endret");
    ASSERT_TRUE(ui->shownPopup());
    EXPECT_EQ(ui->shownPopup()->tag, QXSetPinViewController::kPinChangedTag);
    EXPECT_EQ(text(screen->codeOrPinField()), "");
    EXPECT_EQ(text(screen->pinFieldNew()), "");
    EXPECT_EQ(text(screen->repeatPinField()), "");
    EXPECT_TRUE(screen->saveButton()->isEnabled());
    EXPECT_EQ(holder().pin, kNewPin);
    ASSERT_TRUE(answerAlert("OK"));
    EXPECT_EQ(ui->navigationStack(), (std::vector<std::string>{"MenuScreen"}));

    EXPECT_EQ(loginCode(kPin), 2);
    EXPECT_EQ(loginCode(kNewPin), 0);
}

// Each failed check tells what is wrong and sends nothing; the typed text stays. A form
// without a request of its own (type 2) never sends.
// Typed straight through: each full row hands the keyboard to the next, and Enter after
// the last saves.
TEST_F(PinChangeTest, AFullRowMovesOnToTheNextAndEnterSaves) {
    auto screen = open(QXSetPinViewController::kChangePin);
    ASSERT_TRUE(screen->codeOrPinField()->textField()->isFirstResponder());
    for (QXLabeledTextField* row : {screen->codeOrPinField(), screen->pinFieldNew()}) {
        ASSERT_TRUE(ui->type(row == screen->codeOrPinField() ? kPin : kNewPin));
        settle();
        EXPECT_FALSE(row->textField()->isFirstResponder()) << row->objectName().toStdString();
    }
    ASSERT_TRUE(screen->repeatPinField()->textField()->isFirstResponder());
    ASSERT_TRUE(ui->type(kNewPin));
    settle();
    // The last row keeps the keyboard: Enter then saves.
    EXPECT_TRUE(screen->repeatPinField()->textField()->isFirstResponder());
    ui->pressKey(Qt::Key_Return);
    EXPECT_EQ(waitForAlert(), "PIN-koden er endret");
    EXPECT_EQ(holder().pin, kNewPin);
}

TEST_F(PinChangeTest, TheFormChecksItsRowsBeforeSending) {
    struct Case {
        std::int32_t type;
        const char* first;
        const char* newPin;
        const char* repeated;
        const char* message;
    };
    const Case cases[] = {
        {QXSetPinViewController::kChangePin, "", "1234", "1234", "Du må taste PIN kode"},
        {QXSetPinViewController::kUnblockWithCode, "", "1234", "1234",
         "Du må taste avblokering kode"},
        {QXSetPinViewController::kNewPinOnly, "", "1234", "1234", "Du må taste PIN kode"},
        // An unusable new PIN is told first, whatever the repetition holds.
        {QXSetPinViewController::kChangePin, kPin, "12", "9999", "Feil i ny PIN-kode"},
        {QXSetPinViewController::kChangePin, kPin, "12a4", "12a4", "Feil i ny PIN-kode"},
        {QXSetPinViewController::kUnblockWithCode, "12345678", "1234", "1243",
         "PIN-kodene er ikke like"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.message) + " / type " + std::to_string(c.type));
        auto screen = std::make_shared<QXSetPinViewController>(manager, c.type);
        presentModally(screen);
        EXPECT_EQ(static_cast<bool>(screen->codeOrPinField()),
                  c.type != QXSetPinViewController::kNewPinOnly);
        if (screen->codeOrPinField()) screen->codeOrPinField()->textField()->setTextValue(c.first);
        ASSERT_TRUE(screen->pinFieldNew() && screen->repeatPinField());
        screen->pinFieldNew()->textField()->setTextValue(c.newPin);
        screen->repeatPinField()->textField()->setTextValue(c.repeated);
        const std::size_t before = verified();

        ASSERT_TRUE(ui->tap("saveButton"));
        settle(0.3);
        const auto popup = ui->shownPopup();
        ASSERT_TRUE(popup);
        EXPECT_EQ(popup->title, "Feil!");
        EXPECT_EQ(popup->message, c.message);
        ASSERT_TRUE(answerAlert("OK"));
        EXPECT_FALSE(screen->isSending());
        EXPECT_EQ(text(screen->pinFieldNew()), c.newPin);
        ASSERT_TRUE(drained());
        EXPECT_EQ(verified(), before);
        root->dismissViewController(false);
        settle();
    }
}

// What a person can type: the letter's code up to 8 characters, each PIN 4 digits; a
// paste that would pass the limit is refused whole, and deleting always works.
TEST_F(PinChangeTest, RowsTakeNoMoreThanTheirLengthWhateverIsPasted) {
    auto screen = open(QXSetPinViewController::kUnblockWithCode);
    EXPECT_EQ(screen->title(), "Sett ny PIN-kode");
    ASSERT_TRUE(screen->codeOrPinField() && screen->pinFieldNew());
    ui::TextField* code = screen->codeOrPinField()->textField();
    ui::TextField* pin = screen->pinFieldNew()->textField();
    EXPECT_FALSE(code->isSecureTextEntry());
    EXPECT_TRUE(pin->isSecureTextEntry());

    ASSERT_TRUE(typeInto(code, "ABCD1234X"));
    EXPECT_EQ(code->textValue(), "ABCD1234");
    ASSERT_TRUE(ui->backspace(2));
    ASSERT_TRUE(ui->paste("567"));
    EXPECT_EQ(code->textValue(), "ABCD12");
    ASSERT_TRUE(ui->paste("56"));
    EXPECT_EQ(code->textValue(), "ABCD1256");

    ASSERT_TRUE(typeInto(pin, "12x345"));
    EXPECT_EQ(pin->textValue(), "1234");
    // The full PIN handed the keyboard on; a click brings it back, after the last digit.
    EXPECT_FALSE(pin->isFirstResponder());
    ASSERT_TRUE(ui->tap(pin));
    ASSERT_TRUE(ui->backspace(4));
    ASSERT_TRUE(ui->paste("98765"));
    EXPECT_EQ(pin->textValue(), "");
    ASSERT_TRUE(ui->paste("9876"));
    EXPECT_EQ(pin->textValue(), "9876");
    snapshot("pin-letter-code-form");
}

// A wrong current PIN: the service's text, and the form empty and usable again, its first
// row with the keys, so that the person types on at once; a form shown modally closes whole
// after a change.
TEST_F(PinChangeTest, AWrongCurrentPinIsToldAndAModalFormClosesAfterTheChange) {
    auto screen =
        std::make_shared<QXSetPinViewController>(manager, QXSetPinViewController::kChangePin);
    screen->setShownAsModal(true);
    presentModally(screen);
    ASSERT_TRUE(typeInto(screen->codeOrPinField(), "1357"));
    ASSERT_TRUE(typeInto(screen->pinFieldNew(), kNewPin));
    ASSERT_TRUE(typeInto(screen->repeatPinField(), kNewPin));
    ASSERT_TRUE(ui->tap("saveButton"));
    EXPECT_EQ(waitForAlert(), "Feil PIN-kode. Prøv igjen.");
    ASSERT_TRUE(answerAlert("OK"));
    EXPECT_EQ(text(screen->codeOrPinField()), "");
    EXPECT_EQ(text(screen->pinFieldNew()), "");
    EXPECT_TRUE(screen->saveButton()->isEnabled());
    EXPECT_EQ(holder().pin, kPin);

    settle();
    EXPECT_TRUE(screen->codeOrPinField()->textField()->isFirstResponder());
    for (const char* pin : {kPin, kNewPin, kNewPin}) {
        ASSERT_TRUE(ui->type(pin));
        settle();
    }
    EXPECT_EQ(text(screen->codeOrPinField()), kPin);
    EXPECT_EQ(text(screen->repeatPinField()), kNewPin);
    ASSERT_TRUE(ui->tap("saveButton"));
    EXPECT_EQ(waitForAlert(), "PIN-koden er endret");
    ASSERT_TRUE(answerAlert("OK"));
    EXPECT_EQ(ui->presentedChain(), (std::vector<std::string>{"RootScreen"}));
}

// A letter-code reply without the token for new questions: the PIN is set all the same,
// and the holder is told in plain words that questions cannot be registered now.
TEST_F(PinChangeTest, AnUnblockingWithoutQuestionTokenSaysSoInNorwegian) {
    auto screen = open(QXSetPinViewController::kUnblockWithCode);
    screen->unblockPinByUbcCallback(VazaMid2UnblockPinByUbcRespMsg{});
    EXPECT_EQ(waitForAlert(), "Ny PIN-kode er satt");
    ASSERT_TRUE(answerAlert("OK"));
    const std::string told = waitForAlert();
    EXPECT_EQ(told,
              "Sikkerhetsspørsmål kan ikke registreres nå. Den nye PIN-koden gjelder likevel.");
    EXPECT_EQ(told.find("token"), std::string::npos);
    ASSERT_TRUE(answerAlert("OK"));
    EXPECT_EQ(topName(), "QXSetPinViewController");
}

// "Glemt?" opens the self-service pages for a forgotten PIN above the form.
TEST_F(PinChangeTest, ForgottenLeadsToTheSelfServicePages) {
    open(QXSetPinViewController::kChangePin);
    ASSERT_TRUE(ui->tap("forgetButton"));
    ASSERT_TRUE(waitForTop("SelfServiceVC"));
    EXPECT_EQ(top()->title(), "Glemt PIN-kode");
    EXPECT_EQ(ui->navigationStack(),
              (std::vector<std::string>{"MenuScreen", "QXSetPinViewController", "SelfServiceVC"}));
}
