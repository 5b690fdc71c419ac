#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// Small settings by key, kept as one JSON object in a file. Every change is written at
// once, atomically (a temporary file renamed over the old one) with mode 0600. Reads
// convert between kinds as settings readers expect: a number reads as text, "YES" or
// "true" reads as a true boolean, a missing key reads as false, 0 or no text. Numbers come
// back from the file as they were set: whole numbers to the last digit, doubles to the last
// bit. A number no double holds is left out when the file is read, and a double that is not
// finite is not set. Safe from any thread.
class UserDefaults {
  public:
    using Value = std::variant<bool, std::int64_t, double, std::string>;

    // The defaults of the application: "UserDefaults.json" in SandboxFolders::preferences()
    // of the sandbox root in use when they are first read after start or a reset.
    static UserDefaults& standard();

    // Defaults kept in `file`, read on first use. An unreadable or malformed file is moved
    // aside (FileIO::setAside, its new name logged) and the defaults start empty; when it
    // cannot be moved, it is never written over and changes stay in memory.
    explicit UserDefaults(std::filesystem::path file);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    bool hasKey(std::string_view key);
    std::optional<Value> objectForKey(std::string_view key);
    std::optional<std::string> stringForKey(std::string_view key);
    bool boolForKey(std::string_view key);
    std::int64_t integerForKey(std::string_view key);
    double doubleForKey(std::string_view key);
    float floatForKey(std::string_view key) { return static_cast<float>(doubleForKey(key)); }

    void setObject(std::string_view key, Value value);
    void setBool(std::string_view key, bool value) { setObject(key, value); }
    void setInteger(std::string_view key, std::int64_t value) { setObject(key, value); }
    void setDouble(std::string_view key, double value) { setObject(key, value); }
    void setFloat(std::string_view key, float value) { setObject(key, static_cast<double>(value)); }
    void setString(std::string_view key, std::string value) { setObject(key, std::move(value)); }
    void removeObject(std::string_view key);

    // Writes any change that could not be written yet. True when the file holds every value.
    bool synchronize();

    // Forgets what was read, so that the next use reads the file again; the standard
    // defaults also look up the sandbox root again. For a test with a fresh sandbox root.
    void resetForTesting();

    std::filesystem::path file();

  private:
    struct FollowSandbox {};
    // The standard defaults: the file is found on first use.
    explicit UserDefaults(FollowSandbox) : followsSandbox_(true) {}
    void loadLocked();
    // Moves the file that could not be read as defaults out of the way; false when it is
    // still in place.
    bool setBadFileAsideLocked(const std::string& problem);
    bool writeLocked();

    std::mutex mutex_;
    std::optional<std::filesystem::path> file_;
    const bool followsSandbox_ = false;
    bool loaded_ = false;
    bool dirty_ = false;
    // The file could not be read as defaults and is still in place.
    bool badFile_ = false;
    std::map<std::string, Value, std::less<>> values_;
};
