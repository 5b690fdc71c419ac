#pragma once

// The nibs of the identification screens: "Identification", "ButtonAccept",
// "IdentificationOTPShow", "IdentificationOTPEnter", "IdSuccessVC" and, when the enrolment
// screens have not registered it, "BusyView". Each screen makes sure of them before it
// loads; registering again replaces nothing.
void registerIdentificationNibs();
