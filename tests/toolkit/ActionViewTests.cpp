#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ActivationActionView.h"
#include "ImageView.h"
#include "Nib.h"
#include "UiHarness.h"
#include "WhiteScreen.h"

namespace {

const QColor kGreen(0x78, 0xa2, 0x2f);
const QColor kLowBlue(0xa2, 0xb9, 0xce);

class ClickedDelegate : public ActivationActionViewDelegate {
  public:
    void actionButtonClicked(ActivationActionView& view) override { clicked.push_back(&view); }
    std::vector<ActivationActionView*> clicked;
};

// A storyboard bar across the bottom of a white screen.
struct BarScreen {
    std::shared_ptr<WhiteScreen> screen = std::make_shared<WhiteScreen>();
    std::shared_ptr<ClickedDelegate> delegate = std::make_shared<ClickedDelegate>();
    ActivationActionView* bar = nullptr;

    explicit BarScreen(UiHarness& ui) {
        ui::Nib::resetForTesting();
        ui.showRoot(screen);
        bar = ActivationActionView::fromStoryboard();
        bar->setObjectName(QStringLiteral("actionBar"));
        ui::addSubview(screen->view(), bar);
        bar->setGeometry(0, screen->view()->height() - bar->height(), 375, bar->height());
        bar->setDelegate(delegate);
        bar->setTitle("Neste");
        ui.settle();
    }
    QColor shown(UiHarness& ui) const {
        return ui.screenshot().pixelColor(bar->geometry().x() + 20, bar->geometry().y() + 10);
    }
};

}  // namespace

TEST(ActionViewTest, StatesColourTheBarAndEnableTheButtonOnlyInStateZero) {
    UiHarness ui;
    BarScreen s(ui);
    ASSERT_TRUE(s.bar->view());
    EXPECT_EQ(s.bar->view()->view(), s.bar);
    EXPECT_EQ(s.bar->state(), 0);
    EXPECT_TRUE(s.bar->actionButton()->isEnabled());
    EXPECT_TRUE(nearColour(s.shown(ui), kGreen)) << s.shown(ui).name().toStdString();
    ui.snapshot("action-view");
    EXPECT_NE(ui.dump().find("ActionButton 'actionButton' (0,0 375x56) \"Neste\""),
              std::string::npos)
        << ui.dump();
    EXPECT_NE(ui.dump().find("ActivationActionView 'actionBar' (0,611 375x56) [state 0]"),
              std::string::npos);

    struct Row {
        std::int64_t state;
        bool buttonEnabled;
        QColor colour;
    };
    const std::vector<Row> rows = {
        {1, false, kLowBlue}, {0, true, kGreen}, {2, false, kLowBlue}, {7, false, Qt::white}};
    for (const Row& row : rows) {
        s.bar->setState(row.state);
        ui.advance(ActivationActionView::kAnimationSeconds);
        EXPECT_EQ(s.bar->actionButton()->isEnabled(), row.buttonEnabled) << row.state;
        EXPECT_TRUE(nearColour(s.shown(ui), row.colour))
            << row.state << " shows " << s.shown(ui).name().toStdString();
    }
    s.bar->setEnabled(false);
    EXPECT_EQ(s.bar->state(), 1);
    s.bar->setEnabled(true);
    EXPECT_EQ(s.bar->state(), 0);
    ui.advance(ActivationActionView::kAnimationSeconds);
    ui.snapshot("action-view-enabled");
}

TEST(ActionViewTest, ATapReachesTheDelegateOfThePlacedBarAndPressingDarkensIt) {
    UiHarness ui;
    BarScreen s(ui);
    ASSERT_TRUE(ui.touchDown("Neste"));
    ui.advance(ActivationActionView::kAnimationSeconds);
    EXPECT_DOUBLE_EQ(ui::alpha(s.bar->maskView()), 0.25);
    ASSERT_TRUE(ui.touchUp("Neste"));
    ui.advance(ActivationActionView::kAnimationSeconds);
    EXPECT_DOUBLE_EQ(ui::alpha(s.bar->maskView()), 0.0);
    EXPECT_EQ(s.delegate->clicked, (std::vector<ActivationActionView*>{s.bar}));

    // Disabled, the button takes no tap; without a delegate a tap does nothing.
    s.bar->setState(2);
    ui.tap("Neste");
    EXPECT_EQ(s.delegate->clicked.size(), 1u);
    s.bar->setState(0);
    s.delegate.reset();
    ui.tap("Neste");
}

TEST(ActionViewTest, EnterOnTheComputersKeyboardPressesTheBarWhileItIsEnabled) {
    UiHarness ui;
    BarScreen s(ui);
    ui.pressKey(Qt::Key_Return);
    EXPECT_EQ(s.delegate->clicked, (std::vector<ActivationActionView*>{s.bar}));
    s.bar->setState(1);
    ui.advance(ActivationActionView::kAnimationSeconds);
    ui.pressKey(Qt::Key_Return);
    EXPECT_EQ(s.delegate->clicked.size(), 1u) << "the step may not go on";

    // Tab reaches the button with a ring that shows on the bar's colour.
    s.bar->setState(0);
    ui.advance(ActivationActionView::kAnimationSeconds);
    ui.pressKey(Qt::Key_Tab);
    EXPECT_EQ(ui.focused(), "actionButton");
    ui.snapshot("action-view-focused");
    ui.pressKey(Qt::Key_Enter);
    EXPECT_EQ(s.delegate->clicked.size(), 2u);
}

TEST(ActionViewTest, ABarMadeByCodeStartsWithoutIconOrEnabledFlag) {
    UiHarness ui;
    ui::Nib::resetForTesting();
    std::unique_ptr<ActivationActionView> bar(new ActivationActionView());
    EXPECT_FALSE(bar->showsIcon());
    EXPECT_FALSE(bar->isEnabled());
    ASSERT_TRUE(bar->actionButton());
    auto delegate = std::make_shared<ClickedDelegate>();
    std::unique_ptr<ActivationActionView> withDelegate(
        ActivationActionView::withDelegate(delegate));
    EXPECT_EQ(withDelegate->delegate(), delegate);
}

TEST(ActionViewTest, TheBarIsLowerOnSmallerPhones) {
    for (const auto& [screenHeight, barHeight] :
         std::vector<std::pair<double, int>>{{480, 40}, {568, 48}, {667, 56}, {736, 56}}) {
        UiHarness ui(UiHarness::phone(screenHeight));
        ui::Nib::resetForTesting();
        std::unique_ptr<ActivationActionView> bar(ActivationActionView::fromStoryboard());
        EXPECT_EQ(bar->height(), barHeight) << screenHeight;
    }
}
