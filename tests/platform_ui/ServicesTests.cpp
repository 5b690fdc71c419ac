#include <gtest/gtest.h>

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "Application.h"
#include "BiometricPrompt.h"
#include "FakePlatformServices.h"
#include "FixtureJournal.h"
#include "FixtureStoryboard.h"
#include "LaunchChannel.h"
#include "LogCapture.h"
#include "Nib.h"
#include "PhotoLibrary.h"
#include "Probe.h"
#include "PushRegistration.h"
#include "SandboxFolders.h"
#include "Storyboard.h"
#include "TemporarySandbox.h"
#include "UiHarness.h"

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
    ui.pressPopupButton("Tillat");
    ui.advance(0.2);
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
    ui.pressPopupButton("Ikke tillat");
    ui.advance(0.2);
    ui.application().registerUserNotificationSettings(7);
    ui.settle();
    EXPECT_FALSE(ui.shownPopup());
    EXPECT_EQ(delegate->heard, (Lines{"settings 7", "settings 3", "token 32", "settings 0",
                                      "settings 0"}));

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
    EXPECT_TRUE(ui.waitUntil([&] { return !received.empty(); }, 10s));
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
    ASSERT_TRUE(ui.waitUntil([&] { return second.state() == QProcess::NotRunning; }, 30s));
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
        socket.connectToServer(QString::fromStdString(ui::LaunchChannel::socketName()));
        if (socket.waitForConnected(5000)) {
            socket.write("not a url at all\n");
            socket.waitForBytesWritten(5000);
            if (socket.waitForReadyRead(5000)) answer = socket.readLine().trimmed();
        }
        done = true;
    });
    EXPECT_TRUE(ui.waitUntil([&] { return done.load(); }, 10s));
    stranger.join();
    EXPECT_EQ(answer, "NO");
    EXPECT_EQ(fromSecond.size(), 1u);
    EXPECT_TRUE(log.contains("Launch URLs: refused a URL from another start"));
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
