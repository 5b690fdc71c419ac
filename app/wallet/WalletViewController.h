#pragma once

#include <QPointer>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "ActivityIndicatorView.h"
#include "AlertView.h"
#include "NavigationBar.h"
#include "QXCustomViewNavigator.h"
#include "QXSAccount.h"
#include "QXViewController.h"
#include "RememberedCardCodes.h"

class QXLabeledTextField;
class QXSRequest;

// What the wallet's code-built screens share: the pad container that may host them, the
// small activity indicator in the navigation bar, opening and leaving screens, and the
// reactions every request of theirs has in common (no network: the no-connection screen).
class WalletViewController : public QXViewController {
  public:
    WalletViewController();
    ~WalletViewController() override;
    WalletViewController(const WalletViewController&) = delete;
    WalletViewController& operator=(const WalletViewController&) = delete;

    // Said when a push takes away a form the person had begun to fill in.
    static constexpr const char* kFormClosedForPushText =
        "Overføringen du holdt på med ble avbrutt fordi et nytt oppdrag kom inn. Ingen penger "
        "ble overført.";
    // Whether the screen is on the window now, where a person sees it: appeared, and not
    // taken off with a root that went (the pad's picker takes the window so).
    bool showsOnWindow() const;
    // Whether a screen of the wallet shows on the window now.
    static bool oneShowsOnWindow();
    // Whether the person has typed into this form and sent nothing from it yet.
    virtual bool halfFilled() const { return false; }
    // For the forms that send transfers: looks up the person's transfer the watch holds,
    // the form showing meanwhile that it works, as its own OK would.
    virtual void learnHeldTransfer() {}
    // Whether a wallet form on the window now (shown, or under a screen over it) is half
    // filled. A form that has sent a transfer from what it holds does not count, whatever
    // became of the transfer, until the person types into it again: the transfer watch
    // tells that outcome. A form whose root the window no longer shows never counts,
    // whatever still keeps it.
    static bool halfFilledFormOpen();

    const std::shared_ptr<QXCustomViewNavigator>& customNavigator() const {
        return customNavigator_;
    }
    // Before the view loads: a hosted screen draws no background of its own.
    void setCustomNavigator(std::shared_ptr<QXCustomViewNavigator> navigator) {
        customNavigator_ = std::move(navigator);
    }
    ui::ActivityIndicatorView* indicator() const { return indicator_; }
    // Whom words about what the form sent speak for, said while it may go back (its transfer
    // answered): the screen that holds it and stays, its navigation or the pad's home whose
    // panel shows it.
    ui::Speaker holderOfTheForm();

    // Pushes `screen` through the navigator, or animated on the navigation controller.
    void openScreen(const std::shared_ptr<ui::ViewController>& screen);
    // One level back, the same way.
    void leaveScreen();

    bool implementsRequestFailed() const override { return true; }
    // The no-connection service screen, after enableUI().
    void requestFailed() override;
    // The common reaction, then enableUI().
    void responseError(const std::optional<std::string>& error,
                       const std::optional<std::string>& errorMsg, std::int32_t errorCode) override;
    void requestFinished() override;

  protected:
    // A 20 x 20 white indicator that hides when stopped, as the bar's right item.
    void installBarIndicator();
    // Starts and stops it. Until the bar has taken it, starting waits for the screen to
    // appear: shown on its own it would be a window of its own.
    void startIndicator();
    void stopIndicator();
    void viewDidAppear(bool animated) override;
    // The bar is opaque in the wallet's look while the screen shows; what it looked like
    // before comes back when the screen goes.
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // The back button the next screen shows: `title`, no action.
    void setBackTitle(const std::string& title);
    // The screen's root view: the application frame's width, its height less 30, with the
    // skin's background behind everything unless the pad container hosts the screen.
    QWidget* makeRootView();
    // What the form holds has gone to the service as a transfer.
    void markTransferSent() { sentTransfer_ = true; }
    // The person typed into the form: begun anew, whatever it sent before.
    void typedAnew() { sentTransfer_ = false; }
    // Says an input error of this form (one "OK"): the alert goes with the form, so that a
    // form a push sweeps away leaves none of its own over what comes next.
    void tellInputError(const std::string& text);
    // What a screen drops when a request has ended.
    virtual void forgetRequests() {}
    // The form's PIN row, if it asks for a PIN: after a PIN the service refused, it has the
    // keys again, empty, once the alert is answered.
    virtual QXLabeledTextField* pinRow() const { return nullptr; }
    // The person whose remembered card codes the screen reads and writes; nobody without a
    // secure manager, which remembers nothing.
    CardCodeOwner cardCodeOwner() const;

    // A control's handler that calls `method` on this screen while the screen lives.
    template <class Screen>
    auto screenAction(void (Screen::*method)()) {
        auto weak = std::weak_ptr<ui::ViewController>(weak_from_this());
        return [weak, method](QWidget*) {
            if (auto self = std::static_pointer_cast<Screen>(weak.lock())) ((*self).*method)();
        };
    }
    // Before a form is made anew: the fields give up the keyboard, the text-field chain is
    // emptied and every view of `container` but its background goes. Answers which of
    // `fields` had the keyboard, or -1.
    int clearFormForRebuild(QWidget* container, std::initializer_list<QXLabeledTextField*> fields);
    // After: the field at `index` of the new `fields` gets the keyboard back if it is enabled.
    static void returnKeyboardTo(std::initializer_list<QXLabeledTextField*> fields, int index);

  private:
    // Whether the screen is in the window's screens now: shown, presented over, or under
    // another screen of its navigation.
    bool onWindow() const;

    std::shared_ptr<QXCustomViewNavigator> customNavigator_;
    bool sentTransfer_ = false;
    QPointer<ui::ActivityIndicatorView> indicator_;
    bool indicatorWaits_ = false;
    std::optional<ui::NavigationBar::Appearance> barLookBefore_;
    std::vector<std::weak_ptr<ui::AlertView>> inputAlerts_;
};

// The screen below the status bar, in points (portrait).
QSize applicationFrameSize();

// The balance an account screen changed, written back to the session's account of the
// same kind and number, so that the screens that read the session see it too.
void rememberSessionBalance(const QXSAccount& account);

// The account as a shared object, for screens that hand one account on and see its changes.
std::shared_ptr<QXSAccount> sharedAccount(const std::optional<QXSAccount>& account);
