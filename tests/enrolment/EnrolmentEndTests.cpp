#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>

#include "Application.h"
#include "ApplicationDelegate.h"
#include "CDUser.h"
#include "EnrolmentTest.h"
#include "FileIO.h"
#include "HomeScreenAnimating.h"
#include "NavigationController.h"
#include "QXBaseActivationVC.h"
#include "QXSActivationListener.h"
#include "ResourceNames.h"
#include "SandboxFolders.h"
#include "Storyboard.h"
#include "TemporarySandbox.h"
#include "UserManager.h"
#include "ViewController.h"
#include "Window.h"

namespace {

// Stands for the shell: it only counts the requests for the home screen, so that the
// window keeps its root and a dismissal of the enrolment stays visible.
class HomeScreenSpy : public ui::ApplicationDelegate, public HomeScreenAnimating {
  public:
    void animateToHomeScreen(ui::Transition transition) override {
        ++requests;
        last = transition;
    }
    int requests = 0;
    ui::Transition last = ui::Transition::None;
};

struct EndRoad {
    const char* name;
    bool pad;
    bool multiUserMode;
    bool presentedModally;  // else the enrolment is the window's root
    bool expectHome;
    bool expectDismissed;
};

void PrintTo(const EndRoad& road, std::ostream* out) {
    *out << road.name;
}

class EnrolmentEndTest : public EnrolmentTest, public ::testing::WithParamInterface<EndRoad> {
  protected:
    DeviceProfile profile() const override {
        return GetParam().pad ? UiHarness::pad() : EnrolmentTest::profile();
    }
};

}  // namespace

// The activated state ends the enrolment one way: a modal enrolment closes, an enrolment
// that adds a user switches to the home screen and leaves the closing to that switch.
TEST_P(EnrolmentEndTest, TheActivatedStateEitherClosesTheEnrolmentOrShowsTheHomeScreen) {
    const EndRoad& road = GetParam();
    auto spy = std::make_shared<HomeScreenSpy>();
    ui->application().launch(spy, std::nullopt);

    auto storyboard = ui::Storyboard::storyboardWithName(names::storyboard::kActivation);
    ASSERT_TRUE(storyboard);
    auto enrolment = storyboard->instantiateInitialViewController();
    ASSERT_TRUE(enrolment);
    auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(enrolment);
    ASSERT_TRUE(navigation);
    auto step = std::dynamic_pointer_cast<QXBaseActivationVC>(navigation->topViewController());
    ASSERT_TRUE(step);
    step->setMultiUserMode(road.multiUserMode);
    // The user who was shown before the new one was added.
    const auto earlier = std::make_shared<CDUser>();
    manager->userManager()->setCurrentUser(earlier);
    if (road.presentedModally)
        root->presentViewController(enrolment, true);
    else
        ui->showRoot(enrolment);
    settle();
    ASSERT_EQ(topName(), "QXFirstActivationVC");

    step->activationStateUpdated(QXSActivationStateActivated);
    // Past the one second before the enrolment closes, and the closing itself.
    settle(3.0);

    EXPECT_EQ(spy->requests, road.expectHome ? 1 : 0);
    if (road.expectHome) {
        EXPECT_EQ(spy->last, ui::Transition::FlipFromLeft);
    }
    const bool dismissed =
        road.presentedModally
            ? root->presentedViewController() == nullptr
            : ui::Application::shared().window().rootViewController() != enrolment;
    EXPECT_EQ(dismissed, road.expectDismissed);
    // Only an added user leaves the choice of user open for the home screen.
    EXPECT_EQ(manager->userManager()->currentUser(), road.multiUserMode ? nullptr : earlier);
    if (!road.presentedModally) ui->showRoot(root);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, EnrolmentEndTest,
    ::testing::Values(EndRoad{"FirstUserPresented", false, false, true, false, true},
                      EndRoad{"AnotherUserPresentedOnAPhone", false, true, true, true, false},
                      EndRoad{"AnotherUserOnThePad", true, true, true, true, false},
                      EndRoad{"AnotherUserAsTheWindowsRoot", false, true, false, true, false},
                      EndRoad{"FirstUserAsTheWindowsRoot", false, false, false, false, false}),
    [](const ::testing::TestParamInfo<EndRoad>& info) { return std::string(info.param.name); });

// The merchant and skin of an enrolment are kept in Documents/"skin_id.txt" as
// "merchant;skin"; a missing or unreadable file gives 0 for both.
TEST(SkinIdFileTest, TheMerchantAndSkinAreWrittenReadBackAndMissingOrMalformedGiveZero) {
    TemporarySandbox sandbox;
    const auto file = SandboxFolders::documents() / QXBaseActivationVC::kSkinIdFile;
    const auto contents = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    EXPECT_EQ(QXBaseActivationVC::loadMerchantId(), 0);
    EXPECT_EQ(QXBaseActivationVC::loadSkinId(), 0);

    QXBaseActivationVC::persistMerchantId(1234, 56);
    EXPECT_EQ(contents(), "1234;56");
    EXPECT_EQ(QXBaseActivationVC::loadMerchantId(), 1234);
    EXPECT_EQ(QXBaseActivationVC::loadSkinId(), 56);

    // A shorter pair replaces the longer one whole, with nothing of it left behind.
    QXBaseActivationVC::persistMerchantId(-7, 3);
    EXPECT_EQ(contents(), "-7;3");
    EXPECT_EQ(QXBaseActivationVC::loadMerchantId(), -7);
    EXPECT_EQ(QXBaseActivationVC::loadSkinId(), 3);

    ASSERT_TRUE(FileIO::removeFile(file));
    EXPECT_EQ(QXBaseActivationVC::loadMerchantId(), 0);
    EXPECT_EQ(QXBaseActivationVC::loadSkinId(), 0);

    struct Case {
        const char* text;
        std::int64_t merchant;
        std::int64_t skin;
    };
    // Each part is read as a number from its start: leading blanks are skipped, the digits
    // end at the first other character, no digits at all give 0, and a number past the
    // 32-bit range stops at its end.
    for (const Case& c :
         {Case{"", 0, 0}, Case{"12", 12, 0}, Case{"12;", 12, 0}, Case{";34", 0, 34},
          Case{"abc;def", 0, 0}, Case{"12;34;56", 12, 34}, Case{" 12; 34\n", 12, 34},
          Case{"12x;34y", 12, 34}, Case{"+5;-6", 5, -6}, Case{"-;+", 0, 0},
          Case{"99999999999;-99999999999", 2147483647, -2147483648}}) {
        SCOPED_TRACE(c.text);
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << c.text;
        }
        EXPECT_EQ(QXBaseActivationVC::loadMerchantId(), c.merchant);
        EXPECT_EQ(QXBaseActivationVC::loadSkinId(), c.skin);
    }
}
