#include <gtest/gtest.h>

#include <QLabel>

#include "ActivationActionView.h"
#include "EnrolmentTest.h"
#include "Keyboard.h"
#include "NavigationController.h"
#include "QXBaseActivationVC.h"
#include "ResourceNames.h"
#include "Storyboard.h"
#include "View.h"
#include "Window.h"

namespace {

class PadLayoutTest : public EnrolmentTest {
  protected:
    DeviceProfile profile() const override { return UiHarness::pad(); }

    // The gap on each side of `name` inside its screen's view.
    std::pair<int, int> sideGaps(const std::string& name) const {
        QWidget* widget = ui->find(name);
        if (!widget) return {-1, -1};
        QWidget* view = top()->view();
        const QRect frame = ui::convertRect(widget->rect(), widget, view);
        return {frame.left(), view->width() - frame.right() - 1};
    }
};

}  // namespace

// The enrolment's screens are laid out in the phone's points: on the pad the first screen
// of a presented enrolment or login spans the pad as the later ones do, with its middle
// things in the middle and the action bar as wide as the screen, over the keyboard too.
TEST_F(PadLayoutTest, TheFirstScreenOfAPresentedFlowSpansThePad) {
    presentEnrolment();
    ASSERT_EQ(topName(), "QXFirstActivationVC");
    EXPECT_EQ(top()->view()->width(), 768);
    const auto [left, right] = sideGaps("activateButton");
    EXPECT_EQ(left, 40);
    EXPECT_NEAR(right, 40, 1);
    root->dismissViewController(false);
    settle();

    auto storyboard = ui::Storyboard::storyboardWithName(names::storyboard::kActivation);
    ASSERT_TRUE(storyboard);
    auto login =
        storyboard->instantiateViewControllerWithIdentifier(names::scene::kLoginActivationVC);
    ASSERT_TRUE(login);
    root->presentViewController(ui::NavigationController::withRoot(login), true);
    settle();
    ASSERT_EQ(topName(), "QXLoginActivationVC");
    const auto [fieldLeft, fieldRight] = sideGaps("passcodeField");
    EXPECT_NEAR(fieldLeft, fieldRight, 2);
    auto* bar = std::dynamic_pointer_cast<QXBaseActivationVC>(login)->actionView();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->width(), 768);
    auto* button = bar->findChild<QWidget*>(QStringLiteral("actionButton"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->width(), 768);
    snapshot("pad-login");
}

// The mobile-number step's envelope stands at the start of its text's line, on the pad's
// wide row (one line of text) as on the phone's.
TEST_F(PadLayoutTest, TheMobileStepsEnvelopeSitsOnItsTextLine) {
    walkToTypedMobile();
    ASSERT_EQ(topName(), "QXPhoneActivationVC");
    QWidget* view = top()->view();
    QWidget* icon = ui->find("iconImageView");
    auto* text = qobject_cast<QLabel*>(ui->find("footerLabel"));
    ASSERT_TRUE(icon && text);
    const QRect iconFrame = ui::convertRect(icon->rect(), icon, view);
    const QRect textFrame = ui::convertRect(text->contentsRect(), text, view);
    const int lineCentre = textFrame.top() + text->fontMetrics().height() / 2;
    EXPECT_NEAR(iconFrame.center().y(), lineCentre, 3)
        << "envelope " << iconFrame.top() << "-" << iconFrame.bottom() << ", text "
        << textFrame.top() << "-" << textFrame.bottom();
    snapshot("pad-mobile-number");
}

// The login turned with its keyboard up: the keys span the turned pad and the bar stands on
// them, as it does in portrait.
TEST_F(PadLayoutTest, TheLoginsBarStandsOnTheKeysAsThePadTurns) {
    auto storyboard = ui::Storyboard::storyboardWithName(names::storyboard::kActivation);
    ASSERT_TRUE(storyboard);
    auto login =
        storyboard->instantiateViewControllerWithIdentifier(names::scene::kLoginActivationVC);
    ASSERT_TRUE(login);
    root->presentViewController(ui::NavigationController::withRoot(login), true);
    settle();
    ASSERT_EQ(topName(), "QXLoginActivationVC");
    ASSERT_TRUE(ui::Keyboard::shared().isVisible());
    auto* bar = std::dynamic_pointer_cast<QXBaseActivationVC>(login)->actionView();
    ASSERT_TRUE(bar);
    ui::Window& window = ui->window();
    const std::pair<ui::InterfaceOrientation, const char*> turns[] = {
        {ui::InterfaceOrientation::LandscapeLeft, "landscape"},
        {ui::InterfaceOrientation::Portrait, "portrait"},
    };
    for (const auto& [orientation, name] : turns) {
        SCOPED_TRACE(name);
        window.rotateTo(orientation);
        settle();
        const QRect keys = ui::Keyboard::shared().frame();
        EXPECT_EQ(keys.width(), window.width());
        EXPECT_EQ(keys.bottom() + 1, window.height());
        const QRect shown = ui::convertRect(bar->rect(), bar, &window);
        EXPECT_EQ(shown.bottom() + 1, keys.top());
        EXPECT_EQ(shown.width(), window.width());
        snapshot(std::string("pad-login-keys-") + name);
    }
}
