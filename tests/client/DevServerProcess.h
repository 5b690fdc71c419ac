#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "EventWait.h"

extern char** environ;

// DEVSERVER_PROGRAM names the devserver program built beside the client's tests.
namespace devserverprocess {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The devserver program as its own process, with its console read through a pipe; with
// `errorsToo` its error output comes through the same pipe.
class DevServerProcess {
  public:
    explicit DevServerProcess(const std::filesystem::path& data,
                              const std::vector<std::string>& arguments = {"--port", "0"},
                              bool errorsToo = false) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        output_ = fds[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        if (errorsToo) posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        const std::string dataText = data.string();
        std::vector<const char*> argv = {DEVSERVER_PROGRAM, "--data", dataText.c_str()};
        for (const std::string& argument : arguments) argv.push_back(argument.c_str());
        argv.push_back(nullptr);
        const int failure = posix_spawn(&pid_, DEVSERVER_PROGRAM, &actions, nullptr,
                                        const_cast<char* const*>(argv.data()), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (failure != 0) throw std::runtime_error("devserver did not start");
    }

    ~DevServerProcess() {
        if (pid_ > 0) stop();
        ::close(output_);
    }

    // The next console line that starts with `prefix`; none when the program ends or
    // `timeout` passes first.
    std::optional<std::string> waitForLine(const std::string& prefix,
                                           std::chrono::milliseconds timeout = kEventBound) {
        const auto deadline = Clock::now() + timeout;
        while (true) {
            const auto newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                lines_.push_back(line);
                if (line.rfind(prefix, 0) == 0) return line;
                continue;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd entry{output_, POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char chunk[512];
            const ssize_t count = ::read(output_, chunk, sizeof chunk);
            if (count <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(count));
        }
    }

    // Stops the program as a person would (SIGTERM) and returns its exit status.
    int stop() {
        ::kill(pid_, SIGTERM);
        return finish();
    }

    // Waits for the program to end by itself and returns its exit status.
    int finish() {
        // The program closes its console as it ends.
        while (waitForLine("", kEventBound)) {
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        return status;
    }

    // Every console line read so far.
    const std::vector<std::string>& lines() const { return lines_; }

  private:
    pid_t pid_ = 0;
    int output_ = -1;
    std::string buffer_;
    std::vector<std::string> lines_;
};

}  // namespace devserverprocess
