/*
 * Builds the fonts of a fixed type scale: each method passes one of two Roboto faces and a size to
 * ui::Font::withName and returns the result, keeping no state.
 */
#include "QXTypography.h"

#include "Font.h"

namespace {

// The weight is part of the face name, so a heavier text takes the other constant.
constexpr const char* kRegular = "Roboto-Regular";
constexpr const char* kMedium = "Roboto-Medium";

}  // namespace

QFont QXTypography::qxDisplay2() {
    return ui::Font::withName(kRegular, 45);
}
QFont QXTypography::qxDisplay1() {
    return ui::Font::withName(kRegular, 34);
}
QFont QXTypography::qxHeadline() {
    return ui::Font::withName(kRegular, 24);
}
QFont QXTypography::qxInput() {
    return ui::Font::withName(kMedium, 24);
}
QFont QXTypography::qxTitle() {
    return ui::Font::withName(kMedium, 20);
}
QFont QXTypography::qxSubheading() {
    return ui::Font::withName(kMedium, 16);
}
QFont QXTypography::qxLabel() {
    return ui::Font::withName(kMedium, 18);
}
QFont QXTypography::qxButtonActive() {
    return ui::Font::withName(kMedium, 18);
}
// Same size as qxButtonActive in the lighter face, so disabling a button changes its title's
// weight, not its size.
QFont QXTypography::qxButtonDisabled() {
    return ui::Font::withName(kRegular, 18);
}
QFont QXTypography::qxBody1() {
    return ui::Font::withName(kRegular, 16);
}
QFont QXTypography::qxBody2() {
    return ui::Font::withName(kMedium, 16);
}
QFont QXTypography::qxCaption() {
    return ui::Font::withName(kRegular, 14);
}
QFont QXTypography::qxMedium14() {
    return ui::Font::withName(kMedium, 14);
}
