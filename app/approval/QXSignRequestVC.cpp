/*
 * Runs one approval from the moment a request reaches the app until its form or an error message
 * stands on the screen, and then closes the flow. A factory records how the request came in
 * `initType_`, and that value decides how `processRequest` loads it and whether an account check
 * comes first. Loading ends in `requestLoaded` or `established2CCRequest`; both go on to
 * `loadSkin`, whose callback `skinLoaded` shows the form or a message. `layoutView` can run many
 * times and builds a new form each time, so what must outlast a form is kept in members or carried
 * over from the old one. Work that finishes later reaches the screen through weak pointers and
 * does nothing once it is gone.
 */
#include "QXSignRequestVC.h"

#include <QTextEdit>
#include <algorithm>
#include <cmath>
#include <utility>

#include "Animator.h"
#include "BarButtonItem.h"
#include "BiometricPrompt.h"
#include "BlockedPersonLeaving.h"
#include "CVC.h"
#include "CommonUtil.h"
#include "DeviceScreen.h"
#include "FingerprintToken.h"
#include "ImageView.h"
#include "InterruptedApproval.h"
#include "Keyboard.h"
#include "Layer.h"
#include "MainLoop.h"
#include "NavigationBar.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "QXAnalytic.h"
#include "QXDeviceInfo.h"
#include "QXFloatingBox.h"
#include "QXInputValidation.h"
#include "QXLabeledText.h"
#include "QXLabeledTextField.h"
#include "QXPlaceholderView.h"
#include "QXRozodeVazSkin.h"
#include "QXS2ccRequest.h"
#include "QXSDazodozSecureManager.h"
#include "QXSPassive2ccRequest.h"
#include "QXSVerifyMidRequest.h"
#include "QXSignAndPayView.h"
#include "QXSignRequest.h"
#include "QXUIUtil.h"
#include "RequestInstance.h"
#include "ResourceNames.h"
#include "ReturnAddress.h"
#include "SecretWipe.h"
#include "SettingsManager.h"
#include "SignRequestKind.h"
#include "UITextViewFixed.h"
#include "UserManager.h"
#include "VAZLogger.h"

namespace {

constexpr double kFadeSeconds = 0.7;

}  // namespace

// ---- Opening ------------------------------------------------------------------------------

QXSignRequestVC::QXSignRequestVC(std::shared_ptr<QXSignRequest> request,
                                 std::shared_ptr<QXSDazodozSecureManager> manager)
    : manager_(std::move(manager)) {
    // Must come before the assignments below, because it puts `initType_` and `requestSource_`
    // back to their empty values. The factories construct through here with a null request and
    // then overwrite these defaults with their own.
    initCommon();
    initType_ = InitType::Request;
    signRequest_ = std::move(request);
    requestSource_ = RequestSource::Unknown;
    startingURLType_ = LaunchType::SignRequest;
    signatureType_ = '2';
}

QXSignRequestVC::~QXSignRequestVC() {
    // A check still in flight must not call back into a screen that is gone.
    if (verifyMidRequest_) verifyMidRequest_->cancel();
    // The skin was given this screen and `skinLoaded` as its callback in `loadSkin`. It is shared
    // with the form, so it may outlive the screen and has to be told to stop calling back.
    if (skin_) skin_->setTarget(nullptr);
    dropPendingDecision();
}

// Sets the state all ways of opening start from. `shouldVerifyMid_` begins as true, which makes
// `viewDidAppear` run the account check before the request is processed; the two 2cc factories
// turn it off afterwards.
void QXSignRequestVC::initCommon() {
    setSecureManager(manager_);
    smsKey_.reset();
    uiLoaded_ = false;
    shouldVerifyMid_ = true;
    requestSource_ = RequestSource::Unknown;
    initType_ = InitType::None;
}

// Works only once a shared pointer owns the screen. In the constructor `shared_from_this` would
// throw, which is why the factories finish the screen after `make_shared` when they need to hand
// out a pointer to it.
std::shared_ptr<QXSignRequestVC> QXSignRequestVC::self() {
    return std::static_pointer_cast<QXSignRequestVC>(shared_from_this());
}

std::shared_ptr<QXSignRequestVC> QXSignRequestVC::initWithRequestString(
    const std::string& requestString, std::shared_ptr<QXSDazodozSecureManager> manager) {
    auto screen = std::make_shared<QXSignRequestVC>(nullptr, std::move(manager));
    screen->initType_ = InitType::WebRequestString;
    screen->requestSource_ = RequestSource::Web;
    screen->startingURLType_ = LaunchType::SignRequest;
    screen->requestString_ = requestString;
    screen->signatureType_ = '2';
    // The load starts here, before the screen is shown. `processRequest` therefore has no case for
    // this kind, and the account check that ends in it does not load the request a second time.
    screen->signRequest_ =
        QXSignRequest::initWithString(requestString, screen, &QXSignRequestVC::requestLoaded);
    return screen;
}

std::shared_ptr<QXSignRequestVC> QXSignRequestVC::initWithCC2Request(
    const std::string& cc2Request, std::shared_ptr<QXSDazodozSecureManager> manager,
    bool dismissWhenFinished) {
    auto screen = std::make_shared<QXSignRequestVC>(nullptr, std::move(manager));
    screen->initType_ = InitType::Cc2Request;
    screen->dismissWhenFinished_ = dismissWhenFinished;
    // These fields together send the request down its own path: without the check, `viewDidAppear`
    // goes straight to the layout, and the `Cc2Payload` launch type set below makes `viewDidLoad`
    // call `processRequest`. `signRequest_` stays null until `established2CCRequest` delivers it.
    screen->shouldVerifyMid_ = false;
    screen->cc2RequestString_ = cc2Request;
    screen->signatureType_ = '2';
    screen->requestSource_ = RequestSource::Cc2;
    screen->startingURLType_ = LaunchType::Cc2Payload;
    return screen;
}

std::shared_ptr<QXSignRequestVC> QXSignRequestVC::initWithSmsKey(
    std::string smsKey, std::shared_ptr<QXSDazodozSecureManager> manager) {
    auto screen = std::make_shared<QXSignRequestVC>(nullptr, std::move(manager));
    screen->initType_ = InitType::SmsKey;
    // The key is just kept here. The request itself is read from the round-trip file in
    // `processRequest`, after the account check.
    screen->smsKey_ = std::move(smsKey);
    screen->startingURLType_ = LaunchType::SignRequest;
    screen->requestSource_ = RequestSource::Unknown;
    screen->signatureType_ = '2';
    return screen;
}

std::shared_ptr<QXSignRequestVC> QXSignRequestVC::initWithPse(
    QXSignRequest::PseRequest values, std::optional<std::string> scheme,
    std::shared_ptr<QXSDazodozSecureManager> manager) {
    auto screen = std::make_shared<QXSignRequestVC>(nullptr, std::move(manager));
    screen->initType_ = InitType::AppToApp;
    screen->requestSource_ = RequestSource::AppToApp;
    screen->startingURLType_ = LaunchType::SignRequest;
    // The six values are kept in members because the request is not made until `processRequest`
    // runs, after the check. They are copied again there, so a repeated check can load the request
    // anew.
    screen->pse_ = std::move(values.pse);
    screen->pseE_ = std::move(values.e);
    screen->pseM_ = std::move(values.m);
    screen->pseOp_ = std::move(values.op);
    screen->pseResponseUrl_ = std::move(values.respurl);
    screen->pseCancelUrl_ = std::move(values.cancelurl);
    screen->signatureType_ = '2';
    // Only the exact word "activate" turns on the activation form; a missing scheme or any other
    // text gives the ordinary identification form.
    screen->showAppToAppActivationUI_ = scheme && *scheme == "activate";
    if (screen->showAppToAppActivationUI_) {
        // Reads the member, since `values.cancelurl` was moved from above. The caller's name has
        // to be known before the button title is put together from it.
        screen->appToAppName_ = ReturnAddress::callerName(screen->pseCancelUrl_.value_or(""));
        screen->okButtonTitle_ = "Gå til " + screen->appToAppName_ + " app";
    }
    return screen;
}

std::shared_ptr<QXSignRequestVC> QXSignRequestVC::initWithPassive2ccRequest(
    std::shared_ptr<QXSPassive2ccRequest> request, std::shared_ptr<QXSignRequest> signRequest,
    std::shared_ptr<QXSDazodozSecureManager> manager) {
    // The request is already at hand here, so nothing is loaded: `viewDidLoad` goes straight to
    // the skin. The kind is fixed as an identification whatever type `signRequest` carries.
    auto screen = std::make_shared<QXSignRequestVC>(nullptr, std::move(manager));
    screen->initType_ = InitType::Passive2cc;
    screen->passive2ccRequest_ = std::move(request);
    screen->signRequestType_ = typeNumber(SignRequestKind::Identification);
    if (signRequest && signRequest->sourceMsg) {
        screen->signatureType_ = static_cast<char>(signRequest->sourceMsg->getSignatureType());
    }
    screen->shouldVerifyMid_ = false;
    if (signRequest) {
        screen->cc2ControlCode_ = signRequest->controlCode3d;
        screen->cc2Policy3d_ = signRequest->policy3d;
    }
    // Moved last, because the signature digit, the control code and the policy above are read
    // through the same pointer, which is null after the move.
    screen->signRequest_ = std::move(signRequest);
    screen->dismissWhenFinished_ = true;
    return screen;
}

bool QXSignRequestVC::is2ccPath() const {
    // A request opened from a payload has the string; a passive one has none and is known by its
    // `initType_`. Both must be tested wherever the two kinds are to be treated alike.
    return cc2RequestString_.has_value() || initType_ == InitType::Passive2cc;
}

// ---- Screen life --------------------------------------------------------------------------

void QXSignRequestVC::loadView() {
    const QSize size = ui::DeviceScreen::current().size(QXUIUtil::currentInterfaceOrientation());
    QWidget* root = ui::make<QWidget>(nullptr);
    root->resize(size);
    ui::setBackgroundColor(root, Qt::black);
    ui::setAutoresizingMask(root, ui::FlexibleWidth | ui::FlexibleHeight);
    // The placeholder covers the screen while the request loads. As long as `placeholderView_` is
    // set, a form or message is put in beneath it and shown by fading it out; once it is null,
    // views are added directly.
    placeholderView_.reset(
        ui::make<QXPlaceholderView>(nullptr, QRect(QPoint(0, 0), size), kPlaceholderIndicatorTag));
    placeholderView_->setObjectName("placeholderView");
    ui::setAutoresizingMask(placeholderView_.get(), ui::FlexibleWidth | ui::FlexibleHeight);
    ui::addSubview(root, placeholderView_.get());
    if (auto* indicator = placeholderView_->activityIndicator()) indicator->startAnimating();
    QXUIUtil::setGlobalInterfaceOrientation(interfaceOrientation());
    setView(root);
}

void QXSignRequestVC::viewDidLoad() {
    QXViewController::viewDidLoad();
    // The kinds that skip the account check are started here. The others wait for the check that
    // `viewDidAppear` starts, and are processed from its callback.
    if (initType_ == InitType::Passive2cc) loadSkin();
    if (startingURLType_ == LaunchType::Cc2Payload) processRequest();
}

void QXSignRequestVC::viewWillAppear(bool animated) {
    QXViewController::viewWillAppear(animated);
    // Words about another request, said as its screen went, are not true of this one.
    std::weak_ptr<ui::ViewController> named = weak_from_this();
    ui::PopupQueue::shared().requestScreenComes(shared_from_this(), [named] {
        const auto self = std::static_pointer_cast<QXSignRequestVC>(named.lock());
        return self ? self->requestName() : std::string();
    });
    QXUIUtil::setGlobalInterfaceOrientation(interfaceOrientation());
    // `disableInput` switches the PIN field off while an answer is under way, so a form that comes
    // back into sight needs it switched on again.
    if (spView_ && spView_->pinField()) spView_->pinField()->textField()->setEnabled(true);
}

void QXSignRequestVC::viewDidAppear(bool animated) {
    QXViewController::viewDidAppear(animated);
    chooseUser();
    // The check needs an activated manager. It runs for the kinds that want it, and also once for
    // a 2cc request that has been to self-service, where `checkAfterSelfService_` asks for it.
    if (manager_ && manager_->activationState() == QXSActivationStateActivated &&
        (shouldVerifyMid_ || checkAfterSelfService_)) {
        // One check at a time: the pointer stays set until the callback clears it, so a second
        // appearance in the meantime starts nothing. An appearance after the callback checks again
        // for as long as `shouldVerifyMid_` holds.
        if (verifyMidRequest_) return;
        std::weak_ptr<QXSRequestDelegate> delegate = self();
        verifyMidRequest_ = manager_->createVerifyMidRequestWithDelegate(delegate);
        return;
    }
    // Reached when no check is needed or the manager is not activated. For a 2cc payload the
    // request may still be on its way, so `layoutView` has to cope with a null request and a null
    // skin.
    layoutView(view());
    if (spView_ && spView_->okButton()) spView_->okButton()->setEnabled(true);
}

// Makes a single user the current one. With none or several it changes nothing and at most logs:
// the log is left out when `isUserSelected_` is set, or on a pad that already has a current user.
// The appearance goes on in all cases.
void QXSignRequestVC::chooseUser() {
    const auto users = UserManager::sharedManager();
    const std::size_t count = users->numberOfUsers();
    // The pad's user picker offers its users elsewhere (before a request's screen opens, it
    // asks who answers); here the single user is taken as the phone takes it.
    if (count == 1) {
        users->setCurrentUser(users->getSingleUser());
    } else if (!isUserSelected_ && !(QXDeviceInfo::isIPadUI() && users->currentUser())) {
        VAZLogger::error("Error: # of user mismatched. %ld", static_cast<long>(count));
    }
}

unsigned QXSignRequestVC::supportedInterfaceOrientations() const {
    return QXDeviceInfo::isIPadUI() ? ui::OrientationMaskAll : ui::OrientationMaskPortrait;
}

// ---- Loading ------------------------------------------------------------------------------

void QXSignRequestVC::verifyMidRequestCallback(const std::shared_ptr<VazaMsg>& reply) {
    (void)reply;
    // Cleared first, so that the next appearance can start a new check whichever branch is taken
    // below. The reply is not read; the results are taken from the shared `RequestInstance`.
    verifyMidRequest_.reset();
    const RequestInstance& facts = RequestInstance::sharedInstance();
    // Read and cleared in one step, so that the early returns below do not leave it set. A flag
    // left over would make a later check look like a return from self-service.
    const bool afterSelfService = std::exchange(checkAfterSelfService_, false);
    if (facts.isPinBlocked()) {
        // Self-service left with the PIN still blocked: opening it again would only lead back
        // here, and the request could never be answered.
        if (afterSelfService) {
            cancelForBlockedPin();
        } else {
            gotoSelfService();
        }
        return;
    }
    // Back from self-service with a new PIN, the form is typed on at once, as it opens.
    if (afterSelfService) keysToTheNextForm_ = true;
    if (afterSelfService && !shouldVerifyMid_) {
        // A 2cc request keeps its form: the new PIN goes on it.
        layoutView(view());
        if (spView_ && spView_->okButton()) spView_->okButton()->setEnabled(true);
        // Leaving here also keeps `processRequest` from running again, which for a 2cc payload
        // would create a second request beside the one already waiting for its answer.
        return;
    }
    // The Divo account's facts are taken over whole, and the card chosen below is then written
    // into them. The balance line always comes from the own account in this callback.
    divoAccount_ = facts.divoAccount();
    const auto& own = facts.qxAccount();
    writeBalance(own, "NOK");

    // The card shown, charged, and whose code may be remembered: the own account's card,
    // or the Divo account's when the own account has none.
    std::optional<QXSAccount> card;
    if (own && own->cardNumber && !own->cardNumber->empty()) {
        card = own;
    } else if (divoAccount_ && divoAccount_->cardNumber && !divoAccount_->cardNumber->empty()) {
        card = divoAccount_;
    }
    // `divoAccount_` is where `layoutView` looks for the card, so the chosen one is written there
    // even when it belongs to the own account. With card A on the own account and card B on the
    // Divo account, the form shows A, while the other Divo fields stay as they were.
    if (card) {
        if (!divoAccount_) divoAccount_ = QXSAccount();
        divoAccount_->cardNumber = card->cardNumber;
        divoAccount_->cardExpiry = card->cardExpiry;
    }
    // Updates a form that is already on the screen. When there is none yet, `layoutView` fills the
    // same labels from `divoAccount_` later.
    if (spView_) {
        if (spView_->cardInfoLabel() && divoAccount_)
            spView_->cardInfoLabel()->text()->setText(
                QString::fromStdString(divoAccount_->cardNumber.value_or("")));
        if (spView_->cardExpiryLabel() && divoAccount_)
            spView_->cardExpiryLabel()->text()->setText(
                QString::fromStdString(divoAccount_->cardExpiry.value_or("")));
    }

    // The card-code option: only where the code is read (load and pay) and for a card.
    showCVCStoreOption_ = false;
    // The callback can run more than once, so what an earlier check found out about the card code
    // is forgotten before the new answer is worked out.
    hasStoredCvc_ = false;
    cardCodeMayBeRemembered_ = false;
    encryptedCVC_.reset();
    // Three outcomes follow. A stored code that is found gives `hasStoredCvc_` and no option to
    // store. Without one, a remaining limit of 1 or more offers the option, and a limit of 0
    // offers nothing. A card marked as stored whose code cannot be found here is treated as having
    // none, so the option can come back.
    if (card && card->cardNumber && card->cardExpiry) {
        cardCodeMayBeRemembered_ = card->remainingLimit >= 1;
        if (card->isCVCStored) {
            encryptedCVC_ = retreiveStoredEncryptedCVC(*card->cardNumber, *card->cardExpiry);
        }
        if (encryptedCVC_) {
            hasStoredCvc_ = true;
        } else {
            showCVCStoreOption_ = cardCodeMayBeRemembered_;
        }
    }
    // A load-and-pay form depends on the card facts just worked out, so one is laid out at once.
    // `signRequestType_` can already be known here, as a web request starts loading before the
    // check.
    if (signRequestType_ == SignRequestKind::LoadAndPay) layoutView(view());
    processRequest();
}

void QXSignRequestVC::writeBalance(const std::optional<QXSAccount>& account,
                                   const std::string& currency) {
    // Without an account the former balance is left standing. The text is also kept in
    // `balanceText_`, because the form may not exist yet and later forms are built anew without
    // it.
    if (!account) return;
    balanceText_ = "Saldo: " + QXUIUtil::formatAmount(account->balance, currency);
    if (spView_ && spView_->labelBalance())
        spView_->labelBalance()->setText(QString::fromStdString(*balanceText_));
}

void QXSignRequestVC::processRequest() {
    // Web strings and passive requests fall to the default: the first began loading in its
    // factory, and the second came complete.
    switch (initType_) {
        case InitType::Cc2Request:
            if (cc2RequestString_ && manager_) {
                std::weak_ptr<QXSRequestDelegate> delegate = self();
                cc2Request_ = manager_->create2ccRequestWithData(cc2RequestString_, delegate);
                if (cc2Request_) {
                    // Asked for before the answer comes, because `established2CCRequest` takes the
                    // balance and the card to show from it.
                    cc2Request_->includeAccountInfo = true;
                    cc2Request_->includePaymentCardInfo = true;
                }
            }
            break;
        case InitType::SmsKey: {
            // The first reading serves to learn the response address, which the second needs. If
            // it is not valid or names no address, it is kept as it is, and `skinLoaded` turns an
            // invalid one into a message.
            signRequest_ = QXSignRequest::initWithFilename(kSmsRoundTripFile, std::nullopt);
            // The service knows the approval by its session cookie: read again, the request
            // puts it back for the host that takes the answer.
            if (signRequest_ && signRequest_->valid && signRequest_->responseUrl) {
                signRequest_ =
                    QXSignRequest::initWithFilename(kSmsRoundTripFile, signRequest_->responseUrl);
            }
            std::weak_ptr<QXSignRequestVC> weak = self();
            // Posted instead of called directly, so that `requestLoaded` runs after this call has
            // returned, as it does for requests that load over the network. If the screen is gone
            // by then, nothing happens.
            MainLoop::main().post([weak] {
                if (auto screen = weak.lock()) screen->requestLoaded();
            });
            break;
        }
        case InitType::Request: {
            std::weak_ptr<QXSignRequestVC> weak = self();
            MainLoop::main().post([weak] {
                if (auto screen = weak.lock()) screen->requestLoaded();
            });
            break;
        }
        case InitType::AppToApp:
            // Loaded from the environment's identification service: without its address the
            // load could never succeed.
            signRequest_ = QXSignRequest::initWithPse(
                {.pse = pse_,
                 .e = pseE_,
                 .m = pseM_,
                 .op = pseOp_,
                 .respurl = pseResponseUrl_,
                 .cancelurl = pseCancelUrl_},
                manager_ ? std::optional<std::string>(manager_->environment().daruUrl())
                         : std::nullopt,
                self(), &QXSignRequestVC::requestLoaded);
            break;
        default:
            break;
    }
}

void QXSignRequestVC::takeRequestSource() {
    if (!signRequest_) return;
    // A source other than these two leaves `requestSource_` as the factory set it. A request
    // opened by SMS key starts as unknown and so gets its analytics name from here, if at all.
    if (signRequest_->source == QXSignRequest::kSourceAppToApp) {
        requestSource_ = RequestSource::AppToApp;
    } else if (signRequest_->source == QXSignRequest::kSourceUrlString) {
        requestSource_ = RequestSource::Web;
    }
}

void QXSignRequestVC::requestLoaded() {
    // An invalid request passes through as well: the skin is loaded all the same, and `skinLoaded`
    // decides between form and message.
    if (!signRequest_) return;
    // Every kind the screen does not know is approved as an identification.
    SignRequestKind kind = SignRequestKind::Identification;
    if (signRequest_->type == SignRequestKind::Payment ||
        signRequest_->type == SignRequestKind::LoadAndPay ||
        signRequest_->type == SignRequestKind::SsidIdentification)
        kind = static_cast<SignRequestKind>(signRequest_->type);
    signRequestType_ = typeNumber(kind);
    takeRequestSource();
    // Cleared first, so that a request without a source message does not keep one from an earlier
    // load. The signature digit is different: without a message it keeps the '2' given by the
    // factory.
    sourceMsg_.reset();
    if (signRequest_->sourceMsg) {
        sourceMsg_ = *signRequest_->sourceMsg;
        signatureType_ = static_cast<char>(signRequest_->sourceMsg->getSignatureType());
    }
    loadSkin();
}

void QXSignRequestVC::established2CCRequest(const std::shared_ptr<QXSRequest>& request,
                                            const std::shared_ptr<QXSignRequest>& signRequest) {
    // When `commitFetchedAgain` takes the request, it is dealt with there, and the screen keeps
    // its request, account and form untouched. The cast gives null for a request of another class.
    if (commitFetchedAgain(std::dynamic_pointer_cast<QXS2ccRequest>(request))) return;
    if (signRequest) {
        cc2ControlCode_ = signRequest->controlCode3d;
        cc2Policy3d_ = signRequest->policy3d;
    }
    if (cc2Request_) {
        divoAccount_ = cc2Request_->divoAccountInfo();
        if (divoAccount_) writeBalance(divoAccount_, divoAccount_->currency.value_or("NOK"));
        // The first payment card stands in when the account names no card. It is written into
        // `divoAccount_`, made empty if need be, since the form reads the card from there.
        const bool hasCard = divoAccount_ && divoAccount_->cardNumber;
        const auto& cards = cc2Request_->paymentCards();
        if (!hasCard && cards && !cards->empty()) {
            if (!divoAccount_) divoAccount_ = QXSAccount();
            divoAccount_->cardNumber = (*cards)[0].cardNumber;
            divoAccount_->cardExpiry = (*cards)[0].cardExpiry;
        }
    }
    signRequest_ = signRequest;
    // A type outside 1 to 4, such as 0, leaves the kind as it was. This differs from
    // `requestLoaded`, which turns an unlisted type into an identification.
    if (signRequest_ && signRequest_->type >= 1 && signRequest_->type <= 4) {
        signRequestType_ = signRequest_->type;
    }
    logQXAnalyticScreenInit();
    loadSkin();
    if (spView_ && spView_->okButton()) spView_->okButton()->setEnabled(true);
}

// Call it after the request has been stored, as the merchant is read from it. The 2cc kinds and
// invalid requests ask with 0 for both numbers, even if a 2cc request carries a merchant of its
// own.
void QXSignRequestVC::loadSkin() {
    std::int64_t merchant = 0;
    std::int64_t merchantSkin = 0;
    const bool cc2Kind = initType_ == InitType::Cc2Request || initType_ == InitType::Passive2cc;
    if (!cc2Kind && signRequest_ && signRequest_->valid) {
        merchant = signRequest_->merchant;
        merchantSkin = signRequest_->merchantSkin;
    }
    skin_ = QXRozodeVazSkin::initWithMerchantId(merchant, merchantSkin, manager_, self(),
                                                &QXSignRequestVC::skinLoaded);
    logQXAnalyticScreenInit();
}

void QXSignRequestVC::skinLoaded() {
    const bool valid = signRequest_ && signRequest_->valid;
    // The 2cc kinds get their form even without a valid request. For the others the message is
    // chosen in order: a lost connection first, then the service's own refusal text, then a
    // general text. No fingerprint is asked for after a message.
    if (!valid && !cc2RequestString_ && initType_ != InitType::Passive2cc) {
        if (signRequest_ && signRequest_->errorType == QXSignRequest::kErrorTransport) {
            switchViewsFromPlaceholderTo(createMessageViewWithHeading(
                "Tilkoblingsfeil",
                "Beklager telefonen er ikke koblet til internett. Vanligvis skyldes dette at "
                "telefonen er i flymodus, har slått av roaming og mangler både wifi og "
                "mobilnett. Vennligst prøv igjen."));
        } else if (signRequest_ && signRequest_->refusalText) {
            // The service said why: its words, not an invitation to try again.
            switchViewsFromPlaceholderTo(
                createMessageViewWithHeading("En feil har oppstått", *signRequest_->refusalText));
        } else {
            switchViewsFromPlaceholderTo(createMessageViewWithHeading(
                "En feil har oppstått",
                "Programmet mottok en ugyldig forespørsel. Vennligst prøv igjen, eller kontakt "
                "kundeservice på telefon 915 06 300 eller e-post kundeservice@dazodoz.no."));
        }
        return;
    }
    layoutView(view());
    // Comes after the layout, because an approved fingerprint starts the form's indicator and
    // disables its fields.
    if (FingerprintToken::isInUse()) showTouchID();
}

void QXSignRequestVC::activationStateUpdated(std::int64_t state) {
    // Only a finished activation matters here. Whatever is presented on top of the screen is then
    // closed, and the name, which may not have been known when the form was built, is written in.
    if (state != QXSActivationStateActivated) return;
    if (presentedViewController()) dismissViewController(true);
    if (spView_ && spView_->labelName() && manager_)
        spView_->labelName()->setText(QString::fromStdString(manager_->commonName().value_or("")));
}

// ---- Layout -------------------------------------------------------------------------------

std::int32_t QXSignRequestVC::getCodeModeFromPolicy(std::int64_t policy) {
    // The policy numbers are not the mode numbers: policy 1 gives `kShowCode`, which is 0, and
    // policy 2 gives `kEnterCode`, which is 1. Every other policy, 0 included, gives a form
    // without a control code.
    if (policy == 1) return QXSignAndPayView::kShowCode;
    if (policy == 2) return QXSignAndPayView::kEnterCode;
    return QXSignAndPayView::kNoCode;
}

// Builds a new form in place of the old one and can be called at any stage, with or without a
// request, skin or account. The order matters: the old fields are read, the container is emptied,
// the new form is filled and laid out, and at last it takes over the keyboard.
void QXSignRequestVC::layoutView(QWidget* container) {
    if (!container) return;
    customizeNavBar();
    // Typed text and the check box survive the new form.
    SecretText typedPin, typedCvc, typedCode;
    bool remember = false;
    // Which of the form's fields had the keys: 0 none, 1 code, 2 card code, 3 PIN.
    int withKeys = 0;
    const bool firstForm = !spView_;
    // The old form has to be read before the loop below takes it out of the container. Its fields
    // exist even when their rows are not shown, so they are used without a null test.
    if (spView_) {
        typedPin = spView_->pinField()->textField()->secretValue();
        typedCvc = spView_->cvcField()->textField()->secretValue();
        typedCode = spView_->codeField()->textField()->secretValue();
        remember = spView_->rememberChecked();
        if (spView_->codeField()->textField()->isFirstResponder()) withKeys = 1;
        if (spView_->cvcField()->textField()->isFirstResponder()) withKeys = 2;
        if (spView_->pinField()->textField()->isFirstResponder()) withKeys = 3;
    }
    for (QWidget* child : container->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        ui::removeFromSuperview(child);
    // The loop took the placeholder out with the rest. It is put back so that the new form can go
    // in under it and come into view by the fade.
    if (placeholderView_) {
        ui::addSubview(container, placeholderView_.get());
        if (auto* indicator = placeholderView_->activityIndicator()) indicator->stopAnimating();
    }
    uiLoaded_ = true;

    int w = container->width();
    int h = container->height();
    // The container may still have its upright size while the device is already turned. A
    // container of 768 by 1024 in landscape is thus laid out as 1024 by 768.
    if (ui::isLandscape(QXUIUtil::currentInterfaceOrientation()) && h > w) std::swap(w, h);
    // Shown without a navigation bar, the form starts below the status bar.
    const int top = navigationController() ? 0 : 20;

    const std::int32_t codeMode = getCodeModeFromPolicy(cc2Policy3d_);
    // The form keeps these inputs as constants, so a change of kind, signature digit or policy
    // cannot be set on an existing form and needs a new one.
    auto* form = new QXSignAndPayView(QRect(0, top, w, h - top),
                                      {.requestType = signRequestType_,
                                       .hideAcceptanceMark = showAppToAppActivationUI_,
                                       .signatureType = signatureType_,
                                       .is2cc = cc2RequestString_.has_value(),
                                       .cc2CodeMode = codeMode},
                                      skin_, self());
    form->setObjectName("spView");
    spView_ = form;
    form->pinField()->textField()->setTextValue(typedPin.text());
    form->codeField()->textField()->setTextValue(typedCode.text());
    // Set from where it is: a choice between two texts would copy the typed one.
    if (hasStoredCvc_) {
        // With a stored code the field shows a placeholder in its stead, and anything typed there
        // before is dropped.
        form->cvcField()->textField()->setTextValue(CVC::kStoredCodePlaceholder);
    } else {
        form->cvcField()->textField()->setTextValue(typedCvc.text());
    }
    // The tick is carried over only while there is something to store: once a stored code exists
    // or the option is withdrawn, the new form starts unticked.
    form->setRememberChecked(remember && showCVCStoreOption_ && !hasStoredCvc_);
    form->setShowCVCStoreOption(showCVCStoreOption_ && !hasStoredCvc_ &&
                                signRequestType_ == SignRequestKind::LoadAndPay);
    if (manager_)
        form->labelName()->setText(QString::fromStdString(manager_->commonName().value_or("")));
    if (balanceText_) form->labelBalance()->setText(QString::fromStdString(*balanceText_));

    // Stays null while a 2cc request is on its way. The branches below then show an empty or
    // standard text and an amount of 0, and a later layout puts in the real ones.
    const QXSignRequest* request = signRequest_.get();
    if (signRequestType_ == SignRequestKind::Payment ||
        signRequestType_ == SignRequestKind::LoadAndPay) {
        std::string description = request && request->text ? *request->text : "";
        if (request && request->shoppingBasketDescription)
            description = *request->shoppingBasketDescription + "\n" + description;
        form->descriptionTextView()->setPlainText(QString::fromStdString(description));
        form->labelAmount()->text()->setText(
            QString::fromStdString(QXUIUtil::formatAmount(request ? request->amount : 0, "NOK")));
        form->labelAmount()->setNeedsLayout();
        form->labelAmount()->layoutIfNeeded();
        const std::string cardNumber =
            divoAccount_ ? divoAccount_->cardNumber.value_or("") : std::string();
        form->cardInfoLabel()->text()->setText(QString::fromStdString(cardNumber));
        if (divoAccount_ && divoAccount_->cardExpiry)
            form->cardExpiryLabel()->text()->setText(
                QString::fromStdString(*divoAccount_->cardExpiry));
    } else if (showAppToAppActivationUI_) {
        const std::string name = manager_ ? manager_->commonName().value_or("") : "";
        form->descriptionTextView()->setPlainText(
            QString::fromStdString("Hei " + name + " \n" + "Fra nå av vil innlogging skjer i " +
                                   " " + appToAppName_ + " appen"));
        // The ordinary title would not tell where the button leads; this one was made in
        // `initWithPse` and names the app the user goes back to.
        form->okButton()->setTitle(okButtonTitle_);
    } else if (signatureType_ == '2' || signatureType_ == '4') {
        form->descriptionTextView()->setPlainText(
            QString::fromStdString(request && request->text ? *request->text : ""));
    } else {
        // With the other signature digits `giveFormTheKeys` leaves the fields alone, so the user
        // has just the button to press. A missing or empty text is therefore replaced by a line
        // that says so.
        const bool hasText = request && request->text && !request->text->empty();
        form->descriptionTextView()->setPlainText(
            QString::fromStdString(hasText ? *request->text : "Trykk OK for å identifisere deg"));
    }
    if (codeMode == QXSignAndPayView::kShowCode)
        form->codeLabel()->text()->setText(QString::fromStdString(cc2ControlCode_.value_or("")));

    // The buttons are new with each form, so they are wired on each layout. The handlers hold the
    // screen weakly, because the screen holds the form and a strong pointer would keep both alive
    // for good.
    std::weak_ptr<QXSignRequestVC> weak = self();
    form->okButton()->addTarget(
        [weak](QWidget*) {
            if (auto screen = weak.lock()) screen->didPressOkButton();
        },
        ui::ControlEventTouchDown);
    if (showAppToAppActivationUI_) {
        ui::setHidden(form->forgetButton(), true);
    } else {
        form->forgetButton()->addTarget(
            [weak](QWidget*) {
                if (auto screen = weak.lock()) screen->didTouchForgetButton();
            },
            ui::ControlEventTouchDown);
        form->forgetButton()->addTarget(
            [weak](QWidget*) {
                if (auto screen = weak.lock()) screen->didPressForgetButton();
            },
            ui::ControlEventTouchUpInside);
    }
    // Has to follow `customizeNavBar`, which sets a new left button on every layout; earlier, the
    // removal would be undone.
    if (!showBackButton()) navigationItem().setLeftBarButtonItem(nullptr);
    // Placed after the texts and flags are set: `setShowCVCStoreOption` and `setRememberChecked`
    // merely store their values, and a layout pass is needed for the rows to follow them.
    form->relayout();

    if (placeholderView_) {
        ui::insertSubview(container, form, 0);
        fadePlaceholderOut();
    } else {
        ui::addSubview(container, form);
    }
    if (withKeys != 0) {
        // The new form's field of the same row takes the keys, with what was typed in it.
        QXLabeledTextField* rows[] = {form->codeField(), form->cvcField(), form->pinField()};
        // Taking the keyboard calls `didBeginEditing`, which empties the PIN field. The flag holds
        // that off for this one call, so that a PIN half typed before the layout is still there.
        // With `withKeys` at 3 the row is `rows[2]`, the PIN.
        keepsTypedPin_ = true;
        rows[withKeys - 1]->textField()->becomeFirstResponder();
        keepsTypedPin_ = false;
    } else if (std::exchange(keysToTheNextForm_, false) || firstForm) {
        giveFormTheKeysLater();
    }
}

void QXSignRequestVC::giveFormTheKeysLater() {
    std::weak_ptr<QXSignRequestVC> weak = self();
    // Posted so that the layout and the event it belongs to are finished before `giveFormTheKeys`
    // asks whether the form can be seen.
    MainLoop::main().post([weak] {
        if (auto screen = weak.lock()) screen->giveFormTheKeys();
    });
}

void QXSignRequestVC::giveFormTheKeys() {
    // Under an alert or the fingerprint sheet too: the keys reach the field once it is gone.
    // Not yet in sight, or under screens of its own (a new phone's enrolment): the form laid
    // out as it shows takes them.
    if (!spView_ || !isVisible() || presentedViewController()) {
        // The wish is remembered and taken up by a later `layoutView`, instead of being tried
        // again from here.
        keysToTheNextForm_ = true;
        return;
    }
    // Forms with other signature digits get no keyboard, as nothing is to be typed on them.
    if (signatureType_ != '2' && signatureType_ != '4') return;
    QXSignAndPayView* form = spView_;
    for (QXLabeledTextField* row : {form->codeField(), form->cvcField(), form->pinField()}) {
        ui::TextField* field = row ? row->textField() : nullptr;
        // A row the form does not ask for this time is not on it.
        if (!field || !row->parentWidget() || !row->isVisibleTo(form) || !field->isEnabled())
            continue;
        // A code that is already filled in is passed over, so with the placeholder of a stored
        // card code the PIN gets the keyboard. The PIN is not passed over when filled, as it is
        // emptied and typed again from the start.
        if (row != form->pinField() && field->hasText()) continue;
        field->becomeFirstResponder();
        return;
    }
}

void QXSignRequestVC::switchViewsFromPlaceholderTo(QWidget* view) {
    QWidget* root = this->view();
    if (!view || !root) return;
    // Detached first, since it may have been made with a parent of its own; its place among the
    // root's children is decided below.
    view->setParent(nullptr);
    if (placeholderView_) {
        ui::insertSubview(root, view, 0);
        if (auto* indicator = placeholderView_->activityIndicator()) indicator->stopAnimating();
        fadePlaceholderOut();
    } else {
        ui::addSubview(root, view);
    }
}

// The placeholder must exist; both callers test for it. Called again during a fade, it brings the
// placeholder back to the front and lets the running animation finish.
void QXSignRequestVC::fadePlaceholderOut() {
    ui::bringSubviewToFront(placeholderView_.get());
    if (placeholderFading_) return;
    placeholderFading_ = true;
    ui::AnimationOptions options;
    options.duration = kFadeSeconds;
    options.curve = ui::AnimationCurve::EaseIn;
    QXPlaceholderView* placeholder = placeholderView_.get();
    std::weak_ptr<QXSignRequestVC> weak = self();
    ui::Animator::shared().animate(
        options, [placeholder](ui::AnimationChanges& changes) { changes.setAlpha(placeholder, 0); },
        [weak](bool) {
            if (auto screen = weak.lock()) screen->changeAnimationDone();
        });
}

void QXSignRequestVC::changeAnimationDone() {
    // Once the pointer is null, later layouts add their form directly, without a fade. The test
    // covers a placeholder that has already been taken away.
    if (!placeholderView_) return;
    ui::removeFromSuperview(placeholderView_.get());
    placeholderView_.reset();
    placeholderFading_ = false;
}

void QXSignRequestVC::customizeNavBar() {
    auto navigation = navigationController();
    if (navigation && skin_) {
        if (auto* bar = navigation->navigationBarView()) {
            bar->setTintColor(skin_->navBarTintColor());
            bar->setTintColor(Qt::white);
        }
    }
    const bool coBranded = skin_ && skin_->isCobrandedSkin();
    navigationItem().setTitle(coBranded ? skin_->skinName().value_or("") : "Dazodoz");
    // The logo is set once: with a title view already there, repeated layouts make no second one.
    // Skins that use a toolbar show no logo here.
    if (skin_ && !skin_->useToolbar() && !skin_->logo().isNull() && !navigationItem().titleView()) {
        auto* logo = ui::make<ui::ImageView>(nullptr, skin_->logo());
        navigationItem().setTitleView(logo);
    }
    const bool cancel = initType_ == InitType::Cc2Request || initType_ == InitType::Passive2cc;
    std::weak_ptr<QXSignRequestVC> weak = self();
    auto left = std::make_shared<ui::BarButtonItem>(
        cancel ? "Avbryt" : "Tilbake", ui::BarButtonItem::Style::Plain, [weak](ui::BarButtonItem*) {
            if (auto screen = weak.lock()) screen->didPressBackButton();
        });
    // It cancels: Escape on the computer's keyboard presses it too.
    left->setCancelItem(true);
    // A new left button is made on each layout, so `answer_` must be given the current one or it
    // would go on holding a button that is no longer shown.
    answer_.setCancelItem(left);
    navigationItem().setLeftBarButtonItem(left);
    navigationItem().setBackBarButtonItem(std::make_shared<ui::BarButtonItem>("Tilbake"));
}

// The counterpart of `disableInput`: both switch the OK button and the PIN field together, so that
// a PIN cannot change or be sent twice while an answer is under way. The other fields are left as
// they are.
void QXSignRequestVC::enableInput() {
    if (!spView_) return;
    spView_->okButton()->setEnabled(true);
    spView_->pinField()->textField()->setEnabled(true);
}

void QXSignRequestVC::disableInput() {
    if (!spView_) return;
    spView_->okButton()->setEnabled(false);
    spView_->pinField()->textField()->setEnabled(false);
}

void QXSignRequestVC::startIndicator() {
    // The indicator is fetched from the form on each call and not kept, because a layout pass
    // replaces it and the form's pointer is null in between.
    if (spView_ && spView_->indicator()) spView_->indicator()->startAnimating();
}

void QXSignRequestVC::stopIndicator() {
    if (spView_ && spView_->indicator()) spView_->indicator()->stopAnimating();
}

void QXSignRequestVC::showSettings() {
    // The wallet menu is reached from the home screen; no control of this screen asks
    // for it.
    VAZLogger::info("The wallet menu is not opened from the approval screen.");
}

// ---- Text fields --------------------------------------------------------------------------

void QXSignRequestVC::didBeginEditing(ui::TextField& field) {
    // A PIN is typed whole, every time.
    if (spView_ && &field == spView_->pinField()->textField() && !keepsTypedPin_)
        field.setTextValue("");
    // With the keyboard already up, moving from one field to the next can leave the new row
    // hidden, so the view paired with the field is scrolled free. A field outside the chain has no
    // index and is left alone.
    if (keyboardHeight() != 0) {
        if (const auto index = indexOfTextField(&field)) {
            const TextFieldContainer& pair = textFields()[*index];
            if (pair.nextView) unobscureView(pair.nextView, viewToAnimate());
        }
    }
}

bool QXSignRequestVC::shouldChangeCharacters(ui::TextField& field, ui::TextRange range,
                                             const std::string& replacement) {
    // The fields are told apart by address. The card code and the control code share one rule; any
    // other field, or any field before a form exists, is held to the PIN rule.
    const bool cardOrCode =
        spView_ && ((spView_->cvcField() && &field == spView_->cvcField()->textField()) ||
                    (spView_->codeField() && &field == spView_->codeField()->textField()));
    return cardOrCode ? QXInputValidation::validateCVCInput(replacement, field, range)
                      : QXInputValidation::validatePINInput(replacement, field, range);
}

// ---- Touch ID and the remembered card code -------------------------------------------------

void QXSignRequestVC::showTouchID() {
    const auto prompt = ui::BiometricPrompt::shared();
    if (!prompt) return;
    const auto availability = prompt->canEvaluatePolicy();
    // When no fingerprint can be read the reason is logged and nothing else changes, which leaves
    // the PIN on the form as the way to approve.
    if (!availability.canEvaluate) {
        switch (availability.errorCode) {
            case ui::BiometricPrompt::PasscodeNotSet:
                VAZLogger::info("A passcode has not been set");
                break;
            case ui::BiometricPrompt::NotEnrolled:
                VAZLogger::info("TouchID is not enrolled");
                break;
            default:
                VAZLogger::info("TouchID not available");
                break;
        }
        VAZLogger::info("%s", availability.errorText.c_str());
        return;
    }
    // Only the 2cc kinds have a fingerprint approval; elsewhere the PIN approves.
    if (!is2ccPath()) return;
    std::weak_ptr<QXSignRequestVC> weak = self();
    prompt->evaluatePolicy("Bruk fingeravtrykk for å logge inn", [weak](bool success, int code) {
        auto screen = weak.lock();
        if (!screen) return;
        // A refused or cancelled prompt changes nothing on the form: the fields were not disabled
        // while it was open, and the user can go on with the PIN.
        if (!success) {
            VAZLogger::info("TouchID authentication failed");
            switch (code) {
                case ui::BiometricPrompt::UserCancel:
                    VAZLogger::info("Authentication was cancelled by the user");
                    break;
                case ui::BiometricPrompt::UserFallback:
                    VAZLogger::info("User selected to enter custom password");
                    break;
                case ui::BiometricPrompt::SystemCancel:
                    VAZLogger::info("Authentication was cancelled by the system");
                    break;
                default:
                    VAZLogger::info("Authentication failed");
                    break;
            }
            return;
        }
        screen->fingerprintApproved();
    });
}

void QXSignRequestVC::fingerprintApproved() {
    const auto token = FingerprintToken::stored();
    // Tested before the input is disabled, so that a missing token leaves a form that can still be
    // used with the PIN.
    if (!token) {
        VAZLogger::error("FingerPrint token not found. Error: (none)");
        return;
    }
    requestWithPinCode_ = true;
    startIndicator();
    disableInput();
    logQXAnalyticEventStart();
    if (initType_ == InitType::Cc2Request && cc2Request_) {
        // The request must still be waiting for an answer; one that is not gets a report, and no
        // token is sent.
        if (!cc2Request_->awaitsDecision()) return reportNoAssignment();
        // Told before the token goes out, so that `answer_`, which `endForNewRequest` also relies
        // on, already knows of the answer when the request starts working.
        answer_.sent();
        cc2Request_->continueWithFingerprintToken(*token);
    } else if (initType_ == InitType::Passive2cc && passive2ccRequest_ &&
               passive2ccRequest_->awaitsDecision()) {
        answer_.sent();
        passive2ccRequest_->continueWithFingerPrintToken(*token);
    }
}

std::optional<std::string> QXSignRequestVC::retreiveStoredEncryptedCVC(
    const std::string& cardNumber, const std::string& expiryDate) const {
    // The code is looked up by owner, card number and expiry date together, so a card renewed with
    // a new date finds nothing. The result is turned into hex text; no stored code gives an empty
    // optional.
    const auto stored = CVC::storedEncryptedCVC(cardCodeOwner(), cardNumber, expiryDate);
    if (!stored) return std::nullopt;
    return CommonUtil::hexifiedString(*stored);
}

// ---- Analytics ----------------------------------------------------------------------------

std::string QXSignRequestVC::analyticsName() const {
    // Puts the name together from source and kind: a 2cc payment becomes "Sign2ccPayment". An
    // unknown source or an unlisted kind gives an empty string, which the logging methods take as
    // a sign to log nothing.
    std::string source;
    switch (requestSource_) {
        case RequestSource::Web:
            source = "SignWeb2App";
            break;
        case RequestSource::AppToApp:
            source = "SignApp2App";
            break;
        case RequestSource::Cc2:
            source = "Sign2cc";
            break;
        default:
            return {};
    }
    switch (static_cast<SignRequestKind>(signRequestType_)) {
        case SignRequestKind::Payment:
            return source + "Payment";
        case SignRequestKind::Identification:
            return source + "Identification";
        case SignRequestKind::LoadAndPay:
            return source + "LoadAndPay";
        default:
            return {};
    }
}

namespace {
std::map<std::string, std::string> analyticsParameters(const QXRozodeVazSkin* skin) {
    return {{"Merchant", std::to_string(skin ? skin->merchantID() : 0)}};
}
}  // namespace

void QXSignRequestVC::logQXAnalyticScreenInit() {
    const std::string name = analyticsName();
    if (!name.empty()) QXAnalytic::logScreen(name);
}

void QXSignRequestVC::logQXAnalyticEventStart() {
    std::string name = analyticsName();
    if (name.empty()) return;
    // The start event of this one kind is spelled with a small "a", giving
    // "SignWeb2appIdentificationStart", while its success and error events keep the capital.
    // Anything that pairs the events has to know both spellings.
    if (name == "SignWeb2AppIdentification") name = "SignWeb2appIdentification";
    QXAnalytic::logEvent(name + "Start", analyticsParameters(skin_.get()));
}

void QXSignRequestVC::logQXAnalyticEventSuccess() {
    const std::string name = analyticsName();
    if (!name.empty()) QXAnalytic::logEvent(name + "Success", analyticsParameters(skin_.get()));
}

void QXSignRequestVC::logQXAnalyticEventError(const std::string& error) {
    const std::string name = analyticsName();
    if (name.empty()) return;
    auto parameters = analyticsParameters(skin_.get());
    parameters["Error"] = error;
    QXAnalytic::logEvent(name + "Error", parameters);
}

// ---- Ending -------------------------------------------------------------------------------

void QXSignRequestVC::closeFlow() {
    // Editing is ended first, so that the keyboard does not stay up without a field after the
    // screen has gone.
    if (isViewLoaded()) ui::Keyboard::shared().endEditing(view(), true);
    // The person whose PIN stays blocked goes on to the login that says so, in place of
    // the flow and of what opened it.
    if (leavesBlockedPerson_ && BlockedPersonLeaving::leave()) return;
    // Copied out of the screen because the callback runs after the dismissal, when the screen may
    // no longer exist.
    const auto wayHome = wayHome_;
    const auto done = [wayHome] {
        if (wayHome) wayHome();
    };
    // The screen or its navigation controller presents only the end message: what presented
    // the flow takes all of it away.
    if (const auto presenter = presentingViewController()) {
        presenter->dismissViewController(true, done);
    } else {
        dismissViewController(true, done);
    }
}

void QXSignRequestVC::endForNewRequest(const std::string& newPayload, AnswerOnItsWay::Then then) {
    // The same payload arriving again is not a new request, so the approval under way goes on and
    // the caller is told that nothing was ended. A screen opened in another way has no string and
    // cannot match.
    if (cc2RequestString_ && *cc2RequestString_ == newPayload) {
        then(ApprovalEnding::Nothing);
        return;
    }
    std::weak_ptr<QXSignRequestVC> weak = self();
    // `answer_` gets one function to read how the approval ended and one to cancel it. Both cope
    // with a screen that is gone by reporting that nothing ended, so whoever waits for `then`
    // still hears back.
    answer_.endForNewRequest(
        [weak] {
            const auto screen = weak.lock();
            return screen ? screen->endedAs() : ApprovalEnding::Nothing;
        },
        [weak](AnswerOnItsWay::Then told) {
            if (const auto screen = weak.lock()) {
                screen->cancelForNewRequest(std::move(told));
            } else {
                told(ApprovalEnding::Nothing);
            }
        },
        std::move(then));
}

void QXSignRequestVC::cancelForNewRequest(AnswerOnItsWay::Then then) {
    dropPendingDecision();
    bool ended = false;
    const KeptApprovalOutcomes::Name name = KeptApprovalOutcomes::nameOf(signRequest_.get());
    // The first route that fits is taken: a 2cc request, a passive one, or a web or app request
    // that can be answered through the manager. A request of unknown source fits none and ends
    // nothing.
    if (cc2Request_) {
        ended = InterruptedApproval::cancelWithoutScreen(cc2Request_, then,
                                                         {cc2RequestString_, name, true});
    } else if (passive2ccRequest_) {
        ended = InterruptedApproval::cancelWithoutScreen(passive2ccRequest_, then,
                                                         {std::nullopt, name, true});
    } else if (signRequest_ && manager_ &&
               (requestSource_ == RequestSource::Web ||
                requestSource_ == RequestSource::AppToApp)) {
        ended = InterruptedApproval::cancelWithoutScreen(*manager_, *signRequest_,
                                                         answer_.answerLost(), then);
    }
    // `then` was handed on by copy, since a false result means it must still be called below. On
    // success the cancelling has taken that duty over, and calling it here as well would answer
    // twice.
    if (ended) {
        requestEnded_ = true;
        return;
    }
    then(ApprovalEnding::Nothing);
}

ApprovalEnding QXSignRequestVC::endedAs() const {
    // `requestEnded_` is the first question; `endedApproved_` has no meaning until it is set. A
    // request ended by `cancelForNewRequest` counts as cancelled unless it had been marked as
    // approved.
    if (!requestEnded_) return ApprovalEnding::Nothing;
    return endedApproved_ ? ApprovalEnding::Approved : ApprovalEnding::Cancelled;
}

void QXSignRequestVC::addWayHomeButton(QWidget* message) {
    // The button goes below the lowest child, so the message must be complete before this is
    // called. `QRect::bottom()` is one less than top plus height, hence the added 1: a child at 64
    // that is 200 high ends at 264, and the button starts at 284.
    int bottom = 0;
    for (QWidget* child : message->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        bottom = std::max(bottom, child->geometry().bottom() + 1);
    const int width = message->width() - 40;
    ui::Button* close = QXUIUtil::stdGreenButtonWithTitle(
        "Lukk", static_cast<std::uint32_t>(width), 20, static_cast<std::uint32_t>(bottom + 20));
    close->setObjectName("closeButton");
    ui::setAutoresizingMask(close, ui::FlexibleWidth);
    // A window has no other way on from here: Enter and Escape press it as a tap does.
    close->setDefaultButton(true);
    close->setCancelButton(true);
    std::weak_ptr<QXSignRequestVC> weak = self();
    close->addTarget(
        [weak](QWidget*) {
            if (auto screen = weak.lock()) screen->closeFlow();
        },
        ui::ControlEventTouchUpInside);
    ui::addSubview(message, close);
}

// ---- Message views ------------------------------------------------------------------------

namespace {

// Makes white text without frame, background or scroll bar. As nothing shows that a text could be
// scrolled, the callers give the view its full height through `fittedHeight`.
QTextEdit* messageTextView(QWidget* parent, const char* name, const QRect& frame,
                           const std::string& text, bool bold) {
    auto* view = ui::makeNamed<UITextViewFixed>(parent, name, frame);
    view->setReadOnly(true);
    // Text to read, not an editor: it keeps no keys from the screen's buttons.
    view->setFocusPolicy(Qt::NoFocus);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setFrameStyle(QFrame::NoFrame);
    view->viewport()->setAutoFillBackground(false);
    QFont font = QXUIUtil::profileFont();
    font.setPointSizeF(15);
    font.setBold(bold);
    view->setFont(font);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Text, Qt::white);
    view->setPalette(palette);
    view->setPlainText(QString::fromStdString(text));
    return view;
}

// A text view's height for its text at `width`: at least `least`, so that nothing of a
// longer text is cut off.
int fittedHeight(QTextEdit* view, int width, int least) {
    // The width has to be set before the size is read, because the height follows from the line
    // breaks. A document 57.3 high needs 58 + 4 = 62, so a least height of 50 gives 62 and one of
    // 80 gives 80.
    view->document()->setTextWidth(width);
    const int needed = static_cast<int>(std::ceil(view->document()->size().height())) + 4;
    return std::max(least, needed);
}

// The palette is copied, changed and set again, as the widget's own cannot be changed in place.
// The role depends on the widget: a label draws with `WindowText`, a text view with `Text`.
void colourText(QWidget* view, const QColor& color, QPalette::ColorRole role) {
    QPalette palette = view->palette();
    palette.setColor(role, color);
    view->setPalette(palette);
}

}  // namespace

// Builds a whole screen with its own navigation bar and returns it without a parent, for the
// caller to place. It works without a skin, which leaves the background and logo out. The texts
// are made first without a place and then go into one of two frames, depending on co-branding.
QWidget* QXSignRequestVC::createMessageViewWithHeading(const std::string& heading,
                                                       const std::string& text,
                                                       const std::optional<std::string>& subtext) {
    const QSize screen = ui::DeviceScreen::current().size(QXUIUtil::currentInterfaceOrientation());
    const int W = screen.width();
    const int H = screen.height();
    // A line of about 30 characters takes 25 points.
    const int n = 25 * static_cast<int>(QString::fromStdString(text).size() / 30);
    const QXRozodeVazSkin* skin = skin_.get();

    auto* message = ui::makeNamed<QWidget>(nullptr, "messageView", QRect(0, 0, W, H));
    if (skin) {
        ui::Layer::of(message)->setBackground(skin->backgroundColor().brush());
        if (!skin->backgroundImage().isNull())
            ui::Layer::of(message)->setContents(skin->backgroundImage().pixels());
    }
    auto* strip = ui::make<QWidget>(message);
    strip->setGeometry(0, 0, W, 20);
    ui::setBackgroundColor(strip, Qt::black);
    // The bar takes 20 to 64, under the black strip for the status bar. The boxes placed further
    // down count on this: the plain one starts at 64, the floating one at 74.
    auto* bar =
        ui::makeNamed<ui::NavigationBar>(message, "messageNavigationBar", QRect(0, 20, W, 44));
    ui::setAutoresizingMask(bar, ui::FlexibleWidth);
    auto item = std::make_shared<ui::NavigationItem>();
    if (skin && skin->useToolbar()) {
        item->setTitle(skin->skinName().value_or(""));
    } else {
        if (skin) bar->setTintColor(skin->navBarTintColor());
        item->setTitle("");
        if (skin && !skin->logo().isNull())
            item->setTitleView(ui::make<ui::ImageView>(nullptr, skin->logo()));
    }
    bar->pushNavigationItem(item, false);

    auto* headingLabel = ui::makeNamed<QLabel>(nullptr, "messageHeading", QRect(20, 20, W - 40, 30),
                                               QString::fromStdString(heading));
    QFont headingFont = QXUIUtil::profileFontBold();
    headingFont.setPointSizeF(18);
    headingLabel->setFont(headingFont);
    colourText(headingLabel, Qt::white, QPalette::WindowText);
    QTextEdit* textView =
        messageTextView(nullptr, "messageText", QRect(20, 50, W - 40, n + 25), text, true);
    // The count of characters is just a first guess. For 70 characters `n` is 50 and the view at
    // least 75 high; line breaks or a wider font can make it higher. This must be settled before
    // the subtext is placed beneath it.
    textView->resize(W - 40, fittedHeight(textView, W - 40, n + 25));
    QTextEdit* subtextView =
        subtext ? messageTextView(nullptr, "messageSubtext",
                                  QRect(20, textView->geometry().bottom() + 5, W - 40, 75),
                                  *subtext, false)
                : nullptr;
    // The header box grows with what it holds.
    const int plainHeight =
        (subtextView ? subtextView->geometry().bottom() : textView->geometry().bottom()) + 10;

    if (skin && skin->isCobrandedSkin()) {
        const int w = W - 40;
        auto* inner = ui::makeNamed<QWidget>(nullptr, "messageInner", QRect());
        ui::Layer::of(inner)->setCornerRadius(10);
        ui::Layer::of(inner)->setBorderWidth(1);
        ui::Layer::of(inner)->setBorderColor(QXUIUtil::tableSeparatorLineColor());
        ui::setBackgroundColor(inner, QXUIUtil::profileColorMain15());
        const ui::Image accept = ui::Image::named("dazodoz_accept.png");
        auto* mark = ui::make<ui::ImageView>(inner, accept);
        mark->setGeometry(w - accept.size().width() - 10, 10, accept.size().width(),
                          accept.size().height());
        ui::addSubview(inner, headingLabel);
        headingLabel->setGeometry(10, 10, w - 20 - accept.size().width(), accept.size().height());
        // Both roles are set on each view, because the list holds a label and text views, which
        // take their colour from different roles. The white given earlier would be hard to read on
        // this light box.
        for (QWidget* view : std::initializer_list<QWidget*>{headingLabel, textView, subtextView}) {
            if (!view) continue;
            colourText(view, QXUIUtil::profileColorMain(), QPalette::WindowText);
            colourText(view, QXUIUtil::profileColorMain(), QPalette::Text);
        }
        // The heading starts at 10, so this is its lower edge. With a mark 40 high it is 50, the
        // line lies at 55 and the text starts at 61.
        const int below = headingLabel->height() + 10;
        QWidget* line = QXUIUtil::blueSeparatorLineAtX(0, below + 5, w);
        ui::addSubview(inner, line);
        ui::addSubview(inner, textView);
        // Measured again, because the text is 20 narrower here than when it was first fitted and
        // may break into more lines. The least height is smaller when a subtext follows to fill
        // the box.
        textView->setGeometry(10, below + 11, w - 20,
                              fittedHeight(textView, w - 20, subtextView ? 30 : 80));
        QWidget* last = textView;
        if (subtextView) {
            ui::addSubview(inner, subtextView);
            subtextView->setGeometry(10, textView->geometry().bottom() + 1 + 5, w - 20,
                                     fittedHeight(subtextView, w - 20, 80));
            last = subtextView;
        }
        // The height follows from the lowest view, with a margin of 10 under it. A text at 61 that
        // is 80 high ends at 141, so the inner box is 151 high and the floating box around it 171.
        inner->setGeometry(10, 10, w, last->geometry().bottom() + 1 + 10);
        QXFloatingBox* box =
            QXFloatingBox::viewWithFrame(QRect(10, 74, W - 20, inner->height() + 20));
        box->setObjectName("messageFloatingBox");
        ui::addSubview(box, inner);
        ui::addSubview(message, box);
    } else {
        // Takes the larger of the guess and the measured height. With `n` at 50 and no subtext the
        // guess is 135; a text fitted to 100 has its `bottom()` at 149, which with 10 added gives
        // 159, and that wins.
        QWidget* header = QXUIUtil::headerBoxWidthHeight(
            std::max(subtextView ? n + 130 : n + 85, plainHeight), kPlaceholderIndicatorTag);
        header->setObjectName("messageHeaderBox");
        header->move(header->x(), 64);
        // The texts belong inside the part of the header box that carries the tag passed in above.
        // If no such part is found, they go into the box itself and are still shown.
        QWidget* band = ui::viewWithTag(header, kPlaceholderIndicatorTag);
        if (!band) band = header;
        ui::addSubview(band, headingLabel);
        ui::addSubview(band, textView);
        if (subtextView) ui::addSubview(band, subtextView);
        ui::addSubview(message, header);
    }
    return message;
}
