#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#define VAZ_PRINTF_FORMAT(format_index, first_arg) \
    __attribute__((format(printf, format_index, first_arg)))

// The library's levelled log. Level 0 writes nothing; a message of level 1 (error),
// 2 (warning), 3 (info), 4 (debug) or 5 (verbose) is written when the process-wide
// level is at least its own. The level starts at 1, or at the value given after the
// launch argument "-com.dazodoz.VAZLogLevel".
//
// Never pass a secret (key, PIN, code, token, session key) to these functions; log
// its length instead.
class VAZLogger {
  public:
    // Sets the level from the launch arguments as at start-up and logs it. Runs by
    // itself before the first use; calling it again re-reads the arguments.
    static void initialize();

    // The level that the launch arguments ask for: 1 unless "-com.dazodoz.VAZLogLevel"
    // is followed by an argument of decimal digits only (an empty one gives 0).
    static unsigned levelFromArguments(const std::vector<std::string>& arguments);

    static unsigned logLevel();
    static void setLogLevel(unsigned level);

    // The levels of the messages below.
    static constexpr unsigned kError = 1;
    static constexpr unsigned kWarning = 2;
    static constexpr unsigned kInfo = 3;
    static constexpr unsigned kDebug = 4;
    static constexpr unsigned kVerbose = 5;
    // Whether a message of `messageLevel` is written now: a caller skips building texts
    // (descriptions of requests and messages) that only the log would read.
    static bool logs(unsigned messageLevel);

    static VAZLogger& sharedInstance();

    static void error(const char* format, ...) VAZ_PRINTF_FORMAT(1, 2);
    static void warn(const char* format, ...) VAZ_PRINTF_FORMAT(1, 2);
    static void info(const char* format, ...) VAZ_PRINTF_FORMAT(1, 2);
    static void debug(const char* format, ...) VAZ_PRINTF_FORMAT(1, 2);
    static void verbose(const char* format, ...) VAZ_PRINTF_FORMAT(1, 2);

    // Formats and writes to the platform log whatever the level.
    void logFormat(const char* format, va_list arguments) VAZ_PRINTF_FORMAT(2, 0);
    void log(const char* format, ...) VAZ_PRINTF_FORMAT(2, 3);

    VAZLogger(const VAZLogger&) = delete;
    VAZLogger& operator=(const VAZLogger&) = delete;

  private:
    VAZLogger() = default;
};

// printf-style formatting into a std::string.
std::string formatText(const char* format, ...) VAZ_PRINTF_FORMAT(1, 2);
std::string formatTextV(const char* format, va_list arguments) VAZ_PRINTF_FORMAT(1, 0);
