/*
 * Keeps one device profile for the whole process, cached in memory behind a mutex and filled on
 * first request. current() hands out a copy of the cached profile, or has loadOrCreate() parse the
 * file with fromJSON(). When there is no file, loadOrCreate() makes a profile with fresh
 * identifiers and writes it out through toJSON(). setCurrent() and resetForTesting() change the
 * cached value and leave the file alone. A file that cannot be read or parsed yields the defaults
 * in memory and is not overwritten, so a person's edits survive a typing mistake.
 */
#include "DeviceProfile.h"

#include <cjson/cJSON.h>

#include <memory>
#include <mutex>

#include "FileIO.h"
#include "JsonOwner.h"
#include "PlatformLog.h"
#include "RandomUUID.h"
#include "SandboxFolders.h"

namespace {

// A static local is built on first use, so the lock is ready even for a caller that runs during
// static initialisation.
std::mutex& profileMutex() {
    static std::mutex mutex;
    return mutex;
}

// Empty means that nothing has been loaded or set yet. The caller must hold profileMutex() for as
// long as it uses the reference.
std::optional<DeviceProfile>& cachedProfile() {
    static std::optional<DeviceProfile> profile;
    return profile;
}

// Each reader returns false when the field is present with the wrong kind.
bool readText(const cJSON* root, const char* key, std::string& field) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, key);
    // A missing key counts as success and leaves the field alone, which is how the defaults of a
    // fresh DeviceProfile survive.
    if (!item) return true;
    if (!cJSON_IsString(item)) return false;
    field = item->valuestring;
    return true;
}

// Unlike readText(), this accepts null, which clears the field: a missing key keeps what was
// there, while null asks for no value.
bool readOptionalText(const cJSON* root, const char* key, std::optional<std::string>& field) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, key);
    if (!item) return true;
    if (cJSON_IsNull(item)) {
        field.reset();
        return true;
    }
    if (!cJSON_IsString(item)) return false;
    field = std::string(item->valuestring);
    return true;
}

bool readBool(const cJSON* root, const char* key, bool& field) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, key);
    if (!item) return true;
    if (!cJSON_IsBool(item)) return false;
    field = cJSON_IsTrue(item);
    return true;
}

bool readNumber(const cJSON* root, const char* key, double& field) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, key);
    if (!item) return true;
    if (!cJSON_IsNumber(item)) return false;
    field = item->valuedouble;
    return true;
}

// Accepts a number, "phone", "pad" or null. The words are matched exactly, so "pad" gives 1 but
// "Pad" is refused. A number is taken without a check against the two known idioms, and its
// fraction is dropped.
bool readIdiom(const cJSON* root, std::optional<int>& field) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, "userInterfaceIdiom");
    if (!item) return true;
    if (cJSON_IsNull(item)) {
        field.reset();
    } else if (cJSON_IsNumber(item)) {
        field = item->valueint;
    } else if (cJSON_IsString(item) && std::string_view(item->valuestring) == "phone") {
        field = DeviceProfile::kIdiomPhone;
    } else if (cJSON_IsString(item) && std::string_view(item->valuestring) == "pad") {
        field = DeviceProfile::kIdiomPad;
    } else {
        return false;
    }
    return true;
}

// Runs with profileMutex() held, called by current(), so it must not call current() or
// setCurrent() itself: the mutex is not recursive.
DeviceProfile loadOrCreate() {
    const std::filesystem::path file = DeviceProfile::path();
    if (!FileIO::fileExists(file)) {
        DeviceProfile profile;
        profile.vendorIdentifier = RandomUUID::uuidString();
        // A desktop tracks no ads: its advertising identifier is this installation's own,
        // as a phone's is while tracking is allowed. All zeros stays for a profile that
        // says so, the phone's answer while tracking is limited.
        profile.advertisingIdentifier = RandomUUID::uuidString();
        const std::string json = profile.toJSON();
        PlatformError error;
        if (!FileIO::writeFile(file,
                               {reinterpret_cast<const std::uint8_t*>(json.data()), json.size()},
                               FileIO::WriteMode::Atomically, &error)) {
            // A failed write is not fatal. The new identifiers then last as long as the cached
            // profile, and the next load makes different ones.
            PlatformLog::write("Cannot write the device profile: " + error.localizedDescription);
        }
        return profile;
    }
    PlatformError error;
    const auto contents = FileIO::readFile(file, &error);
    if (!contents) {
        PlatformLog::write("Cannot read the device profile, using phone defaults: " +
                           error.localizedDescription);
        // The defaults carry no vendor identifier, and none is made here, because the file that
        // may hold the real one still exists.
        return DeviceProfile{};
    }
    const auto profile = DeviceProfile::fromJSON(
        {reinterpret_cast<const char*>(contents->data()), contents->size()});
    if (!profile) {
        PlatformLog::write("The device profile is malformed, using phone defaults: " +
                           file.string());
        return DeviceProfile{};
    }
    return *profile;
}

}  // namespace

DeviceProfile DeviceProfile::current() {
    std::lock_guard lock(profileMutex());
    // The lock stays held while the file is read or created, so two threads asking first cannot
    // each write a profile with its own identifiers.
    if (!cachedProfile()) cachedProfile() = loadOrCreate();
    return *cachedProfile();
}

void DeviceProfile::setCurrent(DeviceProfile profile) {
    std::lock_guard lock(profileMutex());
    cachedProfile() = std::move(profile);
}

void DeviceProfile::resetForTesting() {
    std::lock_guard lock(profileMutex());
    cachedProfile().reset();
}

std::filesystem::path DeviceProfile::path() {
    return SandboxFolders::library() / "DeviceProfile.json";
}

// Reads into a profile that starts with the defaults, so "{}" gives exactly those and unknown keys
// are ignored. One field of the wrong kind rejects the whole text: {"screenHeight": "667"} gives
// none, as the number is a string.
std::optional<DeviceProfile> DeviceProfile::fromJSON(std::string_view json) {
    const Json root = parseJson(json);
    if (!root || !cJSON_IsObject(root.get())) return std::nullopt;
    DeviceProfile profile;
    const cJSON* r = root.get();
    // The chain stops at the first wrong field. The profile may be half filled by then, which is
    // why it is dropped below rather than returned.
    const bool ok =
        readIdiom(r, profile.userInterfaceIdiom) && readText(r, "machine", profile.machine) &&
        readNumber(r, "screenHeight", profile.screenHeight) &&
        readText(r, "systemName", profile.systemName) &&
        readText(r, "systemVersion", profile.systemVersion) &&
        readBool(r, "messageComposerAvailable", profile.messageComposerAvailable) &&
        readBool(r, "canSendText", profile.canSendText) &&
        readBool(r, "canOpenSmsURL", profile.canOpenSmsURL) &&
        readBool(r, "localAuthenticationAvailable", profile.localAuthenticationAvailable) &&
        readBool(r, "biometricsAvailable", profile.biometricsAvailable) &&
        readText(r, "biometricsError", profile.biometricsError) &&
        readOptionalText(r, "vendorIdentifier", profile.vendorIdentifier) &&
        readText(r, "advertisingIdentifier", profile.advertisingIdentifier);
    if (!ok) return std::nullopt;
    return profile;
}

std::string DeviceProfile::toJSON() const {
    const Json root(cJSON_CreateObject());
    cJSON* r = root.get();
    if (userInterfaceIdiom) {
        cJSON_AddNumberToObject(r, "userInterfaceIdiom", *userInterfaceIdiom);
    } else {
        // Written as null and not left out: on reading, a missing key would bring back the phone
        // default instead of no idiom.
        cJSON_AddNullToObject(r, "userInterfaceIdiom");
    }
    cJSON_AddStringToObject(r, "machine", machine.c_str());
    cJSON_AddNumberToObject(r, "screenHeight", screenHeight);
    cJSON_AddStringToObject(r, "systemName", systemName.c_str());
    cJSON_AddStringToObject(r, "systemVersion", systemVersion.c_str());
    cJSON_AddBoolToObject(r, "messageComposerAvailable", messageComposerAvailable);
    cJSON_AddBoolToObject(r, "canSendText", canSendText);
    cJSON_AddBoolToObject(r, "canOpenSmsURL", canOpenSmsURL);
    cJSON_AddBoolToObject(r, "localAuthenticationAvailable", localAuthenticationAvailable);
    cJSON_AddBoolToObject(r, "biometricsAvailable", biometricsAvailable);
    cJSON_AddStringToObject(r, "biometricsError", biometricsError.c_str());
    if (vendorIdentifier) {
        cJSON_AddStringToObject(r, "vendorIdentifier", vendorIdentifier->c_str());
    } else {
        cJSON_AddNullToObject(r, "vendorIdentifier");
    }
    cJSON_AddStringToObject(r, "advertisingIdentifier", advertisingIdentifier.c_str());
    // cJSON allocates the printed text and leaves it to the caller, so the pointer frees it with
    // cJSON_free. If printing fails, the result is an empty string.
    const std::unique_ptr<char, decltype(&cJSON_free)> printed(cJSON_Print(r), &cJSON_free);
    return printed ? std::string(printed.get()) + "\n" : std::string();
}
