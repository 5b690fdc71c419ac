/*
 * Turns the button's pressed and released signals into one delegate call per real change, by
 * comparing the highlight with the last one reported.
 */
#include "ActionButton.h"

ActionButton::ActionButton(QWidget* parent) : ui::Button(Type::Custom, parent) {
    connect(this, &QAbstractButton::pressed, this, &ActionButton::highlightChanged);
    connect(this, &QAbstractButton::released, this, &ActionButton::highlightChanged);
}

void ActionButton::highlightChanged() {
    if (isHighlighted() == highlighted_) return;
    highlighted_ = isHighlighted();
    if (delegate_) delegate_->highlightStateChanged(*this);
}
