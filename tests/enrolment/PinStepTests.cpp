#include <gtest/gtest.h>

#include <fstream>

#include "ActivationActionView.h"
#include "ActivityIndicatorView.h"
#include "BiometricPrompt.h"
#include "EnrolmentRules.h"
#include "EnrolmentTest.h"
#include "EventWait.h"
#include "FingerprintToken.h"
#include "HeldReplies.h"
#include "NavigationController.h"
#include "QXEnterPINActivationVC.h"
#include "QXKeychainUtils.h"
#include "QXLoginActivationVC.h"
#include "QXMakePINActivationVC.h"
#include "QXProgressView.h"
#include "ResourceNames.h"
#include "SettingsManager.h"
#include "Storyboard.h"
#include "UserManager.h"
#include "View.h"
#include "WireRelay.h"
#include "catalogue/EnrolmentMessages.h"

namespace {

bool tokenStored() {
    return FingerprintToken::stored().has_value();
}

// A phone that cannot do Touch ID.
class EnrolmentWithoutTouchIdTest : public EnrolmentTest {
  protected:
    DeviceProfile profile() const override {
        DeviceProfile phone = EnrolmentTest::profile();
        phone.biometricsAvailable = false;
        return phone;
    }
};

}  // namespace

// The PIN typed twice: a mismatch warns for a moment and starts over with nothing kept;
// deleting after a confirmed PIN starts over too.
TEST_F(EnrolmentTest, ThePinStepConfirmsTheSecondEntryOrStartsOver) {
    auto storyboard = ui::Storyboard::storyboardWithName(names::storyboard::kActivation);
    auto step = std::dynamic_pointer_cast<QXMakePINActivationVC>(
        storyboard->instantiateViewControllerWithIdentifier(names::scene::kMakePINActivationVC));
    ASSERT_TRUE(step);
    root->presentViewController(ui::NavigationController::withRoot(step), true);
    settle();
    auto* bar = step->actionView();
    ASSERT_TRUE(bar && step->titleLabel && step->passcodeField && step->progressView());

    ASSERT_TRUE(ui->type("123"));
    settle(1.0);
    EXPECT_FALSE(step->pinCode());
    EXPECT_EQ(step->titleLabel->text(), QStringLiteral("Tast inn ønsket PIN-kode"));
    ASSERT_TRUE(ui->type("4"));
    EXPECT_DOUBLE_EQ(step->progressView()->progress(), 0.9);
    settle(QXMakePINActivationVC::kSecondEntryDelay + 0.05);
    EXPECT_EQ(step->pinCode(), "1234");
    EXPECT_EQ(step->titleLabel->text(), QStringLiteral("Gjenta PIN-kode"));
    EXPECT_EQ(step->passcodeField->passcode(), "");

    ASSERT_TRUE(ui->type("5678"));
    settle(0.3);
    EXPECT_TRUE(step->titleLabel->text().isEmpty());
    EXPECT_DOUBLE_EQ(ui::alpha(step->warningIcon), 1.0);
    EXPECT_DOUBLE_EQ(ui::alpha(step->helpLabel), 1.0);
    EXPECT_EQ(bar->state(), ActivationActionView::StateDisabled);
    snapshot("pin-mismatch");
    settle(QXMakePINActivationVC::kMismatchSeconds);
    EXPECT_FALSE(step->pinCode());
    EXPECT_EQ(step->titleLabel->text(), QStringLiteral("Tast inn ønsket PIN-kode"));
    EXPECT_DOUBLE_EQ(ui::alpha(step->warningIcon), 0.0);
    EXPECT_DOUBLE_EQ(step->progressView()->progress(), 0.8);

    ASSERT_TRUE(ui->type("2468"));
    settle(QXMakePINActivationVC::kSecondEntryDelay + 0.05);
    ASSERT_TRUE(ui->type("2468"));
    settle(0.3);
    EXPECT_TRUE(step->secondAttemptCorrect());
    EXPECT_EQ(bar->state(), ActivationActionView::StateEnabled);
    EXPECT_EQ(bar->title(), "Opprett PIN");
    EXPECT_DOUBLE_EQ(step->progressView()->progress(), 1.0);

    // The field gave the keyboard up; a tap takes it again, and a deletion starts over.
    ASSERT_TRUE(ui->tap(step->passcodeField));
    ASSERT_TRUE(ui->backspace());
    settle(0.3);
    EXPECT_FALSE(step->pinCode());
    EXPECT_FALSE(step->secondAttemptCorrect());
    EXPECT_EQ(bar->state(), ActivationActionView::StateDisabled);
    EXPECT_EQ(bar->title(), "Neste");
    EXPECT_TRUE(env->service().sentSms().empty());
}

// "Later" on the Touch ID offer: the setting goes off and the enrolment closes.
TEST_F(EnrolmentTest, LaterOnTheTouchIdOfferSwitchesItOffAndCloses) {
    walkToCodeEntry();
    ASSERT_NO_FATAL_FAILURE(enterCodeAndChoosePin(lastShortCode()));
    ASSERT_TRUE(waitForTop("QXTouchIDActivationVC"));
    ASSERT_TRUE(ui->tap("Senere"));
    ASSERT_TRUE(waitFor([&] { return ui->presentedChain().size() == 1; }));
    EXPECT_EQ(FingerprintToken::choice(), false);
    EXPECT_FALSE(tokenStored());
    EXPECT_FALSE(biometrics->hasPendingEvaluation());
    EXPECT_TRUE(manager->activated());
}

// The Touch ID step without a PIN in hand asks for it on the login screen, which then shows
// only the field and "Bekreft"; the PIN typed there turns Touch ID on and logs in with it.
TEST_F(EnrolmentTest, TheTouchIdStepConfirmsThePinOnTheLoginScreen) {
    walkToCodeEntry();
    ASSERT_NO_FATAL_FAILURE(enterCodeAndChoosePin(lastShortCode()));
    ASSERT_TRUE(waitForTop("QXTouchIDActivationVC"));
    ASSERT_TRUE(ui->tap("Senere"));
    ASSERT_TRUE(waitFor([&] { return ui->presentedChain().size() == 1; }));
    FingerprintToken::setChoice(true);

    auto storyboard = ui::Storyboard::storyboardWithName(names::storyboard::kActivation);
    auto offer = storyboard->instantiateViewControllerWithIdentifier("QXTouchIDActivationVC");
    ASSERT_TRUE(offer);
    root->presentViewController(ui::NavigationController::withRoot(offer), true);
    ASSERT_TRUE(waitForTop("QXTouchIDActivationVC"));
    ASSERT_TRUE(ui->tap("Aktiver fingeravtrykk"));
    ASSERT_TRUE(waitFor([&] { return biometrics->hasPendingEvaluation(); }));
    biometrics->answer(true);
    ASSERT_TRUE(waitForTop("QXLoginActivationVC"));
    auto login = topAs<QXLoginActivationVC>();
    ASSERT_TRUE(login);
    EXPECT_TRUE(login->showOnlyPinConfirmationViews());
    EXPECT_TRUE(login->isFingerPrintActivationNeeded());
    EXPECT_TRUE(ui->find("Bekreft PIN-koden"));
    EXPECT_TRUE(ui->find("Bekreft"));
    for (const char* gone : {"userImageView", "userName", "touchIdButton", "Hent oppdrag"})
        EXPECT_FALSE(ui->find(gone)) << gone;
    EXPECT_EQ(ui->firstResponder(), "passcodeField");
    snapshot("confirm-pin-for-touch-id");

    ASSERT_TRUE(ui->type(kPin));
    settle(0.1);
    ASSERT_TRUE(ui->tap("Bekreft"));
    ASSERT_TRUE(waitFor([&] { return tokenStored(); }));
    ASSERT_TRUE(waitFor([&] { return ui->presentedChain().size() == 1; }));
    EXPECT_FALSE(login->isFingerPrintActivationNeeded());
    EXPECT_FALSE(login->pinCode());
    std::vector<std::string> operations;
    for (const auto& operation : env->service().verifiedOperations())
        operations.push_back(operation.challengeText);
    ASSERT_GE(operations.size(), 2u);
    EXPECT_EQ(operations[operations.size() - 2], "activatefingerprint");
}

// A person types the repeated PIN and Enter at once, before the mark has faded in.
TEST_F(EnrolmentTest, EnterTypedRightAfterTheRepeatedPinCreatesIt) {
    ASSERT_NO_FATAL_FAILURE(walkToRepeatedPin());
    ui->pressKey(Qt::Key_Return);
    ASSERT_TRUE(waitForTop("QXTouchIDActivationVC"));
    EXPECT_TRUE(env->service().enrolledUser(kIdNumber).has_value());
}

// The new PIN on its way to the service: the step shows that it waits, where the person
// looks, until the answer has come.
TEST_F(EnrolmentTest, ThePinStepShowsThatItWaitsForTheService) {
    ASSERT_NO_FATAL_FAILURE(walkToRepeatedPin());
    {
        HeldReplies replies(*env);
        ui->pressKey(Qt::Key_Return);
        ASSERT_TRUE(ui->waitUntil([&] { return replies.held() > 0; }, kEventBound))
            << "waited for the PIN to reach the service";
        ui->settle();
        auto* spinner = qobject_cast<ui::ActivityIndicatorView*>(ui->find("waitingIndicator"));
        ASSERT_TRUE(spinner);
        EXPECT_TRUE(spinner->isAnimating());
        EXPECT_TRUE(ui->seenWhole(spinner));
        EXPECT_GE(spinner->width(), 30);
        snapshot("pin-step-waiting");
    }
    ASSERT_TRUE(waitForTop("QXTouchIDActivationVC"));
}

// Without Touch ID the first login closes the enrolment at once.
TEST_F(EnrolmentWithoutTouchIdTest, WithoutTouchIdTheFirstLoginClosesTheEnrolment) {
    walkToCodeEntry();
    ASSERT_NO_FATAL_FAILURE(enterCodeAndChoosePin(lastShortCode()));
    ASSERT_TRUE(waitFor([&] { return ui->presentedChain().size() == 1; }));
    EXPECT_TRUE(manager->activated());
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 1u);
    EXPECT_FALSE(tokenStored());
    ASSERT_EQ(env->service().verifiedOperations().size(), 1u);
    EXPECT_EQ(env->service().verifiedOperations()[0].challengeText, "Login");
}

namespace {

// A phone that sends texts itself: the service's text carries a link.
class EnrolmentByLinkTest : public EnrolmentTest {
  protected:
    DeviceProfile profile() const override { return UiHarness::phone(); }
};

}  // namespace

// The road a phone that can send texts takes: the step says a link was sent (a new text
// can be asked for), and the link opens the new-PIN step with the short code, as the
// application does with an activation link; the enrolment then ends as on the other road.
TEST_F(EnrolmentByLinkTest, TheLinkFromTheTextOpensTheNewPinStepWithTheCode) {
    ASSERT_NO_FATAL_FAILURE(walkToTypedMobile());
    ASSERT_TRUE(ui->tap("Send kode"));
    ASSERT_TRUE(waitForTop("QXLinkSentActivationVC"));
    snapshot("link-sent");

    // "Send SMS på nytt": a new text, and the step says so.
    ASSERT_TRUE(ui->tap("Har du ikke mottatt koden?"));
    ASSERT_TRUE(ui->shownPopup());
    EXPECT_EQ(ui->shownPopup()->title, "Fikk du ikke SMS?");
    ASSERT_TRUE(ui->pressPopupButton("Send SMS på nytt"));
    settle();
    ASSERT_TRUE(waitFor([&] { return ui->shownPopup() && ui->shownPopup()->message == "Sendt"; }));
    EXPECT_EQ(env->service().sentSms().size(), 2u);
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();

    // The link: the enrolment screens give way to the new-PIN step holding the code.
    bool dismissed = false;
    root->dismissViewController(false, [&] { dismissed = true; });
    settle();
    ASSERT_TRUE(dismissed);
    auto storyboard = ui::Storyboard::storyboardWithName(names::storyboard::kActivation);
    auto step = std::dynamic_pointer_cast<QXMakePINActivationVC>(
        storyboard->instantiateViewControllerWithIdentifier(names::scene::kMakePINActivationVC));
    ASSERT_TRUE(step);
    step->setActivationShortCode(lastShortCode());
    root->presentViewController(ui::NavigationController::withRoot(step), true);
    settle();
    ASSERT_NO_FATAL_FAILURE(chooseNewPin());
    ASSERT_TRUE(waitForTop("QXTouchIDActivationVC"));
    ASSERT_TRUE(ui->tap("Senere"));
    ASSERT_TRUE(waitFor([&] { return ui->presentedChain().size() == 1; }));
    EXPECT_TRUE(manager->activated());
    EXPECT_TRUE(env->service().enrolledUser(kIdNumber).has_value());
}

// A link whose code the service refuses: after the alert the step the road began with,
// the link-sent step, where a new text can be asked for; its link then enrols.
TEST_F(EnrolmentByLinkTest, AWrongCodeFromALinkLeadsBackToTheLinkSentStep) {
    ASSERT_NO_FATAL_FAILURE(walkToTypedMobile());
    ASSERT_TRUE(ui->tap("Send kode"));
    ASSERT_TRUE(waitForTop("QXLinkSentActivationVC"));
    root->dismissViewController(false);
    settle();
    auto storyboard = ui::Storyboard::storyboardWithName(names::storyboard::kActivation);
    auto step = std::dynamic_pointer_cast<QXMakePINActivationVC>(
        storyboard->instantiateViewControllerWithIdentifier(names::scene::kMakePINActivationVC));
    ASSERT_TRUE(step);
    step->setActivationShortCode(lastShortCode() == "AAAA" ? "BBBB" : "AAAA");
    root->presentViewController(ui::NavigationController::withRoot(step), true);
    settle();
    ASSERT_NO_FATAL_FAILURE(chooseNewPin());
    ASSERT_TRUE(waitFor([&] { return ui->shownPopup().has_value(); }));
    EXPECT_EQ(ui->shownPopup()->message, "Feil aktiveringskode. Prøv igjen.");
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    ASSERT_TRUE(waitForTop("QXLinkSentActivationVC"));
    snapshot("wrong-link-code-back-to-link-sent");

    // A wrong number can still be corrected: the back arrow leads to the mobile-number
    // step, which holds the number the text went to.
    ASSERT_TRUE(ui->find("backButton"));
    ASSERT_TRUE(ui->tap("backButton"));
    ASSERT_TRUE(waitForTop("QXPhoneActivationVC"));
    settle();
    EXPECT_TRUE(ui->find("Hva er ditt telefonnummer?"));
    EXPECT_TRUE(ui->find("+47  912 34 567")) << ui->dump();
    ASSERT_TRUE(ui->tap("Send kode"));
    ASSERT_TRUE(waitForTop("QXLinkSentActivationVC"));
    ASSERT_EQ(env->service().sentSms().size(), 2u);

    ASSERT_TRUE(ui->tap("Har du ikke mottatt koden?"));
    ASSERT_TRUE(ui->pressPopupButton("Send SMS på nytt"));
    ASSERT_TRUE(waitFor([&] { return ui->shownPopup() && ui->shownPopup()->message == "Sendt"; }));
    ASSERT_EQ(env->service().sentSms().size(), 3u);
    EXPECT_EQ(env->service().sentSms().back().mobileNumber, kMobile);
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();

    root->dismissViewController(false);
    settle();
    step = std::dynamic_pointer_cast<QXMakePINActivationVC>(
        storyboard->instantiateViewControllerWithIdentifier(names::scene::kMakePINActivationVC));
    step->setActivationShortCode(lastShortCode());
    root->presentViewController(ui::NavigationController::withRoot(step), true);
    settle();
    ASSERT_NO_FATAL_FAILURE(chooseNewPin());
    ASSERT_TRUE(waitForTop("QXTouchIDActivationVC"));
    EXPECT_TRUE(manager->activated());
}

// The same on a device that cannot take a text's link (a link opened by hand): the code
// step, showing the number the first step kept, where the right code then enrols.
TEST_F(EnrolmentTest, AWrongCodeFromALinkLeadsToTheCodeStepWithoutTextLinks) {
    walkToCodeEntry();
    const std::string code = lastShortCode();
    root->dismissViewController(false);
    settle();
    auto storyboard = ui::Storyboard::storyboardWithName(names::storyboard::kActivation);
    auto step = std::dynamic_pointer_cast<QXMakePINActivationVC>(
        storyboard->instantiateViewControllerWithIdentifier(names::scene::kMakePINActivationVC));
    ASSERT_TRUE(step);
    step->setActivationShortCode(code == "AAAA" ? "BBBB" : "AAAA");
    root->presentViewController(ui::NavigationController::withRoot(step), true);
    settle();
    ASSERT_NO_FATAL_FAILURE(chooseNewPin());
    ASSERT_TRUE(waitFor([&] { return ui->shownPopup().has_value(); }));
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    ASSERT_TRUE(waitForTop("QXCodeSentActivationVC"));
    // Under it the mobile-number step, where a wrong number can be corrected.
    EXPECT_TRUE(ui->find("backButton"));
    EXPECT_EQ(ui->visibleNavigationController()->viewControllers().size(), 2u);
    EXPECT_TRUE(ui->find("912 34 567"));
    ASSERT_NO_FATAL_FAILURE(enterCodeAndChoosePin(code));
    ASSERT_TRUE(waitForTop("QXTouchIDActivationVC"));
    EXPECT_TRUE(manager->activated());
}

// A holder the service lists as keeping their PIN enrols a new phone without choosing one:
// the code completes the enrolment at once, and the service keeps the PIN they had.
TEST_F(EnrolmentTest, AHolderWhoKeepsTheirPinEnrolsWithTheCodeAlone) {
    walkToCodeEntry();
    ASSERT_NO_FATAL_FAILURE(enterCodeAndChoosePin(lastShortCode()));
    ASSERT_TRUE(waitForTop("QXTouchIDActivationVC"));
    ASSERT_TRUE(ui->tap("Senere"));
    ASSERT_TRUE(waitFor([&] { return ui->presentedChain().size() == 1; }));
    ASSERT_EQ(env->service().enrolledUser(kIdNumber)->pin, kPin);

    // A new phone: nothing of the first enrolment is left on it.
    std::ofstream(env->resourceFolder() / devserver::EnrolmentRules::kPinHoldersFile)
        << kIdNumber << "\n";
    env->service().setEnrolmentRulesFolder(env->resourceFolder());
    ASSERT_TRUE(UserManager::sharedManager()->deleteAll());
    manager = std::make_shared<QXSDazodozSecureManager>(
        Environment(TestServiceEnvironment::kEnvironment));
    SettingsManager::sharedSettings().setSecureManager(manager);
    ASSERT_FALSE(manager->activated());

    walkToCodeEntry();
    EXPECT_FALSE(manager->canSetPin());
    ASSERT_TRUE(ui->type(lastShortCode()));
    settle(0.1);
    ASSERT_TRUE(ui->tap("Neste"));
    ASSERT_TRUE(waitFor([&] { return ui->presentedChain().size() == 1; }));
    EXPECT_TRUE(manager->activated());
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 1u);
    EXPECT_EQ(env->service().enrolledUser(kIdNumber)->pin, kPin);
}

// The existing-PIN step with a stored Touch ID token offers Touch ID at once; on a device
// where it cannot be asked, the alert's answer switches it off and the step stays on the
// PIN entry.
TEST_F(EnrolmentTest, TouchIdThatCannotBeAskedSwitchesOffAndTheStepStaysOnThePin) {
    // The step comes once the enrolment has completed: the person is stored, with the
    // token an earlier enrolment of theirs left.
    VazaMid2ActivateShortCodeRespMsg enrolled;
    enrolled.midSerialNumber = Bytes{0x00, 0x42, 0x00};
    enrolled.commonName = "Kari";
    ASSERT_TRUE(UserManager::sharedManager()->addUserFromMsg(enrolled, kMobile));
    ASSERT_TRUE(FingerprintToken::store(Bytes(16, 0x5a)));
    biometrics->availability = {false, ui::BiometricPrompt::NotEnrolled, "No fingers"};
    auto storyboard = ui::Storyboard::storyboardWithName(names::storyboard::kActivation);
    auto step = storyboard->instantiateViewControllerWithIdentifier("QXEnterPINActivationVC");
    ASSERT_TRUE(step);
    root->presentViewController(ui::NavigationController::withRoot(step), true);
    settle();
    ASSERT_TRUE(ui->shownPopup());
    EXPECT_EQ(ui->shownPopup()->message, "TouchID is not enrolled");
    EXPECT_EQ(ui->shownPopup()->tag, QXEnterPINActivationVC::kTouchIdUnavailableAlertTag);
    snapshot("existing-pin-touch-id-unavailable");
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    EXPECT_EQ(FingerprintToken::choice(), false);
    EXPECT_EQ(topName(), "QXEnterPINActivationVC");
    EXPECT_EQ(ui->presentedChain().size(), 2u);
    EXPECT_EQ(ui->firstResponder(), "pinView");
    EXPECT_TRUE(ui->find("Du har en PIN-kode registrert fra før. Husker du den?"));
    EXPECT_TRUE(env->service().verifiedOperations().empty());
}

// "Later" on the push-notification offer goes back to the login step.
TEST_F(EnrolmentTest, LaterOnThePushOfferUnwindsToTheLoginStep) {
    auto storyboard = ui::Storyboard::storyboardWithName(names::storyboard::kActivation);
    auto login =
        storyboard->instantiateViewControllerWithIdentifier(names::scene::kLoginActivationVC);
    auto offer =
        storyboard->instantiateViewControllerWithIdentifier("QXPushNotificationsActivationVC");
    ASSERT_TRUE(login && offer);
    auto navigation = ui::NavigationController::withRoot(login);
    root->presentViewController(navigation, true);
    settle();
    navigation->pushViewController(offer, true);
    ASSERT_TRUE(waitForTop("QXPushNotificationsActivationVC"));
    ASSERT_TRUE(ui->tap("Senere"));
    ASSERT_TRUE(waitForTop("QXLoginActivationVC"));
}

namespace {

// How the new PIN's exchange with the service goes wrong.
enum class Loss {
    // Lost on its way: the service never saw it.
    BeforeTheService,
    // The service enrolled the person, and its answer was lost.
    AfterTheService,
    // The service is gone until it is started again.
    Killed,
};

struct LostPinStep {
    Loss loss;
    const char* name;
    // Lost on the wire between the phone and the service (WireRelay), which stays up, over
    // a connection the enrolment's earlier steps left open; else the service's server closes
    // the connection.
    bool onTheWire = false;
};

class PinStepAnswerLost : public EnrolmentTest, public testing::WithParamInterface<LostPinStep> {
  protected:
    // The service may have taken the activation, so no "try again later": the step has
    // not learnt whether it did.
    void sayOutcomeUnknownAndOk() {
        ASSERT_TRUE(waitFor([&] { return ui->shownPopup().has_value(); }))
            << "waited for the unknown outcome to be told";
        EXPECT_EQ(ui->shownPopup()->message, QXBaseActivationVC::kActivationOutcomeUnknownText);
        ASSERT_TRUE(ui->pressPopupButton("OK"));
        settle(0.3);
    }
};

}  // namespace

// The new PIN sent, and the exchange lost. Before the person is told anything, the step
// sends the same activation again to learn what the service did: one the service never saw
// enrols at once; one it took is refused as spent, which leads to a new code. Only where
// the look-up is lost too is the person told that the outcome is not known, and the step
// offers "Opprett PIN" again, which finds out once the service answers. Each road ends
// enrolled on both sides, and "Prøv igjen senere" is never said.
TEST_P(PinStepAnswerLost, TheWayOnEndsEnrolledOnBothSides) {
    const Loss loss = GetParam().loss;
    std::unique_ptr<WireRelay> wire;
    if (GetParam().onTheWire) wire = std::make_unique<WireRelay>(*env);
    ASSERT_NO_FATAL_FAILURE(walkToRepeatedPin());
    auto replies = std::make_unique<HeldReplies>(*env);
    if (loss == Loss::Killed) replies->kill();
    ui->pressKey(Qt::Key_Return);
    if (loss != Loss::Killed) {
        ASSERT_TRUE(ui->waitUntil([&] { return replies->held() > 0; }, kEventBound))
            << "waited for the PIN to reach the service";
        if (wire) {
            ASSERT_TRUE(wire->faultOnItsWay(WireRelay::Fault::DropAfterTheService));
            ASSERT_TRUE(replies->releaseOne(0));
        } else {
            ASSERT_TRUE(replies->drop(0, loss == Loss::AfterTheService
                                             ? HeldReplies::Lost::AfterTheService
                                             : HeldReplies::Lost::BeforeTheService));
        }
        ASSERT_TRUE(ui->waitUntil([&] { return replies->held() > 0; }, kEventBound))
            << "waited for the step to look up what the service did with the PIN";
        EXPECT_FALSE(ui->shownPopup())
            << "told before the look-up was answered: " << ui->shownPopup()->message;
        EXPECT_EQ(env->service().enrolledUser(kIdNumber).has_value(),
                  loss == Loss::AfterTheService);
        replies->release();
    } else {
        ASSERT_NO_FATAL_FAILURE(sayOutcomeUnknownAndOk());
        EXPECT_FALSE(env->service().enrolledUser(kIdNumber).has_value());
        EXPECT_FALSE(manager->activated());
        const auto step = topAs<QXMakePINActivationVC>();
        ASSERT_TRUE(step && step->actionView());
        EXPECT_TRUE(step->actionView()->isEnabled()) << "nothing to press on the PIN step";
        snapshot(std::string("pin-step-lost-") + GetParam().name);
        // Pressed while the service is still gone: told again, and still offered.
        ASSERT_TRUE(ui->tap("Opprett PIN"));
        ASSERT_NO_FATAL_FAILURE(sayOutcomeUnknownAndOk());
        EXPECT_TRUE(step->actionView()->isEnabled());
        replies->restart();
        replies->release();
        ASSERT_TRUE(ui->tap("Opprett PIN"));
    }

    if (loss == Loss::AfterTheService) {
        ASSERT_TRUE(waitFor([&] { return ui->shownPopup().has_value(); }))
            << "waited for the look-up's answer";
        EXPECT_EQ(ui->shownPopup()->message,
                  "Vi finner ingen aktivering som venter. Start aktiveringen på nytt.");
        snapshot(std::string("pin-step-lost-") + GetParam().name);
        if (wire) {
            // The PIN step went out over a kept connection and was lost there; the look-up
            // came after it, and its answer reached the step.
            std::vector<WireRelay::Exchange> steps;
            for (const auto& seen : wire->exchanges())
                if (seen.path == devserver::SimulatedService::kBinaryServicePath)
                    steps.push_back(seen);
            ASSERT_GE(steps.size(), 2u);
            const auto& lost = steps[steps.size() - 2];
            EXPECT_EQ(lost.fault, WireRelay::Fault::DropAfterTheService);
            EXPECT_TRUE(lost.overAKeptConnection);
            EXPECT_EQ(steps.back().fault, std::nullopt);
            EXPECT_EQ(steps.back().status, 200);
        }
        ASSERT_TRUE(ui->pressPopupButton("OK"));
        ASSERT_TRUE(waitForTop("QXCodeSentActivationVC"));
        replies.reset();
        ASSERT_TRUE(ui->tap("Har du ikke mottatt koden?"));
        const auto texts = env->service().sentSms().size();
        ASSERT_TRUE(ui->pressPopupButton("Send SMS på nytt"));
        ASSERT_TRUE(waitFor([&] { return env->service().sentSms().size() > texts; }));
        settle();
        // The refused code is still in the field.
        for (int i = 0; i < 4; ++i) ui->pressKey(Qt::Key_Backspace);
        ASSERT_NO_FATAL_FAILURE(enterCodeAndChoosePin(lastShortCode()));
    }
    ASSERT_TRUE(waitForTop("QXTouchIDActivationVC")) << ui->dump();
    EXPECT_TRUE(manager->activated());
    EXPECT_TRUE(env->service().enrolledUser(kIdNumber).has_value());
    replies.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Roads, PinStepAnswerLost,
    testing::Values(LostPinStep{Loss::BeforeTheService, "before_the_service"},
                    LostPinStep{Loss::AfterTheService, "after_the_service"},
                    LostPinStep{Loss::AfterTheService, "after_the_service_on_the_wire", true},
                    LostPinStep{Loss::Killed, "killed_then_restarted"}),
    [](const testing::TestParamInfo<LostPinStep>& info) { return std::string(info.param.name); });
