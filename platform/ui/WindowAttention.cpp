#include "WindowAttention.h"

#include <QApplication>
#include <QDBusConnection>
#include <QPointer>
#include <QWidget>

#include "DesktopNotification.h"
#include "SandboxFolders.h"

namespace ui {

namespace {

class DesktopAttention : public WindowAttention {
  public:
    explicit DesktopAttention(const QDBusConnection& bus) : bus_(bus) {}
    ~DesktopAttention() override {
        if (notification_) notification_->deleteLater();
    }

    void ask(QWidget& window, bool minimised, const std::string& text,
             std::function<void()> bringBack) override {
        // The urgency hint stays until the window is in front again.
        QApplication::alert(&window);
        if (!minimised) return;
        notification().show(window.windowTitle(), QString::fromStdString(text),
                            std::move(bringBack));
    }

    void withdraw() override {
        if (notification_) notification_->close();
    }

    bool takeOverLeftOver(std::function<void()> bringBack) override {
        return notification().takeOverLeftOver(std::move(bringBack));
    }

  private:
    DesktopNotification& notification() {
        // Owned by the application, so that it goes while the bus still runs. Its number
        // is kept in the sandbox of the run, for the next one.
        if (!notification_) {
            notification_ = new DesktopNotification(
                bus_, SandboxFolders::preferences() / "DesktopNotification.json");
            notification_->setParent(QCoreApplication::instance());
        }
        return *notification_;
    }

    const QDBusConnection bus_;
    QPointer<DesktopNotification> notification_;
};

std::shared_ptr<WindowAttention>& installedAttention() {
    static std::shared_ptr<WindowAttention> attention;
    return attention;
}

}  // namespace

std::shared_ptr<WindowAttention> WindowAttention::shared() {
    if (!installedAttention()) installedAttention() = onBus(QDBusConnection::sessionBus());
    return installedAttention();
}

void WindowAttention::setShared(std::shared_ptr<WindowAttention> attention) {
    installedAttention() = std::move(attention);
}

std::shared_ptr<WindowAttention> WindowAttention::onBus(const QDBusConnection& bus) {
    return std::make_shared<DesktopAttention>(bus);
}

}  // namespace ui
