#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "PlaceholderScreen.h"

class QXSDazodozSecureManager;

// The phone's home screen, as far as the application delegate hands it its inputs.
// Stands in for the home screen until its own issue builds it: it keeps what it is given.
class HomeVC : public PlaceholderScreen {
  public:
    std::string className() const override { return "HomeVC"; }

    void setSecureManager(std::shared_ptr<QXSDazodozSecureManager> manager) {
        secureManager = std::move(manager);
        record("secureManager", secureManager ? "set" : "none");
    }
    void setIsRootMenu(bool root) {
        isRootMenu = root;
        record("isRootMenu", root ? "YES" : "NO");
    }
    void setStartingURLType(std::int32_t type) {
        startingURLType = type;
        record("startingURLType", std::to_string(type));
    }
    void setRemoteStartReturnUrl(std::optional<std::string> url) {
        remoteStartReturnUrl = std::move(url);
        record("remoteStartReturnUrl", remoteStartReturnUrl.value_or("none"));
    }
    void setTransitionScreen(std::optional<std::string> screen) {
        transitionScreen = std::move(screen);
        record("transitionScreen", transitionScreen.value_or("none"));
    }
    void setShouldCallVerifyMid(bool call) { shouldCallVerifyMid = call; }

    std::shared_ptr<QXSDazodozSecureManager> secureManager;
    bool isRootMenu = false;
    std::int32_t startingURLType = 0;
    std::optional<std::string> remoteStartReturnUrl;
    std::optional<std::string> transitionScreen;
    bool shouldCallVerifyMid = false;
};
