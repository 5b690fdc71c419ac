#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Image.h"
#include "TextField.h"

class SHSTextField;

// The editing logic of a formatted text field, installed as the field's own delegate: it
// applies every edit itself, re-formatted, keeps the caret after the same number of digits
// and refuses edits inside the prefix. The owner's delegate sits behind it and hears every
// question; only its should-clear answer is used (where it has one), since the field itself
// decides what an edit makes of its text.
class SHSTextLogic : public ui::TextFieldDelegate {
  public:
    SHSTextLogic() = default;
    SHSTextLogic(const SHSTextLogic&) = delete;
    SHSTextLogic& operator=(const SHSTextLogic&) = delete;

    void setDelegate(std::weak_ptr<ui::TextFieldDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<ui::TextFieldDelegate> delegate() const { return delegate_.lock(); }

    bool shouldChangeCharacters(ui::TextField& field, ui::TextRange range,
                                const std::string& replacement) override;
    bool shouldClear(ui::TextField& field) override;
    bool implementsShouldClear() const override { return true; }
    bool shouldBeginEditing(ui::TextField& field) override;
    bool shouldEndEditing(ui::TextField& field) override;
    bool shouldReturn(ui::TextField& field) override;
    void didBeginEditing(ui::TextField& field) override;
    void didEndEditing(ui::TextField& field) override;

    // Applies an edit of `range` with `replacement` to `field`, formatted; sends
    // value-changed and calls the field's change callback. Returns false: the field never
    // applies the edit itself.
    static bool logicTextField(SHSTextField& field, ui::TextRange range,
                               const std::string& replacement);
    // Sets `text` (prefix and digits) formatted into the field, with its left image.
    static void applyFormat(SHSTextField& field, const std::string& text);
    // How many ASCII digits of the field's text follow `range`.
    static int pushCaretPosition(const SHSTextField& field, ui::TextRange range);
    // Puts the caret before the digit that leaves `caret` digits to its right (at the end
    // for 0).
    static void popCaretPosition(SHSTextField& field, ui::TextRange range, int caret);
    static void selectTextForInput(SHSTextField& field, ui::TextRange range);
    // Shows the image of that name at the field's left; none hides the left view.
    static void updateLeftImageView(SHSTextField& field,
                                    const std::optional<std::string>& imagePath);
    static void setImageLeftView(SHSTextField& field, const ui::Image& image);

  private:
    std::weak_ptr<ui::TextFieldDelegate> delegate_;
};
