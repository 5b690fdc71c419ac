#include "UserDefaults.h"

#include <cjson/cJSON.h>
#include <strings.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "FileIO.h"
#include "JsonOwner.h"
#include "PlatformLog.h"
#include "SandboxFolders.h"

namespace {

constexpr const char* kStandardFileName = "UserDefaults.json";

// The value of a number of the file, written there as `text` and read by cJSON as `number`.
// A double cannot hold every 64-bit whole number, so whole numbers are read from their
// digits; any other number whose double is whole and within 64 bits comes back as that
// integer too, as the file would give it once written again. None for a number beyond a
// double's range, which cJSON reads as infinity.
std::optional<UserDefaults::Value> numberValue(std::string_view text, double number) {
    std::int64_t integer = 0;
    const char* const end = text.data() + text.size();
    if (const auto [stop, error] = std::from_chars(text.data(), end, integer);
        !text.empty() && error == std::errc() && stop == end) {
        return integer;
    }
    if (!std::isfinite(number)) return std::nullopt;
    constexpr double kTwoToThe63 = 9223372036854775808.0;
    if (std::trunc(number) == number && number >= -kTwoToThe63 && number < kTwoToThe63) {
        return static_cast<std::int64_t>(number);
    }
    return number;
}

std::string numberText(double number) {
    if (std::trunc(number) == number && std::fabs(number) < 1e15) {
        return std::to_string(static_cast<long long>(number));
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", number);
    return text;
}

// The shortest text that reads back as the same double, for the file.
std::string exactNumberText(double number) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, number);
    return error == std::errc() ? std::string(text, end) : numberText(number);
}

// Leading decimal digits with an optional sign, as a settings reader takes a number from text.
std::int64_t leadingInteger(const std::string& text) {
    return static_cast<std::int64_t>(std::strtoll(text.c_str(), nullptr, 10));
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults{FollowSandbox{}};
    return defaults;
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path UserDefaults::file() {
    std::lock_guard lock(mutex_);
    loadLocked();
    return *file_;
}

void UserDefaults::loadLocked() {
    if (loaded_) return;
    loaded_ = true;
    if (!file_) file_ = SandboxFolders::preferences() / kStandardFileName;
    values_.clear();
    badFile_ = false;
    if (!FileIO::fileExists(*file_)) return;
    PlatformError error;
    const auto contents = FileIO::readFile(*file_, &error);
    if (!contents) {
        setBadFileAsideLocked("cannot be read (" + error.localizedDescription + ")");
        return;
    }
    const std::string text(contents->begin(), contents->end());
    // A number beyond a double leaves out its own setting only (below), not the file.
    const Json root = parseJson(text, JsonNumbers::AsWritten);
    if (!root || !cJSON_IsObject(root.get())) {
        setBadFileAsideLocked("is malformed");
        return;
    }
    const auto numberTexts = jsonNumberTexts(root.get(), text);
    const cJSON* entry = nullptr;
    cJSON_ArrayForEach(entry, root.get()) {
        if (!entry->string) continue;
        if (cJSON_IsBool(entry)) {
            values_.insert_or_assign(entry->string, static_cast<bool>(cJSON_IsTrue(entry)));
        } else if (cJSON_IsNumber(entry)) {
            const auto found = numberTexts.find(entry);
            const auto value =
                numberValue(found != numberTexts.end() ? found->second : std::string_view(),
                            entry->valuedouble);
            if (!value) {
                // Read as infinity it would be written back as null and be gone at the next
                // start; left out, it reads the same way on every start.
                PlatformLog::write("User defaults file " + file_->string() + ": the number of \"" +
                                   entry->string + "\" is out of range; it is left out.");
                continue;
            }
            values_.insert_or_assign(entry->string, *value);
        } else if (cJSON_IsString(entry)) {
            values_.insert_or_assign(entry->string, std::string(entry->valuestring));
        }
    }
}

bool UserDefaults::setBadFileAsideLocked(const std::string& problem) {
    // Writing the next change over the file would leave that one key and lose every other
    // one; moved aside, the file keeps them for a rescue.
    PlatformError error;
    if (const auto aside = FileIO::setAside(*file_, &error)) {
        PlatformLog::write("User defaults file " + file_->string() + " " + problem +
                           "; it was moved aside to " + aside->string() +
                           " and the defaults start empty.");
        badFile_ = false;
        return true;
    }
    PlatformLog::write("User defaults file " + file_->string() + " " + problem +
                       " and cannot be moved aside (" + error.localizedDescription +
                       "); it is not written over.");
    badFile_ = true;
    return false;
}

bool UserDefaults::writeLocked() {
    if (badFile_ && FileIO::fileExists(*file_) && !setBadFileAsideLocked("could not be read")) {
        return false;
    }
    badFile_ = false;
    const Json root(cJSON_CreateObject());
    if (!root) return false;
    for (const auto& [key, value] : values_) {
        cJSON* item = nullptr;
        if (const bool* flag = std::get_if<bool>(&value)) {
            item = cJSON_CreateBool(*flag);
        } else if (const std::int64_t* integer = std::get_if<std::int64_t>(&value)) {
            // cJSON writes numbers through a double, rounded to 15 digits where that reads
            // back as nearly the same; the digits are written as they are instead.
            item = cJSON_CreateRaw(std::to_string(*integer).c_str());
        } else if (const double* number = std::get_if<double>(&value)) {
            item = cJSON_CreateRaw(exactNumberText(*number).c_str());
        } else {
            item = cJSON_CreateString(std::get<std::string>(value).c_str());
        }
        if (!item) return false;
        cJSON_AddItemToObject(root.get(), key.c_str(), item);
    }
    const std::unique_ptr<char, decltype(&cJSON_free)> printed(cJSON_Print(root.get()),
                                                               &cJSON_free);
    if (!printed) return false;
    const std::string_view text(printed.get());
    PlatformError error;
    if (!FileIO::writeFile(*file_,
                           {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                           FileIO::WriteMode::Atomically, &error)) {
        PlatformLog::write("Cannot write user defaults: " + error.localizedDescription);
        return false;
    }
    dirty_ = false;
    return true;
}

bool UserDefaults::hasKey(std::string_view key) {
    return objectForKey(key).has_value();
}

std::optional<UserDefaults::Value> UserDefaults::objectForKey(std::string_view key) {
    std::lock_guard lock(mutex_);
    loadLocked();
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) {
    const auto value = objectForKey(key);
    if (!value) return std::nullopt;
    if (const bool* flag = std::get_if<bool>(&*value)) return *flag ? "1" : "0";
    if (const auto* integer = std::get_if<std::int64_t>(&*value)) return std::to_string(*integer);
    if (const double* number = std::get_if<double>(&*value)) return numberText(*number);
    return std::get<std::string>(*value);
}

bool UserDefaults::boolForKey(std::string_view key) {
    const auto value = objectForKey(key);
    if (!value) return false;
    if (const bool* flag = std::get_if<bool>(&*value)) return *flag;
    if (const auto* integer = std::get_if<std::int64_t>(&*value)) return *integer != 0;
    if (const double* number = std::get_if<double>(&*value)) return *number != 0;
    const std::string& text = std::get<std::string>(*value);
    if (strcasecmp(text.c_str(), "yes") == 0 || strcasecmp(text.c_str(), "true") == 0) return true;
    return leadingInteger(text) != 0;
}

std::int64_t UserDefaults::integerForKey(std::string_view key) {
    const auto value = objectForKey(key);
    if (!value) return 0;
    if (const bool* flag = std::get_if<bool>(&*value)) return *flag ? 1 : 0;
    if (const auto* integer = std::get_if<std::int64_t>(&*value)) return *integer;
    if (const double* number = std::get_if<double>(&*value)) {
        if (!std::isfinite(*number) || std::fabs(*number) >= 9.2e18) return 0;
        return static_cast<std::int64_t>(*number);
    }
    return leadingInteger(std::get<std::string>(*value));
}

double UserDefaults::doubleForKey(std::string_view key) {
    const auto value = objectForKey(key);
    if (!value) return 0;
    if (const bool* flag = std::get_if<bool>(&*value)) return *flag ? 1 : 0;
    if (const auto* integer = std::get_if<std::int64_t>(&*value)) {
        return static_cast<double>(*integer);
    }
    if (const double* number = std::get_if<double>(&*value)) return *number;
    return std::strtod(std::get<std::string>(*value).c_str(), nullptr);
}

void UserDefaults::setObject(std::string_view key, Value value) {
    if (const double* number = std::get_if<double>(&value); number && !std::isfinite(*number)) {
        // JSON has no such number: the file could not keep it.
        PlatformLog::write("User defaults: \"" + std::string(key) +
                           "\" is not set to a number that is not finite.");
        return;
    }
    std::lock_guard lock(mutex_);
    loadLocked();
    values_.insert_or_assign(std::string(key), std::move(value));
    dirty_ = true;
    writeLocked();
}

void UserDefaults::removeObject(std::string_view key) {
    std::lock_guard lock(mutex_);
    loadLocked();
    const auto found = values_.find(key);
    if (found == values_.end()) return;
    values_.erase(found);
    dirty_ = true;
    writeLocked();
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    loadLocked();
    return !dirty_ || writeLocked();
}

void UserDefaults::resetForTesting() {
    std::lock_guard lock(mutex_);
    loaded_ = false;
    dirty_ = false;
    badFile_ = false;
    values_.clear();
    if (followsSandbox_) file_.reset();
}
