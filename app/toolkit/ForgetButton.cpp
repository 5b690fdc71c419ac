/*
 * Builds the "Glemt?" button without a parent, so the caller has to put it into a view that owns
 * it.
 */
#include "ForgetButton.h"

#include "PendingColours.h"
#include "View.h"

ui::Button* ForgetButton::forgetButton() {
    auto* button = ui::make<ui::Button>(nullptr, ui::Button::Type::Custom);
    ui::setAutoresizingMask(button, ui::FlexibleWidth);
    button->setTitle(pending::localizedString("Glemt?"));
    button->setTitleColor(pending::profileColorMain75());
    button->setGeometry(0, 0, 300, 37);
    return button;
}
