#pragma once

#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>

#include "ActivityIndicatorView.h"
#include "AlertView.h"
#include "Button.h"
#include "QXLabeledTextField.h"
#include "QXViewController.h"
#include "ScrollView.h"
#include "SecretWipe.h"

class QXLayout;
class QXSDazodozSecureManager;
class QXSRequest;
class VazaMid2UnblockPinByUbcRespMsg;

// The form with which an enrolled holder changes the PIN (type 0), or sets a new one with
// the unblock code that came by letter (type 1): the current PIN or the letter's code, the
// new PIN twice, "Lagre", and "Glemt?" for the self-service pages. It sends one request and
// answers its outcome with alerts; whatever the outcome, the form ends empty and usable.
class QXSetPinViewController : public QXViewController, public ui::AlertViewDelegate {
  public:
    static constexpr std::int32_t kChangePin = 0;
    static constexpr std::int32_t kUnblockWithCode = 1;
    // Opened by no screen; it has no request of its own and sends nothing.
    static constexpr std::int32_t kNewPinOnly = 2;

    static constexpr std::int64_t kPinChangedTag = 3234;
    static constexpr std::int64_t kPinSetTag = 2347;

    QXSetPinViewController(std::shared_ptr<QXSDazodozSecureManager> manager, std::int32_t type);
    ~QXSetPinViewController() override;

    std::string className() const override { return "QXSetPinViewController"; }

    std::int32_t viewType() const { return viewType_; }
    const std::shared_ptr<ui::ViewController>& customNavigator() const { return customNavigator_; }
    void setCustomNavigator(std::shared_ptr<ui::ViewController> navigator) {
        customNavigator_ = std::move(navigator);
    }
    bool shouldResizeSubviews() const { return shouldResizeSubviews_; }
    void setShouldResizeSubviews(bool resize) { shouldResizeSubviews_ = resize; }
    bool shownAsModal() const { return shownAsModal_; }
    void setShownAsModal(bool modal) { shownAsModal_ = modal; }

    // The form's parts; the first row is none for a type without one.
    QXLabeledTextField* codeOrPinField() const { return codeOrPinField_; }
    QXLabeledTextField* pinFieldNew() const { return pinFieldNew_; }
    QXLabeledTextField* repeatPinField() const { return repeatPinField_; }
    ui::Button* saveButton() const { return saveButton_; }
    ui::ActivityIndicatorView* indicator() const { return indicator_; }
    ui::ScrollView* scrollView() const { return scrollView_; }
    bool isSending() const { return changePinRequest_ || unblockPinByUbcRequest_; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    // The letter's code may be 8 characters, every PIN 4; the length the edit would leave is
    // what counts, so a paste cannot overflow.
    bool shouldChangeCharacters(ui::TextField& field, ui::TextRange range,
                                const std::string& replacement) override;

    void disableInput();
    void enableInput();
    void clearFields();
    // "Lagre": checks the rows and sends the request.
    void didPressSaveButton();
    // "Glemt?": the self-service pages for a forgotten PIN.
    void didPressForgetButton(QWidget* sender);

    void requestCallBack(const std::shared_ptr<VazaMsg>& reply) override;
    void responseError(const std::optional<std::string>& error,
                       const std::optional<std::string>& errorMsg, std::int32_t errorCode) override;
    void requestFailed() override;
    bool implementsRequestFailed() const override { return true; }
    void requestFinished() override;

    void changePinCallback();
    void unblockPinByUbcCallback(const VazaMid2UnblockPinByUbcRespMsg& reply);

    void alertButtonClicked(ui::AlertView& alert, int index) override;

  private:
    void saveAction(QWidget* sender);
    QXLabeledTextField* addPinRow(QXLayout& layout, const std::string& caption, int width,
                                  int height);
    // The text of a row, read straight into a secret.
    SecretText textOf(const QXLabeledTextField* row) const;
    // The row below the one `field` belongs to; null for the last row.
    QXLabeledTextField* rowAfter(const ui::TextField& field) const;
    // `comes`: the screen shown next, which the alert stays over.
    void showTaggedAlert(const std::string& message, std::int64_t tag,
                         const std::shared_ptr<ui::ViewController>& comes = nullptr);

    std::int32_t viewType_;
    std::shared_ptr<ui::ViewController> customNavigator_;
    bool shouldResizeSubviews_ = true;
    bool shownAsModal_ = false;
    // The service refused what the form sent: its first row takes the keys again.
    bool keysAfterRefusal_ = false;
    QPointer<ui::ScrollView> scrollView_;
    QPointer<QXLabeledTextField> codeOrPinField_;
    QPointer<QXLabeledTextField> pinFieldNew_;
    QPointer<QXLabeledTextField> repeatPinField_;
    QPointer<ui::Button> saveButton_;
    QPointer<ui::ActivityIndicatorView> indicator_;
    std::shared_ptr<QXSRequest> changePinRequest_;
    std::shared_ptr<QXSRequest> unblockPinByUbcRequest_;
    // The security-question screen pushed after a letter-code unblocking, while its alert
    // is up.
    std::weak_ptr<ui::ViewController> questionScreen_;
};
