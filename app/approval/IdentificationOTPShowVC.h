#pragma once

#include <QLabel>
#include <QPointer>
#include <memory>
#include <optional>
#include <string>

#include "Button.h"
#include "IdentificationOTPDelegate.h"
#include "NavigationBar.h"
#include "ProfileImageView.h"
#include "ViewController.h"

class QXSDazodozSecureManager;

// Shows a 2cc request's control code for the holder to compare with the one the merchant
// shows, with the holder's name and picture; the holder accepts or cancels. From the nib
// "IdentificationOTPShow"; presented modally by the 2cc identification screen.
class IdentificationOTPShowVC : public ui::ViewController {
  public:
    IdentificationOTPShowVC();
    std::string className() const override { return "IdentificationOTPShowVC"; }

    const std::optional<std::string>& otp() const { return otp_; }
    void setOtp(std::optional<std::string> otp) { otp_ = std::move(otp); }
    void setDelegate(std::weak_ptr<IdentificationOTPDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    void declareOutlets(ui::Outlets& outlets) override;
    void viewDidLoad() override;

    void didPressAcceptButton(QObject* sender);
    void didPressArrowButton(QObject* sender);
    void didPressCancelButton(QObject* sender);

  private:
    void configUI();
    void answer(bool accepted);

    std::optional<std::string> otp_;
    std::weak_ptr<IdentificationOTPDelegate> delegate_;
    std::shared_ptr<QXSDazodozSecureManager> secureManager_;
    bool answered_ = false;
    QPointer<ProfileImageView> profileImageView_;
    QPointer<QLabel> labelName_;
    QPointer<QLabel> labelOTP_;
    QPointer<QWidget> buttonView_;
    QPointer<QWidget> acceptButtonsContainerView_;
    QPointer<ui::Button> buttonCancel_;
    QPointer<ui::NavigationBar> navigationBar_;
};
