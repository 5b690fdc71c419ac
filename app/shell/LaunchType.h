#pragma once

#include <cstdint>

// How the application was started, as the application delegate records it and hands it
// on to the start-up router, the home screen and the pad's root screen. A bare number, as
// those screens keep it.
namespace launchType {
inline constexpr std::int32_t kNormal = 0;
inline constexpr std::int32_t kActivationLink = 1;
inline constexpr std::int32_t kSignRequest = 2;
inline constexpr std::int32_t kRemoteStart = 3;
inline constexpr std::int32_t kSessionConfirm = 4;
inline constexpr std::int32_t kCc2Payload = 5;
inline constexpr std::int32_t kSmartCardSign = 6;
inline constexpr std::int32_t kCardCheckReturn = 7;
}  // namespace launchType
