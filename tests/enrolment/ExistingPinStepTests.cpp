#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "Assignments.h"
#include "EnrolmentRules.h"
#include "EnrolmentTest.h"
#include "FingerprintToken.h"
#include "NavigationController.h"
#include "NotificationCenter.h"
#include "PinView.h"
#include "QXEnterPINActivationVC.h"
#include "QXKeychainUtils.h"
#include "QXSActivationListener.h"
#include "QXSignRequest.h"
#include "QXSignRequestVC.h"
#include "ResourceNames.h"
#include "SettingsManager.h"
#include "Storyboard.h"
#include "UserManager.h"

namespace {

struct ExistingPinStates : QXSActivationListener {
    void activationStateUpdated(std::int64_t state) override { states.push_back(state); }
    std::vector<std::int64_t> states;
};

bool fingerprintTokenStored() {
    return FingerprintToken::stored().has_value();
}

// A holder the service already knows with kPin and lists as keeping it, on a new phone
// that has asked for a short code: the road on which the existing-PIN step is shown.
class ExistingPinStepTest : public EnrolmentTest {
  protected:
    void SetUp() override {
        EnrolmentTest::SetUp();
        auto listener = std::make_shared<ExistingPinStates>();
        manager->activateWithPhoneNumber(kMobile, kIdNumber, 0, listener);
        ASSERT_TRUE(waitFor([&] { return manager->activationState() == 2; }));
        manager->continueActivationWithShortcode(lastShortCode(), kPin, 0, listener);
        ASSERT_TRUE(waitFor([&] { return manager->activationState() == 7; }));

        // A new phone: nothing of the first enrolment is left on it.
        std::ofstream(env->resourceFolder() / devserver::EnrolmentRules::kPinHoldersFile)
            << kIdNumber << "\n";
        env->service().setEnrolmentRulesFolder(env->resourceFolder());
        ASSERT_TRUE(UserManager::sharedManager()->deleteAll());
        manager = std::make_shared<QXSDazodozSecureManager>(
            Environment(TestServiceEnvironment::kEnvironment));
        SettingsManager::sharedSettings().setSecureManager(manager);
        manager->activateWithPhoneNumber(kMobile, kIdNumber, 0, listener);
        ASSERT_TRUE(waitFor([&] { return manager->activationState() == 2; }));
        ASSERT_FALSE(manager->canSetPin());
        ASSERT_FALSE(manager->activated());
    }

    void TearDown() override {
        // An in-memory flag of the shared settings: it must not outlive the test.
        SettingsManager::sharedSettings().setWaitingForRemoteNotificationsRegistration(false);
        EnrolmentTest::TearDown();
    }

    // The step with the code the service sent, presented as the enrolment is; it completes
    // the enrolment as it appears.
    void presentStep() {
        auto storyboard = ui::Storyboard::storyboardWithName(names::storyboard::kActivation);
        step = std::dynamic_pointer_cast<QXEnterPINActivationVC>(
            storyboard->instantiateViewControllerWithIdentifier("QXEnterPINActivationVC"));
        ASSERT_TRUE(step);
        step->setActivationShortCode(lastShortCode());
        root->presentViewController(ui::NavigationController::withRoot(step), true);
        ASSERT_TRUE(waitFor([&] { return manager->activated(); }));
        settle();
        ASSERT_EQ(ui->firstResponder(), "pinView");
        // The enrolment sent the empty PIN; the service kept the holder's.
        EXPECT_EQ(env->service().enrolledUser(kIdNumber)->pin, kPin);
    }

    std::shared_ptr<QXEnterPINActivationVC> step;
};

}  // namespace

// The holder proves the PIN: a wrong one is refused with the PIN view emptied, the right
// one logs in, and Touch ID accepted on the question is set up before the step closes.
TEST_F(ExistingPinStepTest, TheKnownPinLogsInAndTouchIdIsSetUpBeforeTheEnrolmentCloses) {
    ASSERT_NO_FATAL_FAILURE(presentStep());
    EXPECT_EQ(ui->presentedChain().size(), 2u);
    snapshot("existing-pin-step");

    // Three digits are no PIN yet.
    ASSERT_TRUE(ui->type("258"));
    settle(0.1);
    EXPECT_TRUE(!step->pinCode() || step->pinCode()->empty());

    ASSERT_TRUE(ui->type("1"));
    settle(0.1);
    ASSERT_TRUE(ui->tap("Neste"));
    ASSERT_TRUE(waitFor([&] { return ui->shownPopup().has_value(); }));
    ASSERT_TRUE(ui->pressPopupButton("OK"));
    settle();
    EXPECT_EQ(step->pinView->pin(), "");
    EXPECT_EQ(ui->firstResponder(), "pinView");
    EXPECT_EQ(ui->presentedChain().size(), 2u);

    ASSERT_TRUE(ui->type(kPin));
    settle(0.1);
    ASSERT_TRUE(ui->tap("Neste"));
    ASSERT_TRUE(waitFor([&] {
        return ui->shownPopup() &&
               ui->shownPopup()->message == "Ønsker du å aktivere pålogging med fingeravtrykk?";
    }));
    EXPECT_EQ(ui->shownPopup()->tag, QXEnterPINActivationVC::kAskTouchIdAlertTag);
    EXPECT_EQ(ui->shownPopup()->buttons, (std::vector<std::string>{"Nei", "Ja"}));
    ASSERT_TRUE(ui->pressPopupButton("Ja"));
    settle();
    ASSERT_TRUE(biometrics->hasPendingEvaluation());
    EXPECT_EQ(biometrics->reasons.back(), "Logg inn med fingeravtrykk");
    biometrics->answer(true);

    // The activation of Touch ID signed with the PIN, then a login with the new token.
    ASSERT_TRUE(waitFor([&] { return ui->presentedChain().size() == 1; }));
    EXPECT_TRUE(fingerprintTokenStored());
    EXPECT_EQ(FingerprintToken::choice(), true);
    EXPECT_TRUE(manager->activated());
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 1u);
    std::vector<std::string> challenges;
    for (const auto& operation : env->service().verifiedOperations())
        challenges.push_back(operation.challengeText);
    ASSERT_FALSE(challenges.empty());
    EXPECT_EQ(challenges.back(), "Login");
    EXPECT_GE(std::count(challenges.begin(), challenges.end(), "Login"), 2);
}

// "Nei" to Touch ID: the setting goes off and the enrolment closes after the login.
TEST_F(ExistingPinStepTest, NoToTouchIdSwitchesItOffAndCloses) {
    ASSERT_NO_FATAL_FAILURE(presentStep());
    ASSERT_TRUE(ui->type(kPin));
    settle(0.1);
    ASSERT_TRUE(ui->tap("Neste"));
    ASSERT_TRUE(waitFor([&] { return ui->shownPopup().has_value(); }));
    ASSERT_TRUE(ui->pressPopupButton("Nei"));
    ASSERT_TRUE(waitFor([&] { return ui->presentedChain().size() == 1; }));
    EXPECT_EQ(FingerprintToken::choice(), false);
    EXPECT_FALSE(fingerprintTokenStored());
    EXPECT_FALSE(biometrics->hasPendingEvaluation());
}

// A pending assignment found for the step opens the approval screen over the enrolment,
// with the assignment's request and the secure manager.
TEST_F(ExistingPinStepTest, APendingAssignmentOpensTheApprovalScreen) {
    ASSERT_NO_FATAL_FAILURE(presentStep());
    const auto issued = env->service().createAssignment(kIdNumber, devserver::AssignmentOrder{});
    ASSERT_TRUE(issued);
    step->sendPassive2ccRequest();
    ASSERT_TRUE(waitFor([&] { return ui->presentedChain().size() == 3; }));
    settle();
    EXPECT_EQ(ui->navigationStack(), std::vector<std::string>{"QXSignRequestVC"});
    auto approval = std::dynamic_pointer_cast<QXSignRequestVC>(top());
    ASSERT_TRUE(approval);
    ASSERT_TRUE(approval->signRequest());
    EXPECT_TRUE(approval->signRequest()->valid);
    EXPECT_EQ(approval->initType(), QXSignRequestVC::InitType::Passive2cc);
    EXPECT_EQ(approval->secureManager(), manager);
    snapshot("existing-pin-approval");
}

// While push registration is still under way the step waits behind its busy view; the
// registration's end completes the enrolment.
TEST_F(ExistingPinStepTest, TheEnrolmentWaitsForPushRegistrationToEnd) {
    SettingsManager::sharedSettings().setWaitingForRemoteNotificationsRegistration(true);
    auto storyboard = ui::Storyboard::storyboardWithName(names::storyboard::kActivation);
    step = std::dynamic_pointer_cast<QXEnterPINActivationVC>(
        storyboard->instantiateViewControllerWithIdentifier("QXEnterPINActivationVC"));
    ASSERT_TRUE(step);
    step->setActivationShortCode(lastShortCode());
    root->presentViewController(ui::NavigationController::withRoot(step), true);
    settle(2.0);
    ASSERT_TRUE(step->busyView());
    EXPECT_TRUE(step->busyView()->isVisible());
    EXPECT_FALSE(manager->activated());
    EXPECT_EQ(manager->activationState(), 2);

    SettingsManager::sharedSettings().setWaitingForRemoteNotificationsRegistration(false);
    NotificationCenter::defaultCenter().post(QXEnterPINActivationVC::kPushRegistrationCompleted);
    ASSERT_TRUE(waitFor([&] { return manager->activated(); }));
    settle();
    EXPECT_FALSE(step->busyView() && step->busyView()->isVisible());
    EXPECT_EQ(env->service().enrolledUser(kIdNumber)->pin, kPin);
}
