#include "PlatformLog.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "ProcessInfo.h"

namespace {

std::mutex& logMutex() {
    static std::mutex mutex;
    return mutex;
}

PlatformLog::Sink& currentSink() {
    static PlatformLog::Sink sink;
    return sink;
}

std::string timeStamp() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    char withMillis[40];
    std::snprintf(withMillis, sizeof withMillis, "%s.%03d", text, static_cast<int>(millis));
    return withMillis;
}

}  // namespace

void PlatformLog::write(const std::string& text) {
    std::lock_guard lock(logMutex());
    if (const Sink& sink = currentSink()) {
        sink(text);
        return;
    }
    std::fprintf(stderr, "%s %s[%d] %s\n", timeStamp().c_str(), ProcessInfo::processName().c_str(),
                 static_cast<int>(getpid()), text.c_str());
}

void PlatformLog::setSinkForTesting(Sink sink) {
    std::lock_guard lock(logMutex());
    currentSink() = std::move(sink);
}
