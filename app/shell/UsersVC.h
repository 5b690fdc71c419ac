#pragma once

#include <QLabel>
#include <QPointer>
#include <QRect>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AlertView.h"
#include "NavigationBar.h"
#include "QXUIUtil.h"
#include "QXiPadMenuButton.h"
#include "ScrollView.h"
#include "ViewController.h"

class CDUser;
class QXSDazodozSecureManager;
class UsersVC;

// Told which user a person picked, instead of the picker opening that user's home.
class UsersVCDelegate {
  public:
    virtual ~UsersVCDelegate() = default;
    virtual void userViewController(UsersVC& picker, const std::shared_ptr<CDUser>& user) {
        (void)picker;
        (void)user;
    }
    // Whether the delegate takes the choice; one that does not leaves the picker to act.
    virtual bool implementsDidSelectUser() const { return false; }
    // The person left the picker without choosing ("Avbryt", or Escape).
    virtual void userViewControllerDidCancel(UsersVC& picker) { (void)picker; }
    // Whether the request the picker asks about may be `user`'s: while it waits, that person
    // is not removed, so that it cannot be left with nobody to answer it.
    virtual bool requestWaitsFor(const CDUser& user) const {
        (void)user;
        return false;
    }
};

// The pad's user picker: every enrolled user as a large tile in one row, and a last tile
// "Ny bruker" that starts a new enrolment. A tap opens the pad's home for that user (or
// tells the delegate); a long press on a user asks once whether to remove that user.
//
// With a delegate that takes the choice, the picker asks who answers a request: it says
// so above the row, offers "Avbryt", and has no "Ny bruker" (an enrolment ends on the
// ordinary picker, which would leave the request behind). Set the delegate before the view
// loads.
class UsersVC : public ui::ViewController,
                public QXiPadMenuButtonDelegate,
                public ui::AlertViewDelegate {
  public:
    static constexpr std::int64_t kRemoveUserAlertTag = 12390;
    // Said on a long press on `name`, a person the request asked about may be for.
    static std::string removalWaitsText(const std::string& name) {
        return "Forespørselen som venter kan gjelde " + name +
               ". Svar på den eller velg Avbryt før brukeren fjernes.";
    }
    // Said when the store could not remove the person, who then stays on the pad.
    static constexpr const char* kRemovalFailedText = QXUIUtil::kRemovalFailedText;
    static constexpr int kTileWidth = 144;
    static constexpr int kTileGap = 10;

    UsersVC();
    ~UsersVC() override;

    std::string className() const override { return "UsersVC"; }

    void setSecureManager(std::shared_ptr<QXSDazodozSecureManager> manager) {
        secureManager = std::move(manager);
    }
    void setRemoteStartReturnURL(std::optional<std::string> url) {
        remoteStartReturnURL = std::move(url);
    }
    void setDelegate(std::weak_ptr<UsersVCDelegate> value) { delegate = std::move(value); }
    // The request a picker that asks who answers one is of, as words about it are named
    // (QXUIUtil::requestName): words about another go as the picker comes.
    void setRequestName(std::string name) { requestName_ = std::move(name); }

    void loadView() override;
    void viewDidLoad() override;
    // The row is read again: an enrolment that closed over the picker may have added a
    // person.
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;

    void layoutView();
    const std::vector<QPointer<QXiPadMenuButton>>& createButtonsForUsers();
    void layoutButtons();
    void layoutForPortrait();
    void layoutForLandscape();

    void didPressUserButton(QXiPadMenuButton* button);
    void longPressed(QXiPadMenuButton& button) override;
    void alertButtonClicked(ui::AlertView& alert, int index) override;
    // Removes `user` from the pad; false, with the person told, when the store could not.
    bool deleteUser(const std::shared_ptr<CDUser>& user);
    void gotoHomeScreenForUser(const std::shared_ptr<CDUser>& user);
    void showActivationScreen();
    void didPressBackButton();
    void didPressCancelButton();
    // Whether the picker asks who answers a request: its delegate takes the choice.
    bool choosesForDelegate() const;

    ui::ScrollView* scrollView() const { return scrollView_; }
    ui::NavigationBar* customNavBar() const { return customNavBar_; }
    // The line above the row that says what the choice is for; null on the ordinary picker.
    QLabel* promptLabel() const { return promptLabel_; }

    std::weak_ptr<UsersVCDelegate> delegate;
    std::vector<std::shared_ptr<CDUser>> users;
    std::vector<QPointer<QXiPadMenuButton>> userButtons;
    std::shared_ptr<QXSDazodozSecureManager> secureManager;
    std::optional<std::string> remoteStartReturnURL;
    std::shared_ptr<CDUser> deletingUser;
    QRect appFrame;

  private:
    void createNavigationBar();
    void layoutFor(ui::InterfaceOrientation orientation);

    QPointer<ui::ScrollView> scrollView_;
    QPointer<ui::NavigationBar> customNavBar_;
    QPointer<QLabel> promptLabel_;
    std::string requestName_;
};
