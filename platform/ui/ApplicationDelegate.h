#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class Application;

// A push payload: its keys and texts ("cc2request" and so on).
using PushPayload = std::map<std::string, std::string>;

// What the application was started with: a URL (with the application that opened it), or
// a push payload the user tapped.
struct LaunchOptions {
    std::optional<std::string> url;
    std::string sourceApplication;
    std::optional<PushPayload> remoteNotification;
};

// The application's delegate: told of launch, the lifecycle, URLs and push payloads that
// arrive while it runs, and the outcome of push registration. All on the main thread.
class ApplicationDelegate {
  public:
    virtual ~ApplicationDelegate() = default;

    // `options` is none for a start from the home screen. The result is handed back to
    // whoever started the application (false: the launch URL was refused).
    virtual bool didFinishLaunching(Application& application,
                                    const std::optional<LaunchOptions>& options) {
        (void)application;
        (void)options;
        return true;
    }
    virtual void didBecomeActive(Application& application) { (void)application; }
    virtual void willResignActive(Application& application) { (void)application; }
    virtual void willEnterForeground(Application& application) { (void)application; }
    virtual void willTerminate(Application& application) { (void)application; }

    // A URL opened while the application runs; false refuses it.
    virtual bool openURL(Application& application, const std::string& url,
                         const std::string& sourceApplication) {
        (void)application;
        (void)url;
        (void)sourceApplication;
        return false;
    }
    // A push payload that arrived while the application runs.
    virtual void didReceiveRemoteNotification(Application& application,
                                              const PushPayload& payload) {
        (void)application;
        (void)payload;
    }

    // The notification types the user allowed (a mask; 0: none at all).
    virtual void didRegisterUserNotificationSettings(Application& application, unsigned types) {
        (void)application;
        (void)types;
    }
    virtual void didRegisterForRemoteNotifications(Application& application,
                                                   const std::vector<std::uint8_t>& token) {
        (void)application;
        (void)token;
    }
    virtual void didFailToRegisterForRemoteNotifications(Application& application,
                                                         const std::string& error) {
        (void)application;
        (void)error;
    }
};

}  // namespace ui
