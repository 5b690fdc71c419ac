#pragma once

#include <memory>
#include <optional>
#include <string>

#include "PlaceholderScreen.h"
#include "QXSAccount.h"

class QXSDazodozSecureManager;

// The wallet's payment menu, as far as the home screen's menu container hands it its
// inputs. Stands in for the menu until its own issue builds it: it keeps what it is given.
class PaymentMenuVC : public PlaceholderScreen {
  public:
    std::string className() const override { return "PaymentMenuVC"; }

    void setSecureManager(std::shared_ptr<QXSDazodozSecureManager> manager) {
        secureManager = std::move(manager);
        record("secureManager", secureManager ? "set" : "none");
    }
    // The home screen, held weakly: it holds the menu.
    void setHomeVC(std::weak_ptr<ui::ViewController> home) {
        homeVC = std::move(home);
        record("homeVC", homeVC.lock() ? "set" : "none");
    }
    void setAccount(std::optional<QXSAccount> value) {
        account = std::move(value);
        record("account", account ? "set" : "none");
    }

    std::shared_ptr<QXSDazodozSecureManager> secureManager;
    std::weak_ptr<ui::ViewController> homeVC;
    std::optional<QXSAccount> account;
};
