#pragma once

#include <cstdint>

// How the application was started, as the application delegate records it from the launch
// link or push payload and hands it on to the start-up router, the home screens, the
// approval screen and the wallet's menu, which decide from it where to go next. The
// numbers are those the screens have always been handed; a value outside them leads
// nowhere.
enum class LaunchType : std::int32_t {
    Normal = 0,
    ActivationLink = 1,
    // A web page's or another app's sign request.
    SignRequest = 2,
    RemoteStart = 3,
    SessionConfirm = 4,
    Cc2Payload = 5,
    SmartCardSign = 6,
    CardCheckReturn = 7,
};
