// The security-question form of the unblocking screen: two answers and the new PIN twice.

#include "CredentialScreens.h"
#include "Keyboard.h"
#include "Mid2Request.h"
#include "NavigationController.h"
#include "QXAnalytic.h"
#include "QXDeviceInfo.h"
#include "QXInputValidation.h"
#include "QXLayout.h"
#include "QXSDazodozSecureManager.h"
#include "QXSecurityAnswer.h"
#include "QXUIUtil.h"
#include "QXUnblockViewController.h"
#include "QxidUtils.h"
#include "Responder.h"
#include "SecretWipe.h"
#include "View.h"

namespace {

// Builds the form with the two questions and the new PIN, checks what was typed and sends it.
// createUnblockByQAView makes the widgets and keeps pointers to them, and showUnblockByQA writes
// the question texts from securityQuestions_ into the labels. While the holder types,
// shouldChangeCharacters accepts or refuses each edit. didPressContinue then checks the whole form
// and creates the request held in unblockByQaRequest_, and unblockPinByQACallback reports the new
// PIN. Question and answer belong together by position: index 0 goes with the first field, index 1
// with the second.
constexpr int kPinDigits = 4;

QXLabeledTextField* newPinRow(const std::string& caption, int width) {
    QXLabeledTextField* row = QXLabeledTextField::viewWithFrame(QRect(), width, caption);
    ui::TextField* field = row->textField();
    field->setSecureTextEntry(true);
    // The keyboard type also decides what may be entered: shouldChangeCharacters hands it to
    // textTheKeyboardTypes and refuses text that comes back changed.
    field->setKeyboardType(ui::KeyboardType::NumberPad);
    field->setPlaceholder("4 siffer");
    row->setTextLength(kPinDigits);
    return row;
}

ui::TextField* answerField() {
    ui::TextField* field =
        QXUIUtil::qxTextFieldWithPlaceholder("", ui::TextField::BorderStyle::RoundedRect, {});
    field->setKeyboardType(ui::KeyboardType::Default);
    field->setClearButtonMode(ui::TextField::ViewMode::WhileEditing);
    return field;
}

}  // namespace

// Views are added from top to bottom, so the order of the calls is the order on screen. The member
// pointers are set only at the end, and until then the other methods find them null.
QWidget* QXUnblockViewController::createUnblockByQAView() {
    const bool pad = QXDeviceInfo::isIPadUI();
    const int fieldWidth = pad ? 300 : 90;
    const int rowHeight = pad ? 30 : 25;
    const int fontSize = pad ? 17 : 12;
    const QRect frame = credential::applicationFrame();
    auto* view = ui::make<QWidget>(nullptr);
    view->setObjectName(QStringLiteral("unblockByQAView"));
    // Starting at 10 with 30 taken off the height leaves 20 free at the bottom: in a frame 480
    // high the view runs from 10 to 460.
    view->setGeometry(0, 10, frame.width(), frame.height() - 30);
    ui::setAutoresizingMask(view, ui::FlexibleWidth | ui::FlexibleHeight);

    QXLayout layout(view);
    layout.setMargin(0);
    layout.setComponentGap(10);
    layout.setMargin(10);
    if (pad) {
        layout.setTopMargin(0);
        layout.setSideMargin(29);
        layout.setComponentGap(0);
        layout.addViewWithHeight(
            credential::padHeading("Avblokkering med sikkerhetsspørsmål", view->width()), 80);
        layout.setComponentGap(10);
    } else {
        layout.setComponentGap(5);
        layout.setMargin(10);
    }

    layout.setTopMargin(0);
    QWidget* box = layout.addDynamicBoxWithStyle(1);
    // The information text gets no margin, so it fills the box from side to side; the margin of 10
    // set after it is for the labels and fields.
    layout.setMargin(0);
    QWidget* info = QXUIUtil::infoViewWithText(
        "<div style='font-size:" + std::to_string(fontSize) +
            "px;'>Har du glemt eller blokkert PIN-koden din kan du sette ny ved å svare riktig "
            "på sikkerhetsspørsmålene.</div>",
        layout.width(), 70);
    layout.addView(info);
    layout.setMargin(10);
    // The line's width is read from the layout at each call, and its own margin of 0 lets it cross
    // the margin kept around the fields.
    const auto separator = [&layout] {
        layout.addViewWithCustomMargin(QXUIUtil::blueSeparatorLineAtX(0, 0, layout.width()), 0);
    };
    separator();

    QLabel* q1 = QXUIUtil::qxLabelWithText("", 12);
    q1->setObjectName(QStringLiteral("q1Label"));
    layout.addViewWithHeight(q1, rowHeight);
    ui::TextField* answer1 = answerField();
    answer1->setObjectName(QStringLiteral("tfQuestion1"));
    layout.addViewWithHeight(answer1, rowHeight);
    separator();
    QLabel* q2 = QXUIUtil::qxLabelWithText("", 12);
    q2->setObjectName(QStringLiteral("q2Label"));
    layout.addViewWithHeight(q2, rowHeight);
    ui::TextField* answer2 = answerField();
    answer2->setObjectName(QStringLiteral("tfQuestion2"));
    layout.addViewWithHeight(answer2, rowHeight);
    separator();

    QXLabeledTextField* pin = newPinRow("Ny PIN-kode", fieldWidth);
    pin->setObjectName(QStringLiteral("pinField"));
    layout.addViewWithHeight(pin, rowHeight);
    separator();
    QXLabeledTextField* confirm = newPinRow("Bekreft ny PIN-kode", fieldWidth);
    confirm->setObjectName(QStringLiteral("pinFieldConfirm"));
    layout.addViewWithHeight(confirm, rowHeight);
    // Closes the box, so that the two buttons are laid out below it and not inside.
    layout.popBox();

    // The buttons hold the controller weakly: they don't keep it alive, and a press that comes
    // after it is gone does nothing.
    std::weak_ptr<ViewController> weak = weak_from_this();
    const auto act = [weak](void (QXUnblockViewController::*method)()) {
        return [weak, method](QWidget*) {
            if (auto self = std::dynamic_pointer_cast<QXUnblockViewController>(weak.lock()))
                ((*self).*method)();
        };
    };
    ui::Button* next = QXUIUtil::stdGreenButtonWithTitle("Fortsett");
    next->setObjectName(QStringLiteral("continueButton"));
    next->setDefaultButton(true);
    next->addTarget(act(&QXUnblockViewController::didPressContinue), ui::ControlEventTouchDown);
    layout.addView(next);
    ui::Button* forgotten = QXUIUtil::stdBlueButtonWithTitle("Glemt svar");
    forgotten->setObjectName(QStringLiteral("glemtSvarButton"));
    forgotten->addTarget(act(&QXUnblockViewController::didPressGlemtSvar),
                         ui::ControlEventTouchDown);
    layout.addView(forgotten);

    // Read once, while the view is built; setShouldResizeViews has no effect on this form after
    // that.
    if (shouldResizeViews_) {
        ui::setAutoresizingMask(forgotten, ui::FlexibleWidth);
        for (QWidget* part : {box, info, static_cast<QWidget*>(answer1),
                              static_cast<QWidget*>(answer2), static_cast<QWidget*>(pin),
                              static_cast<QWidget*>(confirm), static_cast<QWidget*>(next)}) {
            ui::setAutoresizingMask(part, ui::FlexibleWidth);
        }
    }

    // These are QPointers, which turn null when Qt deletes the widget, so the other methods test
    // them before use.
    q1Label_ = q1;
    q2Label_ = q2;
    tfQuestion1_ = answer1;
    tfQuestion2_ = answer2;
    pinField_ = pin;
    pinFieldConfirm_ = confirm;
    continueButton_ = next;
    glemtSvarButton_ = forgotten;
    // Each field is paired with what follows it: first answer, second answer, PIN, repeated PIN,
    // and last the Fortsett button.
    addTextField(answer1, answer2);
    addTextField(answer2, pin->textField());
    addTextField(pin->textField(), confirm->textField());
    addTextField(confirm->textField(), next);
    return view;
}

void QXUnblockViewController::showUnblockByQA() {
    QXAnalytic::logScreen("UnblockWithQuestions");
    ui::setHidden(unblockByCodeView_, true);
    ui::setHidden(unblockByQAView_, false);
    // Both indexes below need two questions. With fewer, the form is shown but its labels keep the
    // text they had.
    if (securityQuestions_.size() < 2) return;
    if (q1Label_)
        q1Label_->setText(QString::fromStdString(securityQuestions_[0].question.value_or("")));
    if (q2Label_)
        q2Label_->setText(QString::fromStdString(securityQuestions_[1].question.value_or("")));
}

bool QXUnblockViewController::shouldChangeCharacters(ui::TextField& field, ui::TextRange range,
                                                     const std::string& replacement) {
    // An answer travels in ISO 8859-1: a character beyond it would keep the request from
    // being built at all.
    if (&field == tfQuestion1_.data() || &field == tfQuestion2_.data()) {
        return QXInputValidation::isMessageText(replacement);
    }
    // The PIN fields: digits only, and never more than four after the edit.
    if (ui::textTheKeyboardTypes(field.keyboardType(), replacement) != replacement) return false;
    // An empty replacement is a deletion, which can't make the PIN too long.
    if (replacement.empty()) return true;
    // Counts what the field would hold after the edit, so typing over a selection works. With
    // "1234" and two digits selected, "56" gives 4 - 2 + 2 = 4 and is accepted; "5" added at the
    // end gives 4 - 0 + 1 = 5 and is refused.
    const auto resulting =
        field.text().size() - range.length + QString::fromStdString(replacement).size();
    return resulting <= kPinDigits;
}

void QXUnblockViewController::didPressContinue() {
    // A held request means one is already under way, so a second press is dropped instead of
    // sending the answers twice.
    if (unblockByQaRequest_ || securityQuestions_.size() < 2) return;
    // Answers count without surrounding blanks, as the service compares them.
    QXSecurityAnswer answer1(tfQuestion1_ ? std::optional<std::string>(tfQuestion1_->textValue())
                                          : std::nullopt);
    QXSecurityAnswer answer2(tfQuestion2_ ? std::optional<std::string>(tfQuestion2_->textValue())
                                          : std::nullopt);
    // Must come before the request is made, where both values are dereferenced without another
    // test.
    if (!answer1.isValid() || !answer2.isValid()) {
        QXUIUtil::showAlertWithTitle(std::nullopt, "Alle feltene må fylles ut",
                                     ui::Speaker::screen(*this));
        return;
    }
    std::string pin = pinField_ ? pinField_->textField()->textValue() : std::string();
    std::string repeated =
        pinFieldConfirm_ ? pinFieldConfirm_->textField()->textValue() : std::string();
    // Declared after both strings, so it is destroyed before them and acts while they still exist,
    // on every return below.
    WipeOnExit wipe(pin, repeated);
    if (!pinField_ || !pinFieldConfirm_ || pin != repeated) {
        QXUIUtil::showAlertWithTitle(std::nullopt, "Pinkodene er ikke like",
                                     ui::Speaker::screen(*this));
        return;
    }
    // Equality alone lets two equal but short entries through, such as "12" typed twice, so the
    // form of the PIN is checked separately.
    if (!QXInputValidation::validatePIN(pin)) {
        QXUIUtil::showAlertWithTitle(std::nullopt, "PIN-koden må bestå av fire siffer",
                                     ui::Speaker::screen(*this));
        return;
    }
    // Leaves before disableInput, so that without a manager the form does not stay locked with no
    // reply to come.
    if (!secureManager()) return;
    QXAnalytic::logEvent("UnblockWithQuestionsStart");
    if (view()) ui::Keyboard::shared().endEditing(view(), true);
    disableInput();
    // The ids and answers are passed in the same order, first with first. This controller is the
    // delegate, so the outcome comes back through its request methods.
    unblockByQaRequest_ = secureManager()->createUnblockPinByRequestQuestion1(
        securityQuestions_[0].questionId, securityQuestions_[1].questionId, *answer1.getValue(),
        *answer2.getValue(), pin, selfAs<QXSRequestDelegate>());
    // The new PIN has left with the request; the answers stay for a corrected try.
    pinField_->textField()->setTextValue("");
    pinFieldConfirm_->textField()->setTextValue("");
}

void QXUnblockViewController::unblockPinByQACallback() {
    // The local count of wrong PIN entries starts again with the new PIN.
    QxidUtils::resetWrongPinCounter();
    QXAnalytic::logEvent("UnblockWithQuestionSuccess");
    // The tag tells alertButtonClicked which alert was closed.
    showAlert("", "Ny PIN er satt.", kNewPinSetTag, "OK", {});
}

// Can be called before the form is built or after it is gone, as each pointer is tested. The PIN
// rows need their own loop because the text field lies inside the row.
void QXUnblockViewController::resetView() {
    for (ui::TextField* field : {tfQuestion1_.data(), tfQuestion2_.data()}) {
        if (field) field->setTextValue("");
    }
    for (QXLabeledTextField* row : {pinField_.data(), pinFieldConfirm_.data()}) {
        if (row) row->textField()->setTextValue("");
    }
}

// Pushes a second controller of this same class, set to forgotten answers, instead of switching
// views here; this form stays beneath it on the navigation stack.
void QXUnblockViewController::didPressGlemtSvar() {
    QXAnalytic::logScreen("UnblockWithCode");
    auto forgotten = std::make_shared<QXUnblockViewController>(secureManager(), false, true);
    // Has to be set before the push, since the new screen reads it when its views are built.
    forgotten->setShouldResizeViews(shouldResizeViews_);
    if (auto navigation = navigationController()) navigation->pushViewController(forgotten, true);
}
