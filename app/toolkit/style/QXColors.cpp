/*
 * Turns fixed six-digit hexadecimal literals into opaque colours for the screens. Each accessor
 * hands its literal to brandColor, which has ColorHex parse it; no state is kept, so every call
 * parses again and its result belongs to the caller.
 */
#include "QXColors.h"

#include "ColorHex.h"

namespace {

// The literals are well formed, so parsing cannot fail.
QColor brandColor(const char* literal) {
    // Six digits without a prefix give three bytes and no alpha: "005173" becomes red 0, green 81,
    // blue 115. A mistyped digit would come out of value_or as an invalid QColor, not as an error.
    return ColorHex::colorWithHexString(literal).value_or(QColor());
}

}  // namespace

QColor QXColors::qxLightBlueColor() {
    return brandColor("d7e0ea");
}
QColor QXColors::qxBlueColor() {
    return brandColor("005173");
}
QColor QXColors::qxDarkBlueColor() {
    return brandColor("003a53");
}
QColor QXColors::qxMidBlueColor() {
    return brandColor("4e7C9b");
}
QColor QXColors::qxRedColor() {
    return brandColor("ef472f");
}
QColor QXColors::lowBlueColor() {
    return brandColor("a2b9ce");
}
// Has the same literal as qxLightBlueColor; changing one alone makes the two differ.
QColor QXColors::lightBlueColor() {
    return brandColor("d7e0ea");
}
QColor QXColors::offRedColor() {
    return brandColor("f37857");
}
QColor QXColors::qxGreenColor() {
    return brandColor("78a22f");
}
QColor QXColors::offGreenColor() {
    return brandColor("95b45b");
}
QColor QXColors::qxYellowColor() {
    return brandColor("fdb825");
}
QColor QXColors::offYellowColor() {
    return brandColor("fec863");
}
QColor QXColors::qx333Color() {
    return brandColor("333333");
}
QColor QXColors::qxCyanColor() {
    return brandColor("20b5ea");
}
QColor QXColors::offCyanColor() {
    return brandColor("7ac0eb");
}
QColor QXColors::neonGreenColor() {
    return brandColor("a4c117");
}
QColor QXColors::offNeonGreenColor() {
    return brandColor("b4d16a");
}
QColor QXColors::qxGray77Color() {
    return brandColor("c4c4c4");
}
QColor QXColors::qxLowGreenColor() {
    return brandColor("4caf50");
}
QColor QXColors::qxDarkGrayColor() {
    return brandColor("3c4859");
}
QColor QXColors::qx57Color() {
    return brandColor("575757");
}
