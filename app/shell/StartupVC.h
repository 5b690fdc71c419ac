#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "AppToAppParams.h"
#include "PlaceholderScreen.h"

class QXSDazodozSecureManager;

// The start-up router, as far as the application delegate hands it its inputs. Stands in
// for the router screen until its own issue builds it: it keeps what it is given.
class StartupVC : public PlaceholderScreen {
  public:
    std::string className() const override { return "StartupVC"; }

    void setSecureManager(std::shared_ptr<QXSDazodozSecureManager> manager) {
        secureManager = std::move(manager);
        record("secureManager", secureManager ? "set" : "none");
    }
    void setStartingURLType(std::int32_t type) {
        startingURLType = type;
        record("startingURLType", std::to_string(type));
    }
    void setCc2Payload(std::optional<std::string> payload) {
        cc2Payload = std::move(payload);
        record("cc2Payload", cc2Payload.value_or("none"));
    }
    void setOpenedFromPushMessage(bool opened) {
        openedFromPushMessage = opened;
        record("openedFromPushMessage", opened ? "YES" : "NO");
    }
    void setSignRequestString(std::optional<std::string> text) {
        signRequestString = std::move(text);
        record("signRequestString", signRequestString.value_or("none"));
    }
    void setAppToAppParams(std::optional<AppToAppParams> params) {
        appToAppParams = std::move(params);
        record("appToAppParams", appToAppParams ? appToAppParams->description() : "none");
    }

    // Class-wide: the identification screen of a 2cc request was cancelled.
    static void setIs2ccCancelled(bool cancelled) { is2ccCancelled() = cancelled; }
    static bool& is2ccCancelled() {
        static bool cancelled = false;
        return cancelled;
    }

    std::shared_ptr<QXSDazodozSecureManager> secureManager;
    std::int32_t startingURLType = 0;
    std::optional<std::string> cc2Payload;
    bool openedFromPushMessage = false;
    std::optional<std::string> signRequestString;
    std::optional<AppToAppParams> appToAppParams;
};
