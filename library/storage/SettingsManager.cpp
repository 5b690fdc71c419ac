#include "SettingsManager.h"

#include <algorithm>
#include <array>

#include "FileIO.h"
#include "PlatformLog.h"
#include "SandboxFolders.h"
#include "UserDefaults.h"

namespace {

constexpr const char* kTouchIdEnabled = "pref_enable_touch_id";
constexpr const char* kFirstTimeRun = "first_time_run";
constexpr const char* kSettingsInitialized = "settings_initialized";
constexpr const char* kUserIdLevel = "KeyDazodozUserIdLevel";
constexpr const char* kUserType = "KeyDazodozUserType";
constexpr const char* kSignatureType = "KeySignatureType";
constexpr const char* kUserImageFileName = "userImage.png";

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

UserDefaults& defaults() {
    return UserDefaults::standard();
}

void setInteger(const char* key, std::int32_t value) {
    defaults().setInteger(key, value);
    defaults().synchronize();
}

std::int32_t getInteger(const char* key) {
    return static_cast<std::int32_t>(defaults().integerForKey(key));
}

}  // namespace

SettingsManager& SettingsManager::sharedSettings() {
    static SettingsManager settings;
    return settings;
}

SettingsManager::SettingsManager() {
    setUp();
}

void SettingsManager::setUp() {
    secureManager_.reset();
    waitingForRemoteNotificationsRegistration_ = false;
    loggingEnabled_ = false;
    if (!defaults().stringForKey(kSettingsInitialized)) {
        defaults().setBool(kSettingsInitialized, true);
        defaults().synchronize();
    }
}

void SettingsManager::resetForTesting() {
    sharedSettings().setUp();
}

bool SettingsManager::touchIdEnabled() {
    return defaults().boolForKey(kTouchIdEnabled);
}

void SettingsManager::setTouchIdEnabled(bool enabled) {
    defaults().setBool(kTouchIdEnabled, enabled);
    defaults().synchronize();
}

bool SettingsManager::firstTimeRun() {
    const std::optional<std::string> value = defaults().stringForKey(kFirstTimeRun);
    return !value || *value == "YES";
}

void SettingsManager::setFirstTimeRun(std::string_view value) {
    defaults().setString(kFirstTimeRun, std::string(value));
    defaults().synchronize();
}

std::int32_t SettingsManager::getLastUserIdLevel() {
    return getInteger(kUserIdLevel);
}
void SettingsManager::setLastUserIdLevel(std::int32_t level) {
    setInteger(kUserIdLevel, level);
}
std::int32_t SettingsManager::getLastUserType() {
    return getInteger(kUserType);
}
void SettingsManager::setLastUserType(std::int32_t type) {
    setInteger(kUserType, type);
}
std::int32_t SettingsManager::getLastUsedSignatureType() {
    return getInteger(kSignatureType);
}
void SettingsManager::setLastUsedSignatureType(std::int32_t type) {
    setInteger(kSignatureType, type);
}

std::filesystem::path SettingsManager::userImagePath() {
    return SandboxFolders::documents() / kUserImageFileName;
}

std::optional<Bytes> SettingsManager::getUserImage() {
    const std::filesystem::path path = userImagePath();
    if (!FileIO::fileExists(path)) return std::nullopt;
    std::optional<Bytes> image = FileIO::readFile(path);
    if (!image || image->size() < kPngSignature.size() ||
        !std::equal(kPngSignature.begin(), kPngSignature.end(), image->begin())) {
        return std::nullopt;
    }
    return image;
}

bool SettingsManager::saveUserImage(ByteView png) {
    PlatformError error;
    if (FileIO::writeFile(userImagePath(), png, FileIO::WriteMode::Atomically, &error)) {
        return true;
    }
    PlatformLog::write(error.localizedDescription);
    return false;
}

void SettingsManager::deleteUserImage() {
    PlatformError error;
    if (!FileIO::removeFile(userImagePath(), &error)) {
        PlatformLog::write("Could not delete file. " + error.localizedDescription + " ");
    }
}
