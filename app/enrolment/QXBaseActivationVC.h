#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "PlaceholderScreen.h"

// The enrolment steps of the storyboard "Activation", as far as the application delegate
// hands them their inputs. They stand in for the steps until the enrolment issue builds
// them: each keeps what it is given.
class QXBaseActivationVC : public PlaceholderScreen {
  public:
    void setMerchantID(std::int64_t merchant) {
        merchantID = merchant;
        record("merchantID", std::to_string(merchant));
    }
    void setActivationShortCode(std::optional<std::string> code) {
        activationShortCode = std::move(code);
        record("activationShortCode", activationShortCode.value_or("none"));
    }

    std::optional<std::int64_t> merchantID;
    std::optional<std::string> activationShortCode;
};

class QXFirstActivationVC : public QXBaseActivationVC {
  public:
    std::string className() const override { return "QXFirstActivationVC"; }
};

class QXFNRActivationVC : public QXBaseActivationVC {
  public:
    std::string className() const override { return "QXFNRActivationVC"; }
};

class QXMakePINActivationVC : public QXBaseActivationVC {
  public:
    std::string className() const override { return "QXMakePINActivationVC"; }
};

class QXLoginActivationVC : public QXBaseActivationVC {
  public:
    std::string className() const override { return "QXLoginActivationVC"; }
};

// Registers the storyboard "Activation": its initial screen is a navigation controller
// whose top screen is the welcome step.
void defineActivationStoryboard();

// The service screen shown when another device was enrolled for the user (storyboard
// "ServiceScreens"). Stands in for it until the enrolment issue builds it.
class QXAnotherDeviceActivatedVC : public PlaceholderScreen {
  public:
    std::string className() const override { return "QXAnotherDeviceActivatedVC"; }
};
