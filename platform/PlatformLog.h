#pragma once

#include <functional>
#include <string>

// The process log: what the system writes for a person reading the console.
// Each line gets a time stamp and the process name and id, like a system log.
class PlatformLog {
  public:
    using Sink = std::function<void(const std::string& line)>;

    // Writes one line. Safe from any thread.
    static void write(const std::string& text);

    // Sends every following line (without the time stamp prefix) to `sink` instead of
    // standard error; an empty sink restores standard error. For tests.
    static void setSinkForTesting(Sink sink);
};
