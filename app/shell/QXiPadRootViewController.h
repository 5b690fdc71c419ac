#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "PlaceholderScreen.h"

class QXSDazodozSecureManager;

// The pad's root screen, as far as the application delegate hands it its inputs. Stands
// in for it until its own issue builds it: it keeps what it is given.
class QXiPadRootViewController : public PlaceholderScreen {
  public:
    QXiPadRootViewController(std::shared_ptr<QXSDazodozSecureManager> manager, bool isRootMenu)
        : secureManager(std::move(manager)), isRootMenu(isRootMenu) {
        record("secureManager", secureManager ? "set" : "none");
        record("isRootMenu", isRootMenu ? "YES" : "NO");
    }
    std::string className() const override { return "QXiPadRootViewController"; }

    void setStartingURLType(std::int32_t type) {
        startingURLType = type;
        record("startingURLType", std::to_string(type));
    }
    void setTransitionScreen(std::optional<std::string> screen) {
        transitionScreen = std::move(screen);
        record("transitionScreen", transitionScreen.value_or("none"));
    }
    // The back button of a remote start: `action` runs when it is pressed.
    void enableBackButtonWithTarget(std::function<void()> action) {
        backButtonAction = std::move(action);
        record("backButton", "enabled");
    }

    std::shared_ptr<QXSDazodozSecureManager> secureManager;
    bool isRootMenu = false;
    std::int32_t startingURLType = 0;
    std::optional<std::string> transitionScreen;
    std::function<void()> backButtonAction;
};
