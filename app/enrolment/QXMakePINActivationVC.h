#pragma once

#include <QLabel>
#include <QPointer>

#include "AlertView.h"
#include "ImageView.h"
#include "QXBaseActivationVC.h"
#include "QXPasscodeField.h"

// The new PIN, typed twice alike; the step then completes the enrolment with it, logs in
// with it for the first time and offers Touch ID or closes the enrolment. A refused
// activation (a wrong or spent short code) leads, after its alert, back to where a code is
// typed or a new one asked for: this step cannot send another.
class QXMakePINActivationVC : public QXBaseActivationVC,
                              public QXPasscodeFieldDelegate,
                              public ui::AlertViewDelegate {
  public:
    static constexpr double kSecondEntryDelay = 0.65;
    static constexpr double kMismatchSeconds = 1.5;
    // The alert of a refused activation.
    static constexpr std::int64_t kRefusedAlertTag = 1301;

    std::string className() const override { return "QXMakePINActivationVC"; }
    double progressValue() const override { return 0.8; }
    void declareOutlets(ui::Outlets& outlets) override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void setupUI() override;
    void actionButtonClicked(ActivationActionView& view) override;
    void handleActivationSuccess() override;
    void handleActivationFailure() override;
    void alertButtonClicked(ui::AlertView& alert, int index) override;
    void setupFingerprint() override { touchIdSetupNeeded_ = true; }
    void requestCallBack(const std::shared_ptr<VazaMsg>& reply) override;
    bool canPerformUnwindSegueAction(const std::string& action, ui::ViewController& source,
                                     QObject* sender) override;
    void unwindAction(const std::string& action, ui::StoryboardSegue& segue) override;

    void didEnterText(QXPasscodeField& field, const std::string& text) override;
    bool shouldDeleteBackward(QXPasscodeField& field) override;

    // Back to the first entry.
    void resetViews();
    // Target of the Touch ID step's "unwind".
    void unwind();

    bool secondAttemptCorrect() const { return secondAttemptCorrect_; }
    bool touchIdSetupNeeded() const { return touchIdSetupNeeded_; }

    QPointer<QXPasscodeField> passcodeField;
    QPointer<ui::ImageView> markIcon;
    QPointer<ui::ImageView> warningIcon;
    QPointer<QLabel> titleLabel;
    QPointer<QLabel> helpLabel;

  private:
    // Back to the code step below on the stack; on a stack this step began (the link's
    // road), the step the road began with: the link-sent step, or the code step on a
    // device that cannot take a text's link.
    void returnToCodeEntry();
    void fade(const std::vector<QWidget*>& views, double alpha,
              std::function<void()> completion = {});

    bool secondAttemptCorrect_ = false;
    bool touchIdSetupNeeded_ = false;
};
