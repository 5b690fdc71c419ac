// The desktop's notification for a minimised window, against a stand-in notification service
// on a private session bus: a click on it brings the window back, and it is withdrawn when
// asked, also by the next run when a killed one left it behind.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <filesystem>
#include <memory>
#include <vector>

#include "EventWait.h"
#include "SandboxFolders.h"
#include "TemporarySandbox.h"
#include "UiHarness.h"
#include "Window.h"
#include "WindowAttention.h"

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// The notification service's side of the interface, recording what it was asked.
class StandInNotificationService : public QDBusVirtualObject {
  public:
    struct Shown {
        uint id;
        QString body;
        QStringList actions;
    };
    std::vector<Shown> shown;
    std::vector<uint> closed;

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override {
        if (message.member() == QLatin1String("Notify")) {
            const QList<QVariant> args = message.arguments();
            const uint replaces = args.value(1).toUInt();
            const uint id = replaces != 0 ? replaces : ++last_;
            shown.push_back({id, args.value(4).toString(), args.value(5).toStringList()});
            bus.send(message.createReply(QVariant::fromValue(id)));
            return true;
        }
        if (message.member() == QLatin1String("CloseNotification")) {
            closed.push_back(message.arguments().value(0).toUInt());
            bus.send(message.createReply());
            return true;
        }
        return false;
    }
    QString introspect(const QString&) const override { return {}; }

  private:
    uint last_ = 0;
};

class DesktopNotificationTest : public testing::Test {
  protected:
    void SetUp() override {
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty()) GTEST_SKIP() << "no dbus-daemon for a private session bus";
        bus_.start(daemon, {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(ui.waitUntil([&] { return bus_.canReadLine(); }, kEventBound))
            << "waited for the private bus to give its address";
        const QString address = QString::fromUtf8(bus_.readLine()).trimmed();
        app_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "app"));
        desktop_ =
            std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "desktop"));
        ASSERT_TRUE(app_->isConnected() && desktop_->isConnected());
        ASSERT_TRUE(desktop_->registerService(kService));
        ASSERT_TRUE(desktop_->registerVirtualObject(kPath, &service));
        ui::WindowAttention::setShared(ui::WindowAttention::onBus(*app_));
    }
    void TearDown() override {
        ui::WindowAttention::setShared(nullptr);
        if (desktop_) desktop_->unregisterObject(kPath);
        app_.reset();
        desktop_.reset();
        QDBusConnection::disconnectFromBus("app");
        QDBusConnection::disconnectFromBus("desktop");
        bus_.kill();
        bus_.waitForFinished();
    }

    // The window minimised, and something came for the person.
    void minimisedAndAsked() {
        ui::Window& window = ui.window();
        window.showMinimized();
        ASSERT_TRUE(ui.waitUntil([&] { return window.isMinimized(); }, kEventBound));
        window.askForAttention("Kom");
        ASSERT_TRUE(ui.waitUntil([&] { return !service.shown.empty(); }, kEventBound))
            << "waited for the notification to reach the service";
    }

    // The service's signal, sent by `bus`.
    static void signal(QDBusConnection& bus, const char* name, const QList<QVariant>& args) {
        QDBusMessage message = QDBusMessage::createSignal(kPath, kService, name);
        message.setArguments(args);
        ASSERT_TRUE(bus.send(message));
    }

    // The number of the notification shown is kept in it.
    TemporarySandbox sandbox;
    UiHarness ui;
    StandInNotificationService service;
    QProcess bus_;
    std::unique_ptr<QDBusConnection> app_;
    std::unique_ptr<QDBusConnection> desktop_;
};

// The person clicks the notification (its default action): the window comes back from the
// task bar. Only the notification service's own signal counts.
TEST_F(DesktopNotificationTest, AClickOnTheNotificationBringsTheMinimisedWindowBack) {
    ASSERT_NO_FATAL_FAILURE(minimisedAndAsked());
    ui::Window& window = ui.window();
    ASSERT_EQ(service.shown.size(), 1u);
    EXPECT_EQ(service.shown[0].body, "Kom");
    EXPECT_TRUE(service.shown[0].actions.contains("default")) << "no default action to click";

    // Another program on the bus cannot click for the person, nor does a click on another
    // notification count.
    signal(*app_, "ActionInvoked", {service.shown[0].id, QString("default")});
    signal(*desktop_, "ActionInvoked", {service.shown[0].id + 7, QString("default")});
    ui.settle();
    EXPECT_TRUE(window.isMinimized());

    signal(*desktop_, "ActionInvoked", {service.shown[0].id, QString("default")});
    EXPECT_TRUE(
        ui.waitUntil([&] { return !window.isMinimized() && window.isVisible(); }, kEventBound))
        << "waited for the click to bring the window back";
}

// Withdrawn, the notification is closed with the service: one it showed, and one it had not
// yet said it showed when it was withdrawn.
TEST_F(DesktopNotificationTest, AWithdrawnNotificationIsClosed) {
    ASSERT_NO_FATAL_FAILURE(minimisedAndAsked());
    ui::Window& window = ui.window();
    window.withdrawAttention();
    ASSERT_TRUE(ui.waitUntil([&] { return service.closed.size() == 1; }, kEventBound))
        << "waited for the notification to be closed";
    EXPECT_EQ(service.closed[0], service.shown[0].id);

    window.askForAttention("Kom igjen");
    window.withdrawAttention();
    ASSERT_TRUE(ui.waitUntil([&] { return service.closed.size() == 2; }, kEventBound))
        << "waited for the notification withdrawn on its way to be closed";
    ASSERT_EQ(service.shown.size(), 2u);
    EXPECT_EQ(service.closed[1], service.shown[1].id);
}

// A window killed while its notification showed leaves it on the desktop. The next run's
// window takes it over as it first shows: the notification's click brings that window to the
// front, where the start shows what still waits, and it is closed once the window has been
// seen. One withdrawn before is not taken over.
TEST_F(DesktopNotificationTest, TheNextRunTakesOverANotificationAKilledRunLeft) {
    ASSERT_NO_FATAL_FAILURE(minimisedAndAsked());
    const uint left = service.shown[0].id;
    // The run had heard the service's number and kept it before it was killed.
    ASSERT_TRUE(ui.waitUntil(
        [] {
            return std::filesystem::exists(SandboxFolders::preferences() /
                                           "DesktopNotification.json");
        },
        kEventBound))
        << "waited for the run to keep the notification's number";
    // Killed: nothing withdraws it. The next run has its own connection to the service.
    ui::WindowAttention::setShared(ui::WindowAttention::onBus(*app_));
    ui::Window& window = ui.window();
    window.takeOverLeftOverAttention();
    ui.settle();
    EXPECT_TRUE(service.closed.empty()) << "closed before the window was seen";

    signal(*desktop_, "ActionInvoked", {left, QString("default")});
    EXPECT_TRUE(
        ui.waitUntil([&] { return !window.isMinimized() && window.isVisible(); }, kEventBound))
        << "waited for the left notification's click to bring the window back";
    if (!window.isActiveWindow()) window.activateWindow();
    EXPECT_TRUE(ui.waitUntil([&] { return !service.closed.empty(); }, kEventBound))
        << "waited for the left notification to be closed once the window was seen";
    EXPECT_EQ(service.closed, std::vector<uint>{left});

    // Withdrawn by its own run, nothing is left for the next.
    ui::WindowAttention::setShared(ui::WindowAttention::onBus(*app_));
    window.takeOverLeftOverAttention();
    ui.settle();
    EXPECT_EQ(service.closed, std::vector<uint>{left});
}

}  // namespace
