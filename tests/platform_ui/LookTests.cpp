#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <fstream>

#include "ActivityIndicatorView.h"
#include "Application.h"
#include "Font.h"
#include "Image.h"
#include "Layer.h"
#include "Localization.h"
#include "NavigationBar.h"
#include "NavigationController.h"
#include "Probe.h"
#include "ResourceFolder.h"
#include "Resources.h"
#include "UiHarness.h"
#include "View.h"

namespace {

QColor at(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

bool near(const QColor& a, const QColor& b, int tolerance = 12) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace

TEST(LookTest, CornerRadiusBorderShadowAndGradientAreDrawn) {
    UiHarness ui;
    auto screen = std::make_shared<Probe>("Look", std::make_shared<Probe::Journal>());
    ui.showRoot(screen);

    // A floating box: corner radius 5, a 1-point border, a shadow offset (3, 3).
    QWidget* box = ui::makeNamed<QWidget>(screen->view(), "box", QRect(40, 80, 200, 100));
    ui::Layer* layer = ui::Layer::of(box);
    layer->setBackground(QColor(255, 255, 255));
    layer->setCornerRadius(5);
    layer->setBorderWidth(1);
    layer->setBorderColor(QColor(182, 194, 212));
    layer->setShadowColor(Qt::black);
    layer->setShadowOpacity(0.7);
    layer->setShadowOffset(QPointF(3, 3));
    layer->setShadowRadius(3);
    auto* text = ui::makeNamed<QLabel>(box, "text", QRect(10, 10, 180, 20));
    text->setText(QStringLiteral("Flytende boks"));

    // A band with a gradient from light blue to dark blue, left to right, rounded 4.
    QWidget* band = ui::makeNamed<QWidget>(screen->view(), "band", QRect(40, 220, 200, 8));
    ui::Layer* bandLayer = ui::Layer::of(band);
    bandLayer->setCornerRadius(4);
    bandLayer->setGradient({QColor(0x4e, 0x7c, 0x9b), QColor(0x00, 0x51, 0x73)}, {0, 0.5},
                           {1, 0.5});

    // A round picture: corner radius half the height, clipped.
    QWidget* round = ui::makeNamed<QWidget>(screen->view(), "round", QRect(260, 80, 80, 80));
    QImage red(80, 80, QImage::Format_ARGB32);
    red.fill(QColor(200, 30, 30));
    ui::Layer* roundLayer = ui::Layer::of(round);
    roundLayer->setContents(red);
    roundLayer->setCornerRadius(40);
    roundLayer->setMasksToBounds(true);

    // Faded to half.
    QWidget* faded = ui::makeNamed<QWidget>(screen->view(), "faded", QRect(40, 260, 60, 60));
    ui::setBackgroundColor(faded, Qt::black);
    ui::setAlpha(faded, 0.5);

    ui.settle();
    const QImage shot = ui.screenshot().convertToFormat(QImage::Format_RGB32);
    ui.snapshot("look");
    const QColor white(255, 255, 255);
    // Inside the box: white; its very corner: outside the rounding, so the shadow-free
    // page colour shows; its left edge: the border colour.
    EXPECT_TRUE(near(at(shot, 140, 150), white));
    EXPECT_TRUE(near(at(shot, 40, 80), white)) << "the corner is cut off";
    EXPECT_TRUE(near(at(shot, 40, 130), QColor(182, 194, 212), 40));
    // Below and right of the box the shadow darkens the page; above and left it does not.
    EXPECT_LT(at(shot, 140, 181).lightness(), 200);
    EXPECT_LT(at(shot, 241, 130).lightness(), 200);
    EXPECT_TRUE(near(at(shot, 38, 78), white));
    // The gradient runs from light to dark.
    EXPECT_GT(at(shot, 50, 224).lightness(), at(shot, 230, 224).lightness() + 20);
    // The round picture is red in the middle and clipped at its corners.
    EXPECT_TRUE(near(at(shot, 300, 120), QColor(200, 30, 30)));
    EXPECT_TRUE(near(at(shot, 262, 82), white));
    // Half of black over white is grey.
    EXPECT_TRUE(near(at(shot, 70, 290), QColor(128, 128, 128), 8));
}

// The line under a navigation bar runs across the whole width: the default hairline, or
// the bar's shadow image stretched; an empty shadow image leaves no line at all.
TEST(LookTest, TheLineUnderANavigationBarSpansTheWindowOrIsGone) {
    UiHarness ui;
    auto screen = std::make_shared<Probe>("Under", std::make_shared<Probe::Journal>());
    screen->setEdgesForExtendedLayout(ui::RectEdgeNone);
    auto navigation = ui::NavigationController::withRoot(screen);
    ui.showRoot(navigation);
    ui::NavigationBar* bar = navigation->navigationBarView();
    const int line = bar->geometry().bottom();
    ASSERT_EQ(line, 63);
    auto row = [&] {
        const QImage shot = ui.screenshot().convertToFormat(QImage::Format_RGB32);
        std::vector<std::pair<QColor, QColor>> lineAndAbove;
        for (int x : {0, 40, 95, 187, 300, 374})
            lineAndAbove.emplace_back(at(shot, x, line), at(shot, x, line - 1));
        return lineAndAbove;
    };
    for (const auto& [under, above] : row())
        EXPECT_LT(under.lightness(), above.lightness() - 10) << "the default hairline";

    QImage red(2, 1, QImage::Format_ARGB32);
    red.fill(QColor(200, 30, 30));
    bar->setShadowImage(red);
    ui.settle();
    for (const auto& [under, above] : row()) EXPECT_TRUE(near(under, QColor(200, 30, 30)));

    bar->setShadowImage(QImage());
    ui.settle();
    for (const auto& [under, above] : row()) EXPECT_EQ(under, above) << "no line";
}

TEST(LookTest, StretchableImagesKeepTheirCaps) {
    // An 11 x 11 image: black frame of 3 pixels, red middle. Stretched to 40 x 30, the
    // caps keep their width and only the middle grows.
    QImage pixels(11, 11, QImage::Format_ARGB32);
    pixels.fill(Qt::black);
    for (int y = 3; y < 8; ++y) {
        for (int x = 3; x < 8; ++x) pixels.setPixelColor(x, y, Qt::red);
    }
    const ui::Image image = ui::Image(pixels).resizable(QMargins(3, 3, 3, 3));
    QImage target(40, 30, QImage::Format_ARGB32);
    target.fill(Qt::white);
    QPainter painter(&target);
    image.draw(painter, QRectF(0, 0, 40, 30));
    painter.end();
    EXPECT_EQ(target.pixelColor(1, 15), QColor(Qt::black));
    EXPECT_EQ(target.pixelColor(20, 1), QColor(Qt::black));
    EXPECT_EQ(target.pixelColor(4, 15), QColor(Qt::red));
    EXPECT_EQ(target.pixelColor(35, 15), QColor(Qt::red));
    EXPECT_EQ(target.pixelColor(38, 15), QColor(Qt::black));
    EXPECT_EQ(image.size(), QSize(11, 11));
    EXPECT_EQ(ui::Image(pixels, 2.0).size(), QSize(5, 5));
}

TEST(ResourcesTest, FilesOfTheResourcesFolderAndNothingOutsideIt) {
    EXPECT_TRUE(ui::Resources::path("deployment", "json"));
    const auto text = ui::Resources::text("deployment", "json");
    ASSERT_TRUE(text);
    EXPECT_NE(text->find('{'), std::string::npos);
    EXPECT_FALSE(ui::Resources::text("no-such-file", "txt"));
    EXPECT_FALSE(ui::Resources::path("../CMakeLists", "txt"));
    EXPECT_FALSE(ui::Resources::path("..", ""));
    EXPECT_TRUE(ui::Image::named("no-such-image").isNull());
    // Roboto comes from its Debian package.
    EXPECT_TRUE(QFontDatabase::hasFamily(QStringLiteral("Roboto")));
}

TEST(LookTest, AnActivityIndicatorShowsOnlyWhileItTurnsUnlessToldOtherwise) {
    UiHarness ui;
    auto screen = std::make_shared<Probe>("Busy", std::make_shared<Probe::Journal>());
    ui.showRoot(screen);
    auto* spinner =
        ui::make<ui::ActivityIndicatorView>(screen->view(), ui::ActivityIndicatorView::Style::Gray);
    EXPECT_FALSE(spinner->isVisible());
    spinner->startAnimating();
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_TRUE(spinner->isAnimating());
    spinner->stopAnimating();
    EXPECT_FALSE(spinner->isVisible());
    spinner->setHidesWhenStopped(false);
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_EQ(spinner->size(), QSize(20, 20));
}

TEST(LookTest, FontsByFullNameFindFamilyAndWeight) {
    UiHarness ui;
    const QFont medium = ui::Font::withName("Roboto-Medium", 24);
    EXPECT_EQ(QFontInfo(medium).family(), "Roboto");
    EXPECT_EQ(medium.weight(), QFont::Medium);
    EXPECT_EQ(medium.pixelSize(), 24);
    const QFont helvetica = ui::Font::withName("HelveticaNeue-Bold", 21.3);
    EXPECT_EQ(helvetica.family(), "Helvetica Neue");
    EXPECT_EQ(helvetica.weight(), QFont::Bold);
    EXPECT_EQ(helvetica.pixelSize(), 21);
    EXPECT_EQ(ui::Font::withName("HelveticaNeue", 15).weight(), QFont::Normal);
    EXPECT_EQ(ui::Font::boldSystemFont(16).weight(), QFont::Bold);
    EXPECT_EQ(ui::Font::systemFont(16).pixelSize(), 16);
}

TEST(ResourcesTest, UserTextsByKeyFromAStringTableOrTheKeyItself) {
    QTemporaryDir folder;
    ResourceFolder::setPath(folder.path().toStdString());
    std::ofstream(folder.filePath("Localizable.json").toStdString()) << R"({"OK": "Greit"})";
    std::ofstream(folder.filePath("Broken.json").toStdString()) << "{";
    EXPECT_EQ(ui::Localization::localizedString("OK"), "Greit");
    EXPECT_EQ(ui::Localization::localizedString("Glemt?"), "Glemt?");
    EXPECT_EQ(ui::Localization::localizedString("Glemt?", "Glemt PIN?"), "Glemt PIN?");
    EXPECT_EQ(ui::Localization::localizedString("OK", {}, "Broken"), "OK");
    EXPECT_EQ(ui::Localization::localizedString("OK", {}, "Missing"), "OK");
    ResourceFolder::resetPath();
    EXPECT_EQ(ui::Localization::localizedString("OK"), "OK");
}

// The file picker speaks Norwegian under its Norwegian title, as the screens do.
TEST(ResourcesTest, QtsOwnTextsAreNorwegian) {
    if (!ui::Localization::useNorwegianQtTexts()) {
        GTEST_SKIP() << "Qt's Norwegian translations are not installed (qt6-translations-l10n)";
    }
    EXPECT_EQ(QLocale().language(), QLocale::NorwegianBokmal);
    QFileDialog chooser(nullptr, QStringLiteral("Velg bilde"));
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    auto* buttons = chooser.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    ASSERT_NE(buttons->button(QDialogButtonBox::Cancel), nullptr);
    const QString cancel = buttons->button(QDialogButtonBox::Cancel)->text().remove('&');
    EXPECT_NE(cancel, QStringLiteral("Cancel"));
    EXPECT_EQ(cancel, QStringLiteral("Avbryt"));
    auto* lookIn = chooser.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    ASSERT_NE(lookIn, nullptr);
    EXPECT_NE(lookIn->text(), QStringLiteral("Look in:"));
    QLocale::setDefault(QLocale::c());
}

// The strip keeps the status bar's place but shows no carrier, clock or battery the desktop
// does not have: only the network activity it is told of.
TEST(LookTest, TheStatusBarStripInventsNoPhoneFacts) {
    UiHarness ui;
    auto screen = std::make_shared<Probe>("Strip", std::make_shared<Probe::Journal>());
    ui.showRoot(screen);
    screen->view()->setStyleSheet(QStringLiteral("background: white"));
    const auto inkInStrip = [&](int fromX, int toX) {
        const QImage shot = ui.screenshot();
        int ink = 0;
        for (int y = 0; y < 20 * shot.height() / 667; ++y)
            for (int x = fromX * shot.width() / 375; x < toX * shot.width() / 375; ++x)
                if (!near(at(shot, x, y), Qt::white, 40)) ++ink;
        return ink;
    };
    EXPECT_EQ(inkInStrip(0, 375), 0);
    ui::Application::shared().setNetworkActivityIndicatorVisible(true);
    EXPECT_GT(inkInStrip(0, 30), 0) << "the network activity shows at the strip's start";
    EXPECT_EQ(inkInStrip(30, 375), 0);
    ui::Application::shared().setNetworkActivityIndicatorVisible(false);
}
