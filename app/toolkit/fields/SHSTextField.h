#pragma once

#include <functional>
#include <memory>
#include <string>

#include "SHSTextFormatter.h"
#include "SHSTextLogic.h"
#include "TextField.h"

// A digits-only text field that formats what is typed against a pattern while it is typed
// (groups of digits, a fixed prefix the user cannot edit) and keeps the caret after the
// same digits across each reformatting. The number pad is its keyboard.
class SHSTextField : public ui::TextField {
    Q_OBJECT

  public:
    using TextDidChange = std::function<void(SHSTextField& field)>;

    explicit SHSTextField(QWidget* parent = nullptr);
    ~SHSTextField() override;

    // The owner's delegate, behind the field's own editing logic.
    void setDelegate(std::weak_ptr<ui::TextFieldDelegate> delegate) override;
    std::shared_ptr<ui::TextFieldDelegate> delegate() const override;

    SHSTextFormatter& formatter() const { return *formatter_; }
    const std::shared_ptr<SHSTextLogic>& logicDelegate() const { return logic_; }

    // Called after each edit a person makes.
    void setTextDidChangeBlock(TextDidChange block) { textDidChange_ = std::move(block); }
    const TextDidChange& textDidChangeBlock() const { return textDidChange_; }

    // Sets `text` formatted, as if typed at once; no event is sent.
    void setFormattedText(const std::string& text);
    // Every digit of the text, the prefix's included.
    std::string textWithoutFormat() const;
    // The digits typed after the prefix.
    std::string textWithoutPrefix() const;

  private:
    std::shared_ptr<SHSTextFormatter> formatter_;
    std::shared_ptr<SHSTextLogic> logic_;
    TextDidChange textDidChange_;
};
