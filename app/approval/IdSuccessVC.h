#pragma once

#include <QLabel>
#include <QPointer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Button.h"
#include "ImageView.h"
#include "ProfileImageView.h"
#include "ViewController.h"

// The last screen of a 2cc identification: the approval went through (or, in its cancelled
// state, the assignment was cancelled), with the holder's name and picture. Its close
// button closes the whole identification flow, at the earliest 3 seconds after the screen
// was loaded. Pushed onto the identification screen's navigation stack, from the nib
// "IdSuccessVC".
class IdSuccessVC : public ui::ViewController {
  public:
    // responseType of a cancelled assignment.
    static constexpr std::uint64_t kResponseCancelled = 2;
    // The least time the result stays on the screen.
    static constexpr double kLeastShownSeconds = 3.0;

    IdSuccessVC();
    std::string className() const override { return "IdSuccessVC"; }

    bool dismissWhenFinished() const { return dismissWhenFinished_; }
    void setDismissWhenFinished(bool dismiss) { dismissWhenFinished_ = dismiss; }
    std::uint64_t responseType() const { return responseType_; }
    void setResponseType(std::uint64_t type) { responseType_ = type; }
    // An approved payment ends on the payment's own words, not an identification's.
    bool payment() const { return payment_; }
    void setPayment(bool payment) { payment_ = payment; }
    const std::optional<std::string>& name() const { return name_; }
    void setName(std::optional<std::string> name) { name_ = std::move(name); }
    // Where the close leads instead of closing the flow back to what opened it (the road of
    // a person whose PIN stays blocked); none for the usual close.
    void setWayOut(std::function<void()> wayOut) { wayOut_ = std::move(wayOut); }

    void declareOutlets(ui::Outlets& outlets) override;
    void viewDidLoad() override;

    // The close button's action: nothing unless dismissWhenFinished; otherwise the flow
    // closes after what is left of the least time, in whole seconds.
    void didPressCloseButton(QObject* sender);

    // The delay a close pressed `elapsed` seconds after loading waits: 3 - elapsed,
    // truncated to whole seconds, and 0 from 3 seconds on.
    static int closeDelaySeconds(double elapsed);

  private:
    void setupUI();
    void setupUserImage();

    bool dismissWhenFinished_ = false;
    std::uint64_t responseType_ = 0;
    bool payment_ = false;
    std::optional<std::string> name_;
    std::function<void()> wayOut_;
    std::chrono::steady_clock::time_point startTime_;
    QPointer<ui::Button> btClose_;
    QPointer<ProfileImageView> profileImageView_;
    QPointer<ui::ImageView> statusImageView_;
    QPointer<QLabel> statusLabel_;
    QPointer<QLabel> nameLabel_;
};
