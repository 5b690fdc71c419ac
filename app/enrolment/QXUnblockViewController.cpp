/*
 * Runs the screen that helps a person past a forgotten or blocked PIN, or forgotten answers, by a
 * code sent in a letter or by stored security questions. loadView builds a view for each way in
 * one container; the reply to the question request then decides which is shown. Requests name this
 * object as delegate and report back through requestCallBack, responseError or requestFailed,
 * while requestFinished drops their handles. Alerts carry a tag from which alertButtonClicked
 * picks the next step. The layout and origin flags are read while the view loads, so a caller sets
 * them before that.
 */
#include "QXUnblockViewController.h"

#include "Application.h"
#include "BarButtonItem.h"
#include "CredentialScreens.h"
#include "ImageView.h"
#include "Keyboard.h"
#include "Layer.h"
#include "Mid2Request.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "PlatformLog.h"
#include "QXAnalytic.h"
#include "QXDeviceInfo.h"
#include "QXLayout.h"
#include "QXRozodeVazSkin.h"
#include "QXSDazodozSecureManager.h"
#include "QXSRequest.h"
#include "QXSetPinViewController.h"
#include "QXSignRequest.h"
#include "QXUIUtil.h"
#include "RequestInstance.h"
#include "ResourceNames.h"
#include "ServerErrorCode.h"
#include "Storyboard.h"
#include "TableViewCell.h"
#include "URLOpener.h"
#include "UserManager.h"
#include "UserSelectionShowing.h"
#include "View.h"

namespace {

// Registration, lookup and the fallback in cellForRowAtIndexPath share this identifier; a cell
// made under another one would not be found for reuse.
constexpr const char* kMenuCell = "MenuItem";

// The letter-code text; `firstParagraph` tells what the code is for, `style` sizes it.
std::string letterCodeText(const std::string& firstParagraph, const std::string& style) {
    const std::string url = QXUnblockViewController::kCustomerServiceUrl;
    // Both arguments go into the markup unescaped: `firstParagraph` must be valid HTML, and
    // `style` is a whole attribute such as style='font-size:12px;', or empty for a plain div.
    return "<div " + style + "><div>" + firstParagraph +
           "</div><div>Avblokkeringskoden sendes i brev til din folkeregistrerte adresse.</div>"
           "<div>Har du ikke mottat brevet innen 2-3 virkedager, ta kontakt med Dazodoz "
           "Kundeservice. Hvis du har et Dazodoz smartkort og kortleser til PC-en din, kan du "
           "alternativt gå inn i Endre kundedata og registrere sikkerhetsspørsmål/-svar som du "
           "så kan bruke for å sette ny PIN-kode.</div><div>Se kontaktinformasjon på <a href=\"" +
           url + "\">" + url + "</a></div></div>";
}

}  // namespace

// Only plain state is set here. weak_from_this gives nothing until a shared_ptr owns the object,
// so buttons and delegates are wired in loadView, and the controller must be created through a
// shared_ptr.
QXUnblockViewController::QXUnblockViewController(std::shared_ptr<QXSDazodozSecureManager> manager,
                                                 bool hasSecurityQuestions, bool forgottenAnswers)
    : hasSecurityQuestions_(hasSecurityQuestions), forgottenAnswers_(forgottenAnswers) {
    setSecureManager(std::move(manager));
    setTitle(forgottenAnswers ? "Glemt svar" : "Glemt eller blokkert");
}

// Cancels whatever is still under way, as this object is the delegate of each request. A handle is
// null if its request was never made or requestFinished has dropped it, hence the test.
QXUnblockViewController::~QXUnblockViewController() {
    for (auto* request : {&securityQuestionsRequest_, &unblockByQaRequest_, &generateUbcRequest_}) {
        if (*request) (*request)->cancel();
    }
}

void QXUnblockViewController::loadView() {
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Turns a member function into a button handler. The controller's own navigation item keeps
    // the button, so a strong pointer captured here would form a cycle and the controller would
    // never be freed.
    const auto act = [weak](void (QXUnblockViewController::*method)()) {
        return [weak, method](ui::BarButtonItem*) {
            if (auto self = std::dynamic_pointer_cast<QXUnblockViewController>(weak.lock()))
                ((*self).*method)();
        };
    };
    // Set for a modal screen only. setupBackButton, called from viewDidLoad, may later put
    // "Tilbake" in this same left-hand place.
    if (shownAsModal_) {
        navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(
            "Avbryt", ui::BarButtonItem::Style::Plain,
            act(&QXUnblockViewController::didPressCancelButton)));
    }
    navigationItem().setBackBarButtonItem(std::make_shared<ui::BarButtonItem>("Tilbake"));
    // indicatorItem_ is handed to barIndicator before it goes into the bar, so these two steps
    // keep their order. showUnblockByCode puts the same item back later.
    indicator_ = credential::barIndicator(indicatorItem_);
    navigationItem().setRightBarButtonItem(indicatorItem_);

    const QRect frame = credential::applicationFrame();
    auto* container = ui::make<QWidget>(nullptr);
    // createUnblockByCodeView uses the same size, so change both together: a frame of 320 by 460
    // gives 320 by 430 in each.
    container->setGeometry(0, 0, frame.width(), frame.height() - 30);
    // Index 0 keeps the background behind the two views added below.
    ui::insertSubview(container, QXRozodeVazSkin::backgroundImageView(container->rect()), 0);
    ui::setAutoresizingMask(container, ui::FlexibleWidth);

    unblockByCodeView_ = createUnblockByCodeView();
    unblockByQAView_ = createUnblockByQAView();
    ui::addSubview(container, unblockByCodeView_);
    ui::addSubview(container, unblockByQAView_);
    // Shown and hidden at once, never faded: the two views only take turns in one place
    // (and a view's opacity layer would stop the framed boxes inside it from drawing).
    ui::setHidden(unblockByQAView_, true);
    // With forgottenAnswers_ the letter-code view is visible from the start. Otherwise both start
    // hidden, and the number of questions in the reply decides which one appears.
    ui::setHidden(unblockByCodeView_, !forgottenAnswers_);

    auto* scroll = ui::make<ui::ScrollView>(nullptr);
    // The union is the smallest rectangle that covers both views: heights of 430 and 500 at the
    // same origin give 500. Both views must therefore have their geometry by now.
    scroll->setGeometry(unblockByCodeView_->geometry().united(unblockByQAView_->geometry()));
    scroll->setScrollEnabled(true);
    ui::addSubview(scroll->contentView(), container);
    scroll->setContentSize(container->size());
    scrollView_ = scroll;
    setView(scroll);
}

// Stacks the parts from top to bottom: name header (phone only), framed information text, the
// one-row table and the order button. It also fills menuTable_ and bestillButton_, which other
// methods use; the caller stores the returned view itself.
QWidget* QXUnblockViewController::createUnblockByCodeView() {
    const bool pad = QXDeviceInfo::isIPadUI();
    const int side = pad ? 30 : 10;
    const QRect frame = credential::applicationFrame();
    auto* view = ui::make<QWidget>(nullptr);
    view->setObjectName(QStringLiteral("unblockByCodeView"));
    view->setGeometry(0, 0, frame.width(), frame.height() - 30);

    QXLayout layout(view);
    layout.setComponentGap(0);
    std::string style;
    // The pad gets wider margins and no name header, and leaves `style` empty so the text keeps
    // its default size. The phone adds the header before the side margin is set below.
    if (pad) {
        layout.setSideMargin(30);
        layout.setTopMargin(10);
    } else {
        layout.addView(credential::nameHeader(secureManager()));
        layout.setComponentGap(10);
        style = "style='font-size:12px;'";
    }
    layout.setSideMargin(side);
    // What is added before popBox lands inside this frame, so the information text is framed while
    // the table and the button stay outside.
    QWidget* box = layout.addDynamicBoxWithStyle(1);
    const std::string first =
        forgottenAnswers_
            ? "Har du glemt svaret på ett eller begge sikkerhetsspørsmålene, kan du registrere "
              "nye ved hjelp av en avblokkeringskode."
            : "Har du glemt eller blokkert PIN-koden din kan du sette ny ved ved hjelp av en "
              "avblokkeringskode.";
    QWidget* info = QXUIUtil::infoViewWithText(letterCodeText(first, style),
                                               pad ? layout.paddedWidth() : layout.width(), 260);
    // The cast gives null when no web view carries the tag, so `web` is tested here and again in
    // the resizing loop. As its delegate, this object gets link taps in
    // shouldStartLoadWithRequest.
    auto* web = qobject_cast<ui::WebView*>(ui::viewWithTag(info, kInfoWebViewTag));
    if (web) web->setDelegate(selfAs<ui::WebViewDelegate>());
    layout.addView(info);
    layout.popBox();
    layout.setComponentGap(10);

    auto* table = ui::make<ui::TableView>(nullptr, ui::TableView::Style::Plain);
    table->setObjectName(QStringLiteral("menuTable"));
    // The side margin is taken off twice, once for each edge: a layout width of 320 on the phone
    // leaves 320 - 2 * 10 = 300. The height has to hold the single row, because scrolling is
    // switched off.
    table->resize(layout.width() - 2 * side, 44);
    table->setSeparatorInset(QMargins());
    ui::Layer::of(table)->setCornerRadius(8);
    // Without clipping, the square corners of the cell would show outside the rounded ones.
    ui::Layer::of(table)->setMasksToBounds(true);
    ui::setBackgroundColor(table, QXUIUtil::profileColorMain15());
    table->setDataSource(selfAs<ui::TableViewDataSource>());
    table->setDelegate(selfAs<ui::TableViewDelegate>());
    table->setSeparatorColor(QXUIUtil::tableSeparatorLineColor());
    table->setScrollEnabled(false);
    table->setAllowsSelection(true);
    table->registerCellBuilder(kMenuCell, [] {
        return new ui::TableViewCell(ui::TableViewCell::Style::Default, kMenuCell);
    });
    menuTable_ = table;
    layout.setSideMargin(side);
    layout.addView(table);

    layout.setSideMargin(side);
    layout.setComponentGap(10);
    ui::Button* bestill = QXUIUtil::stdGreenButtonWithTitle("Bestill avblokkeringskode");
    bestill->setObjectName(QStringLiteral("bestillButton"));
    // The weak pointer keeps the button, which lives in this controller's view, from holding the
    // controller alive. The handler runs on touch down, but it only opens a question, so a stray
    // touch orders nothing.
    bestill->addTarget(
        [weak = std::weak_ptr<ViewController>(weak_from_this())](QWidget*) {
            if (auto self = std::dynamic_pointer_cast<QXUnblockViewController>(weak.lock()))
                self->didPressSendLetter();
        },
        ui::ControlEventTouchDown);
    bestillButton_ = bestill;
    // As wide as the row above: the title is too long for the image's own width.
    layout.addViewWithHeight(bestill, bestill->height());

    // The flag is read only while the views are built, so setting it later has no effect on them.
    // The casts give the list one element type, and the test skips a missing web view.
    if (shouldResizeViews_) {
        for (QWidget* part : {box, info, static_cast<QWidget*>(web), static_cast<QWidget*>(table),
                              static_cast<QWidget*>(bestill), view}) {
            if (part) ui::setAutoresizingMask(part, ui::FlexibleWidth);
        }
    }
    table->reloadData();
    return view;
}

// The questions are asked for here, not in the constructor, because the reply shows and hides
// views that loadView must have made first.
void QXUnblockViewController::viewDidLoad() {
    QXViewController::viewDidLoad();
    setupBackButton();
    if (hasSecurityQuestions_) loadQuestions();
}

void QXUnblockViewController::setupBackButton() {
    // The special back button needs a blocked PIN and also an outside origin: a signing request
    // from a web page or an app, or a remote start with a return address. A request from an app
    // while the PIN is not blocked leaves the bar as it was.
    const bool fromSigning =
        requestSource_ == RequestSource::WebPage || requestSource_ == RequestSource::App;
    if (!RequestInstance::sharedInstance().isPinBlocked() ||
        !(fromSigning || remoteStartReturnUrl_))
        return;
    std::weak_ptr<ViewController> weak = weak_from_this();
    navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(
        "Tilbake", ui::BarButtonItem::Style::Plain, [weak](ui::BarButtonItem*) {
            if (auto self = std::dynamic_pointer_cast<QXUnblockViewController>(weak.lock()))
                self->didPressBackButton();
        }));
}

// Clears the row's highlight when the person comes back from the PIN screen. The path is empty
// until a row has been chosen.
void QXUnblockViewController::viewDidAppear(bool animated) {
    QXViewController::viewDidAppear(animated);
    if (lastSelectedPath_ && menuTable_)
        menuTable_->deselectRowAtIndexPath(*lastSelectedPath_, true);
}

void QXUnblockViewController::viewWillDisappear(bool animated) {
    QXViewController::viewWillDisappear(animated);
    if (view()) ui::Keyboard::shared().endEditing(view(), true);
}

// Either button may be missing, so both are tested. Each way a request can report back, be it
// reply, error or failure, calls enableInput to undo this.
void QXUnblockViewController::disableInput() {
    if (continueButton_) continueButton_->setEnabled(false);
    if (bestillButton_) bestillButton_->setEnabled(false);
}

void QXUnblockViewController::enableInput() {
    if (continueButton_) continueButton_->setEnabled(true);
    if (bestillButton_) bestillButton_->setEnabled(true);
}

// Also puts the activity indicator back on the right of the bar, replacing whatever item stood
// there.
void QXUnblockViewController::showUnblockByCode() {
    QXAnalytic::logScreen("UnblockWithQuestionsInfo");
    ui::setHidden(unblockByQAView_, true);
    ui::setHidden(unblockByCodeView_, false);
    navigationItem().setRightBarButtonItem(indicatorItem_);
}

// Runs from viewDidLoad and again after a new enrolment. The handle is kept so that the destructor
// can cancel the request.
void QXUnblockViewController::loadQuestions() {
    if (indicator_) indicator_->startAnimating();
    if (!secureManager()) return;
    securityQuestionsRequest_ = secureManager()->createSecurityQuestionsRequestWithDelegate(
        selfAs<QXSRequestDelegate>(), false);
}

void QXUnblockViewController::securityQuestionsRequestCallback(
    const VazaMid2GetSecurityQuestionsRespMsg& reply) {
    // Emptied first, since the questions can be loaded more than once and would otherwise pile up.
    // A reply without a list counts as no questions.
    securityQuestions_.clear();
    if (reply.securityQuestions) {
        for (const auto& question : *reply.securityQuestions)
            securityQuestions_.push_back(question);
    }
    // Unblocking by questions takes two of them: with none or one the letter code is offered
    // instead.
    if (securityQuestions_.size() >= 2) {
        showUnblockByQA();
    } else {
        showUnblockByCode();
    }
}

// --- Ordering a letter -------------------------------------------------------------------

void QXUnblockViewController::didPressSendLetter() {
    // Nothing is sent yet: "Ja" comes back through alertButtonClicked under this tag and calls
    // sendUbcRequest, while "Nei" is the cancel button and ends it there.
    showAlert("",
              "Brevet med avblokkeringskode blir sendt med a-post kommende virkedag. Bestill "
              "avblokkeringskode?",
              kSendLetterTag, "Nei", {"Ja"});
}

// The buttons are disabled before the request is made, so that a second press cannot order another
// letter while the first order is under way.
void QXUnblockViewController::sendUbcRequest() {
    QXAnalytic::logEvent("UnblockWithQuestionsSendLetter");
    if (indicator_) indicator_->startAnimating();
    disableInput();
    if (!secureManager()) return;
    generateUbcRequest_ =
        secureManager()->createGenerateUBCRequestWithDelegate(selfAs<QXSRequestDelegate>());
}

void QXUnblockViewController::generateUbcCallback() {
    // The screen stays until this alert is answered; its tag then makes alertButtonClicked go back
    // one screen.
    showAlert("", "Brevet med avblokkeringskode blir sendt kommende virkedag.", kLetterSentTag,
              "OK", {});
}

// --- The table -------------------------------------------------------------------------

int QXUnblockViewController::numberOfRowsInSection(ui::TableView&, int) {
    return 1;
}

ui::TableViewCell* QXUnblockViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                  ui::IndexPath) {
    ui::TableViewCell* cell = table.dequeueReusableCellWithIdentifier(kMenuCell);
    if (!cell) cell = new ui::TableViewCell(ui::TableViewCell::Style::Default, kMenuCell);
    cell->setAccessoryType(ui::TableViewCell::AccessoryType::DisclosureIndicator);
    // Text, accessory and style are set on every call, as a reused cell may come back in any
    // state.
    cell->textLabel()->setText(QStringLiteral("Har avblokkeringskode"));
    QXUIUtil::styleMenuCell(cell, table);
    return cell;
}

void QXUnblockViewController::didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
    QXAnalytic::logEvent("UnblockWithCodeStart");
    auto setPin = std::make_shared<QXSetPinViewController>(
        secureManager(), QXSetPinViewController::kUnblockWithCode);
    // Both settings are passed on before the push, so the new screen has them when it builds its
    // view.
    setPin->setShouldResizeSubviews(shouldResizeViews_);
    setPin->setShownAsModal(shownAsModal_);
    if (auto navigation = navigationController()) navigation->pushViewController(setPin, true);
    lastSelectedPath_ = indexPath;
}

bool QXUnblockViewController::shouldStartLoadWithRequest(ui::WebView&,
                                                         const ui::WebRequest& request,
                                                         ui::WebNavigationType type) {
    // Only a tapped link is diverted. The information text itself is loaded as another navigation
    // type and must be let through, or the view would stay blank.
    if (type != ui::WebNavigationType::LinkClicked) return true;
    QXAnalytic::logEvent("ViewCustomerService");
    // The page opens in the browser; the small information view keeps its text.
    ui::Application::shared().openURL(request.url);
    return false;
}

// --- Requests ----------------------------------------------------------------------------

void QXUnblockViewController::requestCallBack(const std::shared_ptr<VazaMsg>& reply) {
    // Input is opened again before the reply is handled, whatever its type. The dynamic type then
    // picks the handler; a type not listed here does nothing more.
    enableInput();
    if (auto questions = std::dynamic_pointer_cast<VazaMid2GetSecurityQuestionsRespMsg>(reply)) {
        securityQuestionsRequestCallback(*questions);
    } else if (std::dynamic_pointer_cast<VazaMid2UnblockPinBySecurityQuestionsRespMsg>(reply)) {
        unblockPinByQACallback();
    } else if (std::dynamic_pointer_cast<VazaMid2GenerateUbcRespMsg>(reply)) {
        generateUbcCallback();
    }
}

void QXUnblockViewController::responseError(const std::optional<std::string>& error,
                                            const std::optional<std::string>& errorMsg,
                                            std::int32_t errorCode) {
    // Missing texts are written as empty: code 7 with neither text gives "7(): ".
    PlatformLog::write(std::to_string(errorCode) + "(" + error.value_or("") +
                       "): " + errorMsg.value_or(""));
    enableInput();
    // Clearing the flag makes this a single attempt: if the same code arrives again without the
    // flag being set anew, it goes to the base class like other errors. The alert has no cancel
    // button, so answering it leads to gotoReactivationUI.
    if (errorCode == ServerErrorCode::ClientSignatureVerificationFailed && isEstablishingSession_) {
        // The service no longer knows the device's signature: enrol it again.
        isEstablishingSession_ = false;
        showAlert("Bekreft din identitet", "Du må bekrefte din identitet for å gå videre",
                  kConfirmIdentityTag, std::nullopt, {"OK"});
        return;
    }
    QXViewController::responseError(error, errorMsg, errorCode);
}

void QXUnblockViewController::requestFailed() {
    enableInput();
    QXUIUtil::showServiceControllerWithIdentifier(names::scene::kNoConnectionViewController);
}

void QXUnblockViewController::requestFinished() {
    // The call does not tell which request ended, so all three handles go and the indicator stops.
    // Starting two requests side by side would therefore lose the handle of the one still running.
    securityQuestionsRequest_.reset();
    unblockByQaRequest_.reset();
    generateUbcRequest_.reset();
    if (indicator_) indicator_->stopAnimating();
}

// --- Enrolling again -----------------------------------------------------------------------

void QXUnblockViewController::gotoReactivationUI() {
    if (!UserManager::sharedManager()->deleteConcernedUserIfAny()) {
        // The person stays: an enrolment beside the record kept would leave two. The screen
        // stays too, with its "Avbryt".
        QXUIUtil::showAlertWithTitle(std::nullopt, std::string(QXUIUtil::kRemovalFailedText),
                                     ui::Speaker::screen(*this));
        return;
    }
    // Registered before the enrolment is presented, so that its activation is not missed;
    // activationStateUpdated then closes the enrolment.
    if (secureManager()) secureManager()->addActivationListener(selfAs<QXSActivationListener>());
    auto storyboard = ui::Storyboard::storyboardWithName(names::storyboard::kActivation);
    auto enrolment = storyboard ? storyboard->instantiateInitialViewController() : nullptr;
    if (enrolment) presentViewController(enrolment, true);
}

void QXUnblockViewController::activationStateUpdated(std::int64_t state) {
    // Other states are passed over, which keeps the enrolment open until it has succeeded. The
    // questions are then fetched afresh, and their reply chooses the view again.
    if (state != QXSActivationStateActivated) return;
    dismissViewController(true);
    if (hasSecurityQuestions_) loadQuestions();
}

// --- Leaving -----------------------------------------------------------------------------

void QXUnblockViewController::didPressCancelButton() {
    // The multi-user case comes first: a modal screen reached that way goes to the user selection
    // and is not merely dismissed.
    if (loadedFromMultiUserPinBlocked_) {
        gotoUserScreen();
    } else if (shownAsModal_) {
        if (auto navigation = navigationController()) navigation->dismissViewController(true);
    }
}

void QXUnblockViewController::gotoUserScreen() {
    // Does nothing when the application's delegate does not offer the user selection.
    auto shower =
        std::dynamic_pointer_cast<UserSelectionShowing>(ui::Application::shared().delegate());
    if (shower) shower->gotoUserSelectionScreen(ui::Transition::FlipFromRight);
}

void QXUnblockViewController::didPressBackButton() {
    // The first match wins, so a remote start address takes precedence over a signing request. For
    // signing, an app is answered at its response address and a web page at its cancel address.
    if (remoteStartReturnUrl_) {
        URLOpener(remoteStartReturnUrl_).openURL();
    } else if (requestSource_ == RequestSource::App && signRequest_) {
        URLOpener::initWithURLString(signRequest_->responseUrl.value_or(""),
                                     signRequest_->userAgent)
            .openURL();
    } else if (requestSource_ == RequestSource::WebPage && signRequest_) {
        URLOpener::initWithURLString(signRequest_->cancelUrl.value_or(""), signRequest_->userAgent)
            .openURL();
    }
}

// --- Alerts ------------------------------------------------------------------------------

void QXUnblockViewController::showAlert(const std::string& title, const std::string& message,
                                        std::int64_t tag, const std::optional<std::string>& cancel,
                                        std::vector<std::string> others) {
    auto alert = ui::AlertView::create(title, message, selfAs<ui::AlertViewDelegate>(), cancel,
                                       std::move(others));
    // The tag is set before the alert is shown, because it is all that alertButtonClicked has to
    // tell one alert from another.
    alert->setTag(tag);
    alert->show();
}

void QXUnblockViewController::alertButtonClicked(ui::AlertView& alert, int index) {
    switch (alert.tag()) {
        case kSendLetterTag:
            // This alert has two buttons, so the index matters; the cases below act on whichever
            // button was pressed.
            if (index != alert.cancelButtonIndex()) sendUbcRequest();
            break;
        case kLetterSentTag:
            if (auto navigation = navigationController()) navigation->popViewController(true);
            break;
        case kConfirmIdentityTag:
            gotoReactivationUI();
            break;
        case kNewPinSetTag:
            // The view is reset before the screen is left. A modal screen is dismissed with its
            // whole navigation, while a pushed one only goes back a step.
            resetView();
            if (auto navigation = navigationController()) {
                if (shownAsModal_) {
                    navigation->dismissViewController(true);
                } else {
                    navigation->popViewController(true);
                }
            }
            break;
        default:
            break;
    }
}
