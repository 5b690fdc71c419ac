// The enrolment of a phone that sends texts, walked in the application against the
// simulated service: the link from the text reaches the running window, as a second start
// hands it over, and the enrolment goes on with it there.

#include <filesystem>

#include "Application.h"
#include "BiometricPrompt.h"
#include "EventWait.h"
#include "NavigationController.h"
#include "PushRegistration.h"
#include "QXMakePINActivationVC.h"
#include "SettingsManager.h"
#include "ShellTestSupport.h"
#include "TestServiceEnvironment.h"
#include "UserManager.h"

namespace {

constexpr const char* kIdNumber = "15057010077";
constexpr const char* kMobile = "91234567";
constexpr const char* kPin = "2580";

// The application's own environment served by the simulated service.
class EnrolmentByLink : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        env = std::make_unique<TestServiceEnvironment>("PROD");
        std::filesystem::copy(VAZ_SOURCE_DIR "/resources/images", env->resourceFolder() / "images",
                              std::filesystem::copy_options::recursive);
        ui::BiometricPrompt::setShared(biometrics);
    }
    void TearDown() override {
        finish();
        ui::BiometricPrompt::setShared(nullptr);
        env.reset();
    }

    std::unique_ptr<TestServiceEnvironment> env;
    std::shared_ptr<FakeBiometricPrompt> biometrics = std::make_shared<FakeBiometricPrompt>();
};

// At the first start the welcome screen answers the computer's keyboard as it answers a
// click: Tab reaches "Aktiver" and Enter presses it.
TEST_F(EnrolmentByLink, TabAndEnterOnTheWelcomeStartTheEnrolment) {
    // The window's own question about notifications comes first, as on a new computer.
    ui::PushRegistration::setShared(nullptr);
    launch(std::nullopt);
    ASSERT_EQ(chain(), (std::vector<std::string>{"StartupVC", "QXFirstActivationVC"}));
    ASSERT_TRUE(harness->shownPopup());
    ASSERT_TRUE(harness->pressPopupButton("Tillat"));
    settle();
    harness->pressKey(Qt::Key_Tab);
    EXPECT_EQ(harness->focused(), "activateButton");
    harness->pressKey(Qt::Key_Return);
    EXPECT_TRUE(waitForTop("QXPrivacyPolicyActivationVC"));
}

TEST_F(EnrolmentByLink, TheLinkHandedToTheRunningWindowGoesOnToThePinStepAndEnrols) {
    launch(std::nullopt);
    ASSERT_EQ(chain(), (std::vector<std::string>{"StartupVC", "QXFirstActivationVC"}));
    ASSERT_NO_FATAL_FAILURE(enrolUpToTheCode(kIdNumber, kMobile));
    ASSERT_TRUE(waitForTop("QXLinkSentActivationVC"));
    const auto sent = env->service().sentSms();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.back().mobileNumber, kMobile);

    // As the program's launch channel delivers a second start's link.
    EXPECT_TRUE(harness->application().handleOpenURL(
        "ridizavodurirav://activate?shortCode=" + sent.back().shortCode, "dazodoz-roduvov"));
    ASSERT_TRUE(waitForTop("QXMakePINActivationVC"));
    EXPECT_EQ(chain(), (std::vector<std::string>{"StartupVC", "QXMakePINActivationVC"}));
    harness->snapshot("enrolment-link-handed-over-pin-step");

    ASSERT_NO_FATAL_FAILURE(makePinAndSkipFingerprint(kPin));
    // The enrolment logged in: the router goes on to the home screen.
    ASSERT_TRUE(waitFor([&] { return chain() == std::vector<std::string>{"HomeVC"}; }));
    const auto enrolled = env->service().enrolledUser(kIdNumber);
    ASSERT_TRUE(enrolled);
    EXPECT_EQ(enrolled->mobileNumber, kMobile);
    EXPECT_EQ(enrolled->pin, kPin);
    EXPECT_EQ(UserManager::sharedManager()->numberOfUsers(), 1u);
}

}  // namespace
