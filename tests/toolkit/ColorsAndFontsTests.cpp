#include <gtest/gtest.h>

#include <QFontInfo>
#include <QLabel>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ColorHex.h"
#include "DeviceProfile.h"
#include "LogCapture.h"
#include "QXColors.h"
#include "QXTypography.h"
#include "QXUIUtil.h"
#include "UiHarness.h"

namespace {

// "RRGGBBAA" of a colour rounded to 8 bits a component.
std::string hexOf(const QColor& color) {
    char text[9];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", color.red(), color.green(), color.blue(),
                  color.alpha());
    return text;
}

std::string hexOf(const std::optional<QColor>& color) {
    return color ? hexOf(*color) : "none";
}

}  // namespace

TEST(ColorHexTest, PrefixesLengthsAndAlphaAsOneTable) {
    struct Case {
        const char* text;
        const char* expected;  // "RRGGBBAA" or "none"
        bool logged;
    };
    const Case cases[] = {
        {"2E4E6F", "2E4E6FFF", false},
        {"#2E4E6F", "2E4E6FFF", false},
        {"0x2E4E6F", "2E4E6FFF", false},
        {"0X2E4E6F", "2E4E6FFF", false},
        {"2e4e6f", "2E4E6FFF", false},
        // The length is tested before the prefix goes: "#" and three digits is too short,
        // and so is any text of five characters.
        {"#fff", "none", true},
        {"2E4E6", "none", true},
        {"", "none", true},
        // Six characters pass; "#" and five digits decode to three bytes, the last digit
        // alone.
        {"#2E4E6", "2E4E06FF", false},
        // "0x" and four digits: two bytes, too few for a colour, so opaque white.
        {"0x2E4E", "FFFFFFFF", false},
        // A fourth byte is alpha; more bytes are ignored.
        {"0051737f", "0051737F", false},
        {"#00517300", "00517300", false},
        {"005173801122", "00517380", false},
        // What is no hexadecimal digit gives no colour.
        {"#2E4G6F", "none", true},
        {"zzzzzz", "none", true},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(hexOf(ColorHex::colorWithHexString(c.text)), c.expected) << c.text;
        EXPECT_EQ(log.contains("Invalid hex color value"), c.logged) << c.text;
    }
}

TEST(ColorHexTest, AlphaIsAppendedAsItsByte) {
    const auto half = ColorHex::colorWithHexString("005173", 0.5);
    ASSERT_TRUE(half);
    EXPECT_EQ(hexOf(*half), "0051737F");
    EXPECT_FLOAT_EQ(half->alphaF(), 127.0f / 255.0f);
    EXPECT_EQ(hexOf(ColorHex::colorWithHexString("005173", 1.0)), "005173FF");
    // Below 16/255 a single digit is appended: "005173" + "5" reads as three bytes and a
    // fourth of 5.
    EXPECT_EQ(hexOf(ColorHex::colorWithHexString("005173", 0.02)), "00517305");
    EXPECT_EQ(hexOf(ColorHex::colorWithHexString("#005173", 0.0)), "00517300");
}

TEST(ColorHexTest, RandomColoursAreOpaqueAndBright) {
    for (int i = 0; i < 20; ++i) {
        const QColor color = ColorHex::randomColor();
        EXPECT_EQ(color.alpha(), 255);
        EXPECT_GE(color.hsvSaturationF(), 0.49f);
        EXPECT_GE(color.valueF(), 0.49f);
    }
}

TEST(NamedColorsTest, ProfileColoursAndPaletteMatchTheirHexadecimalForms) {
    using Color = std::function<QColor()>;
    const std::pair<Color, const char*> colors[] = {
        {QXUIUtil::profileColorMain, "2E4E6FFF"},
        {QXUIUtil::profileColorMain75, "667E9DFF"},
        {QXUIUtil::profileColorMain40, "B6C2D4FF"},
        {QXUIUtil::profileColorMain15, "E3E8EFFF"},
        {QXUIUtil::profileColorSilver, "90908DFF"},
        {QXUIUtil::profileColorWarmRed, "FF3C20FF"},
        {QXUIUtil::profileColorWarmRed75, "F37A52FF"},
        {QXUIUtil::profileColorWarmRed40, "FAB396FF"},
        {QXUIUtil::profileColorGreen, "71A31EFF"},
        {QXUIUtil::profileColorYellow, "F6A800FF"},
        {QXUIUtil::ipadBorderColor, "97A8BDFF"},
        {QXUIUtil::navBarTintColor, "536D8BFF"},
        {QXUIUtil::headingColor, "FFFFFFFF"},
        {QXUIUtil::headingBoxTextColor, "8395ADFF"},
        {QXUIUtil::tfLabelColor, "2E4E6FFF"},
        {QXUIUtil::tfPlaceholderColor, "667D9DFF"},
        {QXUIUtil::tableSeparatorLineColor, "667E9DFF"},
        {QXUIUtil::offlineColor, "8F8F8CFF"},
        {QXColors::qxBlueColor, "005173FF"},
        {QXColors::qxMidBlueColor, "4E7C9BFF"},
        {QXColors::qxRedColor, "EF472FFF"},
        {QXColors::qxDarkGrayColor, "3C4859FF"},
        {QXColors::qx57Color, "575757FF"},
    };
    for (const auto& [color, hex] : colors) EXPECT_EQ(hexOf(color()), hex);
    const QColor warm15 = QXUIUtil::profileColorWarmRed15();
    EXPECT_EQ(warm15.red(), 252);
    EXPECT_EQ(warm15.blue(), 208);
    EXPECT_EQ(hexOf(QXUIUtil::colorWithHexString("#2E4E6F")), "2E4E6FFF");
}

TEST(NamedFontsTest, ProfileFontsBySizeOfTheDeviceIdiomAndTheTypeScale) {
    UiHarness ui;
    struct Case {
        const char* what;
        std::function<QFont()> font;
        int pad, phone;
    };
    const Case cases[] = {
        {"headingFont", QXUIUtil::headingFont, 19, 17},
        {"headingBoxTextFont", QXUIUtil::headingBoxTextFont, 15, 13},
        {"tfPlaceholderFont", QXUIUtil::tfPlaceholderFont, 18, 15},
        {"labelFont", QXUIUtil::labelFont, 19, 17},
        {"valueLabelFont", QXUIUtil::valueLabelFont, 19, 15},
        {"stdTextFont", QXUIUtil::stdTextFont, 15, 13},
        {"stdSubheadingFont", QXUIUtil::stdSubheadingFont, 18, 15},
        {"iPadVCHeadingFont", QXUIUtil::iPadVCHeadingFont, 20, 20},
        {"buttonFont", QXUIUtil::buttonFont, 21, 21},
        {"profileFont", QXUIUtil::profileFont, 16, 16},
    };
    DeviceProfile pad = UiHarness::pad();
    DeviceProfile phone = UiHarness::phone();
    DeviceProfile silent = UiHarness::phone();
    silent.userInterfaceIdiom.reset();
    for (const Case& c : cases) {
        DeviceProfile::setCurrent(pad);
        EXPECT_EQ(c.font().pixelSize(), c.pad) << c.what;
        DeviceProfile::setCurrent(phone);
        EXPECT_EQ(c.font().pixelSize(), c.phone) << c.what;
        // A device that cannot tell its idiom gets the phone's size.
        DeviceProfile::setCurrent(silent);
        EXPECT_EQ(c.font().pixelSize(), c.phone) << c.what;
    }
    DeviceProfile::resetForTesting();

    EXPECT_EQ(QXUIUtil::headingFont().family(), "Helvetica Neue");
    EXPECT_EQ(QXUIUtil::headingFont().weight(), QFont::Bold);
    EXPECT_EQ(QXUIUtil::valueLabelFont().weight(), QFont::Normal);
    EXPECT_EQ(QXUIUtil::profileFontBold().weight(), QFont::Bold);

    // Roboto is installed: the type scale finds it, in its weights.
    const std::pair<std::function<QFont()>, std::pair<int, QFont::Weight>> scale[] = {
        {QXTypography::qxDisplay2, {45, QFont::Normal}},
        {QXTypography::qxInput, {24, QFont::Medium}},
        {QXTypography::qxLabel, {18, QFont::Medium}},
        {QXTypography::qxButtonDisabled, {18, QFont::Normal}},
        {QXTypography::qxCaption, {14, QFont::Normal}},
        {QXTypography::qxMedium14, {14, QFont::Medium}},
    };
    for (const auto& [font, expected] : scale) {
        EXPECT_EQ(QFontInfo(font()).family(), "Roboto");
        EXPECT_EQ(font().pixelSize(), expected.first);
        EXPECT_EQ(font().weight(), expected.second);
    }

    std::unique_ptr<QLabel> label(QXUIUtil::qxLabelWithText("Beløp", 20));
    EXPECT_EQ(label->text(), "Beløp");
    EXPECT_EQ(label->font().pixelSize(), 20);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QXUIUtil::profileColorMain());
}
