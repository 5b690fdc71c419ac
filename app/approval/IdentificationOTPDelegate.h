#pragma once

#include <memory>

namespace ui {
class ViewController;
}

// Told how the holder answered a control-code screen. The screen closes itself right
// after telling, whether or not the delegate takes the answer.
class IdentificationOTPDelegate {
  public:
    virtual ~IdentificationOTPDelegate() = default;

    // `screen` is the control-code screen that answers; `accepted` is true when the holder
    // accepted the code shown or typed the right one, false when the holder cancelled.
    // (The operation's name is spelled as the screens' protocol spells it.)
    virtual void identificaitonOTPShowVC(ui::ViewController& screen, bool accepted) {
        (void)screen;
        (void)accepted;
    }
    virtual bool implementsIdentificaitonOTPShowVC() const { return false; }
};
