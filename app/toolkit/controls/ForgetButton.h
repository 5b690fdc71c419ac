#pragma once

#include "Button.h"

// The standard forgotten-PIN text button.
class ForgetButton {
  public:
    ForgetButton() = delete;

    // A custom button 300 x 37 with flexible width, titled by the string table's
    // "Glemt?" in the main colour at three quarters. The caller takes it.
    static ui::Button* forgetButton();
};
