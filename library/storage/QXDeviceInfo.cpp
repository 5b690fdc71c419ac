#include "QXDeviceInfo.h"

#include <map>

#include "AsciiText.h"
#include "CommonUtil.h"
#include "DeviceProfile.h"
#include "PlatformLog.h"

namespace {

const std::map<std::string_view, std::string_view>& modelNames() {
    static const std::map<std::string_view, std::string_view> names = {
        {"iPhone1,1", "iPhone 1G"},
        {"iPhone1,2", "iPhone 3G"},
        {"iPhone2,1", "iPhone 3GS"},
        {"iPhone3,1", "iPhone 4"},
        {"iPhone3,2", "iPhone 4"},
        {"iPhone3,3", "iPhone 4"},
        {"iPhone4,1", "iPhone 4S"},
        {"iPhone5,1", "iPhone 5 GSM"},
        {"iPhone5,2", "iPhone 5"},
        {"iPhone5,3", "iPhone 5c"},
        {"iPhone6,1", "iPhone 5s"},
        {"iPhone6,2", "iPhone 5s(EU)"},
        {"iPhone7,1", "iPhone 6+"},
        {"iPhone7,2", "iPhone 6"},
        {"iPhone8,1", "iPhone 6s"},
        {"iPhone8,2", "iPhone 6s+"},
        {"iPhone8,4", "iPhone SE"},
        {"iPhone9,1", "iPhone 7"},
        {"iPhone9,3", "iPhone 7"},
        {"iPhone9,2", "iPhone 7+"},
        {"iPhone9,4", "iPhone 7+"},
        {"iPod1,1", "iPod Touch 1G"},
        {"iPod2,1", "iPod Touch 2G"},
        {"iPod3,1", "iPod Touch 3G"},
        {"iPod4,1", "iPod Touch 4G"},
        {"iPod5,1", "iPod Touch 5G"},
        {"iPod7,1", "iPod Touch 6G"},
        {"iPad1,1", "iPad 1G"},
        {"iPad2,1", "iPad 2 (WiFi)"},
        {"iPad2,2", "iPad 2 (GSM)"},
        {"iPad2,3", "iPad 2 (CDMA)"},
        {"iPad2,4", "iPad 2"},
        {"iPad2,5", "iPad Mini 1"},
        {"iPad2,6", "iPad mini 1 (GSM)"},
        {"iPad2,7", "iPad mini 1 (GSM+CDMA)"},
        {"iPad3,1", "iPad 3"},
        {"iPad3,2", "iPad-3G (4G)"},
        {"iPad3,3", "iPad-3G (4G)"},
        {"iPad3,4", "iPad 4"},
        {"iPad3,5", "iPad-4G (GSM)"},
        {"iPad3,6", "iPad-4G (GSM+CDMA)"},
        {"iPad4,1", "iPad Air"},
        {"iPad4,2", "iPad Air"},
        {"iPad4,3", "iPad Air Wifi CDMA"},
        {"iPad4,4", "iPad Mini 2 (WiFi)"},
        {"iPad4,5", "iPad Mini 2"},
        {"iPad4,6", "iPad Mini 2"},
        {"iPad4,7", "iPad Mini 3"},
        {"iPad4,8", "iPad Mini 3"},
        {"iPad4,9", "iPad Mini 3"},
        {"iPad5,1", "iPad Mini 4"},
        {"iPad5,2", "iPad Mini 4"},
        {"iPad5,3", "iPad Air 2 (WiFi)"},
        {"iPad5,4", "iPad Air 2"},
        {"iPad6,3", "iPad Pro 9.7"},
        {"iPad6,4", "iPad Pro 9.7"},
        {"iPad6,7", "iPad Pro 12.9"},
        {"iPad6,8", "iPad Pro 12.9"},
        {"i386", "Simulator"},
        {"x86_64", "Simulator"},
    };
    return names;
}

// Replaces every occurrence of `from`, compared without case, by `to`.
std::string replaceIgnoringCase(std::string text, std::string_view from, std::string_view to) {
    const std::string needle = AsciiText::lowercased(from);
    std::string result;
    std::size_t start = 0;
    const std::string haystack = AsciiText::lowercased(text);
    for (std::size_t found; (found = haystack.find(needle, start)) != std::string::npos;
         start = found + needle.size()) {
        result.append(text, start, found - start).append(to);
    }
    result.append(text, start, std::string::npos);
    return result;
}

}  // namespace

bool QXDeviceInfo::isIPadUI() {
    return DeviceProfile::current().userInterfaceIdiom == DeviceProfile::kIdiomPad;
}

bool QXDeviceInfo::isIPod() {
    return platform().starts_with("iPod");
}

bool QXDeviceInfo::canSendSMS() {
    if (isIPadUI() || isIPod()) return false;
    const DeviceProfile profile = DeviceProfile::current();
    if (profile.messageComposerAvailable) return profile.canSendText;
    return profile.canOpenSmsURL;
}

bool QXDeviceInfo::shallHavePush() {
    return !isIPod() && !isIPadUI();
}

std::int32_t QXDeviceInfo::getDeviceType() {
    const DeviceProfile profile = DeviceProfile::current();
    // A device that reports no idiom counts as a phone.
    const int idiom = profile.userInterfaceIdiom.value_or(DeviceProfile::kIdiomPhone);
    if (idiom == DeviceProfile::kIdiomPad) return 7;
    if (idiom != DeviceProfile::kIdiomPhone) return 0;
    if (profile.screenHeight == 480) return 1;
    if (profile.screenHeight == 568) return 2;
    if (profile.screenHeight == 667) return 3;
    if (profile.screenHeight == 736) return 4;
    return 0;
}

bool QXDeviceInfo::isTouchIDAvailable() {
    const DeviceProfile profile = DeviceProfile::current();
    if (!profile.localAuthenticationAvailable) return false;
    if (profile.biometricsAvailable) return true;
    PlatformLog::write(profile.biometricsError);
    return false;
}

std::string QXDeviceInfo::platform() {
    return DeviceProfile::current().machine;
}

std::string QXDeviceInfo::platformModel(std::string_view machine) {
    const auto& names = modelNames();
    const auto found = names.find(machine);
    return std::string(found == names.end() ? machine : found->second);
}

std::string QXDeviceInfo::getPlatformInfo(std::string_view applicationVersion) {
    const DeviceProfile profile = DeviceProfile::current();
    std::string info = platformModel(profile.machine) + ", " + profile.systemName + " " +
                       profile.systemVersion + "; " + std::string(applicationVersion);
    return replaceIgnoringCase(std::move(info), "iPhone OS", "iOS");
}

std::string QXDeviceInfo::getPlatformInfo() {
    return getPlatformInfo(CommonUtil::getVersionInfoFromPlist().value_or(""));
}
