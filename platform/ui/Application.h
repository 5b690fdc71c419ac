#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ApplicationDelegate.h"
#include "StatusBarView.h"
#include "View.h"

namespace ui {

class MainLoopDriver;
class Window;

// The running application: its delegate, its one window, the status bar's state and the
// application-wide services a screen reaches through it. One instance, on the main
// thread, once a QApplication exists; never destroyed (see shared()).
class Application {
  public:
    enum class State { Active, Inactive, Background };

    // The one instance. It is never destroyed: run() lets the window, its screens and the
    // delegate go while Qt still runs, and when the process ends from inside Qt's loop
    // instead (Qt ends it so when the display goes away), what the application holds is
    // left to the process's end.
    static Application& shared();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Starts the application and runs Qt's event loop until the window closes; the
    // delegate hears willTerminate, then the window and the delegate are released before
    // it returns. Needs a QApplication, which must outlive the call.
    int run(std::shared_ptr<ApplicationDelegate> delegate, std::optional<LaunchOptions> options);
    // Starts the application without entering Qt's loop (tests drive the loop): the
    // delegate's launch, then the application becomes active. Returns the delegate's answer.
    bool launch(std::shared_ptr<ApplicationDelegate> delegate,
                std::optional<LaunchOptions> options);

    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }
    // The window, made on first use with the device profile's screen.
    Window& window();
    bool hasWindow() const { return static_cast<bool>(window_); }
    // Runs the main loop's tasks on Qt's event loop; made on first use.
    MainLoopDriver& mainLoopDriver();

    StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    void setStatusBarStyle(StatusBarStyle style, bool animated = false);
    bool isNetworkActivityIndicatorVisible() const { return networkActivity_; }
    void setNetworkActivityIndicatorVisible(bool visible);

    // Hands a URL to its handler outside the application (the shared URL launcher).
    bool openURL(const std::string& url);
    bool canOpenURL(const std::string& url) const;

    State applicationState() const { return state_; }
    // Moves to `state` and tells the delegate as the phone would: resign active, enter
    // the foreground, become active.
    void enterState(State state);

    // Push registration: asks the shared PushRegistration; the outcomes come back through
    // the deliver operations below, which tell the delegate.
    void registerUserNotificationSettings(unsigned types);
    void registerForRemoteNotifications();
    void deliverUserNotificationSettings(unsigned types);
    void deliverRemoteNotificationsToken(const std::vector<std::uint8_t>& token);
    void deliverRemoteNotificationsFailure(const std::string& error);

    // A URL or a push payload that reaches the running application.
    bool handleOpenURL(const std::string& url, const std::string& sourceApplication = {});
    void handleRemoteNotification(const PushPayload& payload);

    // Drops the window, the delegate and the status bar's state.
    void resetForTesting();

  private:
    union Everlasting;
    Application();

    std::shared_ptr<ApplicationDelegate> delegate_;
    OwnedView<Window> window_;
    std::unique_ptr<MainLoopDriver> driver_;
    StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
    bool networkActivity_ = false;
    State state_ = State::Inactive;
    bool watchingQt_ = false;
};

}  // namespace ui
