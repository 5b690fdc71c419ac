/*
 * Carries out each edit of a formatted field in place of the field itself. An edit is spliced into
 * the old text, the result is formatted as a whole, and the caret is put back by counting digits
 * from the right, because separators may move. Listeners are told after that: first the
 * value-changed event, then the field's callback, then the owner's delegate. The left image
 * follows the pattern chosen, but only when the formatter has been given an image.
 */
#include "SHSTextLogic.h"

#include <QString>
#include <algorithm>

#include "Control.h"
#include "SHSFlagAccessoryView.h"
#include "SHSTextField.h"

namespace {

// Null for a field of another type; the callers then answer true and leave the edit or the
// clearing to that field.
SHSTextField* formatted(ui::TextField& field) {
    return qobject_cast<SHSTextField*>(&field);
}

}  // namespace

bool SHSTextLogic::shouldChangeCharacters(ui::TextField& field, ui::TextRange range,
                                          const std::string& replacement) {
    SHSTextField* own = formatted(field);
    if (!own) return true;
    logicTextField(*own, range, replacement);
    // The owner hears the edit; the field has already applied it its own way.
    if (auto owner = delegate()) owner->shouldChangeCharacters(field, range, replacement);
    return false;
}

bool SHSTextLogic::shouldClear(ui::TextField& field) {
    SHSTextField* own = formatted(field);
    if (!own) return true;
    if (own->formatter().canAffectLeftViewByFormatter())
        own->setLeftViewMode(ui::TextField::ViewMode::Never);
    // An owner that implements the question decides alone, and the prefix rule below is not
    // reached.
    if (auto owner = delegate(); owner && owner->implementsShouldClear())
        return owner->shouldClear(field);
    if (own->formatter().prefix().empty()) return true;
    // Clearing leaves the prefix.
    own->setFormattedText(std::string());
    return false;
}

bool SHSTextLogic::shouldBeginEditing(ui::TextField& field) {
    auto owner = delegate();
    return owner ? owner->shouldBeginEditing(field) : true;
}

bool SHSTextLogic::shouldEndEditing(ui::TextField& field) {
    auto owner = delegate();
    return owner ? owner->shouldEndEditing(field) : true;
}

bool SHSTextLogic::shouldReturn(ui::TextField& field) {
    auto owner = delegate();
    return owner ? owner->shouldReturn(field) : true;
}

void SHSTextLogic::didBeginEditing(ui::TextField& field) {
    if (auto owner = delegate()) owner->didBeginEditing(field);
}

void SHSTextLogic::didEndEditing(ui::TextField& field) {
    if (auto owner = delegate()) owner->didEndEditing(field);
}

bool SHSTextLogic::logicTextField(SHSTextField& field, ui::TextRange range,
                                  const std::string& replacement) {
    const QString old = field.text();
    const auto prefixLength = QString::fromStdString(field.formatter().prefix()).size();
    // With the prefix "+7 " of length 3, a backspace right behind it has location 2 and is
    // refused, while typing at location 3 goes through. A refused edit sends no event and calls no
    // callback.
    if (prefixLength > 0 && range.location < prefixLength) return false;
    range.location = std::clamp(range.location, 0, static_cast<int>(old.size()));
    // Relies on the location being clamped already, as the room left for the length is measured
    // from it.
    range.length = std::clamp(range.length, 0, static_cast<int>(old.size()) - range.location);
    // Has to be counted in the old text, before applyFormat replaces it. Typing 5 at location 2 of
    // "12-34" under "##-####" counts two digits to the right; the text becomes "12-534" and the
    // caret lands at index 4, before the 3.
    const int caret = pushCaretPosition(field, range);
    QString changed = old;
    changed.replace(range.location, range.length, QString::fromStdString(replacement));
    applyFormat(field, changed.toStdString());
    popCaretPosition(field, range, caret);
    field.sendActionsForControlEvents(ui::ControlEventValueChanged);
    if (const auto& block = field.textDidChangeBlock()) block(field);
    return false;
}

void SHSTextLogic::applyFormat(SHSTextField& field, const std::string& text) {
    const SHSTextFormatter::Values values = field.formatter().valuesForString(text);
    field.setTextValue(values.text);
    // Without any image in the patterns the left view is left alone, so the owner can use it for
    // something else.
    if (field.formatter().canAffectLeftViewByFormatter()) updateLeftImageView(field, values.image);
}

int SHSTextLogic::pushCaretPosition(const SHSTextField& field, ui::TextRange range) {
    return SHSTextFormatter::valuableCharCountIn(field.text().mid(range.location + range.length));
}

void SHSTextLogic::popCaretPosition(SHSTextField& field, ui::TextRange range, int caret) {
    const QString text = field.text();
    qsizetype position = text.size();
    if (caret > 0) {
        int counted = 0;
        for (qsizetype i = text.size() - 1; i >= 0; --i) {
            // Separators do not count, so the caret ends up directly before a digit, behind any
            // separator.
            if (!SHSTextFormatter::isValuableChar(text[i])) continue;
            if (++counted == caret) {
                position = i;
                break;
            }
        }
        // Fewer digits than before the edit: the caret goes to the start of the digits.
        if (counted < caret) position = QString::fromStdString(field.formatter().prefix()).size();
    }
    range.location = static_cast<int>(position);
    range.length = 0;
    selectTextForInput(field, range);
}

void SHSTextLogic::selectTextForInput(SHSTextField& field, ui::TextRange range) {
    field.setSelection(range.location, range.length);
    field.setCursorPosition(range.location + range.length);
}

void SHSTextLogic::updateLeftImageView(SHSTextField& field,
                                       const std::optional<std::string>& imagePath) {
    if (!imagePath) {
        field.setLeftViewMode(ui::TextField::ViewMode::Never);
        return;
    }
    setImageLeftView(field, ui::Image::named(*imagePath));
}

void SHSTextLogic::setImageLeftView(SHSTextField& field, const ui::Image& image) {
    // Also null when there is no left view or one of another type; either is replaced by a new
    // flag view, which later calls reuse.
    auto* flag = qobject_cast<SHSFlagAccessoryView*>(field.leftView());
    if (!flag) {
        flag = ui::make<SHSFlagAccessoryView>(nullptr, field);
        flag->setObjectName(QStringLiteral("flagAccessoryView"));
        field.setLeftView(flag, ui::TextField::ViewMode::Always);
    }
    // Needed for a reused flag view, whose mode may have been set to Never by a pattern without an
    // image or by clearing.
    field.setLeftViewMode(ui::TextField::ViewMode::Always);
    flag->setImage(image);
}
