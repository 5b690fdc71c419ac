#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What kind of device this is and what it can do, from the platform's device facts
// (DeviceProfile). Screens choose their layout with isIPadUI() and the enrolment its
// variant with canSendSMS().
class QXDeviceInfo {
  public:
    // Whether the device reports the pad user-interface idiom.
    static bool isIPadUI();
    // Whether the machine identifier starts with "iPod".
    static bool isIPod();
    // False on the pad layout and on an iPod; otherwise whether the message composer can
    // send texts or, without one, whether an "sms:" URL can be opened.
    static bool canSendSMS();
    // Whether to register for push notifications: neither an iPod nor the pad layout.
    static bool shallHavePush();
    // 7 on the pad idiom, 0 on any idiom but the phone's; on a phone by the main screen's
    // height in points: 480 -> 1, 568 -> 2, 667 -> 3, 736 -> 4, other heights -> 0.
    static std::int32_t getDeviceType();
    // Whether a biometric check can be evaluated; when it cannot, the reason is logged.
    static bool isTouchIDAvailable();
    // The hardware machine identifier, for example "iPhone7,2".
    static std::string platform();
    // The model name of a machine identifier; an unknown identifier is returned unchanged.
    static std::string platformModel(std::string_view machine);
    // The client's platform description for the server: "<model>, <system name>
    // <system version>; <applicationVersion>", with every "iPhone OS" (in any case) as
    // "iOS". `applicationVersion` is the application's version text.
    static std::string getPlatformInfo(std::string_view applicationVersion);
    // The same with the application's own version text.
    static std::string getPlatformInfo();
};
