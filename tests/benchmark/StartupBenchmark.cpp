// The application's cold start, offscreen, against the simulated service: from starting the
// process to the window's first paint (the line it writes then), as the median of several
// runs, beside a bare Qt window started and measured the same way.
//
//     startup_benchmark APPLICATION BARE_WINDOW DEVSERVER [RUNS]

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kFirstPaint = "The first screen is on the window.";

struct Child {
    pid_t pid = -1;
    FILE* output = nullptr;
};

// Starts `program` with its standard output and error on one pipe and `environment` added
// to this process's.
std::optional<Child> start(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<std::string> env = environment;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> argv, envp;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    Child child;
    const int failed =
        posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (failed != 0) {
        close(pipeEnds[0]);
        return std::nullopt;
    }
    child.output = fdopen(pipeEnds[0], "r");
    return child;
}

// Reads the child's lines until one contains `text`; false at the end of its output.
bool waitForLine(const Child& child, const char* text) {
    char line[4096];
    while (std::fgets(line, sizeof line, child.output)) {
        if (std::strstr(line, text)) return true;
    }
    return false;
}

void stop(Child& child) {
    kill(child.pid, SIGTERM);
    int status = 0;
    waitpid(child.pid, &status, 0);
    if (child.output) std::fclose(child.output);
}

// Milliseconds from spawning to the first paint, or none when it never painted.
std::optional<double> measure(const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment) {
    const auto begin = Clock::now();
    auto child = start(arguments, environment);
    if (!child) return std::nullopt;
    const bool painted = waitForLine(*child, kFirstPaint);
    const auto end = Clock::now();
    stop(*child);
    if (!painted) return std::nullopt;
    return std::chrono::duration<double, std::milli>(end - begin).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s APPLICATION BARE_WINDOW DEVSERVER [RUNS]\n", argv[0]);
        return 2;
    }
    const std::string application = argv[1], bare = argv[2], devserver = argv[3];
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 9;

    char folderTemplate[] = "/tmp/startup-benchmark-XXXXXX";
    if (!mkdtemp(folderTemplate)) return 1;
    const std::filesystem::path folder = folderTemplate;
    const std::filesystem::path service = folder / "service";
    auto server = start({devserver, "--data", service.string(), "--port", "0"}, {});
    if (!server || !waitForLine(*server, "listening on")) {
        std::fprintf(stderr, "the simulated service did not start\n");
        return 1;
    }
    std::filesystem::create_directories(folder / "runtime");
    std::filesystem::permissions(folder / "runtime", std::filesystem::perms::owner_all);
    const std::vector<std::string> environment = {
        "QT_QPA_PLATFORM=offscreen",
        "XDG_DATA_HOME=" + (folder / "data").string(),
        "XDG_RUNTIME_DIR=" + (folder / "runtime").string(),
        "DAZODOZ_DEPLOYMENT=" + service.string(),
    };

    std::vector<double> app, window;
    // One start each first: the sandbox's first run and the file system's caches.
    measure({application}, environment);
    measure({bare}, environment);
    for (int i = 0; i < runs; ++i) {
        const auto a = measure({application}, environment);
        const auto w = measure({bare}, environment);
        if (!a || !w) {
            std::fprintf(stderr, "a start never painted its window\n");
            stop(*server);
            return 1;
        }
        app.push_back(*a);
        window.push_back(*w);
    }
    stop(*server);
    std::filesystem::remove_all(folder);

    const double appMedian = median(app), windowMedian = median(window);
    std::printf("cold start to first paint, median of %d runs (offscreen)\n", runs);
    std::printf("  application against the simulated service: %8.1f ms\n", appMedian);
    std::printf("  bare Qt window:                             %8.1f ms\n", windowMedian);
    std::printf("  ratio:                                      %8.2f\n", appMedian / windowMedian);
    return 0;
}
