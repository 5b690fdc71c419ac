#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "Application.h"
#include "BiometricPrompt.h"
#include "EventWait.h"
#include "FakePlatformServices.h"
#include "FixtureJournal.h"
#include "FixtureStoryboard.h"
#include "LaunchChannel.h"
#include "LogCapture.h"
#include "Nib.h"
#include "PhotoLibrary.h"
#include "Probe.h"
#include "PushEntry.h"
#include "PushRegistration.h"
#include "SandboxFolders.h"
#include "Storyboard.h"
#include "TemporarySandbox.h"
#include "UiHarness.h"
#include "Window.h"

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

TEST(BiometricPromptTest, TheWindowAsksThePersonAndTheProfileDecidesAvailability) {
    UiHarness ui;
    ui.showRoot(blank());
    ui::WindowBiometricPrompt prompt;
    EXPECT_TRUE(prompt.canEvaluatePolicy().canEvaluate);

    Lines answers;
    auto record = [&](bool success, int code) {
        answers.push_back(success ? "yes" : std::to_string(code));
    };
    for (const char* button : {"Godkjenn", "Feil finger", "Avbryt"}) {
        prompt.evaluatePolicy("Logg inn med fingeravtrykk", record);
        ui.settle();
        const auto shown = ui.shownPopup();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->kind, "prompt");
        ASSERT_NE(ui.find("Logg inn med fingeravtrykk"), nullptr) << "the reason is shown";
        if (std::string(button) == "Godkjenn") ui.snapshot("biometric-prompt");
        ui.pressPopupButton(button);
        ui.advance(0.2);
    }
    EXPECT_EQ(answers, (Lines{"yes", "-1", "-2"}));
    // Escape is "Avbryt".
    prompt.evaluatePolicy("Logg inn med fingeravtrykk", record);
    ui.settle();
    ASSERT_TRUE(ui.shownPopup());
    ui.pressKey(Qt::Key_Escape);
    ui.advance(0.2);
    EXPECT_FALSE(ui.shownPopup());
    EXPECT_EQ(answers.back(), "-2");

    DeviceProfile noSensor = UiHarness::phone();
    noSensor.biometricsAvailable = false;
    DeviceProfile::setCurrent(noSensor);
    const auto availability = prompt.canEvaluatePolicy();
    EXPECT_FALSE(availability.canEvaluate);
    EXPECT_EQ(availability.errorCode, ui::BiometricPrompt::NotAvailable);
    prompt.evaluatePolicy("Logg inn med fingeravtrykk", record);
    ui.settle();
    EXPECT_FALSE(ui.shownPopup()) << "nothing to ask without a sensor";
    EXPECT_EQ(answers.back(), "-6");

    // A fake the tests script.
    auto fake = std::make_shared<FakeBiometricPrompt>();
    ui::BiometricPrompt::setShared(fake);
    ui::BiometricPrompt::shared()->evaluatePolicy("Bekreft", record);
    EXPECT_TRUE(fake->hasPendingEvaluation());
    fake->answer(false, ui::BiometricPrompt::UserFallback);
    ui.settle();
    EXPECT_EQ(answers.back(), "-3");
    ui::BiometricPrompt::setShared(nullptr);
}

// A screen that goes withdraws the sheet it asked for: the sheet leaves the window, or never
// shows when it waited its turn, and its reply hears the system's cancel, once; a sheet
// already answered keeps its answer.
TEST(BiometricPromptTest, AWithdrawnEvaluationLeavesTheWindowAndHearsTheSystemsCancel) {
    UiHarness ui;
    ui.showRoot(blank());
    ui::WindowBiometricPrompt prompt;
    Lines answers;
    auto record = [&](const std::string& who) {
        return [&answers, who](bool success, int code) {
            answers.push_back(who + " " + (success ? "yes" : std::to_string(code)));
        };
    };
    const auto shown = prompt.evaluatePolicy("Logg inn med fingeravtrykk", record("login"));
    const auto waiting = prompt.evaluatePolicy("Bekreft med Touch ID", record("approval"));
    const auto later = prompt.evaluatePolicy("Bekreft", record("later"));
    ui.settle();
    ASSERT_NE(ui.find("Logg inn med fingeravtrykk"), nullptr);
    prompt.cancelEvaluation(waiting);
    prompt.cancelEvaluation(shown);
    prompt.cancelEvaluation(shown);
    ui.settle();
    EXPECT_EQ(answers, (Lines{"approval -4", "login -4"}));
    EXPECT_EQ(ui.find("Logg inn med fingeravtrykk"), nullptr) << "the withdrawn sheet stays";
    EXPECT_EQ(ui.find("Bekreft med Touch ID"), nullptr) << "a withdrawn sheet showed";
    ASSERT_NE(ui.find("Bekreft"), nullptr) << "the next sheet did not show";
    ui.pressPopupButton("Godkjenn");
    prompt.cancelEvaluation(later);
    ui.advance(0.2);
    EXPECT_EQ(answers.back(), "later yes");
    EXPECT_EQ(answers.size(), 3u);
    EXPECT_FALSE(ui.shownPopup());
}

// A sheet speaks for the screen that asked, the one in front: when that screen leaves the
// window without withdrawing it (a push replaces the root), the sheet goes with it, and its
// reply hears the system's cancel once, so that nothing waits for an answer that cannot come.
TEST(BiometricPromptTest, ASheetGoesWithTheScreenThatAskedAndHearsTheSystemsCancel) {
    UiHarness ui;
    ui.showRoot(blank());
    ui::WindowBiometricPrompt prompt;
    Lines answers;
    const auto record = [&answers](const std::string& who) {
        return [&answers, who](bool success, int code) {
            answers.push_back(who + " " + (success ? "yes" : std::to_string(code)));
        };
    };
    const auto asked = prompt.evaluatePolicy("Logg inn med fingeravtrykk", record("login"));
    prompt.evaluatePolicy("Bekreft med Touch ID", record("approval"));
    ui.settle();
    ASSERT_NE(ui.find("Logg inn med fingeravtrykk"), nullptr);
    ui.window().setRootViewController(blank());
    ui.advance(0.5);
    EXPECT_FALSE(ui.shownPopup()) << "a sheet stayed over the screen that came";
    EXPECT_EQ(answers, (Lines{"approval -4", "login -4"}));
    prompt.cancelEvaluation(asked);
    ui.settle();
    EXPECT_EQ(answers.size(), 2u) << "the cancel was heard twice";
}

namespace {

class PushDelegate : public ui::ApplicationDelegate {
  public:
    Lines heard;
    void didRegisterUserNotificationSettings(ui::Application&, unsigned types) override {
        heard.push_back("settings " + std::to_string(types));
    }
    void didRegisterForRemoteNotifications(ui::Application&,
                                           const std::vector<std::uint8_t>& token) override {
        heard.push_back("token " + std::to_string(token.size()));
    }
    void didFailToRegisterForRemoteNotifications(ui::Application&,
                                                 const std::string& error) override {
        heard.push_back("failed " + error);
    }
};

}  // namespace

TEST(PushRegistrationTest, TheAnswerIsAskedOnceAndTheTokenReachesTheDelegate) {
    TemporarySandbox sandbox;
    UiHarness ui;
    auto delegate = std::make_shared<PushDelegate>();
    ui.application().launch(delegate, std::nullopt);
    ui.showRoot(blank());
    ui.application().registerUserNotificationSettings(7);
    ui.settle();
    ASSERT_TRUE(ui.shownPopup());
    // The system's question about the application speaks for no screen: it stays over what
    // comes, until answered.
    ui.window().setRootViewController(blank());
    ui.advance(0.5);
    ASSERT_TRUE(ui.shownPopup());
    // Enter allows, as the bold button says.
    ASSERT_TRUE(ui.find("Tillat"));
    EXPECT_TRUE(ui.find("Tillat")->font().bold());
    EXPECT_FALSE(ui.find("Ikke tillat")->font().bold());
    ui.pressKey(Qt::Key_Return);
    ui.advance(0.2);
    EXPECT_FALSE(ui.shownPopup());
    // Asked again, as on every start: the earlier answer, without a sheet.
    ui.application().registerUserNotificationSettings(3);
    ui.settle();
    EXPECT_FALSE(ui.shownPopup());
    ui.application().registerForRemoteNotifications();
    ui.settle();
    EXPECT_EQ(delegate->heard, (Lines{"settings 7", "settings 3", "token 32"}));

    // A refusal is remembered too; a fresh installation asks again.
    sandbox.resetSingletons();
    std::filesystem::remove(SandboxFolders::preferences() / "NotificationPermission.json");
    ui.application().registerUserNotificationSettings(7);
    ui.settle();
    ASSERT_TRUE(ui.shownPopup());
    // Escape refuses.
    ui.pressKey(Qt::Key_Escape);
    ui.advance(0.2);
    ui.application().registerUserNotificationSettings(7);
    ui.settle();
    EXPECT_FALSE(ui.shownPopup());
    EXPECT_EQ(delegate->heard,
              (Lines{"settings 7", "settings 3", "token 32", "settings 0", "settings 0"}));

    auto fake = std::make_shared<FakePushRegistration>();
    fake->failure = "no service";
    ui::PushRegistration::setShared(fake);
    ui.application().registerForRemoteNotifications();
    ui.settle();
    EXPECT_EQ(delegate->heard.back(), "failed no service");
    ui::PushRegistration::setShared(nullptr);
}

TEST(PhotoLibraryTest, TheDesktopHasNoCameraAndAnEditedPickIsTheMiddleSquare) {
    UiHarness ui;
    ui::DesktopPhotoLibrary desktop;
    EXPECT_FALSE(desktop.isSourceTypeAvailable(ui::PhotoLibrary::Source::Camera));
    EXPECT_TRUE(desktop.isSourceTypeAvailable(ui::PhotoLibrary::Source::PhotoLibrary));
    EXPECT_EQ(desktop.photoLibraryAuthorization(), ui::PhotoLibrary::Authorization::Authorized);
    std::optional<bool> cameraGranted;
    desktop.requestCameraAccess([&](bool granted) { cameraGranted = granted; });
    ui.settle();
    EXPECT_EQ(cameraGranted, false);

    auto fake = std::make_shared<FakePhotoLibrary>();
    QImage wide(300, 200, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    fake->nextPick = ui::Image(wide);
    ui::PhotoLibrary::setShared(fake);
    std::optional<ui::Image> picked;
    ui::PhotoLibrary::shared()->pickPhoto(ui::PhotoLibrary::Source::PhotoLibrary, true,
                                          [&](std::optional<ui::Image> image) { picked = image; });
    ui.settle();
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->size(), QSize(200, 200));
    EXPECT_EQ(fake->calls, Lines{"pick 0 edited"});
    ui::PhotoLibrary::setShared(nullptr);
}

TEST(LaunchChannelTest, ArgumentsAndWhatTheChannelCarries) {
    EXPECT_EQ(
        ui::LaunchChannel::urlFromArguments({"--open-url", "ridizavodurirav://activate?code=ABCD"}),
        "ridizavodurirav://activate?code=ABCD");
    EXPECT_EQ(ui::LaunchChannel::urlFromArguments({"-platform", "xcb", "--open-url=cc2://x"}),
              "cc2://x");
    EXPECT_EQ(ui::LaunchChannel::urlFromArguments({"--open-url"}), std::nullopt);
    EXPECT_EQ(ui::LaunchChannel::urlFromArguments({}), std::nullopt);

    // Taken off the command line: the memory holds no link, the option and its link leave
    // argv, the rest stays in order.
    char memory[] =
        "app\0-platform\0xcb\0--open-url\0cc2://first\0--open-url=cc2://second\0--open-url";
    std::vector<char*> argv;
    for (std::size_t i = 0; i < sizeof(memory) - 1; i += std::strlen(memory + i) + 1)
        argv.push_back(memory + i);
    argv.push_back(nullptr);
    int argc = static_cast<int>(argv.size()) - 1;
    EXPECT_EQ(ui::LaunchChannel::takeUrlFromArguments(argc, argv.data()), "cc2://first");
    ASSERT_EQ(argc, 4);
    EXPECT_EQ(Lines(argv.begin(), argv.begin() + argc),
              (Lines{"app", "-platform", "xcb", "--open-url"}));
    EXPECT_EQ(argv[4], nullptr);
    const std::string left(memory, sizeof(memory));
    EXPECT_EQ(left.find("cc2:"), std::string::npos);
    EXPECT_EQ(left.find("first"), std::string::npos);
    EXPECT_EQ(left.find("second"), std::string::npos);
    int none = 1;
    char program[] = "app";
    char* alone[] = {program, nullptr};
    EXPECT_EQ(ui::LaunchChannel::takeUrlFromArguments(none, alone), std::nullopt);
    EXPECT_EQ(none, 1);
    EXPECT_TRUE(
        ui::LaunchChannel::isAcceptableUrl("ridizavodurirav://mobileapp/selfservice?screen=home"));
    EXPECT_FALSE(ui::LaunchChannel::isAcceptableUrl("no scheme here"));
    EXPECT_FALSE(ui::LaunchChannel::isAcceptableUrl("cc2://a\nb"));
    EXPECT_FALSE(ui::LaunchChannel::isAcceptableUrl(""));
    EXPECT_FALSE(ui::LaunchChannel::isAcceptableUrl(
        "cc2://" + std::string(ui::LaunchChannel::kMaxUrlLength, 'a')));
}

TEST(LaunchChannelTest, ASecondStartHandsItsUrlToTheRunningOneAndExits) {
    TemporarySandbox sandbox;
    UiHarness ui;
    ui::LaunchChannel channel;
    Lines received;
    ASSERT_TRUE(channel.listen([&](const std::string& url) { received.push_back(url); }));

    // From another thread of this process, as a client.
    bool handed = false;
    std::thread starter([&] { handed = ui::LaunchChannel::handOver("cc2://payload"); });
    EXPECT_TRUE(ui.waitUntil([&] { return !received.empty(); }, kEventBound))
        << "the handed-over link did not arrive";
    starter.join();
    EXPECT_TRUE(handed);

    // A real second start of the fixture application on the same sandbox.
    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"),
                       QString::fromStdString(sandbox.root().string()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(environment);
    SandboxFolders::setRoot(sandbox.root() / "dazodoz-roduvov-fixture");
    ui::LaunchChannel running;
    Lines fromSecond;
    ASSERT_TRUE(running.listen([&](const std::string& url) { fromSecond.push_back(url); }));
    second.start(QStringLiteral(VAZ_FIXTURE_APP),
                 {QStringLiteral("--open-url"), QStringLiteral("vazfixture://hei")});
    ASSERT_TRUE(ui.waitUntil([&] { return second.state() == QProcess::NotRunning; }, kEventBound))
        << "the second start did not end";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(fromSecond, Lines{"vazfixture://hei"});
    EXPECT_EQ(received, Lines{"cc2://payload"});

    // What is not a URL is refused and never reaches the application.
    LogCapture log;
    std::atomic<bool> done = false;
    QByteArray answer;
    std::thread stranger([&] {
        QLocalSocket socket;
        socket.connectToServer(QString::fromStdString(ui::LaunchChannel::socketPath().string()));
        if (socket.waitForConnected(kEventBoundMilliseconds)) {
            socket.write("not a url at all\n");
            socket.waitForBytesWritten(kEventBoundMilliseconds);
            if (socket.waitForReadyRead(kEventBoundMilliseconds))
                answer = socket.readLine().trimmed();
        }
        done = true;
    });
    EXPECT_TRUE(ui.waitUntil([&] { return done.load(); }, kEventBound))
        << "the stranger's connection did not end";
    stranger.join();
    EXPECT_EQ(answer, "NO");
    EXPECT_EQ(fromSecond.size(), 1u);
    EXPECT_TRUE(log.contains("Launch URLs: refused a URL from another start"));
}

namespace {

// Another local user, played by a child process that drops to "nobody": possible where the
// tests run as root. The child's work uses plain system calls only (the parent has threads)
// and reports through a pipe.
class OtherUser {
  public:
    using Work = void (*)(const char* path, int report);

    // Why another user cannot be played here; none when it can.
    static std::optional<std::string> unavailable() {
        if (::geteuid() != 0) return "another user needs root to play";
        if (!::getpwnam("nobody")) return "no user 'nobody' here";
        return std::nullopt;
    }

    OtherUser(Work work, const std::string& path) : path_(path) {
        const passwd* nobody = ::getpwnam("nobody");
        const uid_t uid = nobody->pw_uid;
        const gid_t gid = nobody->pw_gid;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0 ||
                ::geteuid() != uid)
                ::_exit(3);
            work(path_.c_str(), fds[1]);
            ::_exit(0);
        }
        ::close(fds[1]);
        report_ = fds[0];
    }
    ~OtherUser() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (report_ >= 0) ::close(report_);
    }

    // The next byte the child reports, waiting up to `bound`; none at its end or after.
    std::optional<char> next(std::chrono::milliseconds bound) const {
        pollfd wait{report_, POLLIN, 0};
        char c = 0;
        if (::poll(&wait, 1, static_cast<int>(bound.count())) != 1 || ::read(report_, &c, 1) != 1)
            return std::nullopt;
        return c;
    }

    // Whether the child has ended; its exit status in `status`.
    bool ended() {
        if (!exited_ && pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
        return exited_;
    }
    int status() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

    // Everything the child reported after what next() took, once it has ended.
    std::string rest() const {
        std::string all;
        char buffer[256];
        ssize_t n = 0;
        while ((n = ::read(report_, buffer, sizeof(buffer))) > 0)
            all.append(buffer, static_cast<std::size_t>(n));
        return all;
    }

  private:
    const std::string path_;
    pid_t pid_ = -1;
    int report_ = -1;
    bool exited_ = false;
    int status_ = 0;
};

// Reports to the parent; a parent gone away has nobody to tell.
void tell(int report, const char* bytes, std::size_t size) {
    if (::write(report, bytes, size) < 0) return;
}

void unixAddress(const char* path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof(address.sun_path) - 1);
}

// The other user takes the socket's name first and answers "OK" to what a start hands
// over, reporting 'B' (bound) or 'F' (could not), then each byte it received.
void takeTheName(const char* path, int report) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address;
    unixAddress(path, address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd, 4) != 0) {
        tell(report, "F", 1);
        return;
    }
    ::chmod(path, 0777);
    tell(report, "B", 1);
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, kEventBoundMilliseconds) != 1) return;
    const int peer = ::accept(fd, nullptr, nullptr);
    char buffer[512];
    pollfd incoming{peer, POLLIN, 0};
    while (::poll(&incoming, 1, kEventBoundMilliseconds) == 1) {
        const ssize_t n = ::read(peer, buffer, sizeof(buffer));
        if (n <= 0) break;
        tell(report, buffer, static_cast<std::size_t>(n));
        if (std::memchr(buffer, '\n', static_cast<std::size_t>(n))) {
            ::send(peer, "OK\n", 3, MSG_NOSIGNAL);
            break;
        }
    }
    ::close(peer);
}

// The other user connects to a running instance and hands it a link, reporting 'C'
// (connected) or 'F', then the answer it got.
void handALink(const char* path, int report) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address;
    unixAddress(path, address);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        tell(report, "F", 1);
        return;
    }
    tell(report, "C", 1);
    ::send(fd, "cc2://from-another-user\n", 24, MSG_NOSIGNAL);
    char buffer[16];
    pollfd incoming{fd, POLLIN, 0};
    while (::poll(&incoming, 1, kEventBoundMilliseconds) == 1) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n <= 0) break;
        tell(report, buffer, static_cast<std::size_t>(n));
    }
}

// The other user writes a push payload to a running application's entry, reporting 'C'
// (connected) or 'F', then the answer it got.
void pushAPayload(const char* path, int report) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address;
    unixAddress(path, address);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        tell(report, "F", 1);
        return;
    }
    tell(report, "C", 1);
    const char payload[] = "{\"cc2request\":\"AQID\"}\n";
    ::send(fd, payload, sizeof(payload) - 1, MSG_NOSIGNAL);
    char buffer[16];
    pollfd incoming{fd, POLLIN, 0};
    while (::poll(&incoming, 1, kEventBoundMilliseconds) == 1) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n <= 0) break;
        tell(report, buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

// Another local user can neither take the channel's name before a start nor receive the
// link a start hands over: the socket lies in the sandbox, which only this user reaches.
TEST(LaunchChannelTest, AnotherUserCanNeitherReceiveNorBlockALaunchLink) {
    if (const auto why = OtherUser::unavailable()) GTEST_SKIP() << *why;
    TemporarySandbox sandbox;
    UiHarness ui;
    const std::filesystem::path path = ui::LaunchChannel::socketPath();
    struct stat folder {};
    ASSERT_EQ(::stat(path.parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_uid, ::geteuid());
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    OtherUser other(takeTheName, path.string());
    const auto bound = other.next(kEventBound);
    ASSERT_TRUE(bound) << "the other user's process did not start";
    EXPECT_EQ(*bound, 'F') << "another user took the channel's name";
    EXPECT_FALSE(ui::LaunchChannel::handOver("cc2://activate?code=SECRET", 2s));
    ui::LaunchChannel channel;
    EXPECT_TRUE(channel.listen([](const std::string&) {}));
    ASSERT_TRUE(ui.waitUntil([&] { return other.ended(); }, kEventBound))
        << "the other user's process did not end";
    EXPECT_EQ(other.rest().find("SECRET"), std::string::npos);
}

// Where another user could reach the socket after all (a folder opened up by hand, here one
// every user may enter), neither side speaks with them: a start hands nothing to a socket
// of theirs, and a running instance takes nothing from them.
TEST(LaunchChannelTest, EachSideChecksThatThePeerIsTheSameUser) {
    if (const auto why = OtherUser::unavailable()) GTEST_SKIP() << *why;
    TemporarySandbox sandbox;
    UiHarness ui;
    char folderTemplate[] = "/tmp/vaz-launch-XXXXXX";
    ASSERT_NE(::mkdtemp(folderTemplate), nullptr);
    const std::filesystem::path open = folderTemplate;
    ::chmod(open.c_str(), 0777);
    struct Cleanup {
        std::filesystem::path folder;
        ~Cleanup() { std::filesystem::remove_all(folder); }
    } cleanup{open};

    {
        OtherUser other(takeTheName, (open / "theirs.sock").string());
        ASSERT_EQ(other.next(kEventBound), 'B');
        LogCapture log;
        EXPECT_FALSE(
            ui::LaunchChannel::handOver("cc2://activate?code=SECRET", 2s, open / "theirs.sock"));
        ASSERT_TRUE(ui.waitUntil([&] { return other.ended(); }, kEventBound))
            << "the other user's process did not end";
        EXPECT_EQ(other.rest(), "") << "the link went to another user";
        EXPECT_TRUE(log.contains("Launch URLs: the running instance is another user's"))
            << log.all();
    }
    {
        ui::LaunchChannel channel;
        Lines received;
        ASSERT_TRUE(channel.listen([&](const std::string& url) { received.push_back(url); },
                                   open / "ours.sock"));
        ::chmod((open / "ours.sock").c_str(), 0777);
        LogCapture log;
        OtherUser other(handALink, (open / "ours.sock").string());
        ASSERT_TRUE(ui.waitUntil([&] { return other.ended(); }, kEventBound))
            << "the other user's process did not end";
        ui.settle();
        EXPECT_EQ(other.next(0ms), 'C') << "the test's other user did not reach the socket";
        EXPECT_EQ(other.rest(), "") << "a running instance answered another user";
        EXPECT_TRUE(received.empty());
        EXPECT_TRUE(log.contains("Launch URLs: refused a start of another user")) << log.all();
    }
}

// The push entry opens approval screens: where another user could reach its socket (a
// folder opened up by hand), their payload is cut off unheard, as the launch channel does.
TEST(PushEntryTest, APayloadOfAnotherUserIsRefusedUnheard) {
    if (const auto why = OtherUser::unavailable()) GTEST_SKIP() << *why;
    TemporarySandbox sandbox;
    UiHarness ui;
    char folderTemplate[] = "/tmp/vaz-push-XXXXXX";
    ASSERT_NE(::mkdtemp(folderTemplate), nullptr);
    const std::filesystem::path open = folderTemplate;
    ::chmod(open.c_str(), 0777);
    struct Cleanup {
        std::filesystem::path folder;
        ~Cleanup() { std::filesystem::remove_all(folder); }
    } cleanup{open};

    ui::PushEntry entry;
    std::vector<ui::PushPayload> received;
    ASSERT_TRUE(entry.listen([&](const ui::PushPayload& payload) { received.push_back(payload); },
                             open / "push.sock"));
    ::chmod((open / "push.sock").c_str(), 0777);
    LogCapture log;
    OtherUser other(pushAPayload, (open / "push.sock").string());
    ASSERT_TRUE(ui.waitUntil([&] { return other.ended(); }, kEventBound))
        << "the other user's sender did not end";
    ui.settle();
    EXPECT_EQ(other.next(0ms), 'C') << "the test's other user did not reach the socket";
    EXPECT_EQ(other.rest(), "") << "the entry answered another user";
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(log.contains("Push entry: refused a sender of another user")) << log.all();
}

// Every local user can read a process's command line: a start takes its link off it once
// read, and the link still reaches the screens.
TEST(LaunchChannelTest, TheLinkLeavesTheCommandLineOnceRead) {
    TemporarySandbox sandbox;
    UiHarness ui;
    QProcess first;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"),
                       QString::fromStdString(sandbox.root().string()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("FIXTURE_VERBOSE"), QStringLiteral("1"));
    first.setProcessEnvironment(environment);
    first.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    QObject::connect(&first, &QProcess::readyRead, [&] { output += first.readAll(); });
    first.start(QStringLiteral(VAZ_FIXTURE_APP),
                {QStringLiteral("-platform"), QStringLiteral("offscreen"),
                 QStringLiteral("--open-url"), QStringLiteral("vazfixture://hilsen?code=SECRET")});
    ASSERT_TRUE(first.waitForStarted(kEventBoundMilliseconds));
    EXPECT_TRUE(ui.waitUntil(
        [&] {
            return output.contains("FixtureApp.openURL vazfixture://hilsen?code=SECRET") ||
                   first.state() == QProcess::NotRunning;
        },
        kEventBound))
        << output.toStdString();
    ASSERT_EQ(first.state(), QProcess::Running) << output.toStdString();
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(first.processId()));
    ASSERT_TRUE(commandLine.open(QIODevice::ReadOnly));
    const QByteArray arguments = commandLine.readAll();
    EXPECT_TRUE(arguments.contains("offscreen")) << "the other arguments stay";
    EXPECT_FALSE(arguments.contains("vazfixture:")) << QString::fromLatin1(arguments).toStdString();
    EXPECT_FALSE(arguments.contains("SECRET"));
    first.kill();
    first.waitForFinished(kEventBoundMilliseconds);
}

TEST(LaunchChannelTest, TheDesktopEntryRegistersTheSchemeAndPassesTheUrl) {
    std::ifstream in(VAZ_FIXTURE_DESKTOP_ENTRY);
    std::stringstream text;
    text << in.rdbuf();
    const std::string entry = text.str();
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/vazfixture;"), std::string::npos) << entry;
    EXPECT_NE(entry.find("--open-url %u"), std::string::npos) << entry;
    EXPECT_NE(entry.find("ui_fixture_app"), std::string::npos) << entry;
}
