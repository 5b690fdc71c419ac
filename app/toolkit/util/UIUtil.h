#pragma once

#include <QColor>
#include <QFont>
#include <cstdint>

// The older helper class: screen-size tests and a few colours and Roboto fonts.
class UIUtil {
  public:
    // Codes of resolution().
    static constexpr std::uint32_t kResolutionUnknown = 0;

    // Whether a phone's screen is at least 1136 pixels high; never on another idiom.
    static bool isTall();
    // 1: phone, scale 1, 480 pixels high; 2: phone, scale 2, 960; 3: phone, scale 2, 1136;
    // 4: pad, scale 1, 1024; 5: pad, scale 2, 2048; 0 for anything else.
    static std::uint32_t resolution();

    static QColor qxDarkGreen();             // 78A22F
    static QColor qxOffGreen();              // 95B45B
    static QColor qxCyan();                  // 20B5EA
    static QColor qxRed();                   // EF422F
    static QColor qxDarkBlue();              // 005173
    static QColor qxLightBlue();             // 4E7C9B
    static QColor qxColorTableCellHeader();  // EF472F
    static QColor qxColorProfileBorder();    // BDBDBD

    static QFont qxFontDisplay1();  // Roboto-Regular 34
    static QFont qxTitleFont();     // Roboto-Medium 20
    static QFont qxHeadlineFont();  // Roboto-Regular 24
    static QFont qxLabelFont();     // Roboto-Regular 18

    // Pixels a point on the main screen; 1 when the screen cannot tell.
    static double screenScale();
    // The screen's scale: 2 pixels a point on this platform's phones and pads unless the
    // test says otherwise. For tests.
    static void setScreenScaleForTesting(double scale);
    static void resetForTesting();
};
