// An approval's wall time on the disk, from the press of "Bekreft" to the result screen: the
// real identification screen, the client and the storage against the simulated service in
// the same process, the phone's files on the disk (/var/tmp, unless TMPDIR says otherwise).
// Every sync the window's thread asks for in that time is counted, with the file or folder
// it was for: the approval waits on each of them.
//
//   approval_benchmark [approvals, default 40]
//
// Prints the median and the slowest approval, the syncs an approval asked for, the time it
// spent in them, and what they synced.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "ApprovalScreensInstall.h"
#include "ApprovalTest.h"
#include "SandboxFolders.h"
#include "UiTestMain.h"
#include "VAZLogger.h"

// ---------------------------------------------------------------------------------------
// Syncs: this program's own fsync and fdatasync stand in front of the C library's, and
// note, while counting is on, what the window's thread synced. The simulated service and
// the HTTP client's threads are not the approval's wait.

namespace {

bool countingSyncs = false;
std::vector<std::filesystem::path> syncedPaths;
// The wall time the window's thread spent in them.
std::chrono::steady_clock::duration syncTime{};

bool onMainThread() {
    return ::syscall(SYS_gettid) == ::getpid();
}

// Calls `sync` on `fd`, noting it when it is the approval's.
template <class Sync>
int noted(Sync sync, int fd) {
    if (!countingSyncs || !onMainThread()) return sync(fd);
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    syncedPaths.push_back(error ? std::filesystem::path("(unknown)") : path);
    const auto start = std::chrono::steady_clock::now();
    const int result = sync(fd);
    syncTime += std::chrono::steady_clock::now() - start;
    return result;
}

template <class Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
    static const auto real = next<int (*)(int)>("fsync");
    return noted(real, fd);
}

extern "C" int fdatasync(int fd) {
    static const auto real = next<int (*)(int)>("fdatasync");
    return noted(real, fd);
}

namespace {

int approvalCount = 40;

// A synced path as the table shows it: beneath the sandbox, digests and the random part of
// a temporary's name left out, so that every approval's syncs fall in the same rows.
std::string shownPath(const std::filesystem::path& path) {
    const auto relative = path.lexically_relative(SandboxFolders::home());
    std::string text = path.string();
    if (!relative.empty() && !relative.string().starts_with("..")) {
        text = "~/";
        text += relative.string();
    }
    text = std::regex_replace(text, std::regex("[0-9A-Fa-f]{40}"), "<digest>");
    text = std::regex_replace(text, std::regex("(/\\.[^/]+)\\.[A-Za-z0-9]{6}$"), "$1.<temporary>");
    return text;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

class ApprovalTime : public ApprovalTest {};

TEST_F(ApprovalTime, PushedApprovalsFromThePressToTheResult) {
    std::vector<double> milliseconds;
    std::vector<double> syncMilliseconds;
    std::map<std::string, std::size_t> syncsByPath;
    std::size_t syncs = 0;
    for (int i = 0; i < approvalCount; ++i) {
        auto screen = openPushed();
        ASSERT_TRUE(screen);
        ASSERT_TRUE(waitFor([&] { return screen->signRequest() != nullptr; }));
        settle();
        ASSERT_TRUE(ui->type(kPin));
        settle(0.3);
        syncedPaths.clear();
        syncTime = {};
        countingSyncs = true;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(ui->tap("Bekreft"));
        // The clock stands still: whatever comes before the result is the approval's own
        // work and its exchange, never a delay of the window's.
        const bool reached = ui->waitUntil([&] { return topName() == "IdSuccessVC"; }, kEventBound);
        const auto took = std::chrono::steady_clock::now() - start;
        countingSyncs = false;
        ASSERT_TRUE(reached) << "the result screen came, without moving the clock";
        ASSERT_EQ(lastAssignment().state, devserver::Assignment::State::Approved);
        milliseconds.push_back(std::chrono::duration<double, std::milli>(took).count());
        syncMilliseconds.push_back(std::chrono::duration<double, std::milli>(syncTime).count());
        syncs += syncedPaths.size();
        for (const auto& path : syncedPaths) ++syncsByPath[shownPath(path)];
        homeNavigation->dismissViewController(false);
        settle();
    }
    std::printf(
        "\nA pushed approval on the disk (%s), from \"Bekreft\" to the result, %d in a "
        "row:\n",
        std::filesystem::temp_directory_path().c_str(), approvalCount);
    std::printf("  median %.1f ms, slowest %.1f ms, %.2f syncs an approval\n", median(milliseconds),
                *std::max_element(milliseconds.begin(), milliseconds.end()),
                static_cast<double>(syncs) / approvalCount);
    std::printf("  of which in the syncs: median %.1f ms, most %.1f ms\n", median(syncMilliseconds),
                *std::max_element(syncMilliseconds.begin(), syncMilliseconds.end()));
    std::printf("  syncs an approval, by what was synced:\n");
    for (const auto& [path, count] : syncsByPath)
        std::printf("    %5.2f  %s\n", static_cast<double>(count) / approvalCount, path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // The approvals' records and the users store on the disk, as on a phone.
    setenv("TMPDIR", "/var/tmp", 0);
    VAZLogger::initialize();
    VAZLogger::setLogLevel(0);
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') continue;
        approvalCount = std::atoi(argv[i]);
        if (approvalCount <= 0) {
            std::fprintf(stderr, "usage: %s [approvals]\n", argv[0]);
            return 2;
        }
    }
    // The screens below the approval screens open them through this, as the application
    // delegate installs it in the program.
    installApprovalScreens();
    return runUiTests(argc, argv);
}
