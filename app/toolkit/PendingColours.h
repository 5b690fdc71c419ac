/*
 * Supplies colours, fonts and a text lookup as inline functions, which several source files can
 * include without clashing definitions.
 */
#pragma once

// Stand-ins for the named colours until the colour classes land; replaced by them.
#include <QColor>
#include <QFont>
#include <string>

namespace pending {
inline QColor qxDarkBlueColor() {
    return QColor(0x00, 0x3a, 0x53);
}
inline QColor qxBlueColor() {
    return QColor(0x00, 0x51, 0x73);
}
inline QColor qxGray77Color() {
    return QColor(0xc4, 0xc4, 0xc4);
}
inline QColor qxGreenColor() {
    return QColor(0x78, 0xa2, 0x2f);
}
inline QColor lowBlueColor() {
    return QColor(0xa2, 0xb9, 0xce);
}
inline QColor uiUtilQxDarkBlue() {
    return QColor(0x00, 0x51, 0x73);
}
inline QColor qxColorProfileBorder() {
    return QColor(0xbd, 0xbd, 0xbd);
}
inline QColor profileColorMain75() {
    // The parts are fractions of full strength: 0.4, 0.494 and 0.616 come to about 102, 126 and
    // 157 of 255.
    return QColor::fromRgbF(0.4f, 0.494f, 0.616f);
}
inline QFont roboto(int size) {
    QFont f(QStringLiteral("Roboto"));
    f.setPixelSize(size);
    return f;
}
inline QFont qxHeadline() {
    return roboto(24);
}
// Hands the key back unchanged, so the key itself is the text shown.
inline std::string localizedString(const std::string& key) {
    return key;
}
}  // namespace pending
