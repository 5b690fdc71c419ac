#include "VAZLogger.h"

#include <atomic>
#include <cstdio>
#include <limits>
#include <mutex>

#include "PlatformLog.h"
#include "ProcessInfo.h"

namespace {

constexpr const char* kLevelArgument = "-com.dazodoz.VAZLogLevel";

std::atomic<unsigned>& level() {
    static std::atomic<unsigned> value{1};
    return value;
}

std::atomic<bool>& initialized() {
    static std::atomic<bool> done{false};
    return done;
}

// The level is read from the launch arguments once, before the first use, unless
// somebody already called initialize().
void ensureInitialized() {
    static std::once_flag once;
    if (initialized().load()) return;
    std::call_once(once, [] {
        if (!initialized().load()) VAZLogger::initialize();
    });
}

void logAtLevel(unsigned messageLevel, const char* format, va_list arguments) {
    ensureInitialized();
    if (level().load() < messageLevel) return;
    VAZLogger::sharedInstance().logFormat(format, arguments);
}

}  // namespace

std::string formatTextV(const char* format, va_list arguments) {
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::string formatText(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = formatTextV(format, arguments);
    va_end(arguments);
    return text;
}

unsigned VAZLogger::levelFromArguments(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] != kLevelArgument) continue;
        const std::string& value = arguments[i + 1];
        unsigned result = 0;
        for (char c : value) {
            if (c < '0' || c > '9') return 1;
            const unsigned digit = static_cast<unsigned>(c - '0');
            const unsigned max = std::numeric_limits<unsigned>::max();
            result = result > (max - digit) / 10 ? max : result * 10 + digit;
        }
        return result;
    }
    return 1;
}

void VAZLogger::initialize() {
    initialized().store(true);
    level().store(levelFromArguments(ProcessInfo::arguments()));
    PlatformLog::write(formatText("VAZLogger:logLevel = %u", level().load()));
}

unsigned VAZLogger::logLevel() {
    ensureInitialized();
    return level().load();
}

bool VAZLogger::logs(unsigned messageLevel) {
    return logLevel() >= messageLevel;
}

void VAZLogger::setLogLevel(unsigned newLevel) {
    ensureInitialized();
    level().store(newLevel);
    PlatformLog::write(formatText("[VAZLogger]: Log level set to: %u", newLevel));
}

VAZLogger& VAZLogger::sharedInstance() {
    static VAZLogger instance;
    return instance;
}

#define VAZ_LOG_AT(levelNumber)                 \
    va_list arguments;                          \
    va_start(arguments, format);                \
    logAtLevel(levelNumber, format, arguments); \
    va_end(arguments)

void VAZLogger::error(const char* format, ...) {
    VAZ_LOG_AT(kError);
}
void VAZLogger::warn(const char* format, ...) {
    VAZ_LOG_AT(kWarning);
}
void VAZLogger::info(const char* format, ...) {
    VAZ_LOG_AT(kInfo);
}
void VAZLogger::debug(const char* format, ...) {
    VAZ_LOG_AT(kDebug);
}
void VAZLogger::verbose(const char* format, ...) {
    VAZ_LOG_AT(kVerbose);
}

#undef VAZ_LOG_AT

void VAZLogger::logFormat(const char* format, va_list arguments) {
    PlatformLog::write(formatTextV(format, arguments));
}

void VAZLogger::log(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    logFormat(format, arguments);
    va_end(arguments);
}
