/*
 * Checks the toolkit's small helpers against fixed device descriptions and expected layouts. The
 * tests for screen size, resolution and system version replace the current DeviceProfile, which is
 * shared by the process, ask the helper, and reset the profile at the end. The others call helpers
 * that link text in a document, build status views, draw a bar's shadow or look up parent views,
 * and then read the result from the Qt objects. The views that QXUIUtil returns have no parent
 * here, so the tests hold them in unique pointers.
 */
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QLabel>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <memory>
#include <string>

#include "AttributedStringLink.h"
#include "DeviceProfile.h"
#include "ImageView.h"
#include "Layer.h"
#include "Localization.h"
#include "NavigationBar.h"
#include "NavigationBarShadow.h"
#include "NavigationController.h"
#include "QXAnalytic.h"
#include "QXUIUtil.h"
#include "ScreenSizes.h"
#include "ToolkitScreens.h"
#include "UIUtil.h"
#include "UiHarness.h"
#include "ViewExtra.h"

namespace {

// A layout constraint as far as the per-size setters need one.
struct Constraint {
    // The starting value tells the two outcomes apart: a constraint still at 12 was not touched by
    // a setter.
    double value = 12;
    double constant() const { return value; }
    void setConstant(double constant) { value = constant; }
};

// The anchors of a document's text, as "text -> href".
std::vector<std::string> linksOf(const QTextDocument& document) {
    // A fragment is a run of text with one character format, so a link is a fragment of its own,
    // and a second link would appear as a second entry.
    std::vector<std::string> links;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            if (format.isAnchor())
                links.push_back(fragment.fragment().text().toStdString() + " -> " +
                                format.anchorHref().toStdString());
        }
    }
    return links;
}

}  // namespace

TEST(ScreenSizesTest, EachSetterActsOnItsOwnScreenSizeOnly) {
    struct Case {
        const char* device;
        DeviceProfile profile;
        double afterFour, afterFive, afterSix;
    };
    // One constraint passes through the three setters in turn, so a value set early carries on:
    // 480 points gives 4, 4, 4. At 568 the first setter does nothing and the second sets 5, which
    // the third leaves. The pad follows the last setter, but the 812-point phone follows none and
    // stays at 12.
    const Case cases[] = {
        {"480-point phone", UiHarness::phone(480), 4, 4, 4},
        {"568-point phone", UiHarness::phone(568), 12, 5, 5},
        {"667-point phone", UiHarness::phone(667), 12, 12, 6},
        {"pad", UiHarness::pad(), 12, 12, 6},
        {"other phone", UiHarness::phone(812), 12, 12, 12},
    };
    for (const Case& c : cases) {
        DeviceProfile::setCurrent(c.profile);
        Constraint constraint;
        ScreenSizes::setIPhone4_Constant(constraint, 4);
        EXPECT_EQ(ScreenSizes::iPhone4_Constant(constraint), c.afterFour) << c.device;
        ScreenSizes::setIPhone5_Constant(constraint, 5);
        EXPECT_EQ(ScreenSizes::iPhone5_Constant(constraint), c.afterFive) << c.device;
        ScreenSizes::setIPhone6AndHigher_Constant(constraint, 6);
        EXPECT_EQ(ScreenSizes::iPhone6AndHigher_Constant(constraint), c.afterSix) << c.device;
    }
    // The profile outlives the test, so it is put back for the tests that run after this one.
    DeviceProfile::resetForTesting();
}

TEST(UIUtilTest, ResolutionCodesAndTallScreensByIdiomScaleAndHeight) {
    struct Case {
        const char* device;
        DeviceProfile profile;
        double scale;
        std::uint32_t code;
        bool tall;
    };
    DeviceProfile silent = UiHarness::phone(568);
    // A profile that does not give its idiom is expected to be treated as a phone: the last row
    // has the same code as the 568-point phone.
    silent.userInterfaceIdiom.reset();
    // The code depends on idiom, scale and height together, and 0 stands for a combination without
    // a code, such as a pad at scale 3. Tallness goes by height and idiom: 667 points is tall
    // though its code is 0, and a pad is not.
    const Case cases[] = {
        {"480 at 1", UiHarness::phone(480), 1.0, 1, false},
        {"480 at 2", UiHarness::phone(480), 2.0, 2, false},
        {"568 at 2", UiHarness::phone(568), 2.0, 3, true},
        {"667 at 2", UiHarness::phone(667), 2.0, 0, true},
        {"pad at 1", UiHarness::pad(), 1.0, 4, false},
        {"pad at 2", UiHarness::pad(), 2.0, 5, false},
        {"pad at 3", UiHarness::pad(), 3.0, 0, false},
        {"no idiom, 568 at 2", silent, 2.0, 3, true},
    };
    for (const Case& c : cases) {
        DeviceProfile::setCurrent(c.profile);
        // The scale is an override separate from the profile, so both are set before the questions
        // and both are reset after the loop.
        UIUtil::setScreenScaleForTesting(c.scale);
        EXPECT_EQ(UIUtil::resolution(), c.code) << c.device;
        EXPECT_EQ(UIUtil::isTall(), c.tall) << c.device;
    }
    UIUtil::resetForTesting();
    DeviceProfile::resetForTesting();
    // qxRed is not the header colour, as the design has it.
    EXPECT_EQ(UIUtil::qxRed().name(), "#ef422f");
    EXPECT_EQ(UIUtil::qxColorTableCellHeader().name(), "#ef472f");
    EXPECT_EQ(UIUtil::qxColorProfileBorder().name(), "#bdbdbd");
    EXPECT_EQ(UIUtil::qxLabelFont().weight(), QFont::Normal);
    EXPECT_EQ(UIUtil::qxTitleFont().weight(), QFont::Medium);
}

TEST(SystemVersionTest, VersionTestsAndTheLandscapeScreenSize) {
    UiHarness ui;
    DeviceProfile profile = UiHarness::phone();
    // "10.3.3" has to count as later than 8, which a comparison as text would get wrong because
    // '1' sorts before '8'. "8.0" shows that the bound itself is included.
    for (const auto& [version, after8, after7] :
         {std::tuple{"10.3.3", true, true}, std::tuple{"8.0", true, true},
          std::tuple{"7.1.2", false, true}, std::tuple{"6.1", false, false}}) {
        profile.systemVersion = version;
        DeviceProfile::setCurrent(profile);
        EXPECT_EQ(QXUIUtil::isAfterIOS8(), after8) << version;
        EXPECT_EQ(QXUIUtil::isAfterIOS7(), after7) << version;
    }
    // The loop ends with 6.1 as the current version, so a later one is put back before the screen
    // size is asked for.
    profile.systemVersion = "10.3.3";
    DeviceProfile::setCurrent(profile);
    // The screen below the status bar, turned.
    EXPECT_EQ(QXUIUtil::getScreenSizeLandscape(), QSize(647, 375));
    DeviceProfile::resetForTesting();
}

TEST(LinkTest, OnlyTheFirstOccurrenceBecomesALink) {
    QTextDocument text;
    text.setPlainText("Les vilkårene. Vilkårene gjelder, vilkårene også.");
    EXPECT_TRUE(
        AttributedStringLink::setAsLink(text, "vilkårene", "https://www.dazodoz.no/vilkar"));
    // The search minds the case and stops at the first match: neither the capitalised word nor the
    // last occurrence may appear in the list. The text itself must stay as it was.
    EXPECT_EQ(linksOf(text),
              std::vector<std::string>{"vilkårene -> https://www.dazodoz.no/vilkar"});
    EXPECT_EQ(text.toPlainText(), "Les vilkårene. Vilkårene gjelder, vilkårene også.");

    QTextDocument untouched;
    untouched.setPlainText("Personvern");
    // The word does not occur in this document, so the call reports false. The same document is
    // used for the refused URLs below, and the check for no links at the end covers the three
    // calls together.
    EXPECT_FALSE(AttributedStringLink::setAsLink(untouched, "vilkår", "https://www.dazodoz.no"));
    // A URL text that is no URL links nothing.
    EXPECT_FALSE(AttributedStringLink::setAsLink(untouched, "Personvern", "https://dazodoz no"));
    EXPECT_FALSE(AttributedStringLink::setAsLink(untouched, "Personvern", ""));
    EXPECT_TRUE(linksOf(untouched).empty());
}

TEST(StatusViewsTest, OfflineAndVersionViewsAreLaidOutAsDesigned) {
    UiHarness ui;
    std::unique_ptr<QLabel> empty(QXUIUtil::onlineDateLableWithHeight(30, std::nullopt));
    EXPECT_EQ(empty->text(), "");
    // Without a date the label is empty and has no width, but it keeps the height asked for.
    EXPECT_EQ(empty->geometry(), QRect(0, 0, 0, 30));

    const std::string date = "12.12.2026 21:40";
    std::unique_ptr<QWidget> offline(QXUIUtil::createOfflineStatusView(40, date));
    EXPECT_DOUBLE_EQ(ui::alpha(offline.get()), 0.0);
    auto* image = offline->findChild<ui::ImageView*>();
    auto* label = offline->findChild<QLabel*>();
    ASSERT_TRUE(image && label);
    // The image is a square with 5 points free above and below, 40 - 10 = 30. The label starts 5
    // points to its right, at 35.
    EXPECT_EQ(image->geometry(), QRect(0, 5, 30, 30));
    EXPECT_EQ(image->contentMode(), ui::ImageView::ContentMode::ScaleAspectFit);
    // The width is measured from the date alone, in the label's own font, and rounded up so that
    // the last character is not cut. The line above the date has no part in it.
    const int dateWidth = static_cast<int>(
        std::ceil(QFontMetricsF(label->font()).horizontalAdvance(QString::fromStdString(date))));
    EXPECT_EQ(label->geometry(), QRect(35, 0, dateWidth, 40));
    EXPECT_EQ(offline->geometry(), QRect(0, 0, dateWidth + 35, 40));
    EXPECT_EQ(label->text().toStdString(),
              ui::Localization::localizedString("lbl_last_online") + "\n" + date);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QXUIUtil::offlineColor());

    std::unique_ptr<QLabel> appId(QXUIUtil::lableAppId("Dazodoz", 20, 200));
    EXPECT_EQ(appId->geometry(), QRect(10, 0, 200, 20));
    EXPECT_EQ(appId->font().weight(), QFont::Bold);

    // A long application id is shrunk until it fits.
    std::unique_ptr<QWidget> version(
        QXUIUtil::crateViewWithAppId("Dazodoz Roduvov for et langt navn", "1.0.0", 60, 120));
    // The view holds more than one label; the tag picks out the one with the application id.
    auto* idLabel = qobject_cast<QLabel*>(ui::viewWithTag(version.get(), 522));
    ASSERT_TRUE(idLabel);
    EXPECT_LT(idLabel->font().pixelSize(), 16);
    // The limit is the view's width of 120 less 10.
    EXPECT_LE(QFontMetricsF(idLabel->font()).horizontalAdvance(idLabel->text()), 110);
    EXPECT_TRUE(idLabel->alignment() & Qt::AlignRight);
    bool versionShown = false;
    // The version label is found by its text, as any label in the view may be the one; the flag
    // stays set once a match is seen.
    for (auto* child : version->findChildren<QLabel*>())
        versionShown |= child->text().toStdString() ==
                        ui::Localization::localizedString("lbl_app_version") + ": 1.0.0";
    EXPECT_TRUE(versionShown);

    // A text that already fits must keep the font's size: resizing only ever has to shrink.
    const QFont fits = QXUIUtil::resizeFont(QXUIUtil::labelFont(), "OK", 300);
    EXPECT_EQ(fits.pixelSize(), QXUIUtil::labelFont().pixelSize());
}

TEST(SmallHelpersTest, ShadowParentLookupsAndAnalyticsHooks) {
    UiHarness ui;
    auto screen = std::make_shared<toolkit_test::PlainScreen>("Home");
    auto navigation = ui::NavigationController::withRoot(screen);
    ui.showRoot(navigation);
    ui::NavigationBar* bar = navigation->navigationBarView();
    NavigationBarShadow::dropShadow(*bar, true);
    EXPECT_DOUBLE_EQ(ui::Layer::of(bar)->shadowOpacity(), 1.0);
    EXPECT_DOUBLE_EQ(ui::Layer::of(bar)->shadowRadius(), 2.7);
    EXPECT_EQ(ui::Layer::of(bar)->shadowOffset(), QPointF(0, 0));
    // A colour keeps its alpha as an integer, so 0.35 is compared with a tolerance.
    EXPECT_NEAR(ui::Layer::of(bar)->shadowColor().alphaF(), 0.35, 0.01);
    NavigationBarShadow::dropShadow(*bar, false);
    EXPECT_DOUBLE_EQ(ui::Layer::of(bar)->shadowOpacity(), 0.0);
    EXPECT_DOUBLE_EQ(ui::Layer::of(bar)->shadowRadius(), 0.0);

    QWidget* label = screen->view()->findChild<QLabel*>("nameLabel");
    ASSERT_TRUE(label);
    // The chain is the screen's view, then cell, then inner. Searching from inner for a QLabel
    // finds nothing, although inner is one, since the search starts at the parent. For a QWidget
    // it stops at the nearest, cell.
    auto* cell = ui::make<QWidget>(screen->view());
    auto* inner = ui::make<QLabel>(cell);
    EXPECT_EQ(ViewExtra::parentViewForClass<QLabel>(inner), nullptr);
    EXPECT_EQ(ViewExtra::parentViewForClass<QWidget>(inner), cell);
    // The view itself does not count.
    EXPECT_EQ(ViewExtra::parentViewForClass<QLabel>(label), nullptr);
    // The walk up from a nested view ends at the screen that owns the view, not at the navigation
    // controller around it. A null view gives null.
    EXPECT_EQ(ViewExtra::parentViewController(inner), screen);
    EXPECT_EQ(ViewExtra::parentViewController(nullptr), nullptr);

    // The hooks take their calls and record nothing.
    QXAnalytic::logEvent("StartedFromDesktop");
    QXAnalytic::logEvent("WithdrawalSuccess", {{"amount", "100"}});
    QXAnalytic::logScreen("Home");
    QXAnalytic::stopLogging();
}
