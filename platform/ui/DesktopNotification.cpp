#include "DesktopNotification.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>
#include <limits>
#include <utility>

#include "PlatformLog.h"
#include "UserDefaults.h"

namespace ui {

namespace {

// The freedesktop notification service, whichever program of the desktop provides it.
constexpr const char* kNotificationService = "org.freedesktop.Notifications";
constexpr const char* kNotificationPath = "/org/freedesktop/Notifications";
// The installed desktop entry, by which the desktop names and draws the sender.
constexpr const char* kDesktopEntry = "dazodoz-roduvov";
// The action a click on the notification invokes.
constexpr const char* kDefaultAction = "default";
// Its label, where a desktop shows one.
constexpr const char* kDefaultActionLabel = "Åpne";
// The number of the notification shown, in the file that keeps it.
constexpr const char* kShownKey = "shown";

}  // namespace

DesktopNotification::DesktopNotification(const QDBusConnection& bus, std::filesystem::path kept)
    : bus_(bus), kept_(std::move(kept)) {
    // Only the service's own signals count: the bus tells their sender, so no other program
    // on the bus can click for the person.
    bus_.connect(kNotificationService, kNotificationPath, kNotificationService, "ActionInvoked",
                 this, SLOT(actionInvoked(uint, QString)));
    bus_.connect(kNotificationService, kNotificationPath, kNotificationService,
                 "NotificationClosed", this, SLOT(notificationClosed(uint, uint)));
}

DesktopNotification::~DesktopNotification() = default;

void DesktopNotification::show(const QString& summary, const QString& body,
                               std::function<void()> clicked) {
    if (!bus_.isConnected()) {
        PlatformLog::write("No session bus: the desktop is not notified of what came.");
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kNotificationService, kNotificationPath,
                                                       kNotificationService, "Notify");
    const QVariantMap hints{{"desktop-entry", QString(kDesktopEntry)},
                            {"urgency", QVariant::fromValue<uchar>(1)}};
    // Application name, the notification it replaces, no icon of its own (the desktop
    // entry's), summary, body, the default action, hints, the service's own timeout.
    call << summary << id_ << QString() << summary << body
         << QStringList{kDefaultAction, QString::fromUtf8(kDefaultActionLabel)} << hints << -1;
    const std::uint64_t number = ++sent_;
    wanted_ = number;
    clicked_ = std::move(clicked);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, number](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) {
                    PlatformLog::write("The desktop's notification could not be shown: " +
                                       reply.error().message().toStdString());
                    return;
                }
                const uint id = reply.value();
                if (number == wanted_) {
                    id_ = id;
                    keep(id);
                } else if (id != id_) {
                    // Closed, or replaced by a later one, before the service said it showed.
                    closeById(id);
                }
            });
}

void DesktopNotification::close() {
    wanted_ = 0;
    clicked_ = {};
    if (const uint id = std::exchange(id_, 0)) {
        closeById(id);
        keep(0);
    }
}

bool DesktopNotification::takeOverLeftOver(std::function<void()> clicked) {
    if (kept_.empty() || id_ != 0) return false;
    UserDefaults kept(kept_);
    const std::int64_t id = kept.hasKey(kShownKey) ? kept.integerForKey(kShownKey) : 0;
    if (id <= 0 || id > static_cast<std::int64_t>(std::numeric_limits<uint>::max())) return false;
    id_ = static_cast<uint>(id);
    clicked_ = std::move(clicked);
    return true;
}

void DesktopNotification::keep(uint id) {
    if (kept_.empty()) return;
    UserDefaults kept(kept_);
    if (id == 0) {
        kept.removeObject(kShownKey);
    } else {
        kept.setInteger(kShownKey, id);
    }
    if (!kept.synchronize()) PlatformLog::write("The notification's number could not be kept.");
}

void DesktopNotification::closeById(uint id) {
    QDBusMessage call = QDBusMessage::createMethodCall(kNotificationService, kNotificationPath,
                                                       kNotificationService, "CloseNotification");
    call << id;
    if (!bus_.send(call)) PlatformLog::write("The desktop's notification could not be closed.");
}

void DesktopNotification::actionInvoked(uint id, const QString& action) {
    if (id == 0 || id != id_ || action != QLatin1String(kDefaultAction) || !clicked_) return;
    // A copy: what it does may show or close a notification.
    const std::function<void()> clicked = clicked_;
    clicked();
}

void DesktopNotification::notificationClosed(uint id, uint) {
    if (id == 0 || id != id_) return;
    id_ = 0;
    clicked_ = {};
    keep(0);
}

}  // namespace ui
