#pragma once

#include "PlatformError.h"

// Writes why a Touch ID evaluation failed, or why Touch ID cannot be used, to the
// library log. The codes are those of the platform's local-authentication errors.
class TouchIdError {
  public:
    static void logTouchIdAuthenticationError(const PlatformError& error);
    static void logTouchIdMissingError(const PlatformError& error);
};
