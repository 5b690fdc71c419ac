#pragma once

#include <memory>
#include <string>

#include "PlaceholderScreen.h"

class QXSDazodozSecureManager;

// The code-built login screen of the wallet road. Stands in for it until its own issue
// builds it: it keeps what it is given.
class LoginVC : public PlaceholderScreen {
  public:
    explicit LoginVC(std::shared_ptr<QXSDazodozSecureManager> manager)
        : secureManager(std::move(manager)) {
        record("secureManager", secureManager ? "set" : "none");
    }
    std::string className() const override { return "LoginVC"; }

    std::shared_ptr<QXSDazodozSecureManager> secureManager;
};
