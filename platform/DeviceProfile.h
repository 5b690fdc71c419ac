#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The facts a phone's system would tell about the device, which on this platform come
// from a profile: "DeviceProfile.json" in the sandbox's Library folder. A person edits the
// file to pretend another device; keys that the file leaves out keep the phone defaults
// below. When the file does not exist it is written with the defaults and a fresh vendor
// identifier, so that the identifier stays the same from run to run. Tests set a profile
// in memory with setCurrent().
struct DeviceProfile {
    // The user-interface idioms.
    static constexpr int kIdiomPhone = 0;
    static constexpr int kIdiomPad = 1;

    // The idiom the device reports, or none when it reports none. JSON: a number, or
    // "phone" / "pad".
    std::optional<int> userInterfaceIdiom = kIdiomPhone;
    // The hardware machine identifier.
    std::string machine = "iPhone7,2";
    // The main screen's height in points.
    double screenHeight = 667;
    std::string systemName = "iPhone OS";
    std::string systemVersion = "10.3.3";
    // Whether the text-message composer exists, and whether it can send texts.
    bool messageComposerAvailable = true;
    bool canSendText = true;
    // Whether the system can open an "sms:" URL.
    bool canOpenSmsURL = true;
    // Whether the local-authentication service exists, and whether it can evaluate a
    // biometric check; when it cannot, `biometricsError` says why.
    bool localAuthenticationAvailable = true;
    bool biometricsAvailable = true;
    std::string biometricsError = "Biometry is not available on this device.";
    // The identifier shared by this vendor's apps on the device, or none.
    std::optional<std::string> vendorIdentifier;
    // The advertising identifier; all zeros while ad tracking is limited. A profile made
    // on first use gets a random one of its own.
    std::string advertisingIdentifier = "00000000-0000-0000-0000-000000000000";

    // The profile in use: the one set with setCurrent(), else the file's.
    static DeviceProfile current();
    // Uses `profile` from now on instead of the file.
    static void setCurrent(DeviceProfile profile);
    // Forgets the profile in memory; the next current() reads the file again.
    static void resetForTesting();

    // The profile file of the sandbox in use.
    static std::filesystem::path path();

    // The defaults with the fields that `json` gives; none when it is not a JSON object or
    // a field has the wrong kind.
    static std::optional<DeviceProfile> fromJSON(std::string_view json);
    std::string toJSON() const;
};
