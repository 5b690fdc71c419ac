/*
 * Runs the current test binary again as a child process, filtered to one test, and turns the
 * outcome into an int. Parent and child share a temporary file: the parent passes its path in the
 * child's environment, a listener in the child appends the name of each test that starts, and the
 * parent reads the file once the child has ended. The exit status counts only when the wanted name
 * is found there.
 */
#include "ChildTestProcess.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kMarkerVariable = "VAZ_CHILD_TEST_MARKER";

// In a child, writes the name of each test as it starts to the file the parent named, so
// the parent can tell a child that ran its test from one that matched nothing.
class StartedTestMarker : public testing::EmptyTestEventListener {
  public:
    explicit StartedTestMarker(std::string file) : file_(std::move(file)) {}
    void OnTestStart(const testing::TestInfo& test) override {
        // The file is opened and closed within this statement, so the line is on file even when
        // the test then kills its own process.
        std::ofstream(file_, std::ios::app) << test.test_suite_name() << '.' << test.name() << '\n'
                                            << std::flush;
    }

  private:
    std::string file_;
};

// Registered before main runs: every program that can start a child links this file.
const bool markerRegistered = [] {
    if (const char* file = std::getenv(kMarkerVariable); file != nullptr && *file != '\0') {
        // Google Test's listener list takes ownership of the listener, so nothing here deletes it.
        testing::UnitTest::GetInstance()->listeners().Append(new StartedTestMarker(file));
    }
    return true;
}();

bool markerNames(const std::filesystem::path& marker, const std::string& fullTestName) {
    std::ifstream in(marker);
    std::string line;
    while (std::getline(in, line)) {
        // The whole line has to match, so a started "A.BC" does not count for "A.B".
        if (line == fullTestName) return true;
    }
    return false;
}

}  // namespace

int runChildTest(const std::string& fullTestName,
                 const std::map<std::string, std::optional<std::string>>& environment,
                 bool ownSecretService) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('='));
        // Names that the caller mentions are left out of the inherited set, so an entry with no
        // value is thereby removed and one with a value cannot appear twice.
        if (environment.count(name) == 0 && name != kMarkerVariable) variables.push_back(variable);
    }
    for (const auto& [name, value] : environment) {
        if (value) variables.push_back(name + "=" + *value);
    }
    (void)markerRegistered;
    char markerPattern[] = "/tmp/vaz-child-test-XXXXXX";
    // mkstemp writes the final name into the array, which therefore must be writable. Only the
    // name is needed, so the descriptor is closed again.
    const int markerFd = mkstemp(markerPattern);
    if (markerFd < 0) return -1;
    ::close(markerFd);
    const std::filesystem::path marker = markerPattern;
    variables.push_back(std::string(kMarkerVariable) + "=" + marker.string());
    // Deletes the marker file on every return below, the early ones included.
    struct RemoveMarker {
        std::filesystem::path file;
        ~RemoveMarker() {
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
        }
    } removeMarker{marker};

    std::error_code error;
    // On failure the path is empty, so the check below covers the error too.
    const std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (program.empty()) return -1;
    std::vector<std::string> arguments = {program, "--gtest_filter=" + fullTestName,
                                          "--gtest_also_run_disabled_tests", "--gtest_brief=1"};
    // The launcher becomes argv[0], hence the program spawned, and receives the test program and
    // its options as arguments.
    if (ownSecretService) arguments.insert(arguments.begin(), VAZ_SECRET_SERVICE_LAUNCHER);

    std::vector<char*> argv;
    // The pointers refer to the strings' own storage, so `arguments` and `variables` must not
    // change until the spawn.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
        return -1;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // Asked before the exit status: a child killed before its test began gives
    // kChildTestDidNotRun, one killed during the test gives -1.
    if (!markerNames(marker, fullTestName)) return kChildTestDidNotRun;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
