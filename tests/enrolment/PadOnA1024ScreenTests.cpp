// The pad on a desktop 1024 pixels high, the height of the pad itself: under the window
// manager's frame the upright pad is laid out as tall as the room, so that every step shows
// whole, its bottom bar included, without scrolling.

#include <gtest/gtest.h>

#include "ActivationActionView.h"
#include "Application.h"
#include "DesktopScrollWindow.h"
#include "DeviceScreen.h"
#include "EnrolmentTest.h"
#include "Keyboard.h"
#include "QXBaseActivationVC.h"
#include "QXMakePINActivationVC.h"
#include "Window.h"

namespace {

class PadOnA1024Screen : public EnrolmentTest {
  protected:
    DeviceProfile profile() const override { return UiHarness::pad(); }
    std::optional<QRect> desktopArea() const override { return QRect(0, 0, 1280, 1024); }

    // The step's button `button` and its bottom bar, where it has one, show whole, and the
    // desktop window with its frame fits the desktop.
    void expectWhole(const char* step, const char* button) {
        SCOPED_TRACE(step);
        EXPECT_TRUE(ui->seenWhole(button));
        ui::Window& window = ui->window();
        const QWidget* shown = window.desktopWindow();
        EXPECT_LE(shown->height() + ui::kWindowDecorationAllowance.top() +
                      ui::kWindowDecorationAllowance.bottom(),
                  1024)
            << "a window " << shown->height() << " high";
        const auto screen = std::dynamic_pointer_cast<QXBaseActivationVC>(top());
        ASSERT_TRUE(screen);
        if (screen->actionView() && screen->actionView()->isVisible()) {
            EXPECT_TRUE(ui->seenWhole(screen->actionView()));
        }
        EXPECT_EQ(ui->shownPart(), window.rect()) << "the window shows part of the pad";
    }
};

}  // namespace

TEST_F(PadOnA1024Screen, EveryStepShowsWholeUprightAndTurned) {
    presentEnrolment();
    ASSERT_NO_FATAL_FAILURE(expectWhole("welcome", "Aktiver"));
    ASSERT_TRUE(ui->tap("Aktiver"));
    ASSERT_TRUE(waitForTop("QXPrivacyPolicyActivationVC"));
    ASSERT_NO_FATAL_FAILURE(expectWhole("terms", "Godta"));
    ASSERT_TRUE(ui->tap("Godta"));
    ASSERT_TRUE(waitForTop("QXFNRActivationVC"));
    ASSERT_TRUE(ui->type(kIdNumber));
    settle(0.1);
    ASSERT_NO_FATAL_FAILURE(expectWhole("identity number", "Neste"));
    ASSERT_TRUE(ui->tap("Neste"));
    ASSERT_TRUE(waitForTop("QXPhoneActivationVC"));
    ASSERT_TRUE(ui->type(kMobile));
    settle(0.1);
    ASSERT_NO_FATAL_FAILURE(expectWhole("mobile number", "Send kode"));
    ASSERT_TRUE(ui->tap("Send kode"));
    ASSERT_TRUE(waitForTop("QXCodeSentActivationVC"));
    ASSERT_TRUE(ui->type(lastShortCode()));
    settle(0.1);
    ASSERT_NO_FATAL_FAILURE(expectWhole("code", "Neste"));
    ASSERT_TRUE(ui->tap("Neste"));
    ASSERT_TRUE(waitForTop("QXMakePINActivationVC"));
    ASSERT_TRUE(ui->type(kPin));
    settle(QXMakePINActivationVC::kSecondEntryDelay + 0.1);
    ASSERT_TRUE(ui->type(kPin));
    settle(0.3);
    ASSERT_TRUE(ui->find("Opprett PIN"));
    ASSERT_NO_FATAL_FAILURE(expectWhole("new PIN", "Opprett PIN"));
    snapshot("pad-1024-screen-new-pin");

    // Turned and back: the same room, the same size upright.
    const QSize upright = ui->window().size();
    ui->window().rotateTo(ui::InterfaceOrientation::LandscapeLeft);
    settle();
    EXPECT_EQ(ui->window().size(), QSize(1024, 768));
    ASSERT_NO_FATAL_FAILURE(expectWhole("new PIN, turned", "Opprett PIN"));
    ui->window().rotateTo(ui::InterfaceOrientation::Portrait);
    settle();
    EXPECT_EQ(ui->window().size(), upright);
    ASSERT_NO_FATAL_FAILURE(expectWhole("new PIN, upright again", "Opprett PIN"));
    ASSERT_TRUE(ui->tap("Opprett PIN"));
    ASSERT_TRUE(waitForTop("QXTouchIDActivationVC"));
    EXPECT_TRUE(manager->activated());
}
