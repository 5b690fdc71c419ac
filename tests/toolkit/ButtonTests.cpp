#include <gtest/gtest.h>

#include <memory>

#include "ForgetButton.h"
#include "Layer.h"
#include "QXGradientButton.h"
#include "QXLabel.h"
#include "QXRoundButton.h"
#include "UiHarness.h"
#include "WhiteScreen.h"

namespace {

// Counts how often the layer is updated.
class CountingRoundButton : public QXRoundButton {
  public:
    void updateLayerProperties() override {
        ++updates;
        QXRoundButton::updateLayerProperties();
    }
    int updates = 0;
};

const QColor kStart(0x4e, 0x7c, 0x9b);
const QColor kEnd(0x00, 0x51, 0x73);

}  // namespace

TEST(ButtonTest, ARoundButtonStartsWithoutBorderCornersOrShadowAndClips) {
    QXRoundButton button;
    const ui::Layer* layer = ui::Layer::of(&button);
    EXPECT_EQ(button.borderWidth(), 0.0);
    EXPECT_EQ(button.cornerRadius(), 0.0);
    EXPECT_EQ(button.borderColor(), QColor(Qt::black));
    EXPECT_FALSE(button.dropsShadow());
    EXPECT_EQ(layer->shadowOpacity(), 0.0);
    EXPECT_TRUE(layer->masksToBounds());

    button.setDropsShadow(true);
    EXPECT_EQ(layer->shadowOffset(), QPointF(0, 4));
    EXPECT_EQ(layer->shadowOpacity(), 1.0);
    EXPECT_EQ(layer->shadowColor(), QColor(0, 0, 0, 51));
    EXPECT_EQ(layer->shadowRadius(), 4.0);
    EXPECT_FALSE(layer->masksToBounds());

    CountingRoundButton counting;
    counting.setBorderWidth(2);
    counting.setBorderWidth(2);
    EXPECT_EQ(counting.updates, 1);
    counting.setBorderColor(Qt::red);
    counting.setBorderColor(Qt::red);
    counting.setCornerRadius(5);
    EXPECT_EQ(counting.updates, 3);
    EXPECT_EQ(ui::Layer::of(&counting)->borderWidth(), 2.0);
    EXPECT_EQ(ui::Layer::of(&counting)->cornerRadius(), 5.0);
}

TEST(ButtonTest, TheGradientNeedsBothColoursAndCoversTheRoundedBounds) {
    UiHarness ui;
    auto screen = std::make_shared<WhiteScreen>();
    ui.showRoot(screen);
    auto* gradient =
        ui::makeNamed<QXGradientButton>(screen->view(), "gradient", QRect(40, 100, 200, 44));
    gradient->setTitle("Neste");
    gradient->setTitleColor(Qt::white);
    gradient->setCornerRadius(22);
    gradient->setStartColor(kStart);
    EXPECT_FALSE(gradient->hasButtonGradient());
    // The plain setter waits for the next layout.
    gradient->setGradientEndColor(kEnd);
    EXPECT_FALSE(gradient->hasButtonGradient());
    gradient->resize(240, 44);
    EXPECT_TRUE(gradient->hasButtonGradient());

    auto* round = ui::makeNamed<QXRoundButton>(screen->view(), "round", QRect(40, 180, 200, 44));
    round->setTitle("Avbryt");
    round->setTitleColor(kEnd);
    round->setBorderWidth(1);
    round->setBorderColor(QColor(0xa2, 0xb9, 0xce));
    round->setCornerRadius(8);
    round->setBackgroundColor(Qt::white);
    round->setDropsShadow(true);

    auto* forget = ForgetButton::forgetButton();
    ui::addSubview(screen->view(), forget);
    forget->move(0, 260);
    ui.settle();

    const QImage shot = ui.screenshot();
    ui.snapshot("buttons");
    // Left is the start colour, right the end colour; the rounded corners show the page.
    EXPECT_TRUE(nearColour(shot.pixelColor(64, 104), kStart, 20));
    EXPECT_TRUE(nearColour(shot.pixelColor(256, 104), kEnd, 20));
    EXPECT_TRUE(nearColour(shot.pixelColor(41, 101), Qt::white));
    EXPECT_TRUE(nearColour(shot.pixelColor(278, 142), Qt::white));
    // The shadow falls below the round button, not above it.
    EXPECT_LT(shot.pixelColor(140, 226).lightness(), 250);
    EXPECT_TRUE(nearColour(shot.pixelColor(140, 177), Qt::white, 3));
    EXPECT_NE(ui.dump().find("QXGradientButton 'gradient' (40,100 240x44) \"Neste\""),
              std::string::npos)
        << ui.dump();
}

TEST(ButtonTest, TheForgottenPinButtonAndTheWrappingLabel) {
    std::unique_ptr<ui::Button> forget(ForgetButton::forgetButton());
    EXPECT_EQ(forget->geometry(), QRect(0, 0, 300, 37));
    EXPECT_EQ(forget->title(), "Glemt?");
    EXPECT_EQ(forget->buttonType(), ui::Button::Type::Custom);
    EXPECT_EQ(ui::autoresizingMask(forget.get()), unsigned(ui::FlexibleWidth));
    EXPECT_EQ(forget->titleColor(), QColor::fromRgbF(0.4f, 0.494f, 0.616f));

    UiHarness ui;
    auto screen = std::make_shared<WhiteScreen>();
    ui.showRoot(screen);
    auto* oneLine = ui::makeNamed<QXLabel>(screen->view(), "oneLine", QRect(10, 100, 80, 20));
    oneLine->setPreferredMaxLayoutWidth(50);
    oneLine->resize(120, 20);
    auto* wrapping = ui::makeNamed<QXLabel>(screen->view(), "wrapping", QRect(10, 140, 80, 20));
    wrapping->setNumberOfLines(0);
    wrapping->resize(120, 20);
    ui.settle();
    EXPECT_EQ(oneLine->preferredMaxLayoutWidth(), 50);
    EXPECT_EQ(wrapping->preferredMaxLayoutWidth(), 120);
    EXPECT_TRUE(wrapping->wordWrap());
}
