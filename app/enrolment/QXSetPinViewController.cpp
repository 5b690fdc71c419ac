/*
 * Builds the PIN form, checks what is typed, sends one request at a time through the secure
 * manager and turns the reply into alerts and navigation. The view type given to the constructor
 * decides the first row and which request goes out. didPressSaveButton locks the form and keeps
 * the request; requestCallBack, responseError or requestFailed handles the outcome, and
 * requestFinished drops the request and unlocks the form. The kept request pointers also serve as
 * the sending flag, so a new save has to wait until they are reset. Answered alerts come back to
 * alertButtonClicked, told apart by their tags.
 */
#include "QXSetPinViewController.h"

#include <QLabel>

#include "BarButtonItem.h"
#include "CredentialScreens.h"
#include "ForgetButton.h"
#include "ImageView.h"
#include "Keyboard.h"
#include "MainLoop.h"
#include "Mid2Request.h"
#include "NavigationBar.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "QXAnalytic.h"
#include "QXDeviceInfo.h"
#include "QXInputValidation.h"
#include "QXLayout.h"
#include "QXRozodeVazSkin.h"
#include "QXSDazodozSecureManager.h"
#include "QXSRequest.h"
#include "QXSetSecurityQuestionViewController.h"
#include "QXUIUtil.h"
#include "ResourceNames.h"
#include "Responder.h"
#include "SecretWipe.h"
#include "SelfServiceVC.h"
#include "View.h"
#include "catalogue/CredentialMessages.h"

namespace {

// Both lengths are used twice, for the row's own text length and for the limit in
// shouldChangeCharacters, so the two cannot drift apart. The placeholder in addPinRow states the
// PIN's length in words and has to be changed by hand.
constexpr int kPinLength = 4;
constexpr int kLetterCodeLength = 8;

}  // namespace

// Sets the type, manager and title, and leaves the rows to loadView: they need shared_from_this,
// which has no owner to find while the object is still being constructed.
QXSetPinViewController::QXSetPinViewController(std::shared_ptr<QXSDazodozSecureManager> manager,
                                               std::int32_t type)
    : viewType_(type) {
    setSecureManager(std::move(manager));
    if (type == kChangePin) {
        setTitle("Endre PIN-kode");
    } else if (type == kUnblockWithCode || type == kNewPinOnly) {
        setTitle("Sett ny PIN-kode");
    }
}

// Cancels whichever request is still pending, so that it does not run on for a form that is gone.
// requestFinished has already emptied the pointers of a request that ended.
QXSetPinViewController::~QXSetPinViewController() {
    if (changePinRequest_) changePinRequest_->cancel();
    if (unblockPinByUbcRequest_) unblockPinByUbcRequest_->cancel();
}

// Makes one masked four-digit row with a separator line under it. The current, the new and the
// repeated PIN all come from here, so they share the same keyboard and limit. The row has to be
// added before its separator, since the layout stacks views in the order they are given.
QXLabeledTextField* QXSetPinViewController::addPinRow(QXLayout& layout, const std::string& caption,
                                                      int width, int height) {
    QXLabeledTextField* row = QXLabeledTextField::viewWithFrame(QRect(), width, caption);
    ui::TextField* field = row->textField();
    field->setSecureTextEntry(true);
    field->setKeyboardType(ui::KeyboardType::NumberPad);
    field->setPlaceholder("4 siffer");
    field->setAlignment(Qt::AlignCenter);
    row->setTextLength(kPinLength);
    // The field holds the form weakly, so it does not keep the form alive.
    field->setDelegate(std::weak_ptr<ui::TextFieldDelegate>(
        std::dynamic_pointer_cast<ui::TextFieldDelegate>(shared_from_this())));
    layout.addViewWithHeight(row, height);
    layout.addViewWithCustomMargin(QXUIUtil::blueSeparatorLineAtX(0, 0, layout.width()), 0);
    return row;
}

void QXSetPinViewController::loadView() {
    const bool pad = QXDeviceInfo::isIPadUI();
    const int fieldWidth = pad ? 300 : 90;
    const int rowHeight = pad ? 30 : 25;
    QXAnalytic::logScreen("PinChange");

    navigationItem().setBackBarButtonItem(std::make_shared<ui::BarButtonItem>("Tilbake"));
    std::shared_ptr<ui::BarButtonItem> indicatorItem;
    // barIndicator hands the bar item back through its argument, so the item can go into the
    // navigation bar only after this call.
    indicator_ = credential::barIndicator(indicatorItem);
    navigationItem().setRightBarButtonItem(indicatorItem);

    const QRect frame = credential::applicationFrame();
    auto* container = ui::make<QWidget>(nullptr);
    container->setGeometry(0, 0, frame.width(), frame.height() - 30);
    // The navigator is read while the view is built, so it has to be set before the view loads;
    // setting it later would leave the background as it is.
    if (!customNavigator_) {
        ui::insertSubview(container, QXRozodeVazSkin::backgroundImageView(container->rect()), 0);
    }

    QXLayout layout(container);
    layout.setMargin(0);
    layout.setComponentGap(10);
    if (pad) {
        layout.setSideMargin(39);
        layout.addViewWithHeight(credential::padHeading("Endre PIN-kode", container->width()), 80);
        layout.setTopMargin(10);
    } else {
        layout.addView(credential::nameHeader(secureManager()));
        layout.setMargin(10);
    }

    // The rows added from here to popBox stand inside this box; the two buttons come after it and
    // stand below.
    QWidget* box = layout.addDynamicBoxWithStyle(1);
    auto self = std::dynamic_pointer_cast<ui::TextFieldDelegate>(shared_from_this());
    // A type that matches neither branch leaves codeOrPinField_ null, and the code below tests for
    // that. The new and the repeated row are built for every type.
    if (viewType_ == kChangePin) {
        codeOrPinField_ = addPinRow(layout, "PIN-kode", fieldWidth, rowHeight);
    } else if (viewType_ == kUnblockWithCode) {
        QXLabeledTextField* row =
            QXLabeledTextField::viewWithFrame(QRect(), fieldWidth, "Avblokkeringskode");
        ui::TextField* field = row->textField();
        field->setSecureTextEntry(false);
        field->setKeyboardType(ui::KeyboardType::Default);
        field->setAlignment(Qt::AlignCenter);
        row->setTextLength(kLetterCodeLength);
        field->setDelegate(std::weak_ptr<ui::TextFieldDelegate>(self));
        layout.addViewWithHeight(row, rowHeight);
        layout.addViewWithCustomMargin(QXUIUtil::blueSeparatorLineAtX(0, 0, layout.width()), 0);
        codeOrPinField_ = row;
    }
    if (codeOrPinField_) codeOrPinField_->setObjectName(QStringLiteral("codeOrPinField"));
    pinFieldNew_ = addPinRow(layout, "Ny PIN-kode", fieldWidth, rowHeight);
    pinFieldNew_->setObjectName(QStringLiteral("pinFieldNew"));
    repeatPinField_ = addPinRow(layout, "Bekreft ny PIN-kode", fieldWidth, rowHeight);
    repeatPinField_->setObjectName(QStringLiteral("repeatPinField"));
    layout.popBox();

    ui::Button* save = QXUIUtil::stdGreenButtonWithTitle("Lagre");
    save->setObjectName(QStringLiteral("saveButton"));
    save->setDefaultButton(true);
    auto screen = std::static_pointer_cast<QXSetPinViewController>(shared_from_this());
    // Saving starts as the button goes down, whereas the forget button waits for a release inside
    // it.
    save->addTarget(screen, &QXSetPinViewController::saveAction, ui::ControlEventTouchDown);
    saveButton_ = save;
    // As wide as the box above it, at its own height.
    layout.addViewWithHeight(save, save->height());

    // Each field is registered with the view that follows it. For a PIN change the chain runs
    // current, new, repeated, save; without a first row it starts at the new PIN.
    if (codeOrPinField_) addTextField(codeOrPinField_->textField(), pinFieldNew_);
    addTextField(pinFieldNew_->textField(), repeatPinField_);
    addTextField(repeatPinField_->textField(), save);

    // Read once while the view is built, so a later setShouldResizeSubviews changes nothing on a
    // form already loaded. The list may hold a null first row, hence the test inside the loop.
    if (shouldResizeSubviews_) {
        for (QWidget* view :
             {box, container, static_cast<QWidget*>(codeOrPinField_),
              static_cast<QWidget*>(pinFieldNew_), static_cast<QWidget*>(repeatPinField_),
              static_cast<QWidget*>(save)}) {
            if (view) ui::setAutoresizingMask(view, ui::FlexibleWidth);
        }
    }

    ui::Button* forget = ForgetButton::forgetButton();
    forget->setObjectName(QStringLiteral("forgetButton"));
    forget->addTarget(screen, &QXSetPinViewController::didPressForgetButton,
                      ui::ControlEventTouchUpInside);
    // On the pad the button spans the form, so that its title stands under the middle of
    // "Lagre" as on the phone, not at the phone's place.
    if (pad) {
        layout.addViewWithHeight(forget, forget->height());
    } else {
        layout.addView(forget);
    }

    ui::setBackgroundColor(container, QColor());
    auto* scroll = ui::make<ui::ScrollView>(nullptr);
    scroll->setGeometry(container->geometry());
    scroll->setScrollEnabled(true);
    ui::addSubview(scroll->contentView(), container);
    scroll->setContentSize(container->size());
    scrollView_ = scroll;
    setView(scroll);
}

void QXSetPinViewController::viewWillAppear(bool animated) {
    QXViewController::viewWillAppear(animated);
    if (auto navigation = navigationController(); navigation && navigation->navigationBarView())
        navigation->navigationBarView()->setTranslucent(false);
}

// Gives the first row the keys each time the form appears, so also on coming back from a screen
// pushed over it. A form without that row leaves the focus alone.
void QXSetPinViewController::viewDidAppear(bool animated) {
    QXViewController::viewDidAppear(animated);
    if (codeOrPinField_) codeOrPinField_->textField()->becomeFirstResponder();
}

bool QXSetPinViewController::shouldChangeCharacters(ui::TextField& field, ui::TextRange range,
                                                    const std::string& replacement) {
    // A number pad has digits only; the computer's keyboard has more, and the letter code's
    // field takes no character its message cannot carry.
    if (ui::textTheKeyboardTypes(field.keyboardType(), replacement) != replacement) return false;
    if (!QXInputValidation::isMessageText(replacement)) return false;
    // A deletion can only shorten the text, so it passes without a length check and does not move
    // the focus.
    if (replacement.empty()) return true;
    const bool codeRow =
        viewType_ == kUnblockWithCode && codeOrPinField_ && &field == codeOrPinField_->textField();
    const int limit = codeRow ? kLetterCodeLength : kPinLength;
    // Counts the length after the edit. Three digits with nothing selected and one typed give 3 -
    // 0 + 1 = 4, which fits; four digits with one selected and two pasted give 4 - 1 + 2 = 5,
    // which is refused.
    const auto resulting =
        field.text().size() - range.length + QString::fromStdString(replacement).size();
    if (resulting > limit) return false;
    // A full PIN hands the keyboard on to the next row, once the edit has been applied.
    if (!codeRow && resulting == limit) {
        // The edit is not in the field until this method has returned true, so the move is posted
        // to the main loop. By then a widget may be gone, the focus may be elsewhere or the text
        // may have another length, and the move is then dropped. The last row has no next one, so
        // nothing moves there.
        QPointer<ui::TextField> typed = &field;
        QPointer<QXLabeledTextField> next = rowAfter(field);
        MainLoop::main().post([typed, next, limit] {
            if (!typed || !next || !typed->isFirstResponder() || typed->text().size() != limit)
                return;
            next->textField()->becomeFirstResponder();
        });
    }
    return true;
}

// The vector follows the form from top to bottom, and the loop ends one short so that rows[i + 1]
// exists. If the first row is null, i = 0 is passed over and the new PIN still finds the repeated
// one at i = 1.
QXLabeledTextField* QXSetPinViewController::rowAfter(const ui::TextField& field) const {
    const std::vector<QXLabeledTextField*> rows = {codeOrPinField_.data(), pinFieldNew_.data(),
                                                   repeatPinField_.data()};
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        if (rows[i] && rows[i]->textField() == &field) return rows[i + 1];
    }
    return nullptr;
}

// Locks the form while a request is under way. The indicator started here is stopped by
// requestFinished and not by enableInput.
void QXSetPinViewController::disableInput() {
    if (saveButton_) saveButton_->setEnabled(false);
    for (QXLabeledTextField* row :
         {codeOrPinField_.data(), pinFieldNew_.data(), repeatPinField_.data()}) {
        if (!row) continue;
        row->textField()->resignFirstResponder();
        row->textField()->setEnabled(false);
    }
    if (indicator_) indicator_->startAnimating();
}

// Unlocks rows and button and leaves the indicator alone. After a refusal or a failed connection
// it may run twice for one request, the second time from requestFinished, with nothing left to
// change.
void QXSetPinViewController::enableInput() {
    for (QXLabeledTextField* row :
         {codeOrPinField_.data(), pinFieldNew_.data(), repeatPinField_.data()}) {
        if (row) row->textField()->setEnabled(true);
    }
    if (saveButton_) saveButton_->setEnabled(true);
}

void QXSetPinViewController::clearFields() {
    for (QXLabeledTextField* row :
         {codeOrPinField_.data(), pinFieldNew_.data(), repeatPinField_.data()}) {
        if (row) row->textField()->setTextValue("");
    }
}

// A missing row reads as an empty secret, so a form without a first row stops at the first check
// of didPressSaveButton.
SecretText QXSetPinViewController::textOf(const QXLabeledTextField* row) const {
    return row ? row->textField()->secretValue() : SecretText();
}

void QXSetPinViewController::saveAction(QWidget*) {
    didPressSaveButton();
}

// Checks the rows from top to bottom; the first check that fails shows one alert and returns with
// the rows as typed and the form still usable. A press while a request is pending is dropped
// without a message.
void QXSetPinViewController::didPressSaveButton() {
    if (isSending()) return;
    const SecretText first = textOf(codeOrPinField_);
    const SecretText newPin = textOf(pinFieldNew_);
    const SecretText repeated = textOf(repeatPinField_);
    // The first row is tested for being empty and nothing more. A current PIN of two digits is
    // sent as it stands, and the service decides whether it is right.
    if (first.empty()) {
        QXUIUtil::showAlertWithTitle(
            "Feil!",
            viewType_ == kUnblockWithCode ? "Du må taste avblokering kode" : "Du må taste PIN kode",
            ui::Speaker::screen(*this));
        return;
    }
    if (!QXInputValidation::validatePIN(newPin.view())) {
        QXUIUtil::showAlertWithTitle("Feil!", "Feil i ny PIN-kode", ui::Speaker::screen(*this));
        return;
    }
    if (newPin.view() != repeated.view()) {
        QXUIUtil::showAlertWithTitle("Feil!", "PIN-kodene er ikke like",
                                     ui::Speaker::screen(*this));
        return;
    }
    auto manager = secureManager();
    // Has to come before disableInput: once locked, the form is unlocked by the request's
    // callbacks, so leaving later without a request would keep it locked.
    if (!manager || (viewType_ != kChangePin && viewType_ != kUnblockWithCode)) return;
    disableInput();
    if (view()) ui::Keyboard::shared().endEditing(view(), true);
    auto delegate = std::dynamic_pointer_cast<QXSRequestDelegate>(shared_from_this());
    // Keeping the request makes isSending true and lets the destructor cancel it. The branch taken
    // here also settles which reply type requestCallBack will see.
    if (viewType_ == kUnblockWithCode) {
        unblockPinByUbcRequest_ =
            manager->createUnblockPinByUbcRequest(first.text(), newPin.text(), delegate);
    } else {
        changePinRequest_ = manager->createChangePinRequest(first.text(), newPin.text(), delegate);
    }
    // The PINs have left with the request: the form keeps none of them.
    clearFields();
    QXAnalytic::logEvent("PinChangeStart");
}

void QXSetPinViewController::didPressForgetButton(QWidget*) {
    auto selfService =
        SelfServiceVC::createSelfServiceVC(secureManager(), SelfServiceVC::kForgottenPin);
    // The navigator is handed on so that the self-service pages move in the same shell as this
    // form, and the flag after it is true exactly when there is one.
    selfService->setCustomNavigator(customNavigator_);
    selfService->setPushedThroughNavigator(static_cast<bool>(customNavigator_));
    credential::push(*this, customNavigator_, selfService);
}

// The type of the reply picks the handler. The unblocking reply is passed along for its token,
// while for a PIN change the type alone is enough. A null reply or another type is ignored.
void QXSetPinViewController::requestCallBack(const std::shared_ptr<VazaMsg>& reply) {
    if (auto unblocked = std::dynamic_pointer_cast<VazaMid2UnblockPinByUbcRespMsg>(reply)) {
        unblockPinByUbcCallback(*unblocked);
    } else if (std::dynamic_pointer_cast<VazaMid2ChangePinRespMsg>(reply)) {
        changePinCallback();
    }
}

void QXSetPinViewController::responseError(const std::optional<std::string>& error,
                                           const std::optional<std::string>& errorMsg,
                                           std::int32_t errorCode) {
    QXViewController::responseError(error, errorMsg, errorCode);
    enableInput();
    // Only noted here: requestFinished reads and clears the flag, so it has to run after this
    // method for the first row to get the keys.
    keysAfterRefusal_ = true;
}

// The refusal flag stays unset, so requestFinished does not call for the keys while the
// no-connection scene is shown.
void QXSetPinViewController::requestFailed() {
    enableInput();
    QXUIUtil::showServiceControllerWithIdentifier(names::scene::kNoConnectionViewController);
}

// Closes a request however it ended. Resetting both pointers turns isSending false, and without
// that the save button would go on being ignored.
void QXSetPinViewController::requestFinished() {
    if (indicator_) indicator_->stopAnimating();
    changePinRequest_.reset();
    unblockPinByUbcRequest_.reset();
    clearFields();
    enableInput();
    // Refused, the form is filled in again from its first row: it has the keys once the
    // service's alert is answered, as when the form opened.
    if (std::exchange(keysAfterRefusal_, false) && codeOrPinField_ && isVisible())
        codeOrPinField_->textField()->becomeFirstResponder();
}

void QXSetPinViewController::showTaggedAlert(const std::string& message, std::int64_t tag,
                                             const std::shared_ptr<ui::ViewController>& comes) {
    auto alert = ui::AlertView::create(
        "", message, std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()), "OK");
    // The tag is how alertButtonClicked learns which message was answered, so it is set before the
    // alert is shown.
    alert->setTag(tag);
    if (comes) alert->speaksFor(comes);
    alert->show();
}

// The form stays until the alert's OK, which alertButtonClicked recognises by kPinChangedTag.
void QXSetPinViewController::changePinCallback() {
    QXAnalytic::logEvent("PinChangeSuccess");
    showTaggedAlert("PIN-koden er endret", kPinChangedTag);
}

// The new PIN is set by the time this runs; what is left depends on the token. With one, the
// question screen is pushed; if it is absent or empty, a second alert says that questions cannot
// be registered now.
void QXSetPinViewController::unblockPinByUbcCallback(const VazaMid2UnblockPinByUbcRespMsg& reply) {
    QXAnalytic::logEvent("UnblockWithCodeSuccess");
    std::shared_ptr<QXSetSecurityQuestionViewController> questions;
    if (reply.qaToken && !reply.qaToken->empty())
        questions =
            std::make_shared<QXSetSecurityQuestionViewController>(secureManager(), *reply.qaToken);
    // Said as the question screen comes, over which it stays; its OK takes this form out from
    // under that screen.
    showTaggedAlert("Ny PIN-kode er satt", kPinSetTag, questions);
    if (questions) {
        questions->setCustomNavigator(customNavigator_);
        // Held weakly, so this form does not keep the question screen alive; alertButtonClicked
        // learns from the lock whether it still exists.
        questionScreen_ = questions;
        credential::push(*this, customNavigator_, questions);
    } else {
        // Of the person's new PIN, true over whatever comes: the first alert's OK may take
        // this form away before these words show.
        QXUIUtil::showAlertWithTitle(std::nullopt,
                                     "Sikkerhetsspørsmål kan ikke registreres nå. "
                                     "Den nye PIN-koden gjelder likevel.",
                                     ui::Speaker::window());
    }
}

// Leaves the form once its alert is answered; the button index does not matter. After a PIN change
// a modal form is dismissed and a pushed one popped. After an unblocking only a modal form acts
// here, by going away altogether or by stepping out from under the question screen.
void QXSetPinViewController::alertButtonClicked(ui::AlertView& alert, int) {
    auto navigation = navigationController();
    if (alert.tag() == kPinChangedTag) {
        if (!navigation) return;
        if (shownAsModal_) {
            navigation->dismissViewController(true);
        } else {
            navigation->popViewController(true);
        }
    } else if (alert.tag() == kPinSetTag && shownAsModal_) {
        auto questions = questionScreen_.lock();
        if (!navigation) return;
        if (!questions) {
            navigation->dismissViewController(true);
            return;
        }
        // The new questions are still to be registered: only this form leaves the stack,
        // the question screen stays on top.
        std::vector<std::shared_ptr<ui::ViewController>> stack;
        // Copies the stack in order without this form: start, form, questions becomes start,
        // questions.
        for (const auto& screen : navigation->viewControllers()) {
            if (screen.get() != this) stack.push_back(screen);
        }
        // Set without animation, as the screen on top is the same before and after.
        navigation->setViewControllers(stack, false);
    }
}
