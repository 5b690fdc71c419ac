/*
 * Checks that settings and the stored user image survive a simulated restart, start from defaults
 * on a new root, and reject unexpected content. Each test builds a TemporarySandbox before
 * touching SettingsManager, whose state is shared through static calls and a singleton.
 * Persistence is tested by resetting the singletons while keeping the same root.
 */
#include <gtest/gtest.h>

#include "PlatformLog.h"
#include "SettingsManager.h"
#include "TemporarySandbox.h"
#include "UserDefaults.h"

namespace {

// Ten bytes hold no complete picture, so the round trip below passes only while getUserImage does
// not insist on a fully decodable file.
const Bytes kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0x00, 0x01};

}  // namespace

TEST(SettingsManagerTest, FreshInstallationReadsFirstRunAndZeros) {
    TemporarySandbox sandbox;
    // Called for its side effect: the next line expects the marker key to exist once the singleton
    // has been requested.
    SettingsManager::sharedSettings();
    EXPECT_TRUE(UserDefaults::standard().hasKey("settings_initialized"));
    EXPECT_TRUE(SettingsManager::firstTimeRun());
    EXPECT_FALSE(SettingsManager::touchIdEnabled());
    EXPECT_EQ(SettingsManager::getLastUserIdLevel(), 0);
    EXPECT_EQ(SettingsManager::getLastUserType(), 0);
    EXPECT_EQ(SettingsManager::getLastUsedSignatureType(), 0);
}

TEST(SettingsManagerTest, FirstTimeRunIsTrueOnlyForYes) {
    TemporarySandbox sandbox;
    for (const auto& [text, expected] : std::initializer_list<std::pair<const char*, bool>>{
             {"YES", true}, {"NO", false}, {"yes", false}, {"", false}, {"1", false}}) {
        SettingsManager::setFirstTimeRun(text);
        EXPECT_EQ(SettingsManager::firstTimeRun(), expected) << text;
    }
}

TEST(SettingsManagerTest, ValuesPersistForTheNextRunOnTheSameRoot) {
    TemporarySandbox sandbox;
    SettingsManager::setTouchIdEnabled(true);
    SettingsManager::setFirstTimeRun("NO");
    SettingsManager::setLastUserIdLevel(3);
    SettingsManager::setLastUserType(-2);
    SettingsManager::setLastUsedSignatureType(50);
    auto& settings = SettingsManager::sharedSettings();
    settings.setWaitingForRemoteNotificationsRegistration(true);
    settings.setLoggingEnabled(true);

    // The root stays in place, so the values expected below have to come from storage and not from
    // memory.
    sandbox.resetSingletons();  // a new run
    EXPECT_TRUE(SettingsManager::touchIdEnabled());
    EXPECT_FALSE(SettingsManager::firstTimeRun());
    EXPECT_EQ(SettingsManager::getLastUserIdLevel(), 3);
    EXPECT_EQ(SettingsManager::getLastUserType(), -2);
    EXPECT_EQ(SettingsManager::getLastUsedSignatureType(), 50);
    // Run-time values do not outlive the run.
    EXPECT_FALSE(settings.isWaitingForRemoteNotificationsRegistration());
    EXPECT_FALSE(settings.loggingEnabled());
    EXPECT_FALSE(settings.secureManager());
}

TEST(SettingsManagerTest, FreshRootGivesFreshSettings) {
    {
        // The inner scope destroys this sandbox before the second one is built, so the two never
        // overlap.
        TemporarySandbox first;
        SettingsManager::setTouchIdEnabled(true);
    }
    TemporarySandbox second;
    EXPECT_FALSE(SettingsManager::touchIdEnabled());
}

TEST(SettingsManagerTest, UserImageRoundTripAndDelete) {
    TemporarySandbox sandbox;
    std::vector<std::string> log;
    PlatformLog::setSinkForTesting([&](const std::string& line) { log.push_back(line); });

    EXPECT_EQ(SettingsManager::userImagePath(), sandbox.root() / "Documents" / "userImage.png");
    EXPECT_FALSE(SettingsManager::getUserImage());
    ASSERT_TRUE(SettingsManager::saveUserImage(kPng));
    EXPECT_EQ(SettingsManager::getUserImage(), kPng);
    EXPECT_EQ(TemporarySandbox::modeOf(SettingsManager::userImagePath()), 0600);

    SettingsManager::deleteUserImage();
    EXPECT_FALSE(SettingsManager::getUserImage());
    EXPECT_TRUE(log.empty());
    SettingsManager::deleteUserImage();  // nothing left to delete
    // ASSERT stops the test here if nothing was logged; otherwise log[0] would index an empty
    // vector.
    ASSERT_EQ(log.size(), 1u);
    // With start position 0, rfind can match only at index 0, making this a prefix check that
    // leaves the rest of the message free.
    EXPECT_EQ(log[0].rfind("Could not delete file. ", 0), 0u);

    // A file that is no image reads as none.
    ASSERT_TRUE(SettingsManager::saveUserImage(Bytes{'n', 'o', 't'}));
    // The save above succeeded with three arbitrary bytes, so content is judged on reading, not on
    // writing.
    EXPECT_FALSE(SettingsManager::getUserImage());
    // The sink captures the local log by reference and must not be called after this test returns.
    PlatformLog::setSinkForTesting(nullptr);
}
