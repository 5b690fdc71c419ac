#pragma once

#include <QPointer>

#include "AlertView.h"
#include "PinView.h"
#include "QXBaseActivationVC.h"

// The step for a person who already has a PIN: the enrolment completes with the short
// code at once, then the person proves the PIN by logging in with it, and may set up
// Touch ID; a forgotten PIN leads to self-service.
class QXEnterPINActivationVC : public QXBaseActivationVC,
                               public PinViewDelegate,
                               public ui::AlertViewDelegate {
  public:
    static constexpr std::int64_t kAskTouchIdAlertTag = 103;
    static constexpr std::int64_t kTouchIdUnavailableAlertTag = 104;
    static constexpr const char* kPushRegistrationCompleted =
        "RemoteNotificationsRegistrationCompleted";

    ~QXEnterPINActivationVC() override;
    std::string className() const override { return "QXEnterPINActivationVC"; }
    std::vector<std::string> cellIdentifiers() const override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void configureCell(ui::TableViewCell& cell, ui::IndexPath indexPath) override;
    void actionButtonClicked(ActivationActionView& view) override;
    void handleActivationSuccess() override;
    void requestCallBack(const std::shared_ptr<VazaMsg>& reply) override;
    void responseError(const std::optional<std::string>& error,
                       const std::optional<std::string>& errorMsg, std::int32_t errorCode) override;
    // A pending assignment found for this step opens in the approval screen, presented
    // over the enrolment in a navigation controller of its own.
    void passive2ccRequest(const std::shared_ptr<QXSRequest>& request,
                           const std::shared_ptr<QXSignRequest>& signRequest) override;

    void enteredCode(PinView& view, const std::string& code) override;
    void receivedSingleTap(PinView& view) override;
    void alertButtonClicked(ui::AlertView& alert, int index) override;

    void onForgotPINClicked(QObject* sender);
    void fetchFingerPrintToken();
    void askForTouchId();
    void showTouchID();
    // The enrolment screens close.
    void login();
    void gotoSelfServiceView(std::uint64_t functionType);
    void pushNotificationsRegistrationCompleted();

    bool isFingerPrintActivationNeeded() const { return isFingerPrintActivationNeeded_; }
    void setIsFingerPrintActivationNeeded(bool needed) { isFingerPrintActivationNeeded_ = needed; }

    QPointer<PinView> pinView;

  private:
    void stopObserving();

    bool isFingerPrintActivationNeeded_ = false;
    NotificationCenter::ObserverId pushObserver_ = 0;
};
