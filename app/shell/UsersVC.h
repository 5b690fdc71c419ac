#pragma once

#include <memory>
#include <optional>
#include <string>

#include "PlaceholderScreen.h"

class QXSDazodozSecureManager;

// The pad's user picker (nib "UsersVC"), as far as the application delegate hands it its
// inputs. Stands in for it until its own issue builds it: it keeps what it is given.
class UsersVC : public PlaceholderScreen {
  public:
    std::string className() const override { return "UsersVC"; }

    void setSecureManager(std::shared_ptr<QXSDazodozSecureManager> manager) {
        secureManager = std::move(manager);
        record("secureManager", secureManager ? "set" : "none");
    }
    void setRemoteStartReturnURL(std::optional<std::string> url) {
        remoteStartReturnURL = std::move(url);
        record("remoteStartReturnURL", remoteStartReturnURL.value_or("none"));
    }

    std::shared_ptr<QXSDazodozSecureManager> secureManager;
    std::optional<std::string> remoteStartReturnURL;
};
