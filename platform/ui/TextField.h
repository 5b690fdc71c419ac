#pragma once

#include <QLineEdit>
#include <QPointer>
#include <memory>
#include <string>

#include "Control.h"
#include "Responder.h"
#include "SecretWipe.h"
#include "View.h"

namespace ui {

class TextField;

// A range of a text field's text, in UTF-16 code units (Qt's string positions), which is
// what a phone's text ranges count too.
struct TextRange {
    int location = 0;
    int length = 0;
    bool operator==(const TextRange&) const = default;
};

// Told about a text field's editing. Held weakly; every operation is optional.
class TextFieldDelegate {
  public:
    virtual ~TextFieldDelegate() = default;
    virtual bool shouldBeginEditing(TextField& field) {
        (void)field;
        return true;
    }
    virtual void didBeginEditing(TextField& field) { (void)field; }
    virtual bool shouldEndEditing(TextField& field) {
        (void)field;
        return true;
    }
    virtual void didEndEditing(TextField& field) { (void)field; }
    // Every edit a person makes (typed, pasted, cut or deleted) is offered here first as
    // the range it replaces and the replacement; false leaves the text as it was.
    virtual bool shouldChangeCharacters(TextField& field, TextRange range,
                                        const std::string& replacement) {
        (void)field;
        (void)range;
        (void)replacement;
        return true;
    }
    virtual bool shouldClear(TextField& field) {
        (void)field;
        return true;
    }
    // Whether shouldClear is the delegate's own: a delegate that forwards to another one
    // leaves the decision to its own rule where the other has none.
    virtual bool implementsShouldClear() const { return false; }
    virtual bool shouldReturn(TextField& field) {
        (void)field;
        return true;
    }
};

// A one-line text field. Every edit a person makes goes through its delegate's
// shouldChangeCharacters and is applied only on yes; text set from code asks nothing.
// Sends editing-changed for applied edits, editing-did-begin and -end, and
// editing-did-end-on-exit for the return key.
class TextField : public QLineEdit, public Control, public Responder {
    Q_OBJECT

  public:
    enum class BorderStyle { None = 0, Line = 1, Bezel = 2, RoundedRect = 3 };
    enum class ViewMode { Never = 0, WhileEditing = 1, UnlessEditing = 2, Always = 3 };

    explicit TextField(QWidget* parent = nullptr);
    ~TextField() override;

    // A copy of the text in a std::string, which nothing wipes: for a secure field, ask
    // hasText() whether it is empty and take the text with secretValue().
    std::string textValue() const { return text().toStdString(); }
    // The text as UTF-8, as textValue() gives it, written straight into a secret's own
    // buffer: for a PIN or a card code, which no other buffer should hold.
    SecretText secretValue() const;
    // Sets the text from code: no delegate is asked and no event is sent.
    void setTextValue(const std::string& text);
    void setPlaceholder(const std::string& placeholder);

    // Virtual, so that a field that is its own delegate can put the owner's behind it.
    virtual void setDelegate(std::weak_ptr<TextFieldDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    virtual std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }

    BorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(BorderStyle style);
    void setTextColor(const QColor& color);

    // A secure field keeps no undo history and wipes the characters it stops showing: when
    // they change, when it is cleared or emptied from code, and when it goes. The wipe
    // overwrites the QString buffer those characters stand in, which Qt shares with every
    // QString copied from text(): a holder of such a copy sees it zeroed, so a copy to keep
    // must be a deep one (or a secretValue()).
    void setSecureTextEntry(bool secure);
    bool isSecureTextEntry() const override { return echoMode() == QLineEdit::Password; }
    void setKeyboardType(KeyboardType type) { keyboardType_ = type; }
    KeyboardType keyboardType() const override { return keyboardType_; }
    void setReturnKeyType(ReturnKeyType type) { returnKeyType_ = type; }
    ReturnKeyType returnKeyType() const override { return returnKeyType_; }
    void setInputAccessoryView(QWidget* view) { accessory_.reset(view); }
    QWidget* inputAccessoryView() const override { return accessory_.get(); }

    // The clear button at the right, which empties the field when shouldClear agrees.
    void setClearButtonMode(ViewMode mode);
    // A view at the left inside the field (a prefix, an icon); the field keeps it.
    void setLeftView(QWidget* view, ViewMode mode = ViewMode::Always);
    QWidget* leftView() const { return leftView_.get(); }
    void setLeftViewMode(ViewMode mode);
    ViewMode leftViewMode() const { return leftMode_; }
    // Where the text is drawn within `bounds`: inside the border and beside the left view
    // and the clear button as they show now.
    QRect textRectForBounds(const QRect& bounds) const {
        return bounds.marginsRemoved(textMargins());
    }

    bool isEditing() const { return isFirstResponder(); }

    // Applies an edit as a person's: asks the delegate, then replaces and sends
    // editing-changed. True when applied.
    bool offerEdit(TextRange range, const QString& replacement);
    // The present selection, or the cursor as an empty range.
    TextRange selectedRange() const;

    // Responder.
    QWidget* responderWidget() override { return this; }
    bool shouldBecomeFirstResponder() override;
    void didBecomeFirstResponder() override;
    bool shouldResignFirstResponder() override;
    void didResignFirstResponder() override;
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    bool hasText() const override { return !text().isEmpty(); }
    bool returnKeyPressed() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void paste();
    void cut();
    void clearPressed();
    void updateDecorations();
    // Shows `text` in a secure field: no undo history is kept, and the characters shown
    // before are wiped once nothing else holds them.
    void replaceSecretText(const QString& text);
    // Overwrites the characters `text` holds, in the buffer it shares.
    static void wipeText(const QString& text);

    std::weak_ptr<TextFieldDelegate> delegate_;
    BorderStyle borderStyle_ = BorderStyle::None;
    KeyboardType keyboardType_ = KeyboardType::Default;
    ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
    ViewMode clearMode_ = ViewMode::Never;
    ViewMode leftMode_ = ViewMode::Always;
    OwnedView<QWidget> leftView_;
    OwnedView<QWidget> accessory_;
    QPointer<QWidget> clearButton_;
};

}  // namespace ui
