// The README's run command as a person runs it: under Xvfb, with its own data folder, the
// simulated service and the application start, the first screen shows, a second start
// hands its link to the running window, and closing the window stops both.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EventWait.h"
#include "ResourceFolder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the run command does before a screen can show passes through several starts of a
// program under the sanitizers (CMake's look at the build, the service, the window), as do
// the settled screen's two grabs in a row: half as long again as a single event.
constexpr auto kStartsBound = kEventBound * 3 / 2;
// Cleaning up only, with nothing asserted: how long a program told to stop gets before it
// is killed, and how long a killed one takes to be reaped.
constexpr auto kStopGrace = 20s;
constexpr auto kReapBound = 5s;

std::optional<fs::path> onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const fs::path candidate = fs::path(folder) / program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// Starts `arguments` with `set` added to (and `unset` removed from) this environment, its
// output into `log` (none: inherited); `extraFd` stays open in the child.
pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& set,
            const std::set<std::string>& unset = {}, const std::optional<fs::path>& log = {},
            int keepFd = -1) {
    std::vector<std::string> env = set;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = unset.count(name) > 0;
        for (const auto& s : set) replaced = replaced || s.rfind(name + "=", 0) == 0;
        if (!replaced) env.push_back(entry);
    }
    std::vector<char*> argv, envp;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (log) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log->c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    (void)keepFd;
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for the process to end, at most `bound`; its exit status, or none.
std::optional<int> waitFor(pid_t pid, std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return condition();
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The processes whose command line mentions `text`, with their names.
std::vector<std::pair<pid_t, std::string>> processesMentioning(const std::string& text) {
    std::vector<std::pair<pid_t, std::string>> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string command = readAll(entry.path() / "cmdline");
        std::replace(command.begin(), command.end(), '\0', ' ');
        if (command.find(text) != std::string::npos)
            found.emplace_back(std::stoi(name), readAll(entry.path() / "comm"));
    }
    return found;
}

pid_t childNamed(pid_t parent, const std::string& comm) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = readAll(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::stringstream rest(stat.substr(close + 2));
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && readAll(entry.path() / "comm") == comm + "\n") return std::stoi(name);
    }
    return -1;
}

class RunCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/run-command-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        folder = pattern;
    }
    void TearDown() override {
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            waitFor(xvfb, kReapBound);
        }
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Starts Xvfb on a free display; its name, or none.
    std::optional<std::string> startXvfb() {
        const auto program = onPath("Xvfb");
        if (!program) return std::nullopt;
        int ends[2];
        if (pipe(ends) != 0) return std::nullopt;
        const std::string fd = std::to_string(ends[1]);
        xvfb = spawn({program->string(), "-displayfd", fd, "-screen", "0", "1024x768x24",
                      "-nolisten", "tcp"},
                     {}, {}, folder / "xvfb.log");
        close(ends[1]);
        std::string number;
        char c;
        while (read(ends[0], &c, 1) == 1 && c != '\n') number += c;
        close(ends[0]);
        if (number.empty()) return std::nullopt;
        return ":" + number;
    }

    // The run command's environment on `display`: its data and runtime folders in the
    // test's own, and this build tree's programs.
    std::vector<std::string> runEnvironment(const std::string& display) const {
        return {
            "DISPLAY=" + display,
            "XDG_DATA_HOME=" + (folder / "data").string(),
            "XDG_RUNTIME_DIR=" + folder.string(),
            "VAZ_RUN_BUILD=" VAZ_BUILD_DIR,
            "VAZ_JOBS=1",
            "LSAN_OPTIONS=suppressions=" VAZ_SOURCE_DIR "/tests/shell/lsan.supp",
        };
    }
    // What the test's own environment would otherwise lend the run command.
    inline static const std::set<std::string> kUnsetForRun = {
        "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DAZODOZ_RESOURCES", "DAZODOZ_DEPLOYMENT"};

    fs::path folder;
    pid_t xvfb = -1;
};

TEST(DesktopEntry, RegistersBothSchemesAndPassesTheLink) {
    const std::string entry = readAll(VAZ_DESKTOP_ENTRY);
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/ridizavodurirav;x-scheme-handler/cc2;"),
              std::string::npos)
        << entry;
    EXPECT_NE(entry.find("dazodoz-roduvov\" --open-url %u"), std::string::npos) << entry;
}

// setup.sh as a user who is not root, on a machine that lacks every package, with no
// terminal: the commands it could reach are recorders.
TEST_F(RunCommand, SetupNamesWhatItInstallsAndNeverUsesSudoUnasked) {
    const fs::path shims = folder / "shims";
    fs::create_directories(shims);
    const fs::path calls = folder / "calls";
    const auto shim = [&](const std::string& name, const std::string& body) {
        std::ofstream(shims / name) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(shims / name, fs::perms::owner_all);
    };
    shim("dpkg-query", "exit 1");
    shim("id", "echo 1000");
    shim("sudo", "echo sudo \"$@\" >>" + calls.string());
    shim("apt-get", "echo apt-get \"$@\" >>" + calls.string());
    const std::string path = "PATH=" + shims.string() + ":" + std::getenv("PATH");

    for (const bool runOnly : {true, false}) {
        SCOPED_TRACE(runOnly ? "--run" : "everything");
        const fs::path log = folder / "setup.log";
        std::vector<std::string> command = {
            "bash", "-c", "exec bash " VAZ_SOURCE_DIR "/scripts/setup.sh \"$@\" </dev/null",
            "setup"};
        if (runOnly) command.push_back("--run");
        const pid_t setup = spawn(command, {path}, {}, log);
        const auto status = waitFor(setup, kEventBound);
        ASSERT_TRUE(status) << "setup.sh did not end: " << readAll(log);
        EXPECT_EQ(*status, 1);
        const std::string text = readAll(log);
        EXPECT_NE(text.find("sudo apt-get install"), std::string::npos) << text;
        EXPECT_NE(text.find("qt6-webengine-dev"), std::string::npos) << text;
        EXPECT_EQ(text.find("libgtest-dev") == std::string::npos, runOnly) << text;
        EXPECT_FALSE(fs::exists(calls)) << readAll(calls);
    }
}

TEST_F(RunCommand, WithoutADisplayItSaysSoInOneLine) {
    const fs::path log = folder / "run.log";
    const pid_t run = spawn({"bash", VAZ_SOURCE_DIR "/scripts/run.sh"},
                            {"VAZ_RUN_BUILD=" VAZ_BUILD_DIR}, {"DISPLAY", "WAYLAND_DISPLAY"}, log);
    const auto status = waitFor(run, kEventBound);
    ASSERT_TRUE(status) << "the run command hangs without a display";
    EXPECT_NE(*status, 0);
    const std::string text = readAll(log);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("no display"), std::string::npos) << text;
}

// Every local user can read a process's command line: the program takes its link off it
// once read.
TEST_F(RunCommand, TheProgramTakesItsLinkOffTheCommandLine) {
    const fs::path log = folder / "program.log";
    const pid_t app =
        spawn({VAZ_BUILD_DIR "/app/shell/dazodoz-roduvov", "--open-url",
               "ridizavodurirav://activate?shortCode=SECRET"},
              {"XDG_DATA_HOME=" + (folder / "data").string(), "QT_QPA_PLATFORM=offscreen"},
              {"DBUS_SESSION_BUS_ADDRESS"}, log);
    ASSERT_GT(app, 0);
    const bool painted = eventually(
        [&] {
            return readAll(log).find("The first screen is on the window.") != std::string::npos;
        },
        kEventBound);
    const std::string commandLine = readAll("/proc/" + std::to_string(app) + "/cmdline");
    kill(app, SIGTERM);
    if (!waitFor(app, kStopGrace)) {
        kill(app, SIGKILL);
        waitFor(app, kReapBound);
    }
    ASSERT_TRUE(painted) << readAll(log);
    EXPECT_NE(commandLine.find("dazodoz-roduvov"), std::string::npos);
    EXPECT_EQ(commandLine.find("ridizavodurirav:"), std::string::npos) << commandLine;
    EXPECT_EQ(commandLine.find("SECRET"), std::string::npos) << commandLine;
}

// One run holds the application's data: a second start while the window does not answer
// (a keyring prompt can block it; here it is stopped) says so and exits, leaving the
// running window's socket in place, instead of running beside it on the same stores. Once
// the window answers, a start brings it to the front, and a link it takes only as it
// starts is named as such rather than handed over to do nothing.
TEST_F(RunCommand, ASecondStartNeverRunsBesideTheWindow) {
    const std::vector<std::string> env = {"XDG_DATA_HOME=" + (folder / "data").string(),
                                          "QT_QPA_PLATFORM=offscreen"};
    const std::set<std::string> unset = {"DBUS_SESSION_BUS_ADDRESS"};
    const std::string program = VAZ_BUILD_DIR "/app/shell/dazodoz-roduvov";
    const fs::path log = folder / "first.log";
    const pid_t app = spawn({program}, env, unset, log);
    ASSERT_GT(app, 0);
    struct Stop {
        pid_t pid;
        ~Stop() {
            kill(pid, SIGCONT);
            kill(pid, SIGTERM);
            if (!waitFor(pid, kStopGrace)) {
                kill(pid, SIGKILL);
                waitFor(pid, kReapBound);
            }
        }
    } stop{app};
    ASSERT_TRUE(eventually(
        [&] {
            return readAll(log).find("The first screen is on the window.") != std::string::npos;
        },
        kEventBound))
        << "the first window did not paint: " << readAll(log);
    const fs::path socket = folder / "data" / "dazodoz-roduvov" / "tmp" / "launch.sock";
    ASSERT_TRUE(fs::exists(socket));

    // A start that waits for an answer from the stopped window.
    kill(app, SIGSTOP);
    const auto second = [&](const std::vector<std::string>& arguments, const fs::path& output) {
        std::vector<std::string> command = {program};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const pid_t start = spawn(command, env, unset, output);
        const auto status = waitFor(start, kEventBound);
        if (!status) {
            kill(start, SIGKILL);
            waitFor(start, kReapBound);
        }
        return status;
    };
    const auto blocked =
        second({"--open-url", "ridizavodurirav://activate?shortCode=ABCD"}, folder / "b.log");
    ASSERT_TRUE(blocked) << "the second start ran beside the window: " << readAll(folder / "b.log");
    EXPECT_EQ(*blocked, 4);
    EXPECT_NE(readAll(folder / "b.log").find("does not answer"), std::string::npos)
        << readAll(folder / "b.log");
    EXPECT_TRUE(fs::exists(socket)) << "the running window's socket was removed";
    kill(app, SIGCONT);

    EXPECT_EQ(second({}, folder / "c.log"), 0) << readAll(folder / "c.log");
    EXPECT_NE(readAll(folder / "c.log").find("brought to the front"), std::string::npos);
    EXPECT_EQ(second({"--open-url", "ridizavodurirav://sign?request=abc"}, folder / "d.log"), 4);
    EXPECT_NE(readAll(folder / "d.log").find("close the window and start again with the link"),
              std::string::npos)
        << readAll(folder / "d.log");
}

// A start on a data folder it cannot lock (read-only, or, here, a folder in the lock's place,
// which stops root too) says so in a window as well as on the terminal: from the desktop's
// entry nobody reads a terminal. The window closed, the start ends with failure.
TEST_F(RunCommand, AStartOnADataFolderItCannotLockSaysSoInAWindow) {
    const auto display = startXvfb();
    if (!display) GTEST_SKIP() << "No Xvfb here (scripts/setup.sh installs it)";
    const fs::path root = folder / "data" / "dazodoz-roduvov";
    fs::create_directories(root / "tmp" / "instance.lock");
    for (const fs::path& made : {folder / "data", root, root / "tmp"})
        fs::permissions(made, fs::perms::owner_all);
    const std::vector<std::string> env = {"DISPLAY=" + *display,
                                          "XDG_DATA_HOME=" + (folder / "data").string()};
    const std::set<std::string> unset = {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                         "DBUS_SESSION_BUS_ADDRESS"};
    const fs::path log = folder / "program.log";
    const pid_t app = spawn({VAZ_BUILD_DIR "/app/shell/dazodoz-roduvov"}, env, unset, log);
    ASSERT_GT(app, 0);
    std::optional<int> ended;
    bool windowClosed = false;
    eventually(
        [&] {
            const pid_t closer = spawn({SHELL_TESTS_PROGRAM, "--close-window", std::to_string(app)},
                                       env, unset, folder / "close.log");
            windowClosed = waitFor(closer, kEventBound) == 0;
            if (!windowClosed) ended = waitFor(app, 1ms);
            return windowClosed || ended.has_value();
        },
        kStartsBound);
    if (!ended) ended = waitFor(app, kEventBound);
    if (!ended) {
        kill(app, SIGKILL);
        waitFor(app, kReapBound);
    }
    EXPECT_TRUE(windowClosed) << "the start ended without a window: " << readAll(log);
    EXPECT_EQ(ended, 1) << readAll(log);
    EXPECT_NE(readAll(log).find("data folder cannot be locked"), std::string::npos) << readAll(log);
}

// Two starts of the run command at the same moment: the one that runs the service may lose
// the window to the other's program, hand its own over and end. The service then stays for
// the window that uses it, and goes with it. The other start comes first here, on a service
// the test pretends to run, so that the order is sure.
TEST_F(RunCommand, TwoStartsAtOnceKeepTheServiceForTheWindowThatWon) {
    const auto display = startXvfb();
    if (!display) GTEST_SKIP() << "No Xvfb here (scripts/setup.sh installs it)";
    if (!ResourceFolder::isDevelopmentBuild()) GTEST_SKIP() << "A release tree runs no service";
    const std::vector<std::string> env = runEnvironment(*display);
    const std::set<std::string>& unset = kUnsetForRun;
    const fs::path service = folder / "data" / "dazodoz-roduvov-devserver";
    fs::create_directories(folder / "data");
    const auto stop = [](pid_t pid) {
        kill(pid, SIGTERM);
        if (!waitFor(pid, kStopGrace)) {
            kill(pid, SIGKILL);
            waitFor(pid, kReapBound);
        }
    };

    // The start whose program wins the window, while another start holds the service.
    const int held = open((service.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    std::ofstream(service.string() + ".ready").flush();
    const fs::path winnerLog = folder / "winner.log";
    const pid_t winner = spawn({"bash", VAZ_SOURCE_DIR "/scripts/run.sh"}, env, unset, winnerLog);
    ASSERT_GT(winner, 0);
    const bool painted = eventually(
        [&] {
            return readAll(winnerLog).find("The first screen is on the window.") !=
                   std::string::npos;
        },
        kStartsBound);
    close(held);
    fs::remove(service.string() + ".ready");
    if (!painted) stop(winner);
    ASSERT_TRUE(painted) << "the winning window did not paint: " << readAll(winnerLog);

    // The start that runs the service: its program finds the window and hands over.
    const fs::path ownerLog = folder / "owner.log";
    const pid_t owner = spawn({"bash", VAZ_SOURCE_DIR "/scripts/run.sh"}, env, unset, ownerLog);
    ASSERT_GT(owner, 0);
    std::optional<int> ended;
    EXPECT_TRUE(eventually(
        [&] {
            ended = waitFor(owner, 1ms);
            return ended || readAll(ownerLog).find("another window uses the simulated service") !=
                                std::string::npos;
        },
        kStartsBound))
        << readAll(ownerLog);
    EXPECT_NE(readAll(ownerLog).find("the running window was brought to the front"),
              std::string::npos)
        << readAll(ownerLog);
    EXPECT_FALSE(ended) << "the start that runs the service ended under the window: "
                        << readAll(ownerLog);
    EXPECT_FALSE(processesMentioning(service.string()).empty())
        << "the service was stopped under the window that uses it";

    // The window closed, the service goes with it and both starts end.
    const pid_t closer = spawn({SHELL_TESTS_PROGRAM, "--close-window", std::to_string(winner)}, env,
                               unset, folder / "close.log");
    EXPECT_EQ(waitFor(closer, kEventBound), 0) << "no window of the program to close";
    EXPECT_EQ(waitFor(winner, kEventBound), 0) << readAll(winnerLog);
    if (!ended) ended = waitFor(owner, kEventBound);
    EXPECT_EQ(ended, 0) << readAll(ownerLog);
    EXPECT_TRUE(eventually([&] { return processesMentioning(folder.string() + "/data").empty(); },
                           kEventBound))
        << "the service outlived the window";
    if (!ended) stop(owner);
}

TEST_F(RunCommand, StartsTheServiceAndTheWindowAndStopsBoth) {
    const auto display = startXvfb();
    if (!display) GTEST_SKIP() << "No Xvfb here (scripts/setup.sh installs it)";
    const std::vector<std::string> env = runEnvironment(*display);
    const std::set<std::string>& unset = kUnsetForRun;
    const fs::path log = folder / "run.log";
    const pid_t run = spawn({"bash", VAZ_SOURCE_DIR "/scripts/run.sh"}, env, unset, log);
    ASSERT_GT(run, 0);
    if (!ResourceFolder::isDevelopmentBuild()) {
        // A release tree cannot be pointed at the service: the command says so and starts
        // nothing.
        EXPECT_EQ(waitFor(run, kEventBound), 2) << readAll(log);
        EXPECT_NE(readAll(log).find("is a release build"), std::string::npos) << readAll(log);
        EXPECT_TRUE(processesMentioning(folder.string() + "/data").empty());
        return;
    }

    const bool painted = eventually(
        [&] {
            return readAll(log).find("The first screen is on the window.") != std::string::npos;
        },
        kStartsBound);
    ASSERT_TRUE(painted) << "the first screen was not painted: " << readAll(log);
    EXPECT_NE(readAll(log).find("devserver: listening on 127.0.0.1:"), std::string::npos);
    // The programs were built before: no word of a first build that takes minutes.
    EXPECT_EQ(readAll(log).find("the first build takes several minutes"), std::string::npos)
        << readAll(log);
    // The service configures the deployment only; the shipped pictures and texts stay.
    EXPECT_EQ(readAll(log).find("The application's resources are not in"), std::string::npos)
        << readAll(log);
    EXPECT_TRUE(fs::exists(folder / "data" / "dazodoz-roduvov-devserver" / "deployment.json"));
    // The service's log holds the codes it would text: the user's own, like its folder.
    EXPECT_EQ(fs::status(folder / "data" / "dazodoz-roduvov-devserver.log").permissions() &
                  fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // The first screen, once the presentation over it has ended (two grabs alike).
    const fs::path shot = folder / "first-screen.png";
    QImage previous;
    const bool still = eventually(
        [&] {
            const pid_t grab =
                spawn({SHELL_TESTS_PROGRAM, "--grab-screen", shot.string()}, env, unset);
            if (waitFor(grab, kEventBound) != 0) return false;
            QImage image(QString::fromStdString(shot.string()));
            const bool same = !image.isNull() && image == previous;
            previous = image;
            return same;
        },
        kStartsBound);
    EXPECT_TRUE(still) << "the first screen did not hold still";
    ASSERT_FALSE(previous.isNull());
    std::set<QRgb> colours;
    for (int y = 0; y < previous.height(); y += 4)
        for (int x = 0; x < previous.width(); x += 4) colours.insert(previous.pixel(x, y));
    EXPECT_GT(colours.size(), 8u) << "the screen is empty";
    if (const char* keep = std::getenv("VAZ_UI_SCREENSHOTS"); keep && *keep) {
        fs::create_directories(keep);
        fs::copy_file(shot, fs::path(keep) / "run-command-first-screen.png",
                      fs::copy_options::overwrite_existing);
    }

    // A second start hands its link to the running window and ends.
    const pid_t app = childNamed(run, "dazodoz-roduvov");
    ASSERT_GT(app, 0);
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    // This tree is the sanitizers': the window runs the web engine, whose own deletes through
    // another type must not abort it as a page closes.
    std::string environment = readAll("/proc/" + std::to_string(app) + "/environ");
    std::replace(environment.begin(), environment.end(), '\0', '\n');
    EXPECT_NE(environment.find("new_delete_type_mismatch=0"), std::string::npos)
        << "the run command left the sanitizer's type check on for the web engine";
#endif
#endif
    const pid_t second = spawn(
        {VAZ_BUILD_DIR "/app/shell/dazodoz-roduvov", "--open-url", "https://www.dazodoz.no/banner"},
        env, unset, folder / "second.log");
    EXPECT_EQ(waitFor(second, kEventBound), 0) << readAll(folder / "second.log");
    EXPECT_NE(readAll(folder / "second.log").find("the link was handed to the running window"),
              std::string::npos);
    const fs::path preferences = folder / "data" / "dazodoz-roduvov" / "Library" / "Preferences";
    EXPECT_TRUE(eventually(
        [&] {
            std::error_code error;
            for (const auto& file : fs::directory_iterator(preferences, error))
                if (readAll(file.path()).find("https://www.dazodoz.no/banner") != std::string::npos)
                    return true;
            return false;
        },
        kEventBound))
        << "the handed link did not reach the application's preferences";

    // A person enrols on the window with the mouse and the computer's keyboard, and comes
    // to the home screen: the enrolment logged in, so the router goes on there.
    const auto input = [&](const std::vector<std::string>& actions) {
        std::vector<std::string> command = {SHELL_TESTS_PROGRAM, "--input"};
        command.insert(command.end(), actions.begin(), actions.end());
        return waitFor(spawn(command, env, unset), kEventBound).value_or(-1);
    };
    // What the screen shows once it holds still: two grabs in a row alike, and unlike
    // `before` when one is given (what an action changes). A person looks before each click
    // and key; a failed wait says what it waited for and keeps the last grab.
    int grabs = 0;
    const auto settled = [&](const std::optional<QImage>& before, const std::string& waitedFor) {
        QImage previous;
        QImage shown;
        const fs::path file = folder / "settled.png";
        const bool still = eventually(
            [&] {
                const pid_t grab =
                    spawn({SHELL_TESTS_PROGRAM, "--grab-screen", file.string()}, env, unset);
                if (waitFor(grab, kEventBound) != 0) return false;
                ++grabs;
                shown = QImage(QString::fromStdString(file.string()));
                const bool same = !shown.isNull() && shown == previous;
                previous = shown;
                return same && (!before || shown != *before);
            },
            kStartsBound);
        const fs::path kept = folder / ("waited-" + std::to_string(grabs) + ".png");
        std::error_code ignored;
        if (!still) fs::copy_file(file, kept, fs::copy_options::overwrite_existing, ignored);
        EXPECT_TRUE(still) << "the screen did not settle on " << waitedFor << " (last grab "
                           << kept.string() << ")";
        return shown;
    };
    // The notification question, the keychain notice when no keyring answers (a click
    // beside the welcome's controls otherwise), "Aktiver" and "Godta", by their places on
    // the phone's screen at the window's corner.
    QImage shown = settled(std::nullopt, "the notification question");
    const int typed = input({"click:187,420"});
    if (typed == 2) {
        std::printf("No X test extension here: the enrolment road is left out.\n");
    } else {
        ASSERT_EQ(typed, 0);
        shown = settled(shown, "the screen after the notification question");
        // The keychain notice shows only where no keyring answers: the welcome is still
        // after it either way.
        ASSERT_EQ(input({"click:187,388"}), 0);
        shown = settled(std::nullopt, "the welcome");
        ASSERT_EQ(input({"click:187,486"}), 0);
        shown = settled(shown, "the terms after \"Aktiver\"");
        ASSERT_EQ(input({"click:187,639"}), 0);
        shown = settled(shown, "the identity number's entry after \"Godta\"");
        ASSERT_EQ(input({"type:15057010077", "key:Return"}), 0);
        shown = settled(shown, "the mobile number's entry");
        ASSERT_EQ(input({"type:91234567", "key:Return"}), 0);
        const fs::path serviceLog = folder / "data" / "dazodoz-roduvov-devserver.log";
        std::string code;
        ASSERT_TRUE(eventually(
            [&] {
                const std::string text = readAll(serviceLog);
                const std::string said = "Din aktiveringskode for Dazodoz Roduvov er ";
                const auto at = text.rfind(said);
                if (at == std::string::npos) return false;
                code = text.substr(at + said.size(), 4);
                return code.size() == 4;
            },
            kEventBound))
            << "no text message in the service's log after \"Send kode\": " << readAll(serviceLog);
        shown = settled(shown, "the link-sent step");
        const pid_t link = spawn({VAZ_BUILD_DIR "/app/shell/dazodoz-roduvov", "--open-url",
                                  "ridizavodurirav://activate?shortCode=" + code},
                                 env, unset, folder / "link.log");
        EXPECT_EQ(waitFor(link, kEventBound), 0) << readAll(folder / "link.log");
        shown = settled(shown, "the new PIN's entry after the link");
        ASSERT_EQ(input({"type:2580"}), 0);
        shown = settled(shown, "the PIN's repetition");
        ASSERT_EQ(input({"type:2580"}), 0);
        shown = settled(shown, "the repeated PIN typed");
        ASSERT_EQ(input({"key:Return"}), 0);
        // The fingerprint offer: "Senere".
        shown = settled(shown, "the fingerprint offer");
        ASSERT_EQ(input({"click:187,556"}), 0);
        // The home screen's level card: a light blue-grey under the level, where every
        // screen before it is white or the brand's blue.
        const fs::path home = folder / "home-screen.png";
        const bool onHome = eventually(
            [&] {
                const pid_t grab =
                    spawn({SHELL_TESTS_PROGRAM, "--grab-screen", home.string()}, env, unset);
                if (waitFor(grab, kEventBound) != 0) return false;
                const QImage image(QString::fromStdString(home.string()));
                if (image.isNull()) return false;
                const QColor card = image.pixelColor(200, 245);
                return card.red() > 190 && card.red() < 248 && card.blue() > card.red() + 6;
            },
            kStartsBound);
        EXPECT_TRUE(onHome) << "the home screen did not show (" << home.string() << ")";
        if (const char* keep = std::getenv("VAZ_UI_SCREENSHOTS"); keep && *keep && onHome)
            fs::copy_file(home, fs::path(keep) / "run-command-home-screen.png",
                          fs::copy_options::overwrite_existing);

        // A web page ("Les mer om Dazodoz ID") starts the web engine, which must not keep the
        // run from ending cleanly; Escape leads home again.
        shown = settled(std::nullopt, "the home screen");
        ASSERT_EQ(input({"click:150,223"}), 0);
        shown = settled(shown, "the page of \"Les mer om Dazodoz ID\"");
        ASSERT_EQ(input({"key:Escape"}), 0);
        shown = settled(shown, "the home screen after Escape on the page");
    }

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    // Nor does it load a GL driver, pages included: a driver's own memory kept to the end
    // would fail the leak check at exit on some machines, with no name to pass over.
    const std::string mapped = readAll("/proc/" + std::to_string(app) + "/maps");
    for (const char* driver : {"_dri.so", "libGLX_mesa", "libEGL_mesa"})
        EXPECT_EQ(mapped.find(driver), std::string::npos) << driver << " is loaded";
#endif
#endif

    // Closing the window through the window system ends the program and the run command
    // cleanly, and the service it started with them.
    const pid_t closer = spawn({SHELL_TESTS_PROGRAM, "--close-window", std::to_string(app)}, env,
                               unset, folder / "close.log");
    EXPECT_EQ(waitFor(closer, kEventBound), 0) << "no window of the program to close";
    EXPECT_EQ(waitFor(run, kEventBound), 0) << "the run command did not end: " << readAll(log);
    EXPECT_TRUE(eventually([&] { return processesMentioning(folder.string() + "/data").empty(); },
                           kEventBound))
        << "the service or the window outlived the run command";
}

}  // namespace
