/*
 * Builds a parentless text button whose title is looked up in the string table, so its wording
 * follows the localization.
 */
#include "ForgetButton.h"

#include "Localization.h"
#include "QXUIUtil.h"
#include "View.h"

ui::Button* ForgetButton::forgetButton() {
    auto* button = ui::make<ui::Button>(nullptr, ui::Button::Type::Custom);
    ui::setAutoresizingMask(button, ui::FlexibleWidth);
    button->setTitle(ui::Localization::localizedString("Glemt?"));
    button->setTitleColor(QXUIUtil::profileColorMain75());
    button->setGeometry(0, 0, 300, 37);
    return button;
}
