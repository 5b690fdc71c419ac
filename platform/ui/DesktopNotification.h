#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace ui {

// The window's one notification through the desktop's notification service (the freedesktop
// notification interface on a bus): shown with a default action, so that a click on it is
// heard, and closed again when asked. While one shows, its number is kept in a small file, so
// that the next run can take over one that a run killed before it closed it left on the
// desktop. Main thread only.
class DesktopNotification : public QObject {
    Q_OBJECT
  public:
    // `kept` names the file that keeps the number of the notification shown (none: none
    // kept).
    explicit DesktopNotification(const QDBusConnection& bus, std::filesystem::path kept = {});
    ~DesktopNotification() override;
    DesktopNotification(const DesktopNotification&) = delete;
    DesktopNotification& operator=(const DesktopNotification&) = delete;

    // Shows `summary` and `body` in place of the notification shown before, if any; a click
    // on it (its default action) calls `clicked`. Not waited for: a desktop without the
    // service shows nothing, which is logged.
    void show(const QString& summary, const QString& body, std::function<void()> clicked);
    // Closes the notification shown, also one whose showing the service has not confirmed
    // yet. Nothing when none shows.
    void close();
    // Takes over the notification an earlier run left showing, as kept in the file: a click on
    // it calls `clicked`, and close() closes it. False when none was kept.
    bool takeOverLeftOver(std::function<void()> clicked);

  private slots:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

  private:
    void closeById(uint id);
    // Keeps the number of the notification shown, or forgets it (0).
    void keep(uint id);

    QDBusConnection bus_;
    const std::filesystem::path kept_;
    // The notification the service showed last; 0 while none shows.
    uint id_ = 0;
    // Counts the notifications sent: a reply that comes after a later one was sent, or after
    // close(), names a notification that should no longer show.
    std::uint64_t sent_ = 0;
    std::uint64_t wanted_ = 0;
    std::function<void()> clicked_;
};

}  // namespace ui
