// The application's entry point:
//
//     dazodoz-roduvov [--open-url URL]
//
// The sandbox must be private before anything is read or written, and the deployment
// configuration applied before the secure manager exists. A second start while one runs
// hands its URL to the running one and exits.

#include <QApplication>
#include <QEvent>
#include <cstdlib>
#include <iostream>

#include "Application.h"
#include "DazodozRozodeVazAppDelegate.h"
#include "DeploymentSetup.h"
#include "HttpClient.h"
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

// Says once in the log when the window first paints: how long a start takes to show
// something is measured from outside by that line.
class FirstPaintReporter : public QObject {
  public:
    static constexpr const char* kLine = "The first screen is on the window.";

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            ui::Application::shared().hasWindow() &&
            static_cast<QWidget*>(watched)->window() == &ui::Application::shared().window()) {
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
    QXUIUtil::showAlertWithTitle("Nøklene er ikke kryptert",
                                 "Ingen nøkkelring er tilgjengelig på denne maskinen. Nøklene "
                                 "dine er bare beskyttet av filrettighetene.");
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
        return 1;
    }
    VAZLogger::initialize();

    ui::WebEngineSetup::registerApplicationSchemes({"ridizavodurirav", "cc2"});
    // The web engine, opened with the first page, draws through contexts shared with the
    // window's; that sharing must be asked for before the QApplication exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication qt(argc, argv);
    if (ui::LaunchChannel::handOver(url.value_or(""))) {
        std::cout << (url ? "dazodoz-roduvov: the link was handed to the running window\n"
                          : "dazodoz-roduvov: the running window was brought to the front\n");
        return 0;
    }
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
        ui::Window& window = ui::Application::shared().window();
        window.raise();
        window.activateWindow();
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
