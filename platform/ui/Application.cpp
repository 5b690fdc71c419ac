#include "Application.h"

#include <QApplication>
#include <QGuiApplication>

#include "Animator.h"
#include "MainLoop.h"
#include "MainLoopDriver.h"
#include "PushRegistration.h"
#include "Resources.h"
#include "URLLauncher.h"
#include "Window.h"

namespace ui {

Application::Application() = default;

// Holds the application without ever destroying it. Torn down while static objects are,
// the window and its screens would reach Qt's own statics and the process's singletons
// after their end: a screen that stops observing the notification centre, a widget that
// tells accessibility it hides.
union Application::Everlasting {
    Everlasting() : application() {}
    ~Everlasting() {}
    Application application;
};

Application& Application::shared() {
    static Everlasting holder;
    return holder.application;
}

MainLoopDriver& Application::mainLoopDriver() {
    if (!driver_) driver_ = std::make_unique<MainLoopDriver>(MainLoop::main());
    return *driver_;
}

Window& Application::window() {
    if (!window_) {
        window_.reset(make<Window>(nullptr, DeviceScreen::current()));
        window_->statusBar()->setStyle(statusBarStyle_);
        window_->statusBar()->setNetworkActivityIndicatorVisible(networkActivity_);
    }
    return *window_.get();
}

bool Application::launch(std::shared_ptr<ApplicationDelegate> delegate,
                         std::optional<LaunchOptions> options) {
    mainLoopDriver();
    Resources::registerFonts();
    delegate_ = std::move(delegate);
    if (!watchingQt_ && qApp) {
        watchingQt_ = true;
        QObject::connect(qApp, &QGuiApplication::applicationStateChanged,
                         [this](Qt::ApplicationState s) {
                             if (s == Qt::ApplicationActive)
                                 enterState(State::Active);
                             else if (s == Qt::ApplicationInactive)
                                 enterState(State::Inactive);
                             else
                                 enterState(State::Background);
                         });
    }
    const bool answer = delegate_ ? delegate_->didFinishLaunching(*this, options) : true;
    enterState(State::Active);
    return answer;
}

int Application::run(std::shared_ptr<ApplicationDelegate> delegate,
                     std::optional<LaunchOptions> options) {
    launch(std::move(delegate), std::move(options));
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [this] {
        if (delegate_) delegate_->willTerminate(*this);
    });
    const int status = QApplication::exec();
    Animator::shared().abandonAll();
    // The window and the screens are Qt widgets: they go while Qt still runs, not when
    // this object is destroyed at exit, after the QApplication.
    if (window_) window_->leaveDesktopScrollWindow();
    window_.reset();
    delegate_.reset();
    driver_.reset();
    return status;
}

void Application::setStatusBarStyle(StatusBarStyle style, bool) {
    statusBarStyle_ = style;
    if (window_) window_->statusBar()->setStyle(style);
}

void Application::setNetworkActivityIndicatorVisible(bool visible) {
    networkActivity_ = visible;
    if (window_) window_->statusBar()->setNetworkActivityIndicatorVisible(visible);
}

bool Application::openURL(const std::string& url) {
    return URLLauncher::shared()->openURL(url);
}

bool Application::canOpenURL(const std::string& url) const {
    return URLLauncher::shared()->canOpenURL(url);
}

void Application::enterState(State state) {
    if (state == state_) return;
    const State from = state_;
    state_ = state;
    if (!delegate_) return;
    if (from == State::Active) delegate_->willResignActive(*this);
    if (from == State::Background) delegate_->willEnterForeground(*this);
    if (state == State::Active) delegate_->didBecomeActive(*this);
}

void Application::registerUserNotificationSettings(unsigned types) {
    PushRegistration::shared()->registerUserNotificationSettings(types);
}

void Application::registerForRemoteNotifications() {
    PushRegistration::shared()->registerForRemoteNotifications();
}

void Application::deliverUserNotificationSettings(unsigned types) {
    if (delegate_) delegate_->didRegisterUserNotificationSettings(*this, types);
}

void Application::deliverRemoteNotificationsToken(const std::vector<std::uint8_t>& token) {
    if (delegate_) delegate_->didRegisterForRemoteNotifications(*this, token);
}

void Application::deliverRemoteNotificationsFailure(const std::string& error) {
    if (delegate_) delegate_->didFailToRegisterForRemoteNotifications(*this, error);
}

bool Application::handleOpenURL(const std::string& url, const std::string& sourceApplication) {
    return delegate_ ? delegate_->openURL(*this, url, sourceApplication) : false;
}

void Application::handleRemoteNotification(const PushPayload& payload) {
    if (delegate_) delegate_->didReceiveRemoteNotification(*this, payload);
}

void Application::resetForTesting() {
    if (window_) window_->leaveDesktopScrollWindow();
    window_.reset();
    delegate_.reset();
    statusBarStyle_ = StatusBarStyle::Default;
    networkActivity_ = false;
    state_ = State::Inactive;
}

}  // namespace ui
