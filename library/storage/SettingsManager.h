#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Bytes.h"

// Made and owned by the application; settings only hand it on to the screens.
class QXSDazodozSecureManager;

// The application's small settings, kept in the standard user defaults (every setter
// writes them at once), and the user's picture, kept as "userImage.png" in Documents.
// The shared instance also carries three values for one run: the application's secure
// manager, whether push registration is still pending, and a logging flag.
class SettingsManager {
  public:
    // The one instance, made on first use (safe from any thread). Making it marks the user
    // defaults as initialized.
    static SettingsManager& sharedSettings();

    // Drops the run-time values and sets the instance up again as on first use, on the
    // sandbox root in use now. For a test with a fresh sandbox root.
    static void resetForTesting();

    // "pref_enable_touch_id"; false until set. The Touch ID switch the whole device had before
    // each person had their own (FingerprintLogin, which hands it to its owner); only the
    // first run and a reset still write it.
    static bool touchIdEnabled();
    static void setTouchIdEnabled(bool enabled);

    // "first_time_run": true while it is absent or "YES".
    static bool firstTimeRun();
    static void setFirstTimeRun(std::string_view value);

    // "KeyDazodozUserIdLevel", "KeyDazodozUserType", "KeySignatureType"; 0 until set.
    static std::int32_t getLastUserIdLevel();
    static void setLastUserIdLevel(std::int32_t level);
    static std::int32_t getLastUserType();
    static void setLastUserType(std::int32_t type);
    static std::int32_t getLastUsedSignatureType();
    static void setLastUsedSignatureType(std::int32_t type);

    // The picture's PNG bytes, or none when there is no picture or the file holds no PNG.
    static std::optional<Bytes> getUserImage();
    // Replaces the picture with `png` (a PNG image), atomically. False on failure.
    static bool saveUserImage(ByteView png);
    // Removes the picture; a failure (also when there is none) is logged.
    static void deleteUserImage();
    static std::filesystem::path userImagePath();

    const std::shared_ptr<QXSDazodozSecureManager>& secureManager() const { return secureManager_; }
    void setSecureManager(std::shared_ptr<QXSDazodozSecureManager> manager) {
        secureManager_ = std::move(manager);
    }
    bool isWaitingForRemoteNotificationsRegistration() const {
        return waitingForRemoteNotificationsRegistration_;
    }
    void setWaitingForRemoteNotificationsRegistration(bool waiting) {
        waitingForRemoteNotificationsRegistration_ = waiting;
    }
    bool loggingEnabled() const { return loggingEnabled_; }
    void setLoggingEnabled(bool enabled) { loggingEnabled_ = enabled; }

    SettingsManager(const SettingsManager&) = delete;
    SettingsManager& operator=(const SettingsManager&) = delete;

  private:
    SettingsManager();
    void setUp();

    std::shared_ptr<QXSDazodozSecureManager> secureManager_;
    bool waitingForRemoteNotificationsRegistration_ = false;
    bool loggingEnabled_ = false;
};
