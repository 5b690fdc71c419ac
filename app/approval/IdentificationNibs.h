#pragma once

class QWidget;
namespace ui {
class Button;
class NibOwner;
}  // namespace ui

// The nibs of the identification screens: "Identification", "ButtonAccept",
// "IdentificationOTPShow", "IdentificationOTPEnter", "IdSuccessVC" and, when the enrolment
// screens have not registered it, "BusyView". Each screen makes sure of them before it
// loads; registering again replaces nothing.
void registerIdentificationNibs();

// The confirm bar of "ButtonAccept", loaded for `owner`, and its "actionButton"; both null
// when the nib gives no bar. The bar has no parent yet: the caller places it.
struct AcceptBar {
    QWidget* bar = nullptr;
    ui::Button* button = nullptr;
};
AcceptBar loadAcceptBar(ui::NibOwner* owner);
