#include <gtest/gtest.h>

#include <memory>

#include "CircleImageView.h"
#include "Layer.h"
#include "ProfileImageView.h"
#include "QXProgressView.h"
#include "UiHarness.h"
#include "WhiteScreen.h"

namespace {

const QColor kPicture(200, 30, 30);

// A progress line 300 wide at (20, 100), 2 points thick, in the light brand blue.
struct ProgressScreen {
    std::shared_ptr<WhiteScreen> screen = std::make_shared<WhiteScreen>();
    QXProgressView* progress = nullptr;

    explicit ProgressScreen(UiHarness& ui) {
        ui.showRoot(screen);
        progress =
            ui::makeNamed<QXProgressView>(screen->view(), "progressView", QRect(20, 100, 300, 10));
        progress->setLineWidth(2.0);
        progress->setLineColor(QColor(0x20, 0x20, 0x80));
        ui.settle();
    }
    // How far the line reaches, in points of the view.
    int drawnTo(UiHarness& ui) const {
        const QImage shot = ui.screenshot();
        int reach = 0;
        for (int x = 0; x < 300; ++x) {
            if (!nearColour(shot.pixelColor(20 + x, 100), Qt::white, 30)) reach = x + 1;
        }
        return reach;
    }
};

ui::Image redPicture() {
    QImage pixels(128, 128, QImage::Format_ARGB32);
    pixels.fill(kPicture);
    return ui::Image(pixels);
}

}  // namespace

TEST(ProgressViewTest, AnAnimatedChangeShowsTheOldValueThenGrowsInOnePercentSteps) {
    UiHarness ui;
    ProgressScreen s(ui);
    s.progress->setProgress(0.2, false);
    ui.settle();
    EXPECT_EQ(s.drawnTo(ui), 60);

    s.progress->setProgress(0.5);
    EXPECT_EQ(s.progress->steps(), 50);
    EXPECT_EQ(s.progress->currentStep(), 0);
    EXPECT_DOUBLE_EQ(s.progress->previousProgress(), 0.2);
    ui.settle();
    EXPECT_EQ(s.drawnTo(ui), 60) << "the old value at once";
    ui.snapshot("progress-view-start");
    // One step every 4 ms: half way after about 0.1 s, all 50 after about 0.2 s.
    ui.advance(0.1);
    EXPECT_GT(s.progress->currentStep(), 20);
    EXPECT_LT(s.progress->currentStep(), 35);
    ui.advance(0.2);
    EXPECT_EQ(s.progress->currentStep(), 50);
    EXPECT_EQ(s.drawnTo(ui), 150);
    ui.snapshot("progress-view");
    EXPECT_NE(ui.dump().find("QXProgressView 'progressView' (20,100 300x10) [50%]"),
              std::string::npos)
        << ui.dump();

    // Below the earlier value: that value goes, and the line ends at the new one.
    s.progress->setProgress(0.1);
    EXPECT_DOUBLE_EQ(s.progress->previousProgress(), 0.1);
    ui.advance(0.2);
    EXPECT_EQ(s.drawnTo(ui), 30);

    // Without animation the final length comes in one redraw.
    s.progress->setProgress(0.9, false);
    EXPECT_EQ(s.progress->currentStep(), 90);
    ui.settle();
    EXPECT_EQ(s.drawnTo(ui), 270);
}

TEST(CircleImageViewTest, ThePictureShowsThroughTheInnerCircleOrFillsTheView) {
    UiHarness ui;
    auto screen = std::make_shared<WhiteScreen>();
    ui.showRoot(screen);
    ui::setBackgroundColor(screen->view(), QColor(0x80, 0x80, 0x80));
    auto* framed = ui::make<CircleImageView>(nullptr);
    EXPECT_EQ(framed->size(), QSize(128, 128));
    EXPECT_TRUE(framed->showFrame());
    EXPECT_EQ(framed->borderColor(), QColor(Qt::white));
    EXPECT_EQ(framed->borderStrokeColor(), QColor(Qt::black));
    EXPECT_EQ(framed->borderWidth(), 5.0);
    framed->setObjectName(QStringLiteral("framed"));
    ui::addSubview(screen->view(), framed);
    framed->move(20, 100);
    framed->setImage(redPicture());

    auto* bare = ui::makeNamed<CircleImageView>(screen->view(), "bare", QRect(200, 100, 128, 128));
    bare->setImage(redPicture());
    bare->showFrame(false);
    ui.settle();

    const QImage shot = ui.screenshot();
    ui.snapshot("circle-image-views");
    // Framed: the picture in the middle, the white ring (1 + 5 points) at the edge, the page
    // at the corners.
    EXPECT_TRUE(nearColour(shot.pixelColor(84, 164), kPicture));
    EXPECT_TRUE(nearColour(shot.pixelColor(20 + 4, 164), Qt::white, 20));
    EXPECT_TRUE(nearColour(shot.pixelColor(21, 101), QColor(0x80, 0x80, 0x80)));
    // Unframed: the picture over the whole square, corners too.
    EXPECT_TRUE(nearColour(shot.pixelColor(201, 101), kPicture));
    EXPECT_TRUE(nearColour(shot.pixelColor(264, 164), kPicture));
}

TEST(CircleImageViewTest, AProfilePictureIsRoundWithAGreyBorderAndTheNeutralPicture) {
    UiHarness ui;
    auto screen = std::make_shared<WhiteScreen>();
    ui.showRoot(screen);
    auto* profile = ui::make<ProfileImageView>(screen->view(), QRect(100, 100, 80, 80));
    const ui::Layer* layer = ui::Layer::of(profile);
    EXPECT_EQ(layer->cornerRadius(), 40);
    EXPECT_TRUE(layer->masksToBounds());
    EXPECT_EQ(layer->borderColor(), QColor(0xbd, 0xbd, 0xbd));
    EXPECT_EQ(layer->borderWidth(), 1.0);
    EXPECT_DOUBLE_EQ(layer->shadowOpacity(), 0.48);
    EXPECT_FALSE(profile->image().isNull());
    EXPECT_FALSE(profile->usingUserImage());
    profile->setUsingUserImage(true);
    EXPECT_TRUE(profile->usingUserImage());
    ui.settle();
    const QImage shot = ui.screenshot();
    ui.snapshot("profile-image-view");
    // The picture inside, the page at the corners; clipping to the circle clips the shadow.
    EXPECT_FALSE(nearColour(shot.pixelColor(140, 140), Qt::white, 5));
    EXPECT_TRUE(nearColour(shot.pixelColor(102, 102), Qt::white, 3));
    EXPECT_TRUE(nearColour(shot.pixelColor(140, 182), Qt::white, 3));
}
