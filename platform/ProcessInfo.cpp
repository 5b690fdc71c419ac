#include "ProcessInfo.h"

#include <mutex>

namespace {

std::mutex& argumentsMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::string>& storedArguments() {
    static std::vector<std::string> arguments;
    return arguments;
}

}  // namespace

void ProcessInfo::setArguments(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
    setArguments(std::move(arguments));
}

void ProcessInfo::setArguments(std::vector<std::string> arguments) {
    std::lock_guard lock(argumentsMutex());
    storedArguments() = std::move(arguments);
}

std::vector<std::string> ProcessInfo::arguments() {
    std::lock_guard lock(argumentsMutex());
    return storedArguments();
}

std::string ProcessInfo::processName() {
    const std::vector<std::string> all = arguments();
    if (all.empty() || all.front().empty()) return "dazodoz";
    const std::string& path = all.front();
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
