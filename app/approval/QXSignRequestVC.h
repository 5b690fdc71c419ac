#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "PlaceholderScreen.h"
#include "QXSActivationListener.h"

class QXSDazodozSecureManager;
class QXSignRequest;

// The approval screen of a sign request, as far as the application delegate opens it.
// Stands in for it until its own issue builds it: it keeps how it was opened and the
// enrolment states it hears.
class QXSignRequestVC : public PlaceholderScreen, public QXSActivationListener {
  public:
    // The approval of a loaded request.
    QXSignRequestVC(std::shared_ptr<QXSignRequest> request,
                    std::shared_ptr<QXSDazodozSecureManager> manager)
        : signRequest(std::move(request)), secureManager(std::move(manager)) {
        record("request", signRequest ? "set" : "none");
    }
    // The approval of a request confirmed by SMS.
    static std::shared_ptr<QXSignRequestVC> initWithSmsKey(
        std::string smsKey, std::shared_ptr<QXSDazodozSecureManager> manager) {
        auto screen = std::make_shared<QXSignRequestVC>(nullptr, std::move(manager));
        screen->smsKey = std::move(smsKey);
        screen->record("smsKey", "set");
        return screen;
    }
    std::string className() const override { return "QXSignRequestVC"; }

    void setControlsGlobalRotation(bool controls) {
        controlsGlobalRotation = controls;
        record("controlsGlobalRotation", controls ? "YES" : "NO");
    }
    void activationStateUpdated(std::int64_t state) override {
        heardStates.push_back(state);
        record("activationState", std::to_string(state));
    }

    std::shared_ptr<QXSignRequest> signRequest;
    std::shared_ptr<QXSDazodozSecureManager> secureManager;
    std::optional<std::string> smsKey;
    bool controlsGlobalRotation = false;
    std::vector<std::int64_t> heardStates;
};
