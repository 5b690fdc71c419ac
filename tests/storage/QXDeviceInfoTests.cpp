#include <gtest/gtest.h>

#include "BundleInfo.h"
#include "CommonUtil.h"
#include "DeviceProfile.h"
#include "PlatformLog.h"
#include "QXDeviceInfo.h"
#include "TemporarySandbox.h"

namespace {

DeviceProfile phone(double height = 667) {
    DeviceProfile profile;
    profile.screenHeight = height;
    return profile;
}

DeviceProfile pad() {
    DeviceProfile profile;
    profile.userInterfaceIdiom = DeviceProfile::kIdiomPad;
    profile.machine = "iPad5,3";
    return profile;
}

DeviceProfile pod() {
    DeviceProfile profile;
    profile.machine = "iPod7,1";
    profile.screenHeight = 568;
    return profile;
}

}  // namespace

TEST(QXDeviceInfoTest, KindAndCapabilitiesByDevice) {
    TemporarySandbox sandbox;
    struct Case {
        const char* name;
        DeviceProfile profile;
        bool iPadUI, iPod, sms, push;
        std::int32_t type;
    };
    DeviceProfile noComposer = phone();
    noComposer.messageComposerAvailable = false;
    noComposer.canSendText = false;
    DeviceProfile composerCannotSend = phone();
    composerCannotSend.canSendText = false;
    DeviceProfile noIdiom = phone(480);
    noIdiom.userInterfaceIdiom.reset();
    DeviceProfile otherIdiom = phone();
    otherIdiom.userInterfaceIdiom = 2;
    const Case cases[] = {
        {"phone 667", phone(667), false, false, true, true, 3},
        {"phone 480", phone(480), false, false, true, true, 1},
        {"phone 568", phone(568), false, false, true, true, 2},
        {"phone 736", phone(736), false, false, true, true, 4},
        {"phone 812", phone(812), false, false, true, true, 0},
        {"pad", pad(), true, false, false, false, 7},
        {"pod", pod(), false, true, false, false, 2},
        {"no composer, sms URL", noComposer, false, false, true, true, 3},
        {"composer cannot send", composerCannotSend, false, false, false, true, 3},
        {"no idiom", noIdiom, false, false, true, true, 1},
        {"other idiom", otherIdiom, false, false, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceProfile::setCurrent(c.profile);
        EXPECT_EQ(QXDeviceInfo::isIPadUI(), c.iPadUI);
        EXPECT_EQ(QXDeviceInfo::isIPod(), c.iPod);
        EXPECT_EQ(QXDeviceInfo::canSendSMS(), c.sms);
        EXPECT_EQ(QXDeviceInfo::shallHavePush(), c.push);
        EXPECT_EQ(QXDeviceInfo::getDeviceType(), c.type);
    }
    // On the pad layout the answer does not depend on the composer.
    DeviceProfile padThatCouldSend = pad();
    padThatCouldSend.canOpenSmsURL = true;
    DeviceProfile::setCurrent(padThatCouldSend);
    EXPECT_FALSE(QXDeviceInfo::canSendSMS());
}

TEST(QXDeviceInfoTest, TouchIdAvailability) {
    TemporarySandbox sandbox;
    std::vector<std::string> log;
    PlatformLog::setSinkForTesting([&](const std::string& line) { log.push_back(line); });
    DeviceProfile profile;
    DeviceProfile::setCurrent(profile);
    EXPECT_TRUE(QXDeviceInfo::isTouchIDAvailable());

    profile.biometricsAvailable = false;
    profile.biometricsError = "No fingers enrolled.";
    DeviceProfile::setCurrent(profile);
    EXPECT_FALSE(QXDeviceInfo::isTouchIDAvailable());
    EXPECT_EQ(log, std::vector<std::string>{"No fingers enrolled."});

    profile.localAuthenticationAvailable = false;
    DeviceProfile::setCurrent(profile);
    EXPECT_FALSE(QXDeviceInfo::isTouchIDAvailable());
    EXPECT_EQ(log.size(), 1u);
    PlatformLog::setSinkForTesting(nullptr);
}

TEST(QXDeviceInfoTest, ModelNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"iPhone1,1", "iPhone 1G"},
        {"iPhone3,3", "iPhone 4"},
        {"iPhone5,3", "iPhone 5c"},
        {"iPhone6,2", "iPhone 5s(EU)"},
        {"iPhone7,1", "iPhone 6+"},
        {"iPhone8,4", "iPhone SE"},
        {"iPhone9,3", "iPhone 7"},
        {"iPhone9,4", "iPhone 7+"},
        {"iPod7,1", "iPod Touch 6G"},
        {"iPad2,6", "iPad mini 1 (GSM)"},
        {"iPad3,3", "iPad-3G (4G)"},
        {"iPad4,3", "iPad Air Wifi CDMA"},
        {"iPad4,6", "iPad Mini 2"},
        {"iPad6,8", "iPad Pro 12.9"},
        {"x86_64", "Simulator"},
        {"iPhone10,3", "iPhone10,3"},
        {"", ""},
    };
    for (const auto& [machine, model] : cases) {
        EXPECT_EQ(QXDeviceInfo::platformModel(machine), model) << machine;
    }
}

TEST(QXDeviceInfoTest, PlatformInfoNamesModelSystemAndVersion) {
    TemporarySandbox sandbox;
    DeviceProfile profile;
    profile.machine = "iPhone8,1";
    profile.systemName = "iPhone OS";
    profile.systemVersion = "9.3.5";
    DeviceProfile::setCurrent(profile);
    EXPECT_EQ(QXDeviceInfo::platform(), "iPhone8,1");
    EXPECT_EQ(QXDeviceInfo::getPlatformInfo("4.2.1"), "iPhone 6s, iOS 9.3.5; 4.2.1");

    profile.machine = "iPad9,9";
    profile.systemName = "IPHONE os";
    DeviceProfile::setCurrent(profile);
    EXPECT_EQ(QXDeviceInfo::getPlatformInfo("iphone OS build"), "iPad9,9, iOS 9.3.5; iOS build");

    // Without an argument the application's short version is used, else its build number.
    BundleInfo::setVersionsForTesting("2.3", "77");
    EXPECT_EQ(QXDeviceInfo::getPlatformInfo(), "iPad9,9, iOS 9.3.5; 2.3");
    BundleInfo::setVersionsForTesting(std::nullopt, "77");
    EXPECT_EQ(QXDeviceInfo::getPlatformInfo(), "iPad9,9, iOS 9.3.5; 77");
    BundleInfo::setVersionsForTesting(std::nullopt, std::nullopt);
    EXPECT_EQ(CommonUtil::getVersionInfoFromPlist(), "1.0.0");
}
