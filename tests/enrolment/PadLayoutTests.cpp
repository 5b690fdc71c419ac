#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <fstream>

#include "ActivationActionView.h"
#include "ActivationTextFieldCell.h"
#include "Application.h"
#include "EnrolmentRules.h"
#include "EnrolmentTest.h"
#include "Keyboard.h"
#include "NavigationController.h"
#include "QXBaseActivationVC.h"
#include "QXPhoneActivationVC.h"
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

// The line under the bar spans the pad's steps, the terms the first of them, whatever part
// of it their progress has reached.
TEST_F(PadLayoutTest, TheLineUnderTheBarSpansTheStep) {
    presentEnrolment();
    ASSERT_TRUE(ui->tap("Aktiver"));
    ASSERT_TRUE(waitForTop("QXPrivacyPolicyActivationVC"));
    expectLineUnderTheBarAcross();
    snapshot("pad-terms");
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

namespace {

// The pad on a desktop 768 pixels high, where the window shows part of the screen and
// scrolls; the turned pad as wide as the room there is.
class PadOnAShortDesktop : public PadLayoutTest, public testing::WithParamInterface<QSize> {
  protected:
    // Less the title bar a window manager puts on the window, which the offscreen platform
    // does not draw: the room a window there really has.
    std::optional<QRect> desktopArea() const override {
        return QRect(0, 0, GetParam().width(), GetParam().height() - 36);
    }

    std::string size() const {
        return std::to_string(GetParam().width()) + "x" + std::to_string(GetParam().height());
    }
    // Taps the named button, scrolled to first as a person would.
    bool tapShown(const std::string& name) { return ui->scrollTo(name) && ui->tap(name); }
    // The road to the mobile number's step, typed, on the short desktop.
    void walkToTheMobileStep() {
        presentEnrolment();
        ASSERT_TRUE(tapShown("Aktiver"));
        ASSERT_TRUE(waitForTop("QXPrivacyPolicyActivationVC"));
        ASSERT_TRUE(tapShown("Godta"));
        ASSERT_TRUE(waitForTop("QXFNRActivationVC"));
        ASSERT_TRUE(ui->type(kIdNumber));
        settle(0.1);
        ASSERT_TRUE(tapShown("Neste"));
        ASSERT_TRUE(waitForTop("QXPhoneActivationVC"));
        ASSERT_TRUE(ui->type(kMobile));
        settle(0.1);
    }
    // Every key of the on-screen keyboard shows whole.
    void expectKeysSeen() {
        ASSERT_TRUE(ui::Keyboard::shared().isVisible());
        QWidget* keys = ui::Application::shared().window().keyboardLayer();
        int seen = 0;
        for (auto* key : keys->findChildren<QAbstractButton*>()) {
            if (!key->isVisible()) continue;
            EXPECT_TRUE(ui->seenWhole(key)) << key->text().toStdString();
            ++seen;
        }
        EXPECT_GT(seen, 10);
    }
};

const std::pair<ui::InterfaceOrientation, const char*> kTurns[] = {
    {ui::InterfaceOrientation::Portrait, "portrait"},
    {ui::InterfaceOrientation::LandscapeLeft, "landscape"},
    {ui::InterfaceOrientation::Portrait, "portrait-again"},
};

}  // namespace

// The code step with its keys up, turned both ways: the keys, the field, its "Neste" and
// the way to ask for a new text show whole, none of them under the keys.
TEST_P(PadOnAShortDesktop, TheCodeStepShowsItsLinkAboveTheKeys) {
    ASSERT_NO_FATAL_FAILURE(walkToTheMobileStep());
    ASSERT_TRUE(tapShown("Send kode"));
    ASSERT_TRUE(waitForTop("QXCodeSentActivationVC"));
    for (const auto& [orientation, name] : kTurns) {
        SCOPED_TRACE(name);
        ui->window().rotateTo(orientation);
        settle();
        ASSERT_NO_FATAL_FAILURE(expectKeysSeen());
        EXPECT_TRUE(ui->seenWhole("Har du ikke mottatt koden?"));
        EXPECT_TRUE(ui->seenWhole("Neste"));
        snapshot("pad-" + size() + "-code-step-" + name);
    }
}

// The corrective mobile step spans the pad in both orientations: its second row (the
// identity number) is as wide as the first.
TEST_P(PadOnAShortDesktop, TheCorrectiveMobileStepSpansThePad) {
    std::ofstream(env->resourceFolder() / devserver::EnrolmentRules::kRefusedPairsFile)
        << kIdNumber << " " << kMobile << "\n";
    env->service().setEnrolmentRulesFolder(env->resourceFolder());
    ASSERT_NO_FATAL_FAILURE(walkToTheMobileStep());
    auto step = topAs<QXPhoneActivationVC>();
    ASSERT_TRUE(step);
    ASSERT_TRUE(tapShown("Send kode"));
    ASSERT_TRUE(waitFor([&] { return step->showSSNField(); }));
    settle(1.0);
    ASSERT_FALSE(ui->shownPopup());
    for (const auto& [orientation, name] : kTurns) {
        SCOPED_TRACE(name);
        ui->window().rotateTo(orientation);
        settle();
        ASSERT_TRUE(step->phoneTextFieldCell && step->ssnTextFieldCell);
        QWidget* view = step->view();
        const QRect phone = ui::convertRect(step->phoneTextFieldCell->textField->rect(),
                                            step->phoneTextFieldCell->textField, view);
        const QRect ssn = ui::convertRect(step->ssnTextFieldCell->textField->rect(),
                                          step->ssnTextFieldCell->textField, view);
        EXPECT_EQ(ssn.left(), phone.left());
        EXPECT_EQ(ssn.width(), phone.width()) << "the second row " << ssn.width() << " wide";
        EXPECT_GT(phone.width(), view->width() / 2);
        // Each row's count stands at the right end of its field.
        for (ActivationTextFieldCell* row :
             {step->ssnTextFieldCell.data(), step->phoneTextFieldCell.data()}) {
            ASSERT_TRUE(row->counterLabel);
            const QRect count = ui::convertRect(row->counterLabel->rect(), row->counterLabel, view);
            EXPECT_NEAR(count.right(), phone.right(), 2) << row->counterLabel->text().toStdString();
        }
        // The way to add the number stands in the middle.
        QWidget* add = ui->find("Legg til ditt nummer");
        ASSERT_TRUE(add);
        const QRect link = ui::convertRect(add->rect(), add, view);
        EXPECT_NEAR(link.center().x(), view->width() / 2, 2);
        snapshot("pad-" + size() + "-corrective-mobile-" + name);
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, PadOnAShortDesktop,
                         testing::Values(QSize(1024, 768), QSize(1366, 768)),
                         [](const testing::TestParamInfo<QSize>& info) {
                             return "Desktop" + std::to_string(info.param.width()) + "x" +
                                    std::to_string(info.param.height());
                         });
