#pragma once

#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ActivityIndicatorView.h"
#include "QXSRequestDelegate.h"
#include "StatusBarView.h"
#include "ViewController.h"

class QXSDazodozSecureManager;
class QXSignRequest;

// The root base of the screens: it carries the secure manager and an activity indicator,
// puts back at disappearance the status-bar style the application had when the screen
// appeared, answers requests with the common reaction to server errors, and fetches a
// pending assignment to open it in the 2cc identification screen.
//
// A screen is the delegate of the requests it starts; requests hold it weakly.
class QXBaseViewController : public ui::ViewController, public QXSRequestDelegate {
  public:
    QXBaseViewController() = default;

    // Supplied by a subclass or its scene; an absent indicator ignores what it is told.
    ui::ActivityIndicatorView* activityIndicatorView() const { return activityIndicatorView_; }
    void setActivityIndicatorView(ui::ActivityIndicatorView* view) {
        activityIndicatorView_ = view;
    }
    const std::shared_ptr<QXSDazodozSecureManager>& secureManager() const { return secureManager_; }
    void setSecureManager(std::shared_ptr<QXSDazodozSecureManager> manager) {
        secureManager_ = std::move(manager);
    }
    // The application's status-bar style when the screen last appeared.
    ui::StatusBarStyle preservedStatusBarStyle() const { return preservedStatusBarStyle_; }
    void setPreservedStatusBarStyle(ui::StatusBarStyle style) { preservedStatusBarStyle_ = style; }

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // --- Request delegate: the defaults ---------------------------------------------------

    // Logs that the screen has no reply handling; screens that send requests override it.
    void requestCallBack(const std::shared_ptr<VazaMsg>& reply) override;
    // The common reaction (ErrorHandler) to the code, with the server's text.
    void responseError(const std::optional<std::string>& error,
                       const std::optional<std::string>& errorMsg, std::int32_t errorCode) override;

    // Turn the screen's controls on and off; nothing in the base.
    virtual void enableUI() {}
    virtual void disableUI() {}

    // --- A pending assignment --------------------------------------------------------------

    // Starts the indicator, turns the controls off and asks the server for the assignment it
    // holds for the user; the screen keeps no reference to the request. A found assignment
    // opens in the 2cc identification screen. None comes back as NoPendingAssignment or
    // AssignmentExpired ("Du har ingen ventende oppdrag"), after which the base turns
    // nothing back on: a screen that must, overrides responseError.
    void sendPassive2ccRequest();
    // The assignment arrived: the indicator stops, the controls come back and the 2cc
    // identification screen opens with it.
    void passive2ccRequest(const std::shared_ptr<QXSRequest>& request,
                           const std::shared_ptr<QXSignRequest>& signRequest) override;
    // Presents, animated, from the screen's navigation controller, a new navigation
    // controller whose root is the 2cc identification screen for `request` (type 2,
    // dismissing itself when done); that screen becomes the request's delegate. A screen
    // outside any navigation controller presents nothing.
    virtual void gotoIdentificationWith2cc(const std::shared_ptr<QXSRequest>& request,
                                           const std::shared_ptr<QXSignRequest>& signRequest);

  private:
    QPointer<ui::ActivityIndicatorView> activityIndicatorView_;
    std::shared_ptr<QXSDazodozSecureManager> secureManager_;
    ui::StatusBarStyle preservedStatusBarStyle_ = ui::StatusBarStyle::Default;
};
