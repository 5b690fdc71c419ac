// The application's entry point:
//
//     dazodoz-roduvov [--open-url URL]
//
// The sandbox must be private before anything is read or written, and the deployment
// configuration applied before the secure manager exists. One run holds the sandbox at a
// time: a second start hands its URL to the running one and exits, and never runs beside
// it.

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "Application.h"
#include "DazodozRozodeVazAppDelegate.h"
#include "DeploymentSetup.h"
#include "HttpClient.h"
#include "InstanceLock.h"
#include "Keychain.h"
#include "LaunchChannel.h"
#include "Localization.h"
#include "MainLoop.h"
#include "PlatformLog.h"
#include "ProcessInfo.h"
#include "PushEntry.h"
#include "QXUIUtil.h"
#include "ResourceFolder.h"
#include "SandboxFolders.h"
#include "ShellStoryboards.h"
#include "UserDefaults.h"
#include "VAZLogger.h"
#include "WebEngineSetup.h"
#include "Window.h"

namespace {

constexpr const char* kSecretsWarningShown = "SecretsUnprotectedWarningShown";

bool hasDisplay() {
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// A start that cannot go on says why in a window as well as on the terminal: a start from
// the desktop's entry has no terminal anyone reads. Needs the QApplication.
void tellInAWindow(const std::string& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Dazodoz Roduvov"),
                    QString::fromStdString(text), QMessageBox::Ok);
    box.exec();
}

// Said when the application's data folder cannot be used for this run.
std::string dataFolderUnusableText() {
    const auto root = SandboxFolders::defaultRoot();
    return "Dazodoz Roduvov kan ikke starte, fordi programmets datamappe ikke kan skrives til" +
           (root ? " (" + root->string() + ")" : std::string()) +
           ". Sjekk at mappen finnes og kan skrives til, og start programmet på nytt.";
}

// Says once in the log when the window first paints: how long a start takes to show
// something is measured from outside by that line.
class FirstPaintReporter : public QObject {
  public:
    static constexpr const char* kLine = "The first screen is on the window.";

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            ui::Application::shared().hasWindow() &&
            ui::Window::of(static_cast<QWidget*>(watched)) == &ui::Application::shared().window()) {
            qApp->removeEventFilter(this);
            PlatformLog::write(kLine);
        }
        return false;
    }
};

// Without a keychain service the keys are protected by file permissions only: the person
// is told once.
void warnOnceWithoutKeychain() {
    if (Keychain::shared()->protectsSecrets()) return;
    UserDefaults& defaults = UserDefaults::standard();
    if (defaults.boolForKey(kSecretsWarningShown)) return;
    defaults.setBool(kSecretsWarningShown, true);
    defaults.synchronize();
    // Of the machine, true over any screen, and said once: it stays until read.
    QXUIUtil::showAlertWithTitle("Nøklene er ikke kryptert",
                                 "Ingen nøkkelring er tilgjengelig på denne maskinen. Nøklene "
                                 "dine er bare beskyttet av filrettighetene.",
                                 ui::Speaker::window());
}

// A start that finds the sandbox held by another run: it hands its link to that run's
// window and says what became of it, or says why it could not. The exit status then; none
// when this process holds the sandbox (the other run ended meanwhile) and goes on.
std::optional<int> handToTheRunningWindow(InstanceLock& instance,
                                          const std::optional<std::string>& url) {
    using HandOver = ui::LaunchChannel::HandOver;
    // A run that holds the lock but does not listen yet is still starting.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A link the running window would not act on is handed over without its values: the
    // window comes forward and says why it does not open it.
    const bool takes = url && DazodozRozodeVazAppDelegate::runningWindowTakes(*url);
    const std::string handed =
        url ? (takes ? *url : DazodozRozodeVazAppDelegate::withoutValues(*url)) : std::string();
    for (;;) {
        switch (instance.tryAcquire()) {
            case InstanceLock::Result::Acquired:
                return std::nullopt;
            case InstanceLock::Result::Failed:
                std::cerr << "dazodoz-roduvov: the application's data folder cannot be locked "
                             "for this run\n";
                tellInAWindow(dataFolderUnusableText());
                return 1;
            case InstanceLock::Result::HeldElsewhere:
                break;
        }
        switch (ui::LaunchChannel::tryHandOver(handed)) {
            case HandOver::Taken:
                if (!url) {
                    std::cout << "dazodoz-roduvov: the running window was brought to the front\n";
                    return 0;
                }
                if (takes) {
                    std::cout << "dazodoz-roduvov: the link was handed to the running window\n";
                    return 0;
                }
                std::cerr << "dazodoz-roduvov: a window already runs and takes this link only "
                             "as it starts; close the window and start again with the link\n";
                return 4;
            case HandOver::NoAnswer:
                std::cerr << "dazodoz-roduvov: a window already runs on this data but does not "
                             "answer (it may be waiting for the keyring to be unlocked); "
                          << (takes ? "it may take the link once it answers" : "try again then")
                          << "\n";
                return 4;
            case HandOver::NoInstance:
                break;
        }
        if (std::chrono::steady_clock::now() >= until) {
            std::cerr << "dazodoz-roduvov: another start holds this data but shows no window; "
                         "try again in a moment\n";
            return 4;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // First of all: a link (an activation code, a session) must not stay on the command
    // line, where every local user can read it.
    const auto url = ui::LaunchChannel::takeUrlFromArguments(argc, argv);
    ProcessInfo::setArguments(argc, argv);
    if (url && !ui::LaunchChannel::isAcceptableUrl(*url)) {
        std::cerr << "dazodoz-roduvov: not a URL the application opens\n";
        return 2;
    }
    if (!hasDisplay()) {
        std::cerr << "dazodoz-roduvov: no display (DISPLAY or WAYLAND_DISPLAY is not set)\n";
        return 3;
    }
    PlatformError error;
    if (!SandboxFolders::prepare(&error)) {
        std::cerr << "dazodoz-roduvov: the application's folders cannot be made private: "
                  << error.localizedDescription << "\n";
        QApplication qt(argc, argv);
        tellInAWindow(dataFolderUnusableText());
        return 1;
    }
    VAZLogger::initialize();

    ui::WebEngineSetup::registerApplicationSchemes({"ridizavodurirav", "cc2"});
    // The web engine, opened with the first page, draws through contexts shared with the
    // window's; that sharing must be asked for before the QApplication exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication qt(argc, argv);
    InstanceLock instance;
    if (const auto status = handToTheRunningWindow(instance, url)) return *status;
    // The only run: what an earlier one's writes cut short left behind can go.
    SandboxFolders::removeInterruptedWrites();
    if (!ui::Localization::useNorwegianQtTexts()) {
        PlatformLog::write(
            "Qt's Norwegian translations are not installed (qt6-translations-l10n): "
            "the file picker and the standard buttons speak English.");
    }

    if (!DeploymentSetup::applyFromResources("PROD")) {
        std::cerr << "dazodoz-roduvov: the deployment configuration could not be used; the "
                     "built-in addresses apply\n";
    }
    if (!ResourceFolder::holdsShippedResources()) {
        PlatformLog::write("The application's resources are not in " +
                           ResourceFolder::path().string() +
                           ": its pictures and texts will be missing.");
    }
    ui::WebEngineSetup::configure(HttpClient::shared().connectionSettings());
    ui::WebEngineSetup::install();
    defineShellStoryboards();

    ui::LaunchChannel channel;
    channel.listen([](const std::string& received) {
        ui::Application::shared().window().bringToFront();
        if (!received.empty()) ui::Application::shared().handleOpenURL(received);
    });
    ui::PushEntry push;
    push.listen([](const ui::PushPayload& payload) {
        ui::Application::shared().handleRemoteNotification(payload);
    });

    FirstPaintReporter firstPaint;
    qt.installEventFilter(&firstPaint);
    MainLoop::main().post(warnOnceWithoutKeychain);
    std::optional<ui::LaunchOptions> options;
    if (url) options = ui::LaunchOptions{url, {}, std::nullopt};
    return ui::Application::shared().run(std::make_shared<DazodozRozodeVazAppDelegate>(), options);
}
