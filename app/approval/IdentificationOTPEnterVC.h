#pragma once

#include <QPointer>
#include <memory>
#include <optional>
#include <string>

#include "Button.h"
#include "IdentificationOTPDelegate.h"
#include "NavigationBar.h"
#include "ProfileImageView.h"
#include "QXPasscodeField.h"
#include "ViewController.h"

// Takes the control code the merchant shows, typed by the holder, and accepts it only when
// it equals the request's code. A wrong code empties the field and says so; the third wrong
// code gives up as a cancel would. The confirm button rides on the keyboard. From the nib
// "IdentificationOTPEnter" with the bar of the nib "ButtonAccept"; presented modally by the
// 2cc identification screen.
class IdentificationOTPEnterVC : public ui::ViewController, public QXPasscodeFieldDelegate {
  public:
    static constexpr int kCodeLength = 3;
    // Wrong codes after which the holder is taken to have declined the request.
    static constexpr int kMaximumWrongCodes = 3;
    static constexpr const char* kWrongCodeText = "Feil engangskode, prøv på nytt.";

    IdentificationOTPEnterVC();
    ~IdentificationOTPEnterVC() override;
    std::string className() const override { return "IdentificationOTPEnterVC"; }

    const std::optional<std::string>& receivedOtp() const { return receivedOtp_; }
    void setReceivedOtp(std::optional<std::string> otp) { receivedOtp_ = std::move(otp); }
    // The typed code while it has exactly three digits.
    const std::optional<std::string>& enteredOtp() const { return enteredOtp_; }
    void setDelegate(std::weak_ptr<IdentificationOTPDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    ui::Button* actionButton() const { return actionButton_; }
    QXPasscodeField* passcodeField() const { return passcodeField_; }

    void declareOutlets(ui::Outlets& outlets) override;
    void viewDidLoad() override;

    void didPressActionButton();
    void didPressCancelButton(QObject* sender);

    // QXPasscodeFieldDelegate
    void didEnterText(QXPasscodeField& field, const std::string& text) override;
    bool shouldDeleteBackward(QXPasscodeField& field) override;

  private:
    void configUI();
    void handlePinTyping(const std::string& text);
    void answer(bool accepted);

    std::optional<std::string> receivedOtp_;
    std::optional<std::string> enteredOtp_;
    std::weak_ptr<IdentificationOTPDelegate> delegate_;
    int wrongCodes_ = 0;
    bool answered_ = false;
    QPointer<ui::Button> actionButton_;
    QPointer<QWidget> actionButtonView_;
    QPointer<QXPasscodeField> passcodeField_;
    QPointer<ProfileImageView> profileImageView_;
    QPointer<QWidget> pinContainerView_;
    QPointer<ui::NavigationBar> navigationBar_;
};
