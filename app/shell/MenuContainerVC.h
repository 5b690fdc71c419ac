#pragma once

#include <memory>
#include <optional>
#include <string>

#include "QXSAccount.h"
#include "ViewController.h"

class HomeVC;
class QXSDazodozSecureManager;

// The lower half of the home screen: holds one menu at a time, the identity menu
// ("idMenu") or the payment menu ("paymentMenu"), and swaps them with a cross-dissolve.
// Showing the menu already shown replaces it with a fresh one. It starts with the
// identity menu, before the home screen decides.
class MenuContainerVC : public ui::ViewController {
  public:
    static constexpr const char* kIdMenu = "idMenu";
    static constexpr const char* kPaymentMenu = "paymentMenu";
    static constexpr double kSwapSeconds = 0.2;

    std::string className() const override { return "MenuContainerVC"; }

    const std::shared_ptr<QXSDazodozSecureManager>& secureManager() const { return secureManager_; }
    void setSecureManager(std::shared_ptr<QXSDazodozSecureManager> manager) {
        secureManager_ = std::move(manager);
    }
    // The home screen, held weakly: it holds the container.
    std::shared_ptr<HomeVC> homeVC() const { return homeVC_.lock(); }
    void setHomeVC(std::weak_ptr<HomeVC> home) { homeVC_ = std::move(home); }
    const std::string& currentSegueIdentifier() const { return currentSegueIdentifier_; }
    const std::optional<QXSAccount>& account() const { return account_; }

    void viewDidLoad() override;
    void showIdUserMenu();
    void showPaymentUserMenu(std::optional<QXSAccount> account);
    // Toggles between the two menus.
    void swapViewControllers();
    // The menus on view read the session's facts again (the balance after a check).
    void reloadMenus();
    void prepareForSegue(ui::StoryboardSegue& segue, QObject* sender) override;
    void swapFromViewController(const std::shared_ptr<ui::ViewController>& from,
                                const std::shared_ptr<ui::ViewController>& to);

  private:
    std::shared_ptr<QXSDazodozSecureManager> secureManager_;
    std::weak_ptr<HomeVC> homeVC_;
    std::string currentSegueIdentifier_;
    std::optional<QXSAccount> account_;
};
