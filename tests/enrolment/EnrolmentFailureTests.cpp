#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <filesystem>
#include <fstream>

#include "ActivationActionView.h"
#include "ActivationTextFieldCell.h"
#include "EnrolmentRules.h"
#include "EnrolmentTest.h"
#include "NavigationBar.h"
#include "NavigationController.h"
#include "QXCodeSentActivationVC.h"
#include "QXFNRActivationVC.h"
#include "QXPhoneActivationVC.h"
#include "QXSDazodozSecureManager.h"
#include "TableView.h"
#include "TestCertificateAuthority.h"
#include "WireRelay.h"

namespace {

ActivationActionView* actionBar(UiHarness& ui) {
    return qobject_cast<ActivationActionView*>(ui.find("actionView"));
}

void writeText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file) << text;
}

// A short code of the same form that is not the one sent.
std::string otherCode(const std::string& code) {
    std::string other = code;
    other[0] = other[0] == 'A' ? 'B' : 'A';
    return other;
}

constexpr const char* kCorrectiveHeading =
    "Beklager, men denne kombinasjonen av fødselsnummer og mobilnummer fant vi ikke. Har du "
    "skrevet rett?";

// Whether the whole of `widget` shows in the visible part of the scrolled form it is in,
// and that part lies below the navigation bar.
::testing::AssertionResult shownWhole(QWidget* widget) {
    if (!widget) return ::testing::AssertionFailure() << "no such view";
    auto* area = [&]() -> QAbstractScrollArea* {
        for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget())
            if (auto* scroll = qobject_cast<QAbstractScrollArea*>(w)) return scroll;
        return nullptr;
    }();
    if (!area) return ::testing::AssertionFailure() << "not in a scrolled form";
    QWidget* window = widget->window();
    const QRect shown(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
    if (!area->viewport()->rect().contains(shown))
        return ::testing::AssertionFailure()
               << "at y " << shown.y() << " to " << shown.bottom() << " of a visible part 0 to "
               << area->viewport()->rect().bottom();
    for (auto* bar : window->findChildren<ui::NavigationBar*>()) {
        if (!bar->isVisible()) continue;
        const int barBottom = bar->mapTo(window, QPoint(0, bar->height())).y();
        const int top = area->viewport()->mapTo(window, QPoint(0, 0)).y();
        if (top < barBottom)
            return ::testing::AssertionFailure()
                   << "the form's top " << top << " lies under the bar, down to " << barBottom;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

// The identity-number field: incomplete is not marked, a whole invalid number is, typing
// beyond the length changes nothing, and only a valid number lets the step go on.
TEST_F(EnrolmentTest, TheIdentityNumberFieldShowsItsStatesAndTheActionBarFollows) {
    presentEnrolment();
    ASSERT_TRUE(ui->tap("Aktiver"));
    ASSERT_TRUE(waitForTop("QXPrivacyPolicyActivationVC"));
    ASSERT_TRUE(ui->tap("Godta"));
    ASSERT_TRUE(waitForTop("QXFNRActivationVC"));
    auto step = topAs<QXFNRActivationVC>();
    ASSERT_TRUE(step && step->ssnCell);
    ActivationTextFieldCell& cell = *step->ssnCell;
    ActivationActionView* bar = actionBar(*ui);
    ASSERT_TRUE(bar);

    // Digits of another script are refused, as the PIN fields refuse them.
    ASSERT_TRUE(ui->type("\u0661\u0665\u0660\u0665"));
    settle(0.1);
    EXPECT_EQ(cell.fieldText(), "");
    EXPECT_NE(cell.counterLabel->text(), QStringLiteral("4 / 11"));

    ASSERT_TRUE(ui->type("1505701007"));
    settle(0.1);
    EXPECT_EQ(cell.fieldState(), ActivationFieldStateEditing);
    EXPECT_TRUE(cell.helperLabel->text().isEmpty());
    EXPECT_EQ(cell.counterLabel->text(), QStringLiteral("10 / 11"));
    EXPECT_EQ(bar->state(), ActivationActionView::StateDisabled);

    ASSERT_TRUE(ui->type("8"));  // the check digit is wrong
    settle(0.1);
    EXPECT_EQ(cell.fieldState(), ActivationFieldStateInvalid);
    EXPECT_EQ(cell.helperLabel->text(), QStringLiteral("Ugyldig fødselsnummer, prøv igjen"));
    // Refused while typing, the bar then follows the whole form: not ready.
    EXPECT_EQ(bar->state(), ActivationActionView::StateDisabled);
    snapshot("invalid-identity-number");
    EXPECT_FALSE(ui->tap("Neste") && topName() != "QXFNRActivationVC");

    ASSERT_TRUE(ui->type("9"));  // beyond the length
    settle(0.1);
    EXPECT_EQ(cell.fieldText(), "15057010078");
    EXPECT_EQ(cell.counterLabel->text(), QStringLiteral("11 / 11"));

    ASSERT_TRUE(ui->backspace());
    ASSERT_TRUE(ui->type("7"));
    settle(0.1);
    EXPECT_EQ(cell.fieldState(), ActivationFieldStateEditing);
    EXPECT_TRUE(cell.helperLabel->text().isEmpty());
    EXPECT_EQ(bar->state(), ActivationActionView::StateEnabled);
    ASSERT_TRUE(ui->tap("Neste"));
    ASSERT_TRUE(waitForTop("QXPhoneActivationVC"));
    EXPECT_EQ(top()->className(), "QXPhoneActivationVC");
    EXPECT_EQ(topAs<QXPhoneActivationVC>()->ssn(), kIdNumber);
}

// The service refuses the pair (listed in its folder as a person would list it): first
// the corrective form without an alert, then the alert; a pair it takes leads on, and
// coming back shows the phone-only form again.
TEST_F(EnrolmentTest, ARefusedPairTurnsTheMobileStepCorrectiveThenAlerts) {
    writeText(env->resourceFolder() / devserver::EnrolmentRules::kRefusedPairsFile,
              "# refused by the service\n" + std::string(kIdNumber) + " " + kMobile + "\n");
    env->service().setEnrolmentRulesFolder(env->resourceFolder());
    ASSERT_NO_FATAL_FAILURE(walkToTypedMobile());
    auto step = topAs<QXPhoneActivationVC>();

    ASSERT_TRUE(ui->tap("Send kode"));
    ASSERT_TRUE(waitFor([&] { return step->showSSNField(); }));
    settle(1.0);
    EXPECT_FALSE(ui->shownPopup());
    EXPECT_EQ(step->cellIdentifiers().size(), 5u);
    EXPECT_TRUE(ui->find(kCorrectiveHeading));
    EXPECT_TRUE(ui->find("Legg til ditt nummer"));
    ASSERT_TRUE(step->ssnTextFieldCell);
    EXPECT_EQ(step->ssnTextFieldCell->fieldText(), kIdNumber);
    EXPECT_TRUE(env->service().sentSms().empty());
    snapshot("corrective-mobile-number");

    // The keyboard comes up for the number: the field shows above it, the heading below
    // the bar.
    ASSERT_TRUE(ui->tap("+47  912 34 567"));
    settle(1.0);
    snapshot("corrective-mobile-number-keyboard");
    EXPECT_TRUE(shownWhole(step->phoneTextFieldCell->textField));
    EXPECT_TRUE(shownWhole(ui->find(kCorrectiveHeading)));

    ASSERT_TRUE(ui->tap("Send kode"));
    ASSERT_TRUE(waitFor([&] { return ui->shownPopup().has_value(); }));
    EXPECT_EQ(ui->shownPopup()->message,
              "Kombinasjonen av mobilnummer og fødselsnummer stemmer ikke med tidligere lagret "
              "informasjon");
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();

    // The person corrects the number; the service takes the new pair.
    ASSERT_TRUE(ui->tap("+47  912 34 567"));
    ASSERT_TRUE(ui->backspace());
    ASSERT_TRUE(ui->type("8"));
    settle(0.1);
    ASSERT_TRUE(ui->tap("Send kode"));
    ASSERT_TRUE(waitForTop("QXCodeSentActivationVC"));
    EXPECT_EQ(env->service().sentSms().back().mobileNumber, "91234568");
    EXPECT_FALSE(step->showSSNField());
    ASSERT_TRUE(ui->tap(ui->visibleNavigationController()->navigationBarView()->backButton()));
    ASSERT_TRUE(waitForTop("QXPhoneActivationVC"));
    EXPECT_EQ(step->cellIdentifiers().size(), 3u);
}

// With the PIN chosen on the road, the service's refusal of a wrong code comes as the
// enrolment error alert on the PIN step; its button leads back to the code step, where the
// refused code is marked. A new text asked for clears it, and the new code enrols.
TEST_F(EnrolmentTest, AWrongShortCodeIsRefusedWithTheServicesTextAndLeadsBackToTheCode) {
    walkToCodeEntry();
    const std::string code = lastShortCode();
    ASSERT_NO_FATAL_FAILURE(enterCodeAndChoosePin(otherCode(code)));
    ASSERT_TRUE(waitFor([&] { return ui->shownPopup().has_value(); }));
    EXPECT_EQ(ui->shownPopup()->title, "Aktiveringsfeil");
    EXPECT_EQ(ui->shownPopup()->message, "Feil aktiveringskode. Prøv igjen.");
    snapshot("wrong-code-alert");
    EXPECT_FALSE(manager->activated());
    EXPECT_EQ(topName(), "QXMakePINActivationVC");

    ASSERT_TRUE(ui->pressPopupButton("OK"));
    ASSERT_TRUE(waitForTop("QXCodeSentActivationVC"));
    auto step = topAs<QXCodeSentActivationVC>();
    ASSERT_TRUE(step->codeFieldCell);
    EXPECT_EQ(step->codeFieldCell->fieldState(), ActivationFieldStateInvalid);
    EXPECT_EQ(step->codeFieldCell->helperLabel->text(),
              QStringLiteral("Feil aktiveringskode. Prøv igjen."));
    snapshot("wrong-code-back-to-code");

    // "Send SMS på nytt": the spent code and what was said of it go with the new text.
    const auto texts = env->service().sentSms().size();
    ASSERT_TRUE(ui->tap("Har du ikke mottatt koden?"));
    ASSERT_TRUE(ui->pressPopupButton("Send SMS på nytt"));
    ASSERT_TRUE(waitFor([&] { return env->service().sentSms().size() > texts; }));
    settle();
    if (ui->shownPopup()) {
        ASSERT_TRUE(ui->pressPopupButton("OK"));
    }
    settle();
    ASSERT_TRUE(step->codeFieldCell);
    EXPECT_EQ(step->codeFieldCell->fieldText(), "");
    EXPECT_NE(step->codeFieldCell->fieldState(), ActivationFieldStateInvalid);
    EXPECT_TRUE(step->codeFieldCell->helperLabel->text().isEmpty())
        << step->codeFieldCell->helperLabel->text().toStdString();
    snapshot("wrong-code-sent-again");
    ASSERT_NO_FATAL_FAILURE(enterCodeAndChoosePin(lastShortCode()));
    ASSERT_TRUE(waitForTop("QXTouchIDActivationVC"));
    EXPECT_TRUE(manager->activated());
}

// Without a PIN to choose, the code step itself sends the activation, and a refusal marks
// the code field with the service's text, without an alert.
TEST_F(EnrolmentTest, ARefusedCodeOnTheCodeStepMarksTheField) {
    walkToCodeEntry();
    manager->setCanSetPin(false);
    auto step = topAs<QXCodeSentActivationVC>();
    ASSERT_TRUE(ui->type(otherCode(lastShortCode())));
    settle(0.1);
    ASSERT_TRUE(ui->tap("Neste"));
    ASSERT_TRUE(waitFor([&] {
        return step->codeFieldCell &&
               step->codeFieldCell->fieldState() == ActivationFieldStateInvalid;
    }));
    EXPECT_FALSE(ui->shownPopup());
    EXPECT_EQ(step->codeFieldCell->helperLabel->text().toStdString(), manager->lastErrorMessage());
    EXPECT_FALSE(manager->lastErrorMessage().empty());
    snapshot("refused-code");
}

// The service cannot be used: a server this device cannot trust is told as such, not as a
// missing network; without a network the no-connection screen shows; the step may send
// again.
TEST_F(EnrolmentTest, AnUnreachableServiceIsToldOrTheNoConnectionScreenShows) {
    ASSERT_NO_FATAL_FAILURE(walkToTypedMobile());

    // A server that this device cannot trust is no server at all, and nothing is sent to it.
    const TestCertificateAuthority stranger{{TestServiceEnvironment::kServerHost}};
    const auto folder = env->resourceFolder() / "stranger";
    std::filesystem::create_directory(folder);
    env->trustOnly(stranger.writeCaPem(folder.string()));

    ASSERT_TRUE(ui->tap("Send kode"));
    ASSERT_TRUE(waitFor([&] { return ui->shownPopup().has_value(); }));
    EXPECT_EQ(ui->shownPopup()->title, "");
    EXPECT_EQ(ui->shownPopup()->message, QXSDazodozSecureManager::kUntrustedServiceText);
    snapshot("untrusted-service-alert");
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    EXPECT_EQ(actionBar(*ui)->state(), ActivationActionView::StateEnabled);

    network.setFlags(0);
    ASSERT_TRUE(ui->tap("Send kode"));
    ASSERT_TRUE(
        waitFor([&] { return ui->presentedChain().back() == "QXNoConnectionViewController"; }));
    EXPECT_FALSE(ui->shownPopup());
    EXPECT_TRUE(env->service().sentSms().empty());
}

// "Send kode" answered 500 on the way while the network works: told as the login and the
// approvals tell an answer that is no reply of the service, not as a missing network, and
// the step sends again, which the service then answers.
TEST_F(EnrolmentTest, A500IsToldAsTheLoginTellsItAndTheStepSendsAgain) {
    ASSERT_NO_FATAL_FAILURE(walkToTypedMobile());
    WireRelay wire(*env);
    wire.fault(WireRelay::Fault::Answer500);
    ASSERT_TRUE(ui->tap("Send kode"));
    ASSERT_TRUE(waitFor([&] { return ui->shownPopup().has_value(); }))
        << "waited for the answer to be told";
    EXPECT_EQ(ui->shownPopup()->message, "Kunne ikke overføre responsen");
    snapshot("send-code-500-alert");
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    EXPECT_EQ(topName(), "QXPhoneActivationVC");
    EXPECT_EQ(actionBar(*ui)->state(), ActivationActionView::StateEnabled);
    EXPECT_TRUE(env->service().sentSms().empty());

    ASSERT_TRUE(ui->tap("Send kode"));
    ASSERT_TRUE(waitForTop("QXCodeSentActivationVC"));
    EXPECT_EQ(env->service().sentSms().size(), 1u);
}
