#include "LogCapture.h"

#include "PlatformLog.h"

LogCapture::LogCapture() {
    PlatformLog::setSinkForTesting([this](const std::string& line) { lines_.push_back(line); });
}

LogCapture::~LogCapture() {
    PlatformLog::setSinkForTesting({});
}

bool LogCapture::contains(std::string_view text) const {
    for (const auto& line : lines_) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

std::string LogCapture::all() const {
    std::string text;
    for (const auto& line : lines_) text += line + "\n";
    return text;
}
