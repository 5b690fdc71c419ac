#pragma once

#include <string>

#include "Control.h"
#include "Responder.h"
#include "View.h"

namespace ui {

// A self-drawn view that takes the keyboard (a PIN or passcode field): a tap makes it the
// first responder, and every key arrives as insertText (typed or pasted text, "\n" for
// return) or deleteBackward. Subclasses keep the text and draw it.
class KeyInputView : public View, public Control, public Responder {
    Q_OBJECT

  public:
    explicit KeyInputView(QWidget* parent = nullptr);
    ~KeyInputView() override;

    void setKeyboardType(KeyboardType type) { keyboardType_ = type; }
    KeyboardType keyboardType() const override { return keyboardType_; }
    void setReturnKeyType(ReturnKeyType type) { returnKeyType_ = type; }
    ReturnKeyType returnKeyType() const override { return returnKeyType_; }
    // A secret has the input method neither show nor learn it, as a password line does.
    void setSecureTextEntry(bool secure) {
        secure_ = secure;
        const Qt::InputMethodHints hidden =
            Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText;
        setInputMethodHints(secure ? inputMethodHints() | hidden : inputMethodHints() & ~hidden);
    }
    bool isSecureTextEntry() const override { return secure_; }
    void setInputAccessoryView(QWidget* view) { accessory_.reset(view); }
    QWidget* inputAccessoryView() const override { return accessory_.get(); }

    QWidget* responderWidget() override { return this; }
    bool canBecomeFirstResponder() const override { return true; }

  protected:
    // A tap ends on the view: it takes the keyboard.
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

  private:
    KeyboardType keyboardType_ = KeyboardType::Default;
    ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
    bool secure_ = false;
    OwnedView<QWidget> accessory_;
};

}  // namespace ui
