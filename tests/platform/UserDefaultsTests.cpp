#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>

#include "LogCapture.h"
#include "SandboxFolders.h"
#include "TemporarySandbox.h"
#include "UserDefaults.h"

namespace fs = std::filesystem;

namespace {

void writeText(const fs::path& file, const std::string& text) {
    std::ofstream(file) << text;
}

std::string readText(const fs::path& file) {
    std::stringstream out;
    out << std::ifstream(file).rdbuf();
    return out.str();
}

// What was set aside beside `file`.
std::vector<fs::path> setAside(const fs::path& file) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        if (entry.path().filename().string().starts_with(file.filename().string() + ".broken-")) {
            found.push_back(entry.path());
        }
    }
    return found;
}

}  // namespace

TEST(UserDefaultsTest, ValuesPersistAcrossInstancesOnTheSameRoot) {
    TemporarySandbox sandbox;
    UserDefaults& defaults = UserDefaults::standard();
    EXPECT_EQ(defaults.file(), sandbox.root() / "Library" / "Preferences" / "UserDefaults.json");
    defaults.setBool("flag", true);
    defaults.setInteger("count", -42);
    defaults.setFloat("version", 4.0f);
    defaults.setDouble("ratio", 0.25);
    defaults.setString("name", "Blåbær \"quoted\"");
    defaults.setString("gone", "x");
    defaults.removeObject("gone");
    EXPECT_TRUE(defaults.synchronize());

    EXPECT_EQ(TemporarySandbox::modeOf(defaults.file()), 0600);
    sandbox.resetSingletons();  // as after a restart
    EXPECT_TRUE(defaults.boolForKey("flag"));
    EXPECT_EQ(defaults.integerForKey("count"), -42);
    EXPECT_EQ(defaults.floatForKey("version"), 4.0f);
    EXPECT_EQ(defaults.doubleForKey("ratio"), 0.25);
    EXPECT_EQ(defaults.stringForKey("name"), "Blåbær \"quoted\"");
    EXPECT_FALSE(defaults.hasKey("gone"));

    // Only the file remains in the folder: the temporary file was renamed over it.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry :
         fs::directory_iterator(SandboxFolders::preferences())) {
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

TEST(UserDefaultsTest, FreshRootGivesFreshDefaults) {
    {
        TemporarySandbox first;
        UserDefaults::standard().setBool("flag", true);
    }
    TemporarySandbox second;
    EXPECT_FALSE(UserDefaults::standard().hasKey("flag"));
}

TEST(UserDefaultsTest, ReadsConvertBetweenKinds) {
    TemporarySandbox sandbox;
    UserDefaults defaults(sandbox.root() / "d.json");
    struct Case {
        UserDefaults::Value value;
        bool asBool;
        std::int64_t asInteger;
        double asDouble;
        std::string asString;
    };
    const Case cases[] = {
        {true, true, 1, 1, "1"},
        {false, false, 0, 0, "0"},
        {std::int64_t{7}, true, 7, 7, "7"},
        {std::int64_t{0}, false, 0, 0, "0"},
        {2.5, true, 2, 2.5, "2.5"},
        {4.0, true, 4, 4, "4"},
        {std::string("YES"), true, 0, 0, "YES"},
        {std::string("true"), true, 0, 0, "true"},
        {std::string("NO"), false, 0, 0, "NO"},
        {std::string("12abc"), true, 12, 12, "12abc"},
        {std::string("-3"), true, -3, -3, "-3"},
        {std::string(""), false, 0, 0, ""},
    };
    for (const Case& c : cases) {
        defaults.setObject("k", c.value);
        SCOPED_TRACE(c.asString);
        EXPECT_EQ(defaults.boolForKey("k"), c.asBool);
        EXPECT_EQ(defaults.integerForKey("k"), c.asInteger);
        EXPECT_EQ(defaults.doubleForKey("k"), c.asDouble);
        EXPECT_EQ(defaults.stringForKey("k"), c.asString);
    }
    EXPECT_FALSE(defaults.boolForKey("missing"));
    EXPECT_EQ(defaults.integerForKey("missing"), 0);
    EXPECT_EQ(defaults.floatForKey("missing"), 0.0f);
    EXPECT_FALSE(defaults.stringForKey("missing"));
}

// Every value comes back from the file exactly as it was set, however often the file is
// rewritten: whole numbers to the last digit, doubles to the last bit.
TEST(UserDefaultsTest, NumbersSurviveARestartUnchanged) {
    TemporarySandbox sandbox;
    const fs::path file = sandbox.root() / "d.json";
    const std::int64_t integers[] = {0,
                                     -1,
                                     4503599627370497,
                                     9007199254740993,
                                     -9007199254740993,
                                     std::numeric_limits<std::int64_t>::max(),
                                     std::numeric_limits<std::int64_t>::min()};
    const double doubles[] = {0.1,   1.0 / 3, 123456.78901234567,     -2.5e-10,
                              1e300, 5e-324,  1.7976931348623157e308, 4.0000000000000009};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        {
            UserDefaults defaults(file);
            if (round == 0) {
                for (std::size_t i = 0; i < std::size(integers); ++i)
                    defaults.setInteger("i" + std::to_string(i), integers[i]);
                for (std::size_t i = 0; i < std::size(doubles); ++i)
                    defaults.setDouble("d" + std::to_string(i), doubles[i]);
            } else {
                defaults.setBool("rewritten", true);  // each start writes the file again
            }
        }
        UserDefaults defaults(file);
        for (std::size_t i = 0; i < std::size(integers); ++i) {
            const std::string key = "i" + std::to_string(i);
            EXPECT_EQ(defaults.objectForKey(key), UserDefaults::Value(integers[i])) << key;
            EXPECT_EQ(defaults.integerForKey(key), integers[i]) << key;
            EXPECT_EQ(defaults.stringForKey(key), std::to_string(integers[i])) << key;
        }
        for (std::size_t i = 0; i < std::size(doubles); ++i) {
            const std::string key = "d" + std::to_string(i);
            EXPECT_EQ(defaults.doubleForKey(key), doubles[i]) << key;
        }
    }
}

TEST(UserDefaultsTest, NumbersAFileHoldsAreKeptExactlyAndInfinityIsRefused) {
    TemporarySandbox sandbox;
    const fs::path file = sandbox.root() / "d.json";
    writeText(file, R"({"big": 9007199254740993, "max": 9223372036854775807,
                        "huge": 18446744073709551616, "ratio": 0.30000000000000004,
                        "touchId": 1e999, "small": -1e999, "kept": true,
                        "wholeDouble": 8888800001682539040.5, "wide": 1.5e19})");
    std::optional<UserDefaults::Value> wholeDouble;
    std::optional<UserDefaults::Value> wide;
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        LogCapture log;
        UserDefaults defaults(file);
        EXPECT_EQ(defaults.objectForKey("big"),
                  UserDefaults::Value(std::int64_t{9007199254740993}));
        EXPECT_EQ(defaults.integerForKey("max"), std::numeric_limits<std::int64_t>::max());
        EXPECT_EQ(defaults.doubleForKey("huge"), 18446744073709551616.0);
        EXPECT_EQ(defaults.doubleForKey("ratio"), 0.30000000000000004);
        // A number no double holds is no setting: the same on every start.
        EXPECT_FALSE(defaults.hasKey("touchId"));
        EXPECT_FALSE(defaults.boolForKey("touchId"));
        EXPECT_FALSE(defaults.hasKey("small"));
        if (start == 0) {
            EXPECT_TRUE(log.contains("touchId")) << log.all();
        }
        EXPECT_TRUE(defaults.boolForKey("kept"));
        // A fraction too fine for a double still reads as the same value of the same kind
        // once the file is written again.
        if (start == 0) {
            wholeDouble = defaults.objectForKey("wholeDouble");
            wide = defaults.objectForKey("wide");
            ASSERT_TRUE(wholeDouble && wide);
            EXPECT_EQ(defaults.doubleForKey("wholeDouble"), 8888800001682539040.5);
        }
        EXPECT_EQ(defaults.objectForKey("wholeDouble"), wholeDouble);
        EXPECT_EQ(defaults.objectForKey("wide"), wide);
        defaults.setInteger("n", start);
    }
    EXPECT_EQ(readText(file).find("null"), std::string::npos) << readText(file);

    // Neither can one be set.
    UserDefaults defaults(file);
    defaults.setDouble("ratio", std::numeric_limits<double>::infinity());
    defaults.setDouble("nan", std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(defaults.hasKey("nan"));
    EXPECT_EQ(UserDefaults(file).doubleForKey("ratio"), 0.30000000000000004);
}

TEST(UserDefaultsTest, ABadFileIsSetAsideWholeBeforeTheNextChange) {
    TemporarySandbox sandbox;
    const fs::path file = sandbox.root() / "bad.json";
    // Cut short in the middle of a value: every key before the cut is still there to rescue.
    const std::string cutShort =
        "{\n\t\"UniqueIdVersion\":\t5,\n\t\"KeychainUpdated\":\ttrue,\n\t\"name\":\t\"Bl";
    struct Case {
        std::string contents;
        bool setAside;
    };
    const Case cases[] = {
        {cutShort, true},
        {"[1, 2]", true},
        {"", true},
        // A whole object is read; values that are no settings are left out.
        {"{\"a\": [1], \"b\": {}, \"c\": null}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contents);
        writeText(file, c.contents);
        LogCapture log;
        UserDefaults defaults(file);
        EXPECT_FALSE(defaults.hasKey("UniqueIdVersion"));
        defaults.setInteger("n", 3);
        EXPECT_EQ(UserDefaults(file).integerForKey("n"), 3);

        const auto aside = setAside(file);
        if (!c.setAside) {
            EXPECT_TRUE(aside.empty());
            continue;
        }
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readText(aside[0]), c.contents);
        EXPECT_TRUE(log.contains(aside[0].string()));
        fs::remove(aside[0]);
    }

    // A folder in the file's place cannot be read: it goes aside with what it holds.
    fs::remove(file);
    fs::create_directory(file);
    writeText(file / "inside", "kept");
    UserDefaults defaults(file);
    defaults.setBool("flag", true);
    EXPECT_TRUE(UserDefaults(file).boolForKey("flag"));
    const auto aside = setAside(file);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readText(aside[0] / "inside"), "kept");
}

TEST(UserDefaultsTest, UnwritableFileIsReportedBySynchronize) {
    TemporarySandbox sandbox;
    UserDefaults defaults(sandbox.root() / "missing-folder" / "d.json");
    defaults.setBool("flag", true);
    EXPECT_TRUE(defaults.boolForKey("flag")) << "kept in memory";
    EXPECT_FALSE(defaults.synchronize());
    fs::create_directory(sandbox.root() / "missing-folder");
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_TRUE(UserDefaults(sandbox.root() / "missing-folder" / "d.json").boolForKey("flag"));
}
