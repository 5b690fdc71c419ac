#pragma once

#include <QPointer>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ActivityIndicatorView.h"
#include "AlertView.h"
#include "LaunchType.h"
#include "NavigationBar.h"
#include "NavigationController.h"
#include "QXBaseViewController.h"
#include "QXRotatingViewController.h"
#include "QXSActivationListener.h"
#include "TableView.h"

class QLabel;

// The code-built wallet menu: the holder's name, a short list of rows built from what the
// identity check reports about the holder's accounts (account overview, and as the root of
// a wallet stack fetching and paying back money; the credential tasks; recurring
// payments), a button that fetches a pending assignment, the information page and a back
// or log-out button. It checks the identity each time it first appears.
class DadeRuzuRootViewController : public QXBaseViewController,
                                   public ui::TableViewDataSource,
                                   public ui::TableViewDelegate,
                                   public QXSActivationListener,
                                   public ui::AlertViewDelegate,
                                   public ui::NavigationControllerDelegate,
                                   public ui::NavigationBarDelegate {
  public:
    // A row of the menu: its caption, its image and its action keyword.
    using MenuRow = std::map<std::string, std::string>;

    static constexpr std::int64_t kLogoutTag = 10102;
    static constexpr std::int64_t kConfirmIdentityTag = 10203;
    static constexpr std::int64_t kPinBlockedTag = 10204;
    static constexpr int kHeaderTag = 10100;
    static constexpr int kNameLabelTag = 421;

    DadeRuzuRootViewController(std::shared_ptr<QXSDazodozSecureManager> manager, bool isRoot);
    ~DadeRuzuRootViewController() override;
    std::string className() const override { return "DadeRuzuRootViewController"; }
    // The menu made last, or none.
    static std::shared_ptr<DadeRuzuRootViewController> current();

    // The information page: the shipped page "infopage_main" with the version text and the
    // own account's number, under a bar with "Tilbake" (whose pop `backDelegate` hears) or a
    // heading "Informasjon".
    static std::shared_ptr<QXRotatingViewController> createInfoViewControllerWithBar(
        bool bar, std::weak_ptr<ui::NavigationBarDelegate> backDelegate,
        ui::InterfaceOrientation orientation, const std::string& version);
    static std::shared_ptr<QXRotatingViewController> createInfoViewControllerWithBar(
        bool bar, std::weak_ptr<ui::NavigationBarDelegate> backDelegate,
        const std::string& version);

    // Inserts a row at the top of `menu`: rows show in the reverse order of adding.
    static void addMenu(std::vector<MenuRow>& menu, const std::string& title,
                        const std::string& image, const std::string& action);

    LaunchType startingURLType() const { return startingURLType_; }
    void setStartingURLType(LaunchType type) { startingURLType_ = type; }
    bool shouldCallVerifyMid() const { return shouldCallVerifyMid_; }
    void setShouldCallVerifyMid(bool call) { shouldCallVerifyMid_ = call; }
    void setRemoteStartReturnUrl(std::optional<std::string> url) {
        remoteStartReturnUrl_ = std::move(url);
    }
    const std::optional<std::string>& transitionScreen() const { return transitionScreen_; }
    void setTransitionScreen(std::optional<std::string> screen) {
        transitionScreen_ = std::move(screen);
    }
    bool hasQxAccount() const { return hasQxAccount_; }
    void setHasQxAccount(bool has) { hasQxAccount_ = has; }
    bool isRoot() const { return isRoot_; }
    const std::vector<MenuRow>& menuModel() const { return menuModel_; }
    void setMaskedAccountNumber(std::string masked) { maskedAccountNumber_ = std::move(masked); }
    ui::TableView* tableView() const { return tableView_; }
    void addNavigationDelegate(const std::shared_ptr<ui::NavigationControllerDelegate>& delegate);
    void removeNavigationDelegate(
        const std::shared_ptr<ui::NavigationControllerDelegate>& delegate);

    void initMenu();
    void refreshMenu();
    void relayoutView();
    // "accountoverview" or "fetchfund" opens that screen; anything else nothing.
    void transitToScreen(const std::string& screen);

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    // Actions.
    void didPressHenteOppdrag();
    void didPressLoggOutButton();
    void infoPressed();
    void infoBackPressed();
    void backPressed();

    // Requests.
    void verifyMidRequestCallback(const std::shared_ptr<VazaMsg>& reply) override;
    void requestCallBack(const std::shared_ptr<VazaMsg>& reply) override;
    bool implementsRequestFailed() const override { return true; }
    void requestFailed() override;
    void responseError(const std::optional<std::string>& error,
                       const std::optional<std::string>& errorMsg, std::int32_t errorCode) override;
    void requestFinished() override;
    void passive2ccRequest(const std::shared_ptr<QXSRequest>& request,
                           const std::shared_ptr<QXSignRequest>& signRequest) override;
    void activationStateUpdated(std::int64_t state) override;
    void alertButtonClicked(ui::AlertView& alert, int index) override;
    bool shouldPopItem(ui::NavigationBar& bar, ui::NavigationItem& item) override;
    void willShowViewController(ui::NavigationController& navigation, ui::ViewController& screen,
                                bool animated) override;
    void didShowViewController(ui::NavigationController& navigation, ui::ViewController& screen,
                               bool animated) override;

    void enableUI() override;
    void disableUI() override;

    // Table.
    int numberOfRowsInSection(ui::TableView& table, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView& table,
                                             ui::IndexPath indexPath) override;
    std::optional<int> heightForRowAtIndexPath(ui::TableView& table,
                                               ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;

  private:
    void sendVerifyMidRequest();
    void sendLogoutRequest();
    void gotoLoginView();
    void gotoSelfServiceView(std::uint64_t functionType);
    void gotoReactivationUI();
    void gotoAccountsView();
    void gotoFetchFundView();
    void pushScreen(const std::shared_ptr<ui::ViewController>& screen, const char* backTitle);
    std::string holderName() const;

    std::shared_ptr<QXSRequest> request_;
    bool isSyncError_ = false;
    bool isSyncErrMsgShown_ = false;
    bool shouldCallVerifyMid_ = true;
    bool hasQxAccount_ = false;
    bool isRoot_ = false;
    LaunchType startingURLType_ = LaunchType::Normal;
    std::optional<std::string> remoteStartReturnUrl_;
    std::optional<std::string> transitionScreen_;
    std::vector<MenuRow> menuModel_;
    std::string maskedAccountNumber_;
    std::optional<ui::IndexPath> lastSelectedPath_;
    std::vector<std::weak_ptr<ui::NavigationControllerDelegate>> navigationDelegates_;
    QPointer<ui::TableView> tableView_;
    QPointer<ui::ActivityIndicatorView> activityIndicator_;
    QPointer<QLabel> nameLabel_;
    std::shared_ptr<ui::ViewController> infoPage_;
};
