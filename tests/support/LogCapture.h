#pragma once

#include <string>
#include <string_view>
#include <vector>

// Collects the process log for the lifetime of the object, for tests that check what
// was (or was not) logged.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& lines() const { return lines_; }
    bool contains(std::string_view text) const;
    // Everything logged, one line after another.
    std::string all() const;

  private:
    std::vector<std::string> lines_;
};
