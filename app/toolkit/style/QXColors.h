#pragma once

#include <QColor>

// The brand palette of the storyboard screens (enrolment, identification, the PIN view and
// the passcode field). Each call makes the colour anew from its hexadecimal literal.
class QXColors {
  public:
    static QColor qxLightBlueColor();   // d7e0ea
    static QColor qxBlueColor();        // 005173
    static QColor qxDarkBlueColor();    // 003a53
    static QColor qxMidBlueColor();     // 4e7C9b
    static QColor qxRedColor();         // ef472f
    static QColor lowBlueColor();       // a2b9ce
    static QColor lightBlueColor();     // d7e0ea
    static QColor offRedColor();        // f37857
    static QColor qxGreenColor();       // 78a22f
    static QColor offGreenColor();      // 95b45b
    static QColor qxYellowColor();      // fdb825
    static QColor offYellowColor();     // fec863
    static QColor qx333Color();         // 333333
    static QColor qxCyanColor();        // 20b5ea
    static QColor offCyanColor();       // 7ac0eb
    static QColor neonGreenColor();     // a4c117
    static QColor offNeonGreenColor();  // b4d16a
    static QColor qxGray77Color();      // c4c4c4
    static QColor qxLowGreenColor();    // 4caf50
    static QColor qxDarkGrayColor();    // 3c4859
    static QColor qx57Color();          // 575757
};
