/*
 * Carries the common work of the identification screens: it lays out a PIN form above the
 * keyboard, takes a PIN or a fingerprint token, and sends the approval or cancel to the service.
 * Typed digits arrive through the field's delegate calls and land in pinCode_, from where
 * sendDaruRequest moves them into the challenge. answer_ and requestEnded_ together keep a second
 * approval from being sent. Layout rests on containerTop_, the content's resting place, and
 * bottomConstant_, the height the keys take, both read by layoutForKeyboard. Flows end in an
 * alert, the result screen, self-service or a payment form.
 */
#include "IdentificationBaseVC.h"

#include <algorithm>
#include <utility>

#include "AppToAppParams.h"
#include "Application.h"
#include "BarButtonItem.h"
#include "BiometricPrompt.h"
#include "BlockedPersonLeaving.h"
#include "FingerprintToken.h"
#include "IdSuccessVC.h"
#include "IdentificationNibs.h"
#include "IdentificationStyle.h"
#include "KeptApprovalOutcomes.h"
#include "Keyboard.h"
#include "Layer.h"
#include "NavigationBar.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "PlatformError.h"
#include "QXColors.h"
#include "QXDeviceInfo.h"
#include "QXInputValidation.h"
#include "QXSDaruIdentityRequest.h"
#include "QXSDazodozSecureManager.h"
#include "QXSignRequest.h"
#include "QXSignRequestVC.h"
#include "QXTypography.h"
#include "QXUIUtil.h"
#include "RequestInstance.h"
#include "ResourceNames.h"
#include "ScreenSizes.h"
#include "SecretWipe.h"
#include "SelfServiceVC.h"
#include "ServerErrorCode.h"
#include "SettingsManager.h"
#include "SignRequestKind.h"
#include "TouchIdError.h"
#include "UIUtil.h"
#include "VAZLogger.h"
#include "View.h"
#include "Window.h"

namespace {
constexpr int kSmallPhoneButtonHeight = 48;
constexpr double kErrorFadeSeconds = 0.2;
// As long as the banner takes to slide in and out.
constexpr double kRoomForBannerSeconds = 0.4;
constexpr double kRoomBackSeconds = 0.3;
}  // namespace

IdentificationBaseVC::IdentificationBaseVC() {
    registerIdentificationNibs();
    setNibName(names::nib::kIdentification);
}

// The PIN is wiped so that it does not linger in freed memory. The observers are normally gone by
// now; this covers a screen destroyed without viewWillDisappear, which sets both ids to 0 when it
// removes them.
IdentificationBaseVC::~IdentificationBaseVC() {
    wipeSecret(pinCode_);
    if (showObserver_) NotificationCenter::defaultCenter().removeObserver(showObserver_);
    if (hideObserver_) NotificationCenter::defaultCenter().removeObserver(hideObserver_);
}

// The strings are the names the nib uses for its connections, so a rename has to be made in both
// places.
void IdentificationBaseVC::declareOutlets(ui::Outlets& outlets) {
    outlets.outlet("activityIndicator", activityIndicator_);
    outlets.outlet("pinContainerView", pinContainerView_);
    outlets.outlet("containerView", containerView_);
    outlets.outlet("btTouchId", btTouchId_);
    outlets.outlet("passcodeField", passcodeField_);
    outlets.outlet("profileImageView", profileImageView_);
    outlets.outlet("errorMessageLabel", errorMessageLabel_);
    outlets.outlet("pinTitleLabel", pinTitleLabel_);
    outlets.action("didPressTouchIdButton:",
                   actionHandler(&IdentificationBaseVC::didPressTouchIdButton));
}

void IdentificationBaseVC::viewDidLoad() {
    QXBaseViewController::viewDidLoad();
    deviceType_ = QXDeviceInfo::getDeviceType();
    // Read before holdContentInScrollView, which moves the container to the origin of the scroll
    // view. Afterwards this field is the only record of where the content stood.
    if (containerView_) containerTop_ = containerView_->y();
    holdContentInScrollView();
    setActivityIndicatorView(activityIndicator_);
    // Comes after the scroll view is in place and before configUI. It is a call the screens
    // override, so an override may not count on the action button, which configUI loads.
    setupNavigationButtons();
    configUI();
}

void IdentificationBaseVC::holdContentInScrollView() {
    // contentScroll_ doubles as the mark that the move is done: a second call changes nothing,
    // where it would otherwise nest one scroll view in another.
    if (!containerView_ || !view() || contentScroll_) return;
    auto* scroll = ui::make<ui::ScrollView>(view());
    scroll->setObjectName(QStringLiteral("contentScrollView"));
    scroll->setGeometry(0, containerTop_, view()->width(), containerView_->height());
    ui::setAutoresizingMask(scroll, ui::FlexibleWidth | ui::FlexibleHeight);
    // Under the banner, the action button and anything a screen lays over its content.
    scroll->lower();
    contentScroll_ = scroll;
    const QSize size = containerView_->size();
    ui::addSubview(scroll->contentView(), containerView_);
    // Laid out by layoutForKeyboard: the content's size follows the content, not the other
    // way round.
    ui::setAutoresizingMask(containerView_, ui::AutoresizingNone);
    // The scroll view took over the container's offset, so the container starts at zero inside it.
    // A container at y 64 becomes a scroll view at y 64 with its content at y 0, and nothing moves
    // on screen.
    containerView_->setGeometry(QRect(QPoint(0, 0), size));
    scroll->setContentSize(size);
}

QWidget* IdentificationBaseVC::contentParent() {
    return contentScroll_ ? contentScroll_->contentView() : view();
}

// The offset between the view's coordinates and those of contentParent. With containerTop_ at 64,
// a place at y 100 in the view is y 36 in the scroll content; without a scroll view the two agree
// and the offset is 0.
int IdentificationBaseVC::contentParentTop() const {
    return contentScroll_ ? containerTop_ : 0;
}

void IdentificationBaseVC::configUI() {
    ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::Default);
    setTitle(kTitle);
    if (passcodeField_) {
        passcodeField_->setKeyboardType(ui::KeyboardType::NumberPad);
        passcodeField_->setDotColor(QXColors::qxBlueColor());
        passcodeField_->setDelegate(
            std::static_pointer_cast<QXPasscodeFieldDelegate>(selfShared()));
        ui::setBackgroundColor(passcodeField_, Qt::white);
        // The field may be deleted while the delay runs. A QPointer turns null then, where a plain
        // pointer would dangle.
        QPointer<QXPasscodeField> field = passcodeField_;
        identification_style::afterDelay(
            shared_from_this(), kKeyboardDelay,
            [field](ui::ViewController&) { identification_style::takeKeyboard(field); });
        viewShaker_ = std::make_shared<AFViewShaker>(passcodeField_);
        ui::Layer* layer = ui::Layer::of(passcodeField_);
        layer->setCornerRadius(8);
        layer->setBorderWidth(1);
        layer->setBorderColor(QXColors::qxGray77Color());
    }
    setupTouchIdButton();

    // Must run before the bar is given to the field below, since it is what fills
    // actionButtonView_.
    loadActionButton();
    if (passcodeField_ && actionButtonView_)
        passcodeField_->setInputAccessoryView(actionButtonView_);

    if (deviceType_ == ScreenSizes::kIPhone4 || deviceType_ == ScreenSizes::kIPhone5) {
        // No room for the picture above the keyboard: the content moves up in its place.
        int freed = 0;
        if (profileImageView_) {
            // QRect::bottom is the last row inside the rectangle, hence the 1. A picture at y 20
            // and 100 high has its bottom at 119 and frees 120, so a label at y 130 moves up to
            // 10.
            freed = profileImageView_->geometry().bottom() + 1;
            ui::removeFromSuperview(profileImageView_);
        }
        if (activityIndicator_) {
            activityIndicator_->stopAnimating();
            ui::setHidden(activityIndicator_, true);
            ui::removeFromSuperview(activityIndicator_);
            // The base class was given this indicator in viewDidLoad; null takes it back, so that
            // it does not go on driving a view that has left the screen.
            setActivityIndicatorView(nullptr);
        }
        if (containerView_ && freed > 0) {
            // Direct children only: deeper views move along with their parents and would otherwise
            // be shifted twice.
            for (QWidget* child :
                 containerView_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                child->move(child->x(), child->y() - freed);
        }
        if (actionButtonView_)
            actionButtonView_->resize(actionButtonView_->width(), kSmallPhoneButtonHeight);
        if (actionButton_) actionButton_->resize(actionButton_->width(), kSmallPhoneButtonHeight);
    } else if (profileImageView_) {
        if (const auto bytes = SettingsManager::getUserImage()) {
            const auto image = ui::Image::fromData(*bytes);
            // Bytes that do not decode to a picture are passed over, and the nib's own picture and
            // border stay.
            if (!image.isNull()) {
                profileImageView_->setImage(image);
                ui::Layer::of(profileImageView_)->setBorderWidth(0);
                profileImageView_->setUsingUserImage(true);
            }
        }
    }
}

// Each call loads a fresh bar and makes both pointers name it, with the title "Bekreft" and the
// button disabled. A caller that has changed either must carry them over itself, as
// placeActionButtonOnScreen does.
void IdentificationBaseVC::loadActionButton() {
    const AcceptBar accept = loadAcceptBar(this);
    actionButtonView_ = accept.bar;
    actionButton_ = accept.button;
    if (!actionButton_) return;
    // A weak pointer, so that the button's handler does not keep the screen alive through its own
    // view.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    actionButton_->addTarget(
        [weak](QWidget*) {
            if (auto self = std::static_pointer_cast<IdentificationBaseVC>(weak.lock()))
                self->didPressActionButton();
        },
        ui::ControlEventTouchUpInside);
    actionButton_->setTitle("Bekreft");
    actionButton_->setDefaultButton(true);
    setActionButtonEnabled(false);
}

// Moves the action from the keyboard's accessory to the foot of the screen by loading a second
// bar. Once a bar is a child of the view, a further call does nothing, so it may be repeated.
void IdentificationBaseVC::placeActionButtonOnScreen() {
    if (!view() || (actionButtonView_ && actionButtonView_->parentWidget() == view())) return;
    // Title and state are read before the reload resets them. A title set earlier by a screen,
    // such as one naming the calling app, thus survives.
    const QString title = actionButton_ ? actionButton_->text() : QStringLiteral("Bekreft");
    const bool enabled = actionButton_ && actionButton_->isEnabled();
    // Takes the keyboard down, and with it the old bar that rides on it, before the new one is
    // shown.
    if (passcodeField_) ui::Keyboard::shared().endEditing(view(), true);
    loadActionButton();
    if (!actionButtonView_) return;
    actionButton_->setTitle(title.toStdString());
    setActionButtonEnabled(enabled);
    const int height = actionButtonView_->height();
    // Flush with the bottom edge: a bar 60 high in a view 800 high stands at y 740. The flexible
    // top margin keeps it there when the view's height changes.
    actionButtonView_->setGeometry(0, view()->height() - height, view()->width(), height);
    ui::setAutoresizingMask(actionButtonView_, ui::FlexibleWidth | ui::FlexibleTopMargin);
    ui::addSubview(view(), actionButtonView_);
}

void IdentificationBaseVC::setupTouchIdButton() {
    if (!btTouchId_) return;
    // Before a request has loaded this is 0, so the answer can change later. That is why
    // showRequestOnItsWay and initiateIdentification call this method again.
    const std::uint8_t signatureType = requestSignatureType();
    const bool shown = FingerprintToken::isInUse() && QXDeviceInfo::isTouchIDAvailable() &&
                       signatureType != kSignatureWithoutPin;
    ui::setHidden(btTouchId_, !shown);
}

void IdentificationBaseVC::viewWillAppear(bool animated) {
    QXBaseViewController::viewWillAppear(animated);
    // Words about another request, said as its screen went, are not true of this one.
    std::weak_ptr<ui::ViewController> named = weak_from_this();
    ui::PopupQueue::shared().requestScreenComes(shared_from_this(), [named] {
        // The name is asked for through a callback, not handed over as text, because a request
        // still loading gets its name only later. A screen that is gone answers with an empty one.
        const auto self = std::static_pointer_cast<IdentificationBaseVC>(named.lock());
        return self ? self->requestName() : std::string();
    });
    if (auto navigation = navigationController()) {
        identification_style::makeTransparentNavBar(navigation->navigationBarView(),
                                                    UIUtil::qxDarkBlue(), QXTypography::qxTitle());
        if (navigation->view()) ui::setBackgroundColor(navigation->view(), Qt::transparent);
    }
    setTitle(kTitle);
    ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::Default);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto& center = NotificationCenter::defaultCenter();
    // An id of 0 means no observer. The test keeps a second appearance without a disappearance
    // between from registering twice.
    if (!showObserver_) {
        showObserver_ = center.addObserver(
            ui::Keyboard::kWillShowNotification, [weak](const Notification& notification) {
                auto self = std::static_pointer_cast<IdentificationBaseVC>(weak.lock());
                const auto info = ui::KeyboardInfo::from(notification);
                if (!self || !info) return;
                // From the keys' top to the screen's bottom: in a short desktop window they
                // stand on the bottom of the part shown, above the screen's bottom.
                const ui::Window* window = ui::Window::of(self->view());
                const int below = window ? window->screenSize().height() - info->frameEnd.top() : 0;
                // The larger of the two measures wins. On a screen 800 high with keys 260 high
                // whose top is at 500, below is 300 and so is the result: 40 of it lie under the
                // keys. Without a window below is 0 and the keyboard's own height counts.
                self->bottomConstant_ = std::max(info->frameEnd.height(), below);
                self->layoutForKeyboard();
            });
    }
    if (!hideObserver_) {
        hideObserver_ =
            center.addObserver(ui::Keyboard::kWillHideNotification, [weak](const Notification&) {
                auto self = std::static_pointer_cast<IdentificationBaseVC>(weak.lock());
                if (!self) return;
                // With no keys the content gets the view's full height back. The same callback
                // lays out again, since the field alone moves nothing.
                self->bottomConstant_ = 0;
                self->layoutForKeyboard();
            });
    }
}

std::string IdentificationBaseVC::requestName() const {
    // The text of the request is passed only for type kType2ccPayload; for others the name comes
    // from the sign request alone, which may still be null. The fallback uses this object's
    // address, which no other living screen shares.
    const std::string name = QXUIUtil::requestName(
        identificationType() == kType2ccPayload ? cc2RequestString() : std::nullopt,
        signRequest().get());
    // Known by no name yet: one of this screen alone, so that its own words stay over it.
    return name.empty() ? "screen " + std::to_string(reinterpret_cast<std::uintptr_t>(this)) : name;
}

void IdentificationBaseVC::viewDidAppear(bool animated) {
    QXBaseViewController::viewDidAppear(animated);
    identification_style::takeKeyboard(passcodeField_);
    // Reads and clears the flag in one step, so one visit to self-service leads to one check.
    // checkAfterSelfService_ then marks that check as under way.
    if (std::exchange(wentToSelfService_, false)) {
        checkAfterSelfService_ = true;
        sendVerifyMidRequest();
    }
}

void IdentificationBaseVC::checkAfterSelfServiceEnded(bool answered) {
    // A check that ended without an answer sets wentToSelfService_ again, so the next appearance
    // asks once more. When no such check was under way nothing changes, and the mark is cleared
    // either way.
    if (std::exchange(checkAfterSelfService_, false) && !answered) wentToSelfService_ = true;
}

void IdentificationBaseVC::viewWillDisappear(bool animated) {
    QXBaseViewController::viewWillDisappear(animated);
    auto& center = NotificationCenter::defaultCenter();
    if (showObserver_) center.removeObserver(showObserver_);
    if (hideObserver_) center.removeObserver(hideObserver_);
    // Zero lets the next viewWillAppear register again and keeps the destructor from removing the
    // same ids a second time.
    showObserver_ = hideObserver_ = 0;
}

void IdentificationBaseVC::viewDidLayoutSubviews() {
    QXBaseViewController::viewDidLayoutSubviews();
    layoutForKeyboard();
}

namespace {

// The height the content needs: down to the lowest of its views that shows or may show.
int contentNeeds(QWidget* container, QWidget* indicator) {
    int lowest = 0;
    // The indicator is left out because it is placed from the PIN and should not stretch the
    // content. A view at y 200 and 40 high gives 240; with nothing visible the result is 0.
    for (QWidget* child : container->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!ui::isHidden(child) && child != indicator)
            lowest = std::max(lowest, child->geometry().bottom() + 1);
    return lowest;
}

}  // namespace

// Runs on keyboard notices, on layout passes and after the content has been placed, so it must
// give the same result when repeated. Horizontal places are worked out afresh from the width,
// while vertical ones are kept or come from a remembered resting place.
void IdentificationBaseVC::layoutForKeyboard() {
    if (!containerView_ || !view()) return;
    const int width = view()->width();
    const int parentTop = contentParentTop();
    // The room between the bar and the keys; what does not fit in it scrolls.
    const int keysTop = std::max(parentTop, view()->height() - static_cast<int>(bottomConstant_));
    // With a view 800 high, a parent top of 64 and 300 taken by the keys, the keys start at 500
    // and the scroll view is 436 high. A keyboard taller than the room gives height 0 and not a
    // negative one, since keysTop stops at parentTop.
    if (contentScroll_) contentScroll_->setGeometry(0, parentTop, width, keysTop - parentTop);
    // Back in the view's coordinates, to be comparable with keysTop. The container's y is 0 at
    // rest and larger while a banner pushes the content down.
    const int top = parentTop + containerView_->y();
    const int height = std::max(0, keysTop - top);
    // The content stands centred on any width: labels span it, the rest is centred, the
    // indicator stays beside the PIN.
    for (QWidget* child :
         containerView_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child == activityIndicator_) continue;
        if (qobject_cast<QLabel*>(child)) {
            // A margin of 20 on both sides: in a width of 320 a label is 280 wide. Its height is
            // kept, so a label made taller for more lines stays so.
            child->setGeometry(20, child->y(), width - 40, child->height());
        } else {
            // A view 200 wide in a width of 320 lands at x 60.
            child->move((width - child->width()) / 2, child->y());
        }
    }
    if (activityIndicator_ && pinContainerView_) {
        // Read only now, because the loop above may just have moved the PIN container. The
        // fingerprint button below depends on the same order.
        const QRect pin = pinContainerView_->geometry();
        // Beside the PIN; in its place while the request is on its way.
        const int left = requestOnItsWay_ ? pin.center().x() - activityIndicator_->width() / 2
                                          : pin.right() + 13;
        activityIndicator_->move(left, pin.y() + (pin.height() - activityIndicator_->height()) / 2);
    }
    if (btTouchId_ && pinContainerView_) {
        // Remembered once, before the button is ever moved beside the PIN. Later passes compare
        // against this place and not the current one, so the button returns under the PIN when the
        // room does.
        if (!touchIdRestTop_) touchIdRestTop_ = btTouchId_->y();
        const QRect pin = pinContainerView_->geometry();
        if (*touchIdRestTop_ + btTouchId_->height() <= height) {
            btTouchId_->move(btTouchId_->x(), *touchIdRestTop_);
        } else {
            // The turned pad on a short desktop: under the PIN it would lie under the keys.
            // Left of the PIN, as the indicator stands right of it.
            btTouchId_->move(pin.left() - 13 - btTouchId_->width(),
                             pin.top() + (pin.height() - btTouchId_->height()) / 2);
        }
    }
    // At least as high as the visible room, and higher when the content needs it, which is what
    // makes it scroll. The need is measured after the moves above, since they can change the
    // lowest view.
    containerView_->setGeometry(0, containerView_->y(), width,
                                std::max(height, contentNeeds(containerView_, activityIndicator_)));
    if (!contentScroll_) return;
    // The banner lies beside the container in the scroll content, so it has to be given the width
    // separately. One that has not been added there yet is left alone.
    if (messageView_ && messageView_->parentWidget() == contentParent())
        messageView_->resize(width, messageView_->height());
    // The container's offset counts as well: at y 60 and 400 high, the content is 460 high and its
    // last row can be scrolled into view.
    contentScroll_->setContentSize(QSize(width, containerView_->geometry().bottom() + 1));
    showFocusedField();
}

void IdentificationBaseVC::showFocusedField() {
    if (!contentScroll_ || !passcodeField_ || !pinContainerView_) return;
    // The field counts as focused when Qt says so or when the keyboard names it as first
    // responder. Otherwise the method leaves, so that a layout pass does not undo the person's own
    // scrolling.
    const ui::Responder* responder = ui::Keyboard::shared().firstResponder();
    if (!passcodeField_->hasFocus() &&
        !(responder && responder == dynamic_cast<ui::Responder*>(passcodeField_.data())))
        return;
    QWidget* content = contentScroll_->contentView();
    QRect shown(pinContainerView_->mapTo(content, QPoint()), pinContainerView_->size());
    // The words about the PIN under it show with it where there is room.
    if (errorMessageLabel_ && !errorMessageLabel_->text().isEmpty()) {
        const QRect error(errorMessageLabel_->mapTo(content, QPoint()), errorMessageLabel_->size());
        // The error is included only when both fit. With a PIN from y 100 to 150 and an error
        // ending at 210, the union is 110 high: a viewport of 120 shows both, one of 90 shows just
        // the PIN.
        if (shown.united(error).height() <= contentScroll_->viewport()->height())
            shown = shown.united(error);
    }
    contentScroll_->scrollRectToVisible(shown);
}

void IdentificationBaseVC::showTouchID() {
    VAZLogger::info("empty implementation, sublcass must implement it");
}

void IdentificationBaseVC::didPressActionButton() {
    VAZLogger::info("Not implemented. %s", "didPressActionButton");
}

// The indicator and the disabled controls last until the reply reaches verifyMidRequestCallback,
// which undoes both.
void IdentificationBaseVC::sendVerifyMidRequest() {
    startIndicator();
    disableUI();
    if (auto manager = secureManager())
        manager->createVerifyMidRequestWithDelegate(
            std::static_pointer_cast<QXSRequestDelegate>(selfShared()));
}

void IdentificationBaseVC::verifyMidRequestCallback(const std::shared_ptr<VazaMsg>&) {
    // First of all, so that an answered check is not repeated at the next appearance, whichever
    // way the method goes on.
    checkAfterSelfServiceEnded(true);
    stopIndicator();
    enableUI();
    // The block is read from the shared request instance; the message itself is not looked at. A
    // blocked PIN ends the request instead of offering the keyboard again.
    if (RequestInstance::sharedInstance().isPinBlocked()) {
        cancelForBlockedPin();
        return;
    }
    identification_style::takeKeyboard(passcodeField_);
}

// Empties the PIN field at once but fades the error out. A caller that wants to keep the typed
// digits must put them back afterwards, as didEnterText does.
void IdentificationBaseVC::resetViews() {
    if (passcodeField_) passcodeField_->setPasscode("");
    if (!errorMessageLabel_) return;
    QPointer<QLabel> label = errorMessageLabel_;
    const QRect frame = label->geometry();
    ui::AnimationOptions options;
    options.duration = kErrorFadeSeconds;
    ui::Animator::shared().animate(
        options, [&](ui::AnimationChanges& changes) { changes.setAlpha(label, 0); },
        [label, frame](bool) {
            // The label may have been deleted during the fade. Text and frame are reset only here,
            // when it can no longer be seen, so the words do not vanish before the fade is over.
            if (!label) return;
            label->clear();
            label->setGeometry(frame);
        });
}

void IdentificationBaseVC::showErrorText(const std::string& text) {
    if (!errorMessageLabel_) return;
    QPointer<QLabel> label = errorMessageLabel_;
    // The text goes in before the fade begins, so the new words are what becomes visible.
    label->setText(QString::fromStdString(text));
    ui::AnimationOptions options;
    options.duration = kErrorFadeSeconds;
    ui::Animator::shared().animate(
        options, [&](ui::AnimationChanges& changes) { changes.setAlpha(label, 1); });
}

void IdentificationBaseVC::didPressTouchIdButton(QObject*) {
    // Asks only whether a token is in use. Whether the device can check a finger right now is
    // found out later, in evaluateFingerprint.
    if (fingerprintApprovalExists()) {
        showTouchID();
        return;
    }
    QXUIUtil::showAlertWithTitle(std::nullopt, std::string(kTouchIdNotActivatedText),
                                 ui::Speaker::screen(*this));
}

// State and colour change together here. Calling setEnabled directly would leave a button whose
// colour says the opposite.
void IdentificationBaseVC::setActionButtonEnabled(bool enabled) {
    if (!actionButton_) return;
    actionButton_->setEnabled(enabled);
    ui::setBackgroundColor(actionButton_,
                           enabled ? QXColors::qxGreenColor() : QXColors::lowBlueColor());
}

void IdentificationBaseVC::handlePinTyping(const std::string& text) {
    // The earlier PIN goes on every change, whatever the new length. pinCode_ is then filled only
    // by a complete entry, so text one digit short leaves no PIN to send.
    wipeSecret(pinCode_);
    // A decision on its way takes no second one: the PIN typed meanwhile waits for its outcome.
    if (text.size() == static_cast<std::size_t>(kPinLength)) {
        setActionButtonEnabled(!answer_.onItsWay());
        pinCode_.emplace(text);
    } else {
        setActionButtonEnabled(false);
    }
}

void IdentificationBaseVC::didEnterText(QXPasscodeField& field, const std::string& text) {
    // The holder sees where the digits go, though the wheel moved the field away.
    showFocusedField();
    // Comes before the error is cleared, because resetViews does not touch pinCode_ and the
    // button's state is to follow the text just typed.
    handlePinTyping(text);
    if (errorMessageLabel_ && ui::alpha(errorMessageLabel_) > 0) {
        // The error goes as the holder types again; the digit just typed stays.
        std::string kept = text;
        // Empties the field, which is why the text was copied first. The copy goes back in and is
        // then wiped, so the digits do not stay in a spare string.
        resetViews();
        field.setPasscode(kept);
        wipeSecret(kept);
    }
}

bool IdentificationBaseVC::shouldDeleteBackward(QXPasscodeField&) {
    // With an error still visible the whole field is emptied, not just the last digit.
    if (errorMessageLabel_ && ui::alpha(errorMessageLabel_) > 0) resetViews();
    // After a deletion the PIN is no longer complete; handlePinTyping enables the button again at
    // full length.
    setActionButtonEnabled(false);
    return true;
}

// The held PIN, the digits in the field and the button are reset as one. Clearing only some of
// them could leave a button that offers a PIN no longer there.
void IdentificationBaseVC::clearPin() {
    wipeSecret(pinCode_);
    if (passcodeField_) passcodeField_->setPasscode("");
    setActionButtonEnabled(false);
}

void IdentificationBaseVC::startIndicator() {
    if (activityIndicator_) activityIndicator_->startAnimating();
}

void IdentificationBaseVC::stopIndicator() {
    if (activityIndicator_) activityIndicator_->stopAnimating();
}

bool IdentificationBaseVC::fingerprintApprovalExists() {
    return FingerprintToken::isInUse();
}

std::uint8_t IdentificationBaseVC::requestSignatureType() const {
    // Before the request or its source message exists the type is 0, so callers can ask at any
    // time without testing first.
    if (!signRequest_ || !signRequest_->sourceMsg) return 0;
    return signRequest_->sourceMsg->getSignatureType();
}

// On success approved receives the stored token by reference, and that token is wiped when it
// returns: whoever needs it longer must copy it. approved is not called on a refusal, a missing
// token or a closed screen.
void IdentificationBaseVC::evaluateFingerprint(std::function<void(const Bytes& token)> approved,
                                               std::function<void()> ended) {
    auto prompt = ui::BiometricPrompt::shared();
    const auto availability = prompt->canEvaluatePolicy();
    if (!availability.canEvaluate) {
        TouchIdError::logTouchIdMissingError(
            PlatformError{"LAErrorDomain", availability.errorCode, availability.errorText});
        // ended may be left empty. It runs here too, so a caller that waits for the prompt to
        // finish is released even when none was shown.
        if (ended) ended();
        return;
    }
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    prompt->evaluatePolicy(kTouchIdReason, [weak, approved = std::move(approved),
                                            ended = std::move(ended)](bool success, int errorCode) {
        // Before the result is looked at and before the screen is locked, so ended runs on
        // success, on failure and after the screen has closed. It also precedes approved.
        if (ended) ended();
        if (!success) {
            TouchIdError::logTouchIdAuthenticationError(
                PlatformError{"LAErrorDomain", errorCode, {}});
            return;
        }
        auto self = std::static_pointer_cast<IdentificationBaseVC>(weak.lock());
        if (!self) return;
        auto token = FingerprintToken::stored();
        if (!token) {
            VAZLogger::info("FingerPrint token not found. Error: %s", "none");
            return;
        }
        approved(*token);
        wipeSecret(*token);
    });
}

// --- The identification service ------------------------------------------------------------

std::string IdentificationBaseVC::invalidRequestText() {
    return std::string(
               "Programmet mottok en ugyldig forespørsel. Prøv igjen eller kontakt "
               "kundeservice på telefon ") +
           QXSDaruIdentityRequest::kCustomerServicePhone + " eller epost " +
           QXSDaruIdentityRequest::kCustomerServiceEmail + ".";
}

// Checks the request, settles which PIN goes out, marks the decision as sent and hands the
// challenge to the manager. Each early return comes before answer_.sent, so a rejected attempt
// leaves the way open for the next.
void IdentificationBaseVC::sendDaruRequest(
    bool oneMoreStepBeforeFinalize, const std::shared_ptr<QXSDaruIdentityRequestCallback>& target) {
    const auto request = signRequest_;
    auto manager = secureManager();
    // A request that did not load has nothing the service could take; one whose decision is
    // on its way takes no second. One a push has ended (its cancel on its way, the screen
    // kept until its reply) takes none: the service would take whichever came first, and
    // the person would be told the other.
    if (!request || !request->valid || !manager || answer_.onItsWay() || requestEnded_) return;
    const std::uint8_t signatureType = requestSignatureType();
    // Goes out as it is when the signature type needs no PIN. Otherwise it is replaced below or
    // the method returns.
    SecretText pin(kPlaceholderPin);
    if (needsPin(signatureType)) {
        // Never the placeholder where the request asks for the holder's PIN.
        if (!pinCode_ || !QXInputValidation::validatePIN(pinCode_->view())) {
            // Reached for a missing PIN as well as one that fails validation. The indicator has
            // not been started yet, so there is nothing to undo.
            QXUIUtil::showAlertWithTitle(std::nullopt, std::string(kTypePinText),
                                         ui::Speaker::screen(*this));
            return;
        }
        // Moved, not copied, so the secret does not remain in two places.
        pin = std::move(*pinCode_);
    }
    startIndicator();
    setActionButtonEnabled(false);
    requestWithPinCode_ = true;
    // Set before the manager is called: a reply that came at once would otherwise arrive ahead of
    // the mark it is meant to clear.
    answer_.sent();
    manager->prepareIdentificationWithChallenge(
        {.challenge = kPrepareIdentify,
         .pinCode = std::move(pin),
         .merchantChallenge = request->challenge,
         .sourceMessage = request->sourceMsg,
         .policyId = request->policyId,
         .oneMoreStepBeforeFinalize = oneMoreStepBeforeFinalize,
         .url = request->responseUrl},
        answer_.heardBy(KeptApprovalOutcomes::keptUntilHeard(*request, true, target)));
    // The PIN has gone into the challenge; this removes the digits from the field too. Another try
    // needs it typed again.
    clearPin();
}

// The counterpart of sendDaruRequest for a fingerprint: the token takes the PIN's place, so there
// is no PIN check and the challenge carries another value. The guards and the marking of the
// decision are the same and should be changed together.
void IdentificationBaseVC::sendDaruRequestWithFingerprintToken(
    const Bytes& token, bool oneMoreStepBeforeFinalize,
    const std::shared_ptr<QXSDaruIdentityRequestCallback>& target) {
    const auto request = signRequest_;
    auto manager = secureManager();
    // A request that did not load has nothing the service could take; one whose decision is
    // on its way takes no second. One a push has ended (its cancel on its way, the screen
    // kept until its reply) takes none: the service would take whichever came first, and
    // the person would be told the other.
    if (!request || !request->valid || !manager || answer_.onItsWay() || requestEnded_) return;
    startIndicator();
    setActionButtonEnabled(false);
    requestWithPinCode_ = true;
    answer_.sent();
    manager->prepareIdentificationWithFingerprintToken(
        token,
        {.challenge = kPrepareIdentifyFingerPrint,
         .merchantChallenge = request->challenge,
         .sourceMessage = request->sourceMsg,
         .policyId = request->policyId,
         .oneMoreStepBeforeFinalize = oneMoreStepBeforeFinalize,
         .url = request->responseUrl},
        answer_.heardBy(KeptApprovalOutcomes::keptUntilHeard(*request, true, target)));
}

void IdentificationBaseVC::showRequestOnItsWay(bool onItsWay) {
    requestOnItsWay_ = onItsWay;
    // The form is offered only for a request that loaded and is valid. After a failed load it
    // stays hidden although nothing is on its way any more, and initiateIdentification then says
    // why.
    const bool offered = !onItsWay && signRequest_ && signRequest_->valid;
    if (pinTitleLabel_) ui::setHidden(pinTitleLabel_, !offered);
    if (pinContainerView_) ui::setHidden(pinContainerView_, !offered);
    if (onItsWay) {
        if (btTouchId_) ui::setHidden(btTouchId_, true);
        if (isViewLoaded()) ui::Keyboard::shared().endEditing(view(), true);
        startIndicator();
    } else {
        // The wait hid this button outright, so its state is worked out again here, now that the
        // signature type is known.
        setupTouchIdButton();
        stopIndicator();
    }
    // Has to follow the flag: the layout puts the indicator in the PIN's place during the wait and
    // beside it afterwards.
    layoutForKeyboard();
    if (offered) identification_style::takeKeyboard(passcodeField_);
}

void IdentificationBaseVC::initiateIdentification() {
    const auto request = signRequest_;
    if (request && request->valid) {
        setupTouchIdButton();
        prepareTouchId();
        return;
    }
    // Nothing is left to approve here: the alert's OK leads out, to the screen that opened
    // the flow, instead of leaving a PIN form that sends nothing.
    const auto delegate = std::static_pointer_cast<ui::AlertViewDelegate>(selfShared());
    // The order decides which words are shown: a broken connection first, then the service's own
    // refusal, then the general text. The general text also serves when there is no request at
    // all. The three share one tag, so they lead out the same way.
    if (request && request->errorType == QXSignRequest::kErrorTransport) {
        QXUIUtil::showAlertWithTitle(std::string(kNoNetworkTitle), std::string(kNoNetworkText),
                                     names::alertTag::kIdentificationNotLoaded, delegate);
    } else if (request && request->refusalText) {
        // The service said why (a request already answered, say): its words, not an
        // invitation to try again.
        QXUIUtil::showAlertWithTitle(std::nullopt, *request->refusalText,
                                     names::alertTag::kIdentificationNotLoaded, delegate);
    } else {
        QXUIUtil::showAlertWithTitle(std::string(kInvalidRequestTitle), invalidRequestText(),
                                     names::alertTag::kIdentificationNotLoaded, delegate);
    }
}

// The alert's tag decides what follows; the button's index is ignored, so an alert with these tags
// cannot offer a real choice between two buttons.
void IdentificationBaseVC::alertButtonClicked(ui::AlertView& alert, int) {
    // A request that ended as its PIN was blocked leaves the blocked person, as its result
    // screen's way on does.
    if (alert.tag() == names::alertTag::kIdentificationOutcomeUnknown && leavesBlockedPerson_) {
        leaveBlockedPerson();
        return;
    }
    if (alert.tag() == names::alertTag::kIdentificationNotLoaded ||
        alert.tag() == names::alertTag::kIdentificationOutcomeUnknown)
        closeFlow();
    if (alert.tag() == names::alertTag::kIdentificationPinBlocked) gotoSelfService();
}

void IdentificationBaseVC::showPinBlockedAlert() {
    // Its one button goes on to self-service, as the text says; from there the person may
    // leave, and the request ends (cancelForBlockedPin) instead of meeting this alert again.
    auto alert = ui::AlertView::create(
        "", kPinBlockedText, std::static_pointer_cast<ui::AlertViewDelegate>(selfShared()),
        std::string("Fortsett"));
    // alertButtonClicked finds the way to self-service by this tag, so it is set before the alert
    // shows.
    alert->setTag(names::alertTag::kIdentificationPinBlocked);
    alert->show();
}

// Returns true when the error was a blocked PIN and has been dealt with here; the caller then
// shows no failure of its own. Other codes return false with nothing touched.
bool IdentificationBaseVC::takeBlockedPin(std::int32_t errorCode) {
    if (errorCode != ServerErrorCode::TooManyPinRetries) return false;
    stopIndicator();
    clearPin();
    requestWithPinCode_ = false;
    showPinBlockedAlert();
    return true;
}

void IdentificationBaseVC::gotoSelfService() {
    clearPin();
    auto navigation = navigationController();
    auto selfService =
        SelfServiceVC::createSelfServiceVC(secureManager(), SelfServiceVC::kForgottenPin);
    if (!navigation || !selfService) return;
    // Set only once the self-service screen exists and can be pushed. Earlier, a failed start
    // would make the next appearance send a check for a visit that never took place.
    wentToSelfService_ = true;
    navigationItem().setBackBarButtonItem(std::make_shared<ui::BarButtonItem>("Avbryt"));
    navigation->pushViewController(selfService, true);
}

void IdentificationBaseVC::leaveBlockedPerson() {
    if (isViewLoaded()) ui::Keyboard::shared().endEditing(view(), true);
    // A false result means that leaving did not happen there, and the flow is closed in the
    // ordinary way instead.
    if (!BlockedPersonLeaving::leave()) closeFlow();
}

void IdentificationBaseVC::closeFlow() {
    // A screen not told to dismiss itself stays put, whatever ended the request.
    if (!dismissWhenFinished_) return;
    if (isViewLoaded()) ui::Keyboard::shared().endEditing(view(), true);
    // Inside a navigation controller the whole stack is dismissed; a screen shown alone dismisses
    // itself.
    if (auto navigation = navigationController()) {
        navigation->dismissViewController(true);
    } else {
        dismissViewController(true);
    }
}

bool IdentificationBaseVC::handOverPayment() {
    // The identification screens sign identifications only. A merchant's payment must be
    // signed as a payment, over its amount, which the person must see: the approval form
    // does both, and answers a calling app or a web page as its source asks.
    const auto request = signRequest_;
    if (!request || !request->valid ||
        (request->type != typeNumber(SignRequestKind::Payment) &&
         request->type != typeNumber(SignRequestKind::LoadAndPay)))
        return false;
    const auto navigation = navigationController();
    const auto manager = secureManager();
    if (!navigation || !manager) return false;
    auto approval = std::make_shared<QXSignRequestVC>(request, manager);
    // Replaces the stack instead of pushing, so going back from the payment does not lead to an
    // identification form for the same request. On true the caller must do nothing more with this
    // screen.
    navigation->setViewControllers({approval}, false);
    return true;
}

void IdentificationBaseVC::showResult(std::uint64_t responseType) {
    if (isViewLoaded()) ui::Keyboard::shared().endEditing(view(), true);
    // From here on neither sending method accepts this request, even if the person comes back to
    // the form.
    requestEnded_ = true;
    // Anything but kResponseCancelled counts as approved, so a new kind of ending needs its own
    // handling here and in endedAs.
    endedApproved_ = responseType != IdSuccessVC::kResponseCancelled;
    endedExpired_ = false;
    auto result = std::make_shared<IdSuccessVC>();
    result->setDismissWhenFinished(dismissWhenFinished());
    result->setResponseType(responseType);
    if (leavesBlockedPerson_) {
        // Weak, so that the result screen does not keep this one alive through its way out.
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        result->setWayOut([weak] {
            if (auto self = std::static_pointer_cast<IdentificationBaseVC>(weak.lock()))
                self->leaveBlockedPerson();
        });
    }
    if (auto manager = secureManager()) result->setName(manager->commonName());
    if (auto navigation = navigationController()) navigation->pushViewController(result, true);
}

ApprovalEnding IdentificationBaseVC::endedAs() const {
    // An open request reports Nothing, whatever the other two flags hold, since they are read only
    // after an ending.
    if (!requestEnded_) return ApprovalEnding::Nothing;
    // An expiry is told as one: the service cancelled nothing.
    if (endedExpired_) return ApprovalEnding::Expired;
    return endedApproved_ ? ApprovalEnding::Approved : ApprovalEnding::Cancelled;
}

void IdentificationBaseVC::prepareTouchId() {
    // The prompt opens by itself only where it would stand in for a PIN and a token is in use. In
    // other cases the person starts with the form.
    if (needsPin(requestSignatureType()) && fingerprintApprovalExists()) showTouchID();
}

void IdentificationBaseVC::cancelDaruRequest(
    const std::shared_ptr<QXSDaruIdentityRequestCallback>& target) {
    const auto request = signRequest_;
    auto manager = secureManager();
    // Without a response address the service is not asked, and the person is told by an alert
    // instead. The request stays open in that case.
    if (request && request->responseUrl && manager) {
        startIndicator();
        // A cancel is marked like an approval, so no approval can be sent while its reply is
        // awaited. The false given to keptUntilHeard is what sets it apart from the two approvals,
        // which pass true.
        answer_.sent();
        manager->cancelDaruIdentityWithPolicyId(
            request->policyId, request->responseUrl, request->userAgent,
            answer_.heardBy(KeptApprovalOutcomes::keptUntilHeard(*request, false, target)));
        return;
    }
    QXUIUtil::showAlertWithTitle(std::nullopt, std::string(kCannotGoBackText),
                                 ui::Speaker::screen(*this));
}

// Without a speaker the alert is spoken by this screen. The PIN is cleared afterwards, which also
// disables the button: a PIN request needs the digits again, while a screen without a PIN must
// enable the button itself.
void IdentificationBaseVC::showDaruFailure(const std::optional<std::string>& message,
                                           const std::optional<ui::Speaker>& speaker) {
    QXUIUtil::showAlertWithTitle(std::nullopt, message,
                                 speaker.value_or(ui::Speaker::screen(*this)));
    stopIndicator();
    clearPin();
}

void IdentificationBaseVC::parkForNewSmsSession() {
    stopIndicator();
    clearPin();
    // A failed save is only logged, and the person still gets the words about the text message.
    // With no request there is nothing to save and no error.
    if (signRequest_ && !signRequest_->persist(kParkedSmsRequestFile))
        VAZLogger::error("The request could not be parked for the text message.");
    QXUIUtil::showAlertWithTitle(std::nullopt, std::string(kSmsOnItsWayText),
                                 ui::Speaker::screen(*this));
}

void IdentificationBaseVC::showMessage(const std::string& text, std::uint64_t type,
                                       std::uint64_t action, std::uint64_t iconPosition) {
    if (!isViewLoaded() || !view()) return;
    const SystemMessage message(text, type, action, iconPosition);
    // The banner is reused as long as the icon stays on the same side. The two sides come from
    // different nibs, so a change of side takes a new view.
    if (!messageView_ || !messageView_->systemMessage() ||
        messageView_->systemMessage()->iconPosition != iconPosition) {
        if (messageView_) ui::removeFromSuperview(messageView_);
        messageView_ = MessageView::fromNib(iconPosition == 1 ? names::nib::kMessageViewLeft
                                                              : names::nib::kMessageViewRight);
        if (!messageView_) return;
        messageView_->setDelegate(
            std::dynamic_pointer_cast<MessageViewDelegate>(shared_from_this()));
    }
    // Through setFrame: the banner is not on view yet, and its panel and text follow a new
    // width (the pad's, not the phone's its nib has) only so. It keeps the screen's width
    // when the pad turns.
    ui::setFrame(messageView_,
                 QRect(messageView_->pos(), QSize(view()->width(), messageView_->height())));
    ui::setAutoresizingMask(messageView_, ui::FlexibleWidth);
    messageView_->setSystemMessage(message);
    // A banner already in place gets its new message without starting from outside again, and the
    // content below then moves without animation.
    const bool shown = messageView_->parentWidget() == contentParent();
    if (!shown) ui::addSubview(contentParent(), messageView_);
    messageView_->raise();
    // The guide is measured in the view, the banner lies in the scroll content. With a guide of 64
    // and a parent top of 64, the banner comes to rest at 0.
    messageView_->slideIn(topLayoutGuideLength() - contentParentTop(), !shown,
                          "message banner slides in");
    // The content makes room under the banner: it covers neither the picture nor the PIN.
    // Where the keyboard leaves too little room for all of it, the picture gives way.
    int top = std::max(containerTop_, topLayoutGuideLength() + messageView_->height());
    if (containerView_) {
        const int lowest = contentNeeds(containerView_, activityIndicator_);
        // The room between the banner's lower edge and the keys, in the view's coordinates. It is
        // compared with what the content needs without scrolling.
        const int room = view()->height() - static_cast<int>(bottomConstant_) - top;
        if (lowest > room && profileImageView_ && !ui::isHidden(profileImageView_)) {
            ui::setHidden(profileImageView_, true);
            // Moves the container up by the height the hidden picture leaves empty. In a view 600
            // high with 300 for the keys and a top of 120 the room is 180. If the content needs
            // 250 and the picture ends at 100, the top becomes 20 and the rest starts right under
            // the banner.
            top -= profileImageView_->geometry().bottom() + 1;
        }
    }
    placeContent(top, shown ? 0 : kRoomForBannerSeconds, "content makes room for the banner");
}

void IdentificationBaseVC::hideMessageView() {
    if (!messageView_ || !messageView_->parentWidget()) return;
    messageView_->slideOut(topLayoutGuideLength() - contentParentTop(),
                           "message banner slides out");
    // On the small phones configUI has taken the picture out of the container; the test for a
    // parent keeps it from being shown again there.
    if (profileImageView_ && profileImageView_->parentWidget())
        ui::setHidden(profileImageView_, false);
    placeContent(containerTop_, kRoomBackSeconds, "content takes the banner's room back");
}

void IdentificationBaseVC::placeContent(int top, double seconds, const char* label) {
    if (!containerView_ || !view()) return;
    const int room = std::max(0, view()->height() - top - static_cast<int>(bottomConstant_));
    // The caller gives top in the view's coordinates, the frame needs the parent's: a top of 120
    // with a parent top of 64 gives y 56. The height is the room left above the keys, or more if
    // the content needs it.
    const QRect frame(0, top - contentParentTop(), view()->width(),
                      std::max(room, contentNeeds(containerView_, activityIndicator_)));
    // The direct way for a banner already on view. The layout follows at once here, while the
    // animated way leaves it to the end of the movement.
    if (seconds <= 0) {
        containerView_->setGeometry(frame);
        layoutForKeyboard();
        return;
    }
    ui::AnimationOptions options;
    options.duration = seconds;
    options.label = label;
    // Both the container and the screen may go away during the animation, so each is held in a way
    // that turns null and is tested before use.
    QPointer<QWidget> container = containerView_;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    ui::Animator::shared().animate(
        options,
        [container, frame](ui::AnimationChanges& changes) {
            if (container) changes.setFrame(container, frame);
        },
        // The scrolled room follows the content to where it now stands.
        [weak](bool) {
            if (auto self = std::static_pointer_cast<IdentificationBaseVC>(weak.lock()))
                self->layoutForKeyboard();
        });
}

void IdentificationBaseVC::didPressButtonWithId(MessageView&, std::int64_t buttonId) {
    // Closing and trying again do the same here: the banner goes and the PIN field gets the
    // keyboard back. Nothing is sent again from this method, and other button ids are ignored.
    if (buttonId != MessageViewDelegate::kCloseButton &&
        buttonId != MessageViewDelegate::kTryAgainButton)
        return;
    hideMessageView();
    identification_style::takeKeyboard(passcodeField_);
}
