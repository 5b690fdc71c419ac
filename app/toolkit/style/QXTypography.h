#pragma once

#include <QFont>

// The Roboto type scale of the storyboard screens. Each call makes the font anew.
class QXTypography {
  public:
    static QFont qxDisplay2();        // Roboto-Regular 45
    static QFont qxDisplay1();        // Roboto-Regular 34
    static QFont qxHeadline();        // Roboto-Regular 24
    static QFont qxInput();           // Roboto-Medium 24
    static QFont qxTitle();           // Roboto-Medium 20
    static QFont qxSubheading();      // Roboto-Medium 16
    static QFont qxLabel();           // Roboto-Medium 18
    static QFont qxButtonActive();    // Roboto-Medium 18
    static QFont qxButtonDisabled();  // Roboto-Regular 18
    static QFont qxBody1();           // Roboto-Regular 16
    static QFont qxBody2();           // Roboto-Medium 16
    static QFont qxCaption();         // Roboto-Regular 14
    static QFont qxMedium14();        // Roboto-Medium 14
};
