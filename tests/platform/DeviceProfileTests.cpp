/*
 * Checks the device facts kept in a JSON file in the sandbox's Library folder, and the random
 * identifiers that go into it. On first use the defaults are written there, and later reads take
 * the file's values over the defaults. Each test that touches the file makes its own
 * TemporarySandbox first, because DeviceProfile::path lies inside it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "DeviceProfile.h"
#include "RandomUUID.h"
#include "TemporarySandbox.h"

TEST(DeviceProfileTest, FirstUseWritesPhoneDefaultsWithAStableVendorIdentifier) {
    TemporarySandbox sandbox;
    const DeviceProfile profile = DeviceProfile::current();
    EXPECT_EQ(profile.userInterfaceIdiom, DeviceProfile::kIdiomPhone);
    EXPECT_EQ(profile.machine, "iPhone7,2");
    EXPECT_EQ(profile.screenHeight, 667);
    ASSERT_TRUE(profile.vendorIdentifier);
    EXPECT_TRUE(RandomUUID::isCanonical(*profile.vendorIdentifier));
    EXPECT_TRUE(RandomUUID::isCanonical(profile.advertisingIdentifier));
    EXPECT_NE(profile.advertisingIdentifier.find_first_not_of("0-"), std::string::npos)
        << "an all-zero identifier reads as a device that limits tracking";
    EXPECT_NE(profile.advertisingIdentifier, *profile.vendorIdentifier);

    EXPECT_EQ(DeviceProfile::path(), sandbox.root() / "Library" / "DeviceProfile.json");
    EXPECT_EQ(TemporarySandbox::modeOf(DeviceProfile::path()), 0600);
    // Forgets the profile held in memory, so the next call has to read the file. Equal identifiers
    // then prove that they were stored, since fresh random ones would differ.
    DeviceProfile::resetForTesting();
    EXPECT_EQ(DeviceProfile::current().vendorIdentifier, profile.vendorIdentifier);
    EXPECT_EQ(DeviceProfile::current().advertisingIdentifier, profile.advertisingIdentifier);
}

TEST(DeviceProfileTest, AFileChangesOnlyTheFactsItNames) {
    TemporarySandbox sandbox;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before it is read.
    std::ofstream(DeviceProfile::path())
        << R"({"userInterfaceIdiom": "pad", "machine": "iPad5,3", "vendorIdentifier": null})";
    const DeviceProfile profile = DeviceProfile::current();
    EXPECT_EQ(profile.userInterfaceIdiom, DeviceProfile::kIdiomPad);
    EXPECT_EQ(profile.machine, "iPad5,3");
    // An explicit null clears the value, unlike a missing member, which keeps its default.
    EXPECT_FALSE(profile.vendorIdentifier);
    EXPECT_EQ(profile.systemName, "iPhone OS") << "default kept";
}

TEST(DeviceProfileTest, JsonRoundTripAndRejectedInput) {
    DeviceProfile profile;
    profile.userInterfaceIdiom.reset();
    profile.screenHeight = 812;
    profile.canSendText = false;
    profile.vendorIdentifier = "11111111-2222-3333-4444-555555555555";
    const auto back = DeviceProfile::fromJSON(profile.toJSON());
    ASSERT_TRUE(back);
    // An unset idiom has to come back unset and not as the phone default.
    EXPECT_FALSE(back->userInterfaceIdiom);
    EXPECT_EQ(back->screenHeight, 812);
    EXPECT_FALSE(back->canSendText);
    EXPECT_EQ(back->vendorIdentifier, profile.vendorIdentifier);

    // Types are not converted, so 1 is no boolean; a second JSON value and a NUL inside a string
    // are refused too.
    for (const char* bad :
         {"", "[]", "{\"screenHeight\": \"tall\"}", "{\"canSendText\": 1}",
          "{\"userInterfaceIdiom\": \"watch\"}", "{} {}", "{\"machine\": \"iPhone\\u0000x\"}"}) {
        EXPECT_FALSE(DeviceProfile::fromJSON(bad)) << bad;
    }
}

TEST(DeviceProfileTest, MalformedFileFallsBackToPhoneDefaults) {
    TemporarySandbox sandbox;
    std::ofstream(DeviceProfile::path()) << "{broken";
    EXPECT_EQ(DeviceProfile::current().machine, "iPhone7,2");
}

TEST(RandomUUIDTest, CanonicalVersion4Texts) {
    const std::string a = RandomUUID::uuidString();
    EXPECT_TRUE(RandomUUID::isCanonical(a));
    // Index 14 is the version digit: eight digits, a hyphen, four digits and a hyphen come before
    // it.
    EXPECT_EQ(a[14], '4');
    EXPECT_NE(a, RandomUUID::uuidString());
    EXPECT_FALSE(RandomUUID::isCanonical("11111111-2222-3333-4444-55555555555"));
    // The length is the right 36, but the first hyphen stands at index 10 instead of 8, so
    // counting characters alone would accept it.
    EXPECT_FALSE(RandomUUID::isCanonical("1111111122-22-3333-4444-555555555555"));
    EXPECT_FALSE(RandomUUID::isCanonical("g1111111-2222-3333-4444-555555555555"));
}
