#pragma once

#include <map>
#include <string>

// Where the screens report events and screens. Nothing is recorded: the hooks stand at
// their moments so that a recorder could be put behind them.
class QXAnalytic {
  public:
    static void startLogging() {}
    static void startSession() {}
    static void stopLogging() {}
    static void resume() {}
    static void upload() {}
    static void logEvent(const std::string& event) { (void)event; }
    static void logEvent(const std::string& event,
                         const std::map<std::string, std::string>& parameters) {
        (void)event;
        (void)parameters;
    }
    static void logScreen(const std::string& screen) { (void)screen; }
    static void enableDebugLogging() {}
    static void enableHTTPS() {}
};
