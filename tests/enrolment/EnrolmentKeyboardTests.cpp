#include <gtest/gtest.h>

#include "EnrolmentTest.h"
#include "QXMakePINActivationVC.h"

// A person enrols with the computer's keyboard: Enter alone presses a screen's main button,
// Tab and Enter any other, Escape goes back a step.
TEST_F(EnrolmentTest, EnterAloneGoesOnFromTheWelcomeAndTheTerms) {
    presentEnrolment();
    ui->pressKey(Qt::Key_Return);
    ASSERT_TRUE(waitForTop("QXPrivacyPolicyActivationVC"));
    ui->pressKey(Qt::Key_Return);
    ASSERT_TRUE(waitForTop("QXFNRActivationVC"));
}

TEST_F(EnrolmentTest, TheRoadCanBeWalkedWithTheComputersKeyboard) {
    presentEnrolment();
    ui->pressKey(Qt::Key_Tab);
    EXPECT_EQ(ui->focused(), "activateButton");
    ui->pressKey(Qt::Key_Return);
    ASSERT_TRUE(waitForTop("QXPrivacyPolicyActivationVC"));
    // The terms: the back button, then "Godta".
    ui->pressKey(Qt::Key_Tab);
    ui->pressKey(Qt::Key_Tab);
    EXPECT_EQ(ui->focused(), "actionButton");
    ui->pressKey(Qt::Key_Return);
    ASSERT_TRUE(waitForTop("QXFNRActivationVC"));

    // The field has the keyboard; Enter goes on only with a whole, valid number.
    ASSERT_TRUE(ui->type(std::string(kIdNumber).substr(0, 10)));
    settle(0.1);
    ui->pressKey(Qt::Key_Return);
    settle(0.3);
    EXPECT_EQ(topName(), "QXFNRActivationVC");
    ASSERT_TRUE(ui->type(std::string(kIdNumber).substr(10)));
    settle(0.1);
    ui->pressKey(Qt::Key_Return);
    ASSERT_TRUE(waitForTop("QXPhoneActivationVC"));

    // Escape goes back a step, and Enter on again.
    ui->pressKey(Qt::Key_Escape);
    ASSERT_TRUE(waitForTop("QXFNRActivationVC"));
    // The field keeps the keyboard while Tab reaches the action bar above it.
    EXPECT_EQ(ui->focused(), "textField");
    ui->pressKey(Qt::Key_Tab);
    EXPECT_EQ(ui->focused(), "actionButton");
    EXPECT_EQ(ui->firstResponder(), "textField");
    snapshot("keys-action-bar");
    ui->pressKey(Qt::Key_Return);
    ASSERT_TRUE(waitForTop("QXPhoneActivationVC"));

    ASSERT_TRUE(ui->type(kMobile));
    settle(0.1);
    ui->pressKey(Qt::Key_Return);
    ASSERT_TRUE(waitForTop("QXCodeSentActivationVC"));
    ASSERT_TRUE(ui->type(lastShortCode()));
    settle(0.1);
    ui->pressKey(Qt::Key_Enter);
    ASSERT_TRUE(waitForTop("QXMakePINActivationVC"));

    ASSERT_TRUE(ui->type(kPin));
    settle(QXMakePINActivationVC::kSecondEntryDelay + 0.1);
    ASSERT_TRUE(ui->type(kPin));
    settle(0.3);
    ui->pressKey(Qt::Key_Return);
    ASSERT_TRUE(waitForTop("QXTouchIDActivationVC"));
    EXPECT_TRUE(manager->activated());
}
