#include "WindowAttention.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>
#include <QWidget>

#include "PlatformLog.h"

namespace ui {

namespace {

// The freedesktop notification service, whichever program of the desktop provides it.
constexpr const char* kNotificationService = "org.freedesktop.Notifications";
constexpr const char* kNotificationPath = "/org/freedesktop/Notifications";
// The installed desktop entry, by which the desktop names and draws the sender.
constexpr const char* kDesktopEntry = "dazodoz-roduvov";

class DesktopAttention : public WindowAttention {
  public:
    void ask(QWidget& window, bool minimised, const std::string& text) override {
        // The urgency hint stays until the window is in front again.
        QApplication::alert(&window);
        if (minimised) notify(window, text);
    }

  private:
    static void notify(const QWidget& window, const std::string& text) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            PlatformLog::write("No session bus: the desktop is not notified of what came.");
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(kNotificationService, kNotificationPath,
                                                           kNotificationService, "Notify");
        const QVariantMap hints{{"desktop-entry", QString(kDesktopEntry)},
                                {"urgency", QVariant::fromValue<uchar>(1)}};
        // Application name, no notification replaced, no icon of its own (the desktop
        // entry's), summary, body, no actions, hints, the service's own timeout.
        call << window.windowTitle() << 0u << QString() << window.windowTitle()
             << QString::fromStdString(text) << QStringList() << hints << -1;
        // Not waited for: a desktop without the service leaves the urgency hint alone.
        if (!bus.send(call)) PlatformLog::write("The desktop's notification could not be sent.");
    }
};

std::shared_ptr<WindowAttention>& installedAttention() {
    static std::shared_ptr<WindowAttention> attention;
    return attention;
}

}  // namespace

std::shared_ptr<WindowAttention> WindowAttention::shared() {
    if (!installedAttention()) installedAttention() = std::make_shared<DesktopAttention>();
    return installedAttention();
}

void WindowAttention::setShared(std::shared_ptr<WindowAttention> attention) {
    installedAttention() = std::move(attention);
}

}  // namespace ui
