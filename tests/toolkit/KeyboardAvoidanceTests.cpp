#include <gtest/gtest.h>

#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "Animator.h"
#include "Application.h"
#include "DeviceProfile.h"
#include "QXUIUtil.h"
#include "QXViewController.h"
#include "ScrollView.h"
#include "TextField.h"
#include "ToolkitScreens.h"
#include "UiHarness.h"
#include "Window.h"

using ui::InterfaceOrientation;

namespace {

// A plain form of two fields on a white view, each field its own view to keep visible.
class TwoFieldForm : public QXViewController {
  public:
    QPointer<ui::TextField> upper, lower, stray;

  protected:
    void loadView() override {
        QXViewController::loadView();
        ui::setBackgroundColor(view(), Qt::white);
        upper = ui::makeNamed<ui::TextField>(view(), "upper", QRect(20, 300, 335, 40));
        lower = ui::makeNamed<ui::TextField>(view(), "lower", QRect(20, 520, 335, 40));
        stray = ui::makeNamed<ui::TextField>(view(), "stray", QRect(20, 600, 335, 40));
        for (ui::TextField* field : {upper.data(), lower.data(), stray.data()})
            field->setBorderStyle(ui::TextField::BorderStyle::RoundedRect);
    }
    void viewDidLoad() override {
        QXViewController::viewDidLoad();
        addTextField(upper, upper);
        addTextField(lower, lower);
    }
};

// A form whose view is a scroll view, with two fields in its content.
class ScrollForm : public QXViewController {
  public:
    QPointer<ui::TextField> field, other;

  protected:
    void loadView() override {
        auto* scroll = ui::make<ui::ScrollView>(nullptr);
        scroll->setContentSize(QSize(375, 900));
        ui::setBackgroundColor(scroll, Qt::white);
        field =
            ui::makeNamed<ui::TextField>(scroll->contentView(), "field", QRect(20, 40, 335, 40));
        other =
            ui::makeNamed<ui::TextField>(scroll->contentView(), "other", QRect(20, 100, 335, 40));
        setView(scroll);
    }
};

constexpr int kScreenHeight = 667;
constexpr int kKeyboardTop = kScreenHeight - 216;

int windowBottom(const QWidget* view) {
    return view->mapTo(view->window(), QPoint(0, view->height())).y();
}

}  // namespace

TEST(KeyboardAvoidanceTest, TwoFieldsMoveTheFormUpByTheirOverlapAndItComesBackInOneStep) {
    UiHarness ui;
    auto form = std::make_shared<TwoFieldForm>();
    ui.showRoot(form);
    QWidget* view = form->view();
    const int restingY = view->y();
    // The upper field ends 5 points above the keyboard's top edge: 5 points short of the
    // 10-point gap.
    form->upper->move(20, form->upper->y() + (kKeyboardTop - 5) - windowBottom(form->upper));
    ASSERT_EQ(windowBottom(form->upper), kKeyboardTop - 5);
    const int lowerBottom = windowBottom(form->lower);
    ui::Animator::shared().clearLog();

    ASSERT_TRUE(ui.tap("upper"));
    ui.advance(1);
    EXPECT_DOUBLE_EQ(form->keyboardHeight(), 216);
    EXPECT_EQ(form->deltaH(), 5);
    EXPECT_EQ(view->y(), restingY - 5);

    // The lower field lies deeper: the form moves on by its overlap, and deltaH holds the
    // sum.
    ASSERT_TRUE(form->lower->becomeFirstResponder());
    ui.advance(1);
    const int lowerOverlap = (lowerBottom - 5) + 10 - kKeyboardTop;
    EXPECT_EQ(form->deltaH(), 5 + lowerOverlap);
    EXPECT_EQ(view->y(), restingY - 5 - lowerOverlap);
    EXPECT_EQ(windowBottom(form->lower), kKeyboardTop - 10);
    ui.snapshot("keyboard-form-lower-field");

    // Back to the upper field: it is clear already, the form stays.
    ASSERT_TRUE(form->upper->becomeFirstResponder());
    ui.advance(1);
    EXPECT_EQ(form->deltaH(), 5 + lowerOverlap);
    EXPECT_EQ(view->y(), restingY - 5 - lowerOverlap);

    ui::Animator::shared().clearLog();
    ASSERT_TRUE(form->upper->resignFirstResponder());
    ui.advance(1);
    EXPECT_EQ(view->y(), restingY);
    EXPECT_EQ(form->deltaH(), 0);
    EXPECT_DOUBLE_EQ(form->keyboardHeight(), 0);
    // One animation took the whole shift back.
    std::vector<std::string> moves;
    for (const auto& entry : ui::Animator::shared().log())
        if (entry.label == "resetView" || entry.label == "unobscureView")
            moves.push_back(entry.label);
    EXPECT_EQ(moves, std::vector<std::string>{"resetView"});

    // The same in the application, where the form is still moving for the lower field when
    // the keyboard announces itself for it: the move is counted once.
    ui::Animator::shared().setMode(ui::Animator::Mode::Real);
    ASSERT_TRUE(form->upper->becomeFirstResponder());
    ui.advance(0);
    ui::Animator::shared().finishAll();
    ASSERT_TRUE(form->lower->becomeFirstResponder());
    ui.advance(0);
    EXPECT_EQ(form->deltaH(), 5 + lowerOverlap);
    ui::Animator::shared().finishAll();
    EXPECT_EQ(view->y(), restingY - 5 - lowerOverlap);
    ASSERT_TRUE(form->lower->resignFirstResponder());
    ui.advance(0);
    ui::Animator::shared().finishAll();
    ui::Animator::shared().setMode(ui::Animator::Mode::Immediate);
    EXPECT_EQ(view->y(), restingY);
}

TEST(KeyboardAvoidanceTest, OnlyRegisteredFieldsMoveTheFormAndOnlyOnceTheKeyboardIsUp) {
    UiHarness ui;
    auto form = std::make_shared<TwoFieldForm>();
    ui.showRoot(form);
    const int restingY = form->view()->y();

    // A field the form does not know moves nothing.
    ASSERT_TRUE(form->stray->becomeFirstResponder());
    ui.advance(1);
    EXPECT_EQ(form->view()->y(), restingY);
    EXPECT_EQ(form->deltaH(), 0);
    EXPECT_DOUBLE_EQ(form->keyboardHeight(), 216);
    ASSERT_TRUE(form->stray->resignFirstResponder());
    ui.advance(1);

    // Did-begin-editing comes before the keyboard announces itself: nothing moves then,
    // the announcement moves the form.
    ASSERT_TRUE(form->lower->becomeFirstResponder());
    EXPECT_EQ(form->view()->y(), restingY);
    ui.advance(1);
    EXPECT_LT(form->view()->y(), restingY);
    EXPECT_GT(form->deltaH(), 0);

    EXPECT_EQ(form->indexOfTextField(form->upper), 0u);
    EXPECT_EQ(form->indexOfTextField(form->lower), 1u);
    EXPECT_EQ(form->indexOfTextField(form->stray), std::nullopt);
    EXPECT_EQ(form->indexOfTextField(nullptr), std::nullopt);
    form->addTextField(form->upper, form->lower);
    EXPECT_EQ(form->indexOfTextField(form->upper), 0u);
    ASSERT_TRUE(form->findFirstResponder());
    EXPECT_EQ(form->findFirstResponder()->tf, form->lower);
    EXPECT_EQ(form->upper->delegate(), form);

    // Return gives the keyboard up; the form goes back.
    ASSERT_TRUE(ui.pressReturn());
    ui.advance(1);
    EXPECT_FALSE(form->lower->isFirstResponder());
    EXPECT_EQ(form->view()->y(), restingY);
    form->resetTextFieldsContainer();
    EXPECT_TRUE(form->textFields().empty());
}

TEST(KeyboardAvoidanceTest, AScrollViewFormGetsBackExactlyWhatTheKeyboardTook) {
    UiHarness ui;
    auto parent = std::make_shared<toolkit_test::PlainScreen>("Parent");
    ui.showRoot(parent);
    auto form = std::make_shared<ScrollForm>();
    // The form ends 49 points below the keyboard's top: the keyboard covers only that.
    const QRect frame(0, 0, 375, 500);
    parent->showChildViewController(form, parent->view(), frame);
    ui.advance(1);
    const int originalHeight = form->view()->height();
    const int covered = windowBottom(form->view()) - kKeyboardTop;
    ASSERT_GT(covered, 0);
    ASSERT_LT(covered, 216);

    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_TRUE(form->field->becomeFirstResponder());
        ui.advance(1);
        EXPECT_EQ(form->view()->height(), originalHeight - covered);
        EXPECT_EQ(windowBottom(form->view()), kKeyboardTop);
        // The keyboard announces itself again for the other field; nothing more is covered.
        ASSERT_TRUE(form->other->becomeFirstResponder());
        ui.advance(1);
        EXPECT_EQ(form->view()->height(), originalHeight - covered);
        ASSERT_TRUE(form->other->resignFirstResponder());
        ui.advance(1);
        EXPECT_EQ(form->view()->height(), originalHeight);
    }
    EXPECT_EQ(form->view()->geometry(), frame);

    // The same in the application, where the other field may come while the form is still
    // shrinking: it counts the keyboard once.
    ui::Animator::shared().setMode(ui::Animator::Mode::Real);
    ASSERT_TRUE(form->field->becomeFirstResponder());
    ui.advance(0);
    ASSERT_TRUE(form->other->becomeFirstResponder());
    ui.advance(0);
    ui::Animator::shared().finishAll();
    EXPECT_EQ(form->view()->height(), originalHeight - covered);
    ASSERT_TRUE(form->other->resignFirstResponder());
    ui.advance(0);
    ui::Animator::shared().finishAll();
    ui::Animator::shared().setMode(ui::Animator::Mode::Immediate);
    EXPECT_EQ(form->view()->geometry(), frame);
}

// In the application the panel a form opens in may still be sliding in when the form's
// field takes the keys: the form gives up what the keys cover where the panel comes to
// rest, so that nothing of it stays under them.
TEST(KeyboardAvoidanceTest, AScrollViewFormInASlidingPanelGivesTheKeysWhatTheyCoverAtRest) {
    UiHarness ui;
    auto parent = std::make_shared<toolkit_test::PlainScreen>("Parent");
    ui.showRoot(parent);
    const QRect atRest(0, 100, 375, 500);
    auto* panel =
        ui::makeNamed<QWidget>(parent->view(), "panel", atRest.translated(0, kScreenHeight));
    auto form = std::make_shared<ScrollForm>();
    parent->showChildViewController(form, panel, QRect(QPoint(), atRest.size()));
    ui.advance(1);

    ui::Animator::shared().setMode(ui::Animator::Mode::Real);
    ui::Animator::shared().animate(
        {0.3, 0, ui::AnimationCurve::EaseOut, "panel slides in"},
        [&](ui::AnimationChanges& changes) { changes.setFrame(panel, atRest); });
    ASSERT_TRUE(form->field->becomeFirstResponder());
    ui.advance(0);
    ui::Animator::shared().finishAll();
    ui::Animator::shared().setMode(ui::Animator::Mode::Immediate);
    ASSERT_EQ(panel->geometry(), atRest);
    EXPECT_EQ(windowBottom(form->view()), kKeyboardTop);
    ASSERT_TRUE(form->field->resignFirstResponder());
    ui.advance(1);
    EXPECT_EQ(form->view()->height(), atRest.height());
}

TEST(KeyboardAvoidanceTest, RotationsReachTheOrientationStateOnlyWhenTheScreenControlsIt) {
    UiHarness ui(UiHarness::pad());
    QXUIUtil::resetOrientationForTesting();
    auto form = std::make_shared<TwoFieldForm>();
    ui.showRoot(form);
    ui.window().rotateTo(InterfaceOrientation::LandscapeLeft);
    ui.advance(1);
    EXPECT_EQ(QXUIUtil::currentInterfaceOrientation(), InterfaceOrientation::Unknown);

    form->setControlsGlobalRotation(true);
    ui.window().rotateTo(InterfaceOrientation::LandscapeRight);
    ui.advance(1);
    EXPECT_EQ(QXUIUtil::currentInterfaceOrientation(), InterfaceOrientation::LandscapeRight);
    EXPECT_TRUE(QXUIUtil::isLandscape());
    EXPECT_TRUE(QXUIUtil::isLandscapeReverse());
    QXUIUtil::resetOrientationForTesting();
}

TEST(ScreenBaseTest, TheStatusBarStyleOfAppearanceComesBackAtDisappearance) {
    UiHarness ui;
    ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::LightContent);
    auto form = std::make_shared<TwoFieldForm>();
    ui.showRoot(form);
    EXPECT_EQ(form->preservedStatusBarStyle(), ui::StatusBarStyle::LightContent);
    EXPECT_EQ(form->edgesForExtendedLayout(), static_cast<unsigned>(ui::RectEdgeNone));
    ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::Default);
    form->presentViewController(std::make_shared<toolkit_test::PlainScreen>("Over"), false);
    ui.advance(1);
    EXPECT_EQ(ui::Application::shared().statusBarStyle(), ui::StatusBarStyle::LightContent);
}

TEST(KeyboardArithmeticTest, TheToolkitMovesAContainerByTheOverlapAndBack) {
    UiHarness ui;
    auto screen = std::make_shared<toolkit_test::PlainScreen>("Form");
    ui.showRoot(screen);
    QWidget* container = screen->view();
    auto* field = ui::makeNamed<ui::TextField>(container, "field", QRect(20, 0, 335, 40));
    const int restingY = container->y();
    auto place = [&](int bottom) { field->move(20, field->y() + bottom - windowBottom(field)); };

    // Clear of the keyboard and not moved: nothing happens.
    place(kKeyboardTop - 30);
    EXPECT_EQ(QXUIUtil::unobscureView(field, container, 216, 0), 0);
    ui.advance(1);
    EXPECT_EQ(container->y(), restingY);

    // 5 points short of the gap: up by 5.
    place(kKeyboardTop - 5);
    EXPECT_EQ(QXUIUtil::makeVisibleView(field, container, 0), 5);
    ui.advance(1);
    EXPECT_EQ(container->y(), restingY - 5);

    // Already up by 5 and now clear by 30 more: the total is below 1, so back down by 5.
    place(kKeyboardTop - 40);
    EXPECT_EQ(QXUIUtil::unobscureView(field, container, 216, 5), 0);
    ui.advance(1);
    EXPECT_EQ(container->y(), restingY);

    // The window form moves only from an overlap of -9 on.
    place(kKeyboardTop - 10);
    EXPECT_EQ(QXUIUtil::makeVisibleViewInWindow(field, container, &ui.window()), 0);
    place(kKeyboardTop - 9);
    EXPECT_EQ(QXUIUtil::makeVisibleViewInWindow(field, container, &ui.window()), 1);
    ui.advance(1);
    EXPECT_EQ(container->y(), restingY - 1);
    QXUIUtil::resetView(container, 0);
    QXUIUtil::resetView(container, 1);
    ui.advance(1);
    EXPECT_EQ(container->y(), restingY);
}

TEST(OrientationTest, LandscapeCountsOnlyOnAPadReverseOnAnyDevice) {
    QXUIUtil::resetOrientationForTesting();
    DeviceProfile::setCurrent(UiHarness::phone());
    QXUIUtil::setGlobalInterfaceOrientation(InterfaceOrientation::LandscapeRight);
    EXPECT_FALSE(QXUIUtil::isLandscape());
    EXPECT_TRUE(QXUIUtil::isLandscapeReverse());
    QXUIUtil::setGlobalInterfaceOrientation(InterfaceOrientation::PortraitUpsideDown);
    EXPECT_FALSE(QXUIUtil::isUpsideDown());

    DeviceProfile::setCurrent(UiHarness::pad());
    EXPECT_TRUE(QXUIUtil::isUpsideDown());
    // While rotating the target counts.
    QXUIUtil::startRotationToInterfaceOrientation(InterfaceOrientation::LandscapeLeft);
    EXPECT_TRUE(QXUIUtil::isLandscape());
    EXPECT_FALSE(QXUIUtil::isLandscapeReverse());
    EXPECT_FALSE(QXUIUtil::isUpsideDown());
    QXUIUtil::endRotation();
    EXPECT_TRUE(QXUIUtil::isUpsideDown());
    EXPECT_TRUE(QXUIUtil::isLandscape(InterfaceOrientation::LandscapeRight));
    EXPECT_FALSE(QXUIUtil::isLandscape(InterfaceOrientation::Portrait));
    DeviceProfile::resetForTesting();
    QXUIUtil::resetOrientationForTesting();
}

TEST(FormattedCodeTest, EightAndNineCharacterCodesAreGrouped) {
    const std::pair<const char*, const char*> cases[] = {
        {"ABC12DEF", "ABC 12 DEF"},
        {"123456789", "123 456 789"},
        {"1234567", "1234567"},
        {"1234567890", "1234567890"},
        {"", ""},
        {"ÆØÅ12æøå", "ÆØÅ 12 æøå"},
    };
    for (const auto& [code, formatted] : cases)
        EXPECT_EQ(QXUIUtil::getFormattedCode(code), formatted);
}
