#include "TouchIdError.h"

#include "VAZLogger.h"

void TouchIdError::logTouchIdAuthenticationError(const PlatformError& error) {
    VAZLogger::error("TouchID authentication failed. Error: %s",
                     error.localizedDescription.c_str());
    switch (error.code) {
        case -2:
            VAZLogger::error("Authentication was cancelled by the user");
            break;
        case -3:
            VAZLogger::error("User selected to enter custom password");
            break;
        case -4:
            VAZLogger::error("Authentication was cancelled by the system");
            break;
        default:
            VAZLogger::error("Authentication failed");
            break;
    }
}

void TouchIdError::logTouchIdMissingError(const PlatformError& error) {
    switch (error.code) {
        case -5:
            VAZLogger::error("A passcode has not been set");
            break;
        case -7:
            VAZLogger::error("TouchID is not enrolled");
            break;
        default:
            VAZLogger::error("TouchID not available");
            break;
    }
    VAZLogger::error("%s", error.localizedDescription.c_str());
}
