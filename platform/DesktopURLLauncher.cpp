#include "DesktopURLLauncher.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "PlatformLog.h"

extern char** environ;

URLSchemeHandlerTable URLSchemeHandlerTable::defaultTable() {
    URLSchemeHandlerTable table;
    table.handlers["http"] = {"xdg-open"};
    table.handlers["https"] = {"xdg-open"};
    return table;
}

DesktopURLLauncher::DesktopURLLauncher(URLSchemeHandlerTable table) : table_(std::move(table)) {}

const std::vector<std::string>* DesktopURLLauncher::handlerFor(std::string_view url) const {
    const auto scheme = schemeOf(url);
    if (!scheme) return nullptr;
    const auto found = table_.handlers.find(*scheme);
    if (found == table_.handlers.end() || found->second.empty()) return nullptr;
    return &found->second;
}

bool DesktopURLLauncher::canOpenURL(std::string_view url) const {
    return handlerFor(url) != nullptr;
}

bool DesktopURLLauncher::openURL(std::string_view url) {
    const auto* handler = handlerFor(url);
    if (!handler) return false;

    // The URL is one argument of its own: nothing in it is interpreted by a shell, and
    // since it begins with its scheme it cannot pass for an option.
    std::vector<std::string> arguments = *handler;
    arguments.emplace_back(url);
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (failed != 0) {
        PlatformLog::write("Could not start the URL handler " + arguments[0] + ": " +
                           std::strerror(failed));
        return false;
    }
    // The handler usually hands over to a running browser and ends; reap it in the
    // background so that no zombie is left and the caller never waits.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
        }
    }).detach();
    return true;
}
