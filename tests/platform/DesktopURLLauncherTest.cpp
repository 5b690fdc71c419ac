/*
 * Checks the path from a URL text to a started program: schemeOf extracts the scheme, the handler
 * table maps it to a command, and the launcher runs that command with the URL added as the last
 * argument. Tests that start something use their own table, so no browser opens. The shared
 * launcher is one object for the whole process, and its test ends with the desktop launcher back
 * in place.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "DesktopURLLauncher.h"
#include "EventWait.h"
#include "RecordingURLLauncher.h"

// The scheme is returned in lower case, so that table lookups need not care about case. It has to
// start with a letter, may contain a plus sign, and needs only the colon after it, not two
// slashes.
TEST(URLLauncher, SchemeOfAUrlText) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"https://h/p", "https"},
        {"HTTP://h", "http"},
        {"googlechrome://", "googlechrome"},
        {"svn+ssh://h", "svn+ssh"},
        {"mailto:a@b", "mailto"},
        {"://h", std::nullopt},
        {"1http://h", std::nullopt},
        {"no scheme", std::nullopt},
        {"a b:c", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [url, scheme] : cases) EXPECT_EQ(URLLauncher::schemeOf(url), scheme) << url;
}

TEST(DesktopURLLauncher, DefaultTableHandsOnlyWebAddressesToTheDesktop) {
    const auto table = URLSchemeHandlerTable::defaultTable();
    EXPECT_EQ(table.handlers.at("http"), std::vector<std::string>{"xdg-open"});
    EXPECT_EQ(table.handlers.at("https"), std::vector<std::string>{"xdg-open"});

    // Web addresses are only asked about here; openURL is tried just on a scheme without a
    // handler, so the test starts no xdg-open.
    DesktopURLLauncher launcher;
    EXPECT_TRUE(launcher.canOpenURL("https://www.dazodoz.no/"));
    EXPECT_TRUE(launcher.canOpenURL("HTTP://www.dazodoz.no/"));
    EXPECT_FALSE(launcher.canOpenURL("googlechrome://"));
    // The scheme must match as a whole: a name that merely contains http finds no handler.
    EXPECT_FALSE(launcher.canOpenURL("ohttp://"));
    EXPECT_FALSE(launcher.canOpenURL("file:///etc/passwd"));
    EXPECT_FALSE(launcher.canOpenURL("-https://h"));
    EXPECT_FALSE(launcher.canOpenURL(""));
    // A scheme without a handler is not started at all.
    EXPECT_FALSE(launcher.openURL("ftp://h/p"));
}

// The handler gets the URL as one argument of its own: shell characters in it stay
// text. The test's handler writes its argument to a file.
TEST(DesktopURLLauncher, StartsTheHandlerWithTheUrlAsOneArgument) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    const auto dir =
        std::filesystem::temp_directory_path() / ("url-launcher-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto output = dir / "argument";
    const auto marker = dir / "injected";

    URLSchemeHandlerTable table;
    // With sh -c, the first argument after the script becomes $0, here the output path, and the
    // URL added by the launcher becomes $1. Writing to a .tmp name and renaming it means the
    // output file is complete as soon as it exists.
    table.handlers["testopen"] = {"/bin/sh", "-c",
                                  "printf '%s' \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"",
                                  output.string()};
    DesktopURLLauncher launcher(table);
    // If a shell ever parsed this text, the part after the semicolon would create the marker file,
    // which is checked for at the end.
    const std::string url = "testopen://h/p?a=1;touch " + marker.string() + "&b=$(id)`id`'\"";
    ASSERT_TRUE(launcher.canOpenURL(url));
    ASSERT_TRUE(launcher.openURL(url));

    // openURL does not wait for the handler's work, so the file is polled every 10 ms up to the
    // bound.
    const auto deadline = std::chrono::steady_clock::now() + kEventBound;
    while (!std::filesystem::exists(output) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(std::filesystem::exists(output)) << "waited for the handler to write the link";
    std::ifstream in(output);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str(), url);
    EXPECT_FALSE(std::filesystem::exists(marker));
    std::filesystem::remove_all(dir);
}

TEST(DesktopURLLauncher, HandlerThatCannotStartIsReported) {
    URLSchemeHandlerTable table;
    table.handlers["https"] = {"/nonexistent/url-opener"};
    // A scheme listed with an empty command counts as having no handler.
    table.handlers["empty"] = {};
    DesktopURLLauncher launcher(table);
    EXPECT_FALSE(launcher.openURL("https://h/p"));
    EXPECT_FALSE(launcher.canOpenURL("empty://x"));
    EXPECT_FALSE(launcher.openURL("empty://x"));
}

TEST(URLLauncher, SharedLauncherCanBeReplacedAndRestored) {
    auto fake = std::make_shared<RecordingURLLauncher>();
    URLLauncher::setShared(fake);
    EXPECT_EQ(URLLauncher::shared(), fake);
    URLLauncher::setShared(nullptr);
    // Clearing the shared launcher makes the next call supply a desktop launcher, and later calls
    // return that same object.
    const auto restored = URLLauncher::shared();
    EXPECT_NE(restored, fake);
    EXPECT_NE(dynamic_cast<DesktopURLLauncher*>(restored.get()), nullptr);
    EXPECT_EQ(URLLauncher::shared(), restored);
}
