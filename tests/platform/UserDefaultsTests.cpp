#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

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

TEST(UserDefaultsTest, MalformedFileReadsEmptyAndIsReplacedByTheNextChange) {
    TemporarySandbox sandbox;
    for (const char* bad : {"{not json", "[1, 2]", "", "{\"a\": [1], \"b\": {}, \"c\": null}"}) {
        const fs::path file = sandbox.root() / "bad.json";
        writeText(file, bad);
        UserDefaults defaults(file);
        EXPECT_FALSE(defaults.hasKey("a")) << bad;
        defaults.setInteger("n", 3);
        UserDefaults reread(file);
        EXPECT_EQ(reread.integerForKey("n"), 3) << bad;
        EXPECT_NE(readText(file).find("\"n\""), std::string::npos);
    }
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
