/*
 * Supplies the interface's colours and fonts, and builds labels, text fields and menu cells styled
 * with them. Colours come mainly from red, green and blue fractions between 0 and 1; some roles
 * forward to a main colour and so change with it. Fonts that depend on the device choose between
 * two sizes at the moment of the call. The two label makers share one helper, which keeps the
 * font's family and replaces its size. No state is kept between calls, so a font or colour already
 * handed out does not follow later changes.
 */
#include <QLabel>
#include <algorithm>
#include <cmath>

#include "ColorHex.h"
#include "DeviceProfile.h"
#include "Font.h"
#include "QXUIUtil.h"
#include "TableView.h"
#include "TableViewCell.h"
#include "View.h"

namespace {

QColor profileRgb(double red, double green, double blue) {
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green),
                            static_cast<float>(blue), 1.0f);
}

// A device that cannot tell its idiom takes the phone's sizes.
bool reportsPadIdiom() {
    return DeviceProfile::current().userInterfaceIdiom == DeviceProfile::kIdiomPad;
}

// The idiom is asked anew on each call. With 19 and 17, a pad gets 19 and other devices get 17.
QFont sizedByIdiom(const char* name, double padSize, double otherSize) {
    return ui::Font::withName(name, reportsPadIdiom() ? padSize : otherSize);
}

constexpr const char* kHelvetica = "HelveticaNeue";
constexpr const char* kHelveticaBold = "HelveticaNeue-Bold";

}  // namespace

QColor QXUIUtil::profileColorMain() {
    return profileRgb(0.18, 0.306, 0.435);
}
QColor QXUIUtil::profileColorMain75() {
    return profileRgb(0.4, 0.494, 0.616);
}
QColor QXUIUtil::profileColorMain40() {
    return profileRgb(0.713, 0.76, 0.831);
}
QColor QXUIUtil::profileColorMain15() {
    return profileRgb(0.89, 0.91, 0.937);
}
QColor QXUIUtil::profileColorSilver() {
    return profileRgb(0.565, 0.565, 0.553);
}
QColor QXUIUtil::profileColorWarmRed() {
    return profileRgb(1.0, 0.235, 0.125);
}
QColor QXUIUtil::profileColorWarmRed75() {
    return profileRgb(0.953, 0.478, 0.322);
}
QColor QXUIUtil::profileColorWarmRed40() {
    return profileRgb(0.98, 0.702, 0.588);
}
// The design leaves this green open; 0.886 continues the warm red's lighter steps.
QColor QXUIUtil::profileColorWarmRed15() {
    // From the full warm red to its lightest step, green climbs 0.235, 0.478, 0.702, 0.886.
    return profileRgb(0.988, 0.886, 0.816);
}
QColor QXUIUtil::profileColorGreen() {
    return profileRgb(0.443, 0.639, 0.118);
}
QColor QXUIUtil::profileColorYellow() {
    return profileRgb(0.965, 0.659, 0.0);
}
QColor QXUIUtil::ipadBorderColor() {
    return profileRgb(0.5922, 0.6588, 0.7412);
}
QColor QXUIUtil::navBarTintColor() {
    return profileRgb(0.325, 0.427, 0.545);
}
QColor QXUIUtil::headingColor() {
    return QColor(Qt::white);
}
QColor QXUIUtil::headingBoxTextColor() {
    return profileRgb(0.514, 0.584, 0.678);
}
QColor QXUIUtil::tfLabelColor() {
    return profileColorMain();
}
// Nearly profileColorMain75, but a value of its own: green is 0.49 here and 0.494 there, so
// changing one leaves the other as it was.
QColor QXUIUtil::tfPlaceholderColor() {
    return profileRgb(0.4, 0.49, 0.616);
}
QColor QXUIUtil::tableSeparatorLineColor() {
    return profileColorMain75();
}
// If the string yields no colour, the result is an invalid QColor, not a substitute grey.
QColor QXUIUtil::offlineColor() {
    return ColorHex::colorWithHexString("8f8f8c").value_or(QColor());
}

// The optional is passed on unchanged, so the caller decides what an unreadable string means.
std::optional<QColor> QXUIUtil::colorWithHexString(std::string_view hex) {
    return ColorHex::colorWithHexString(hex);
}

QFont QXUIUtil::profileFontBold() {
    return ui::Font::boldSystemFont(16);
}
QFont QXUIUtil::profileFont() {
    return ui::Font::systemFont(16);
}
// Stays at 20 on each device, because the idiom is not asked.
QFont QXUIUtil::iPadVCHeadingFont() {
    return ui::Font::withName(kHelveticaBold, 20);
}
QFont QXUIUtil::headingFont() {
    return sizedByIdiom(kHelveticaBold, 19, 17);
}
QFont QXUIUtil::headingBoxTextFont() {
    return sizedByIdiom(kHelveticaBold, 15, 13);
}
QFont QXUIUtil::tfPlaceholderFont() {
    return sizedByIdiom(kHelvetica, 18, 15);
}
// stdBlueButtonWithTitle measures its title in this font, so a change here also changes the width
// of those buttons.
QFont QXUIUtil::buttonFont() {
    return ui::Font::withName(kHelveticaBold, 21.3);
}
QFont QXUIUtil::labelFont() {
    return sizedByIdiom(kHelveticaBold, 19, 17);
}
QFont QXUIUtil::valueLabelFont() {
    return sizedByIdiom(kHelvetica, 19, 15);
}
QFont QXUIUtil::stdTextFont() {
    return sizedByIdiom(kHelveticaBold, 15, 13);
}
QFont QXUIUtil::stdSubheadingFont() {
    return sizedByIdiom(kHelveticaBold, 18, 15);
}

namespace {

QLabel* profileLabel(const std::string& text, QFont font, double fontSize) {
    auto* label = ui::make<QLabel>(nullptr, QString::fromStdString(text));
    // Rounds to whole pixels and holds the size at 1 or more, since Qt does not accept a pixel
    // size of 0 or below. So 12.6 becomes 13, and 0.3 rounds to 0 and is raised to 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(fontSize))));
    label->setFont(font);
    // The palette is changed in a copy and set back, which leaves its other roles as they were.
    // QLabel draws its text in the WindowText role.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QXUIUtil::profileColorMain());
    label->setPalette(palette);
    ui::setBackgroundColor(label, QColor());
    return label;
}

}  // namespace

// labelFont supplies family and weight only; its 19 or 17 is overwritten by fontSize, so pad and
// phone get the same size.
QLabel* QXUIUtil::qxLabelWithText(const std::string& text, double fontSize) {
    return profileLabel(text, labelFont(), fontSize);
}

QLabel* QXUIUtil::qxValueLabelWithText(const std::string& text, double fontSize) {
    return profileLabel(text, valueLabelFont(), fontSize);
}

ui::TextField* QXUIUtil::qxTextFieldWithPlaceholder(const std::string& placeholder,
                                                    ui::TextField::BorderStyle borderStyle,
                                                    std::weak_ptr<ui::TextFieldDelegate> delegate) {
    auto* field = ui::make<ui::TextField>(nullptr);
    field->setBorderStyle(borderStyle);
    field->setFont(tfPlaceholderFont());
    field->setTextColor(profileColorMain());
    field->setKeyboardType(ui::KeyboardType::NumberPad);
    field->setReturnKeyType(ui::ReturnKeyType::Done);
    field->setPlaceholder(placeholder);
    field->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A weak pointer does not keep the delegate alive, so the caller has to hold it for as long as
    // the field should report to it.
    field->setDelegate(std::move(delegate));
    return field;
}

// The selection state is read once, here. If the table's allowsSelection changes later, the cell
// has to be styled again to switch between the full and the pale colour.
void QXUIUtil::styleMenuCell(ui::TableViewCell* cell, const ui::TableView& table) {
    QPalette palette = cell->textLabel()->palette();
    palette.setColor(QPalette::WindowText,
                     table.allowsSelection() ? profileColorMain() : profileColorMain40());
    cell->textLabel()->setPalette(palette);
    ui::setBackgroundColor(cell, profileColorMain15());
}
