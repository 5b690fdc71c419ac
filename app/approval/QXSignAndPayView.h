#pragma once

#include <QLabel>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "ActivityIndicatorView.h"
#include "Button.h"
#include "ImageView.h"
#include "QXLabeledText.h"
#include "QXLabeledTextField.h"
#include "View.h"

class QXRozodeVazSkin;
class QXSignRequestVC;

// The skinned form in the middle of the approval screen: the request's description, the
// amount, the payment card with its card code, the control code of a 2cc request, the PIN,
// OK and "Glemt?". Which rows it shows follows from four inputs given at creation: the
// request kind, the signature digit, the control-code mode and the skin, whose co-branding
// chooses between two layouts. It has no logic of its own beyond layout: the approval
// screen fills its texts, wires its buttons and reads its fields.
//
// Every element is made once and kept across layout passes (texts typed, the check box,
// enabled flags); each pass removes them all and places the ones the inputs ask for.
class QXSignAndPayView : public QWidget {
  public:
    // Control-code modes.
    static constexpr std::int32_t kShowCode = 0;
    static constexpr std::int32_t kEnterCode = 1;
    static constexpr std::int32_t kNoCode = 2;
    // Tags of the question mark, of the card-code help overlay and of the floating box.
    static constexpr std::int64_t kCardInfoButtonTag = 9876;
    static constexpr std::int64_t kCvcHelpOverlayTag = 1234;
    static constexpr std::int64_t kFloatingBoxTag = 8723;

    // The inputs the rows follow from, besides the skin; filled by name.
    struct Inputs {
        // The request kind.
        std::int64_t requestType = 0;
        bool hideAcceptanceMark = false;
        // The signature digit.
        char signatureType = 0;
        bool is2cc = false;
        std::int32_t cc2CodeMode = kShowCode;
    };
    // `handler` keeps the chain of text fields and must outlive the form's use of it.
    QXSignAndPayView(const QRect& frame, const Inputs& inputs,
                     std::shared_ptr<QXRozodeVazSkin> skin, std::weak_ptr<QXSignRequestVC> handler);
    ~QXSignAndPayView() override;
    QXSignAndPayView(const QXSignAndPayView&) = delete;
    QXSignAndPayView& operator=(const QXSignAndPayView&) = delete;

    // Lays the form out again (after the screen has filled its texts).
    void relayout();
    // Kinds 1 and 3.
    bool isPaymentRequest() const;
    // The description area is always this high.
    static int getHeightOfDescription() { return 70; }

    void toggleRememberButton();
    // Opens the card-code help overlay, or closes it when it is open.
    void showCvcInfo();
    void settings();

    std::int64_t signRequestType() const { return signRequestType_; }
    // The request came over the 2cc channel.
    bool is2ccRequest() const { return is2ccRequest_; }
    char signatureType() const { return signatureType_; }
    std::int32_t show2ccCode() const { return show2ccCode_; }
    bool hideAcceptanceMark() const { return hideAcceptanceMark_; }
    bool rememberChecked() const { return rememberChecked_; }
    void setRememberChecked(bool checked) { rememberChecked_ = checked; }
    bool showCVCStoreOption() const { return showCVCStoreOption_; }
    void setShowCVCStoreOption(bool show) { showCVCStoreOption_ = show; }

    QLabel* labelName() const { return labelName_.get(); }
    QLabel* labelBalance() const { return labelBalance_.get(); }
    QTextEdit* descriptionTextView() const { return descriptionTextView_.get(); }
    QXLabeledText* labelAmount() const { return labelAmount_.get(); }
    QXLabeledText* codeLabel() const { return codeLabel_.get(); }
    QXLabeledText* cardInfoLabel() const { return cardInfoLabel_.get(); }
    QXLabeledText* cardExpiryLabel() const { return cardExpiryLabel_.get(); }
    QXLabeledTextField* codeField() const { return codeField_.get(); }
    QXLabeledTextField* cvcField() const { return cvcField_.get(); }
    QXLabeledTextField* pinField() const { return pinField_.get(); }
    ui::Button* cardInfoButton() const { return cardInfoButton_.get(); }
    QLabel* rememberLabel() const { return rememberLabel_.get(); }
    ui::Button* rememberButton() const { return rememberButton_.get(); }
    ui::ImageView* accImageView() const { return accImageView_.get(); }
    ui::Button* okButton() const { return okButton_.get(); }
    ui::Button* forgetButton() const { return forgetButton_.get(); }
    ui::ActivityIndicatorView* indicator() const { return indicator_; }

  private:
    void createCommonElements();
    void createCodeField();
    void createCVCField();
    void createPINField();
    void addIndicator();
    void beginLayout();
    void layoutDazodozView();
    void layoutCoBrandedView();
    void rebuildTextFieldChain(bool coBranded);
    void placeAcceptanceMark();

    const std::int64_t signRequestType_;
    const char signatureType_;
    const std::int32_t show2ccCode_;
    const bool is2ccRequest_;
    const bool hideAcceptanceMark_;
    std::shared_ptr<QXRozodeVazSkin> skin_;
    std::weak_ptr<QXSignRequestVC> scrollHandler_;
    bool rememberChecked_ = false;
    bool showCVCStoreOption_ = false;

    ui::OwnedView<QLabel> labelName_;
    ui::OwnedView<QLabel> labelBalance_;
    ui::OwnedView<QTextEdit> descriptionTextView_;
    ui::OwnedView<QXLabeledText> labelAmount_;
    ui::OwnedView<QXLabeledText> codeLabel_;
    ui::OwnedView<QXLabeledText> cardInfoLabel_;
    ui::OwnedView<QXLabeledText> cardExpiryLabel_;
    ui::OwnedView<QXLabeledTextField> codeField_;
    ui::OwnedView<QXLabeledTextField> cvcField_;
    ui::OwnedView<QXLabeledTextField> pinField_;
    ui::OwnedView<ui::Button> cardInfoButton_;
    ui::OwnedView<QLabel> rememberLabel_;
    ui::OwnedView<ui::Button> rememberButton_;
    ui::OwnedView<ui::ImageView> accImageView_;
    ui::OwnedView<ui::Button> okButton_;
    ui::OwnedView<ui::Button> forgetButton_;
    // Made anew on every layout pass, inside the OK button.
    QPointer<ui::ActivityIndicatorView> indicator_;
};
