#include <gtest/gtest.h>

#include "AppVersion.h"
#include "PlatformLog.h"
#include "ProcessInfo.h"
#include "QXIdComponentException.h"
#include "QXSCStringContainer.h"
#include "TouchIdError.h"
#include "VAZLogger.h"

namespace {

class LoggerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PlatformLog::setSinkForTesting([this](const std::string& line) { lines.push_back(line); });
    }
    void TearDown() override {
        PlatformLog::setSinkForTesting({});
        ProcessInfo::setArguments(std::vector<std::string>{});
        VAZLogger::initialize();
    }

    void logOneOfEach() {
        lines.clear();
        VAZLogger::error("e");
        VAZLogger::warn("w");
        VAZLogger::info("i");
        VAZLogger::debug("d");
        VAZLogger::verbose("v");
    }

    std::vector<std::string> lines;
};

TEST_F(LoggerTest, LevelFromLaunchArguments) {
    struct Case {
        std::vector<std::string> arguments;
        unsigned level;
    };
    const std::string flag = "-com.dazodoz.VAZLogLevel";
    const Case cases[] = {
        {{"app"}, 1},
        {{"app", flag}, 1},
        {{"app", flag, "4"}, 4},
        {{"app", flag, "4x"}, 1},
        {{"app", flag, "-3"}, 1},
        {{"app", flag, ""}, 0},
        {{"app", "-other", "3", flag, "5"}, 5},
        {{"app", flag, "99999999999999999999"}, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VAZLogger::levelFromArguments(c.arguments), c.level) << c.arguments.size();
    }
}

TEST_F(LoggerTest, InitializeReadsTheLaunchArgumentAndFilters) {
    ProcessInfo::setArguments({"app", "-com.dazodoz.VAZLogLevel", "4"});
    VAZLogger::initialize();
    EXPECT_EQ(lines.back(), "VAZLogger:logLevel = 4");
    logOneOfEach();
    EXPECT_EQ(lines, (std::vector<std::string>{"e", "w", "i", "d"}));
}

TEST_F(LoggerTest, LevelZeroWritesNothingAndLevelOneOnlyErrors) {
    VAZLogger::setLogLevel(0);
    EXPECT_EQ(lines.back(), "[VAZLogger]: Log level set to: 0");
    logOneOfEach();
    EXPECT_TRUE(lines.empty());
    VAZLogger::setLogLevel(1);
    logOneOfEach();
    EXPECT_EQ(lines, (std::vector<std::string>{"e"}));
}

TEST_F(LoggerTest, TouchIdFailuresAreDescribed) {
    VAZLogger::setLogLevel(1);
    lines.clear();
    TouchIdError::logTouchIdAuthenticationError({"LAErrorDomain", -2, "Avbrutt"});
    TouchIdError::logTouchIdAuthenticationError({"LAErrorDomain", -1, "Feil"});
    TouchIdError::logTouchIdMissingError({"LAErrorDomain", -7, "Ikke registrert"});
    TouchIdError::logTouchIdMissingError({"LAErrorDomain", -6, "Mangler"});
    EXPECT_EQ(lines,
              (std::vector<std::string>{"TouchID authentication failed. Error: Avbrutt",
                                        "Authentication was cancelled by the user",
                                        "TouchID authentication failed. Error: Feil",
                                        "Authentication failed", "TouchID is not enrolled",
                                        "Ikke registrert", "TouchID not available", "Mangler"}));
}

TEST(AppVersion, ComparesPartByPart) {
    struct Case {
        const char* left;
        const char* right;
        int result;
    };
    const Case cases[] = {
        {"2.10", "2.9.5", 1}, {"1.0", "1.0.0.0", 0}, {"1.2.3.4", "1.2.3.5", -1},
        {"3", "2.99", 1},     {"1.x", "1.0", 0},     {"1.2.3.4.5", "1.2.3.4", 0},
        {"", "0", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppVersion(c.left).compare(AppVersion(c.right)), c.result)
            << c.left << " vs " << c.right;
    }
    EXPECT_EQ(AppVersion("7.1b.3").description(), "7.1.3.0");
}

TEST(QXIdComponentException, CarriesItsNameAndReason) {
    try {
        QXIdComponentException::raise("bad prefix");
        FAIL();
    } catch (const QXIdComponentException& e) {
        EXPECT_STREQ(e.name(), "QXIdComponentException");
        EXPECT_EQ(e.reason(), "bad prefix");
    }
}

TEST(QXSCStringContainer, OwnsTheString) {
    char* text = static_cast<char*>(std::malloc(3));
    text[0] = 'o';
    text[1] = 'k';
    text[2] = '\0';
    QXSCStringContainer container(text);
    EXPECT_STREQ(container.cString(), "ok");
}

}  // namespace
