#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "QXSAccount.h"
#include "Switch.h"
#include "TableView.h"
#include "ViewController.h"

class QXSDazodozSecureManager;

// The phone's menu for a holder of a wallet account, shown inside the home screen's menu
// container: a payments section headed by the own account's balance (fetch funds, pay-out,
// transactions, recurring payments, the payment card) and a settings section (the Touch
// ID switch and the credential tasks). Its rows push their screens on the home screen's
// navigation stack.
class PaymentMenuVC : public ui::ViewController,
                      public ui::TableViewDataSource,
                      public ui::TableViewDelegate {
  public:
    static constexpr int kHeaderTitleTag = 1;
    static constexpr int kHeaderValueTag = 2;

    std::string className() const override { return "PaymentMenuVC"; }

    // Set by the container before the menu shows: the session's own account.
    const std::shared_ptr<QXSAccount>& account() const { return account_; }
    void setAccount(std::optional<QXSAccount> account) {
        account_ = account ? std::make_shared<QXSAccount>(std::move(*account)) : nullptr;
    }
    void setSecureManager(std::shared_ptr<QXSDazodozSecureManager> manager) {
        secureManager_ = std::move(manager);
    }
    const std::shared_ptr<QXSDazodozSecureManager>& secureManager() const { return secureManager_; }
    // The home screen, held weakly: it holds the menu.
    void setHomeVC(std::weak_ptr<ui::ViewController> home) { homeVC_ = std::move(home); }
    // Tells the home screen to repeat its identity check when it next appears (HomeVC
    // setShouldCallVerifyMid: YES); run whenever a settings row is used. The container
    // that knows the home screen sets it.
    void setRepeatIdentityCheck(std::function<void()> repeatCheck) {
        repeatIdentityCheck_ = std::move(repeatCheck);
    }

    bool isTouchIdAvailable() const { return isTouchIdAvailable_; }
    ui::Switch* switchTouchId() const { return switchTouchId_; }
    ui::TableView* tableView() const { return tableView_; }
    // The payments header's balance text ("1 234,56 kr").
    std::string balanceText() const;
    // Reads the session's account again (the balance in the header) after its facts
    // changed while the menu was on view.
    void reloadAccount();

    // A Touch ID token of the enrolled user is in the keychain (a read error counts as none).
    static bool isFingerprintTokenSet();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void actionForPayment(int row);
    void actionForSettings(int row);
    void switchTouchIdValueChanged();
    // Coming back from the Touch ID offer: the switch shows whether a token is stored now.
    void unwind();
    bool canPerformUnwindSegueAction(const std::string& action, ui::ViewController& source,
                                     QObject* sender) override;
    void unwindAction(const std::string& action, ui::StoryboardSegue& segue) override;

    int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView& table,
                                             ui::IndexPath indexPath) override;
    std::optional<int> heightForRowAtIndexPath(ui::TableView& table,
                                               ui::IndexPath indexPath) override;
    std::optional<int> heightForHeaderInSection(ui::TableView& table, int section) override;
    QWidget* viewForHeaderInSection(ui::TableView& table, int section) override;
    std::optional<ui::IndexPath> willSelectRowAtIndexPath(ui::TableView& table,
                                                          ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;

  private:
    void push(const std::shared_ptr<ui::ViewController>& screen, const char* backTitle);

    std::shared_ptr<QXSAccount> account_;
    std::shared_ptr<QXSDazodozSecureManager> secureManager_;
    std::weak_ptr<ui::ViewController> homeVC_;
    std::function<void()> repeatIdentityCheck_;
    bool isTouchIdAvailable_ = false;
    bool awaitingTouchIdOffer_ = false;
    // What the switch shows.
    bool touchIdOn_ = false;
    QPointer<ui::Switch> switchTouchId_;
    QPointer<ui::TableView> tableView_;
};
