#pragma once

#include <string>

class QWidget;

namespace ui {

// Keyboard types, numbered as the screens set them.
enum class KeyboardType : int {
    Default = 0,
    ASCIICapable = 1,
    NumbersAndPunctuation = 2,
    URL = 3,
    NumberPad = 4,
    PhonePad = 5,
    NamePhonePad = 6,
    EmailAddress = 7,
    DecimalPad = 8,
};

// What of `input` a field with `type` takes: a number pad has only digits, while the
// computer's keyboard also sends letters and the return key's line break; other types
// take it all.
inline std::string textTheKeyboardTypes(KeyboardType type, const std::string& input) {
    if (type != KeyboardType::NumberPad) return input;
    std::string digits;
    for (const char c : input) {
        if (c >= '0' && c <= '9') digits.push_back(c);
    }
    return digits;
}

// Return key types, numbered as the screens set them.
enum class ReturnKeyType : int {
    Default = 0,
    Go = 1,
    Google = 2,
    Join = 3,
    Next = 4,
    Route = 5,
    Search = 6,
    Send = 7,
    Yahoo = 8,
    Done = 9,
    EmergencyCall = 10,
};

// A view that can take the keyboard: text fields and key-input views (PIN fields). The
// Keyboard makes one of them the first responder at a time; it receives what the physical
// keyboard and the on-screen pad type.
class Responder {
  public:
    virtual ~Responder() = default;

    virtual QWidget* responderWidget() = 0;
    virtual bool canBecomeFirstResponder() const { return true; }
    // Asked before the view takes the keyboard (a text field asks its delegate).
    virtual bool shouldBecomeFirstResponder() { return true; }
    virtual void didBecomeFirstResponder() {}
    // Asked before the view gives the keyboard up, unless the giving up is forced.
    virtual bool shouldResignFirstResponder() { return true; }
    virtual void didResignFirstResponder() {}

    // What the keys send.
    virtual void insertText(const std::string& text) = 0;
    virtual void deleteBackward() = 0;
    virtual bool hasText() const = 0;
    // The return key; by default a line break through insertText. False when the view
    // refused it (a text field's delegate said no): then nothing more comes of the key.
    virtual bool returnKeyPressed() {
        insertText("\n");
        return true;
    }

    virtual KeyboardType keyboardType() const { return KeyboardType::Default; }
    virtual ReturnKeyType returnKeyType() const { return ReturnKeyType::Default; }
    virtual bool isSecureTextEntry() const { return false; }
    // Shown above the keyboard while this view has it; null for none.
    virtual QWidget* inputAccessoryView() const { return nullptr; }

    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const;
};

}  // namespace ui
