#include "SelfServiceVC.h"

#include "Application.h"
#include "AsciiText.h"
#include "BarButtonItem.h"
#include "NavigationBar.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "QXCustomViewNavigator.h"
#include "QXSDazodozSecureManager.h"
#include "QXUIUtil.h"
#include "ResourceNames.h"
#include "URLParser.h"
#include "UrlComponents.h"
#include "VAZLogger.h"

namespace {

constexpr const char* kChangeMobileNumberTitle = "Endre mobilnummer";

bool isAppScheme(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos) return false;
    return AsciiText::equalsIgnoringCase(std::string_view(url).substr(0, colon),
                                         SelfServiceVC::kAppScheme);
}

}  // namespace

std::shared_ptr<SelfServiceVC> SelfServiceVC::createSelfServiceVC(
    std::shared_ptr<QXSDazodozSecureManager> manager, std::uint64_t functionType) {
    auto screen = std::make_shared<SelfServiceVC>();
    screen->setNibName(names::nib::kSelfServiceVC);
    screen->setSecureManager(std::move(manager));
    screen->functionType_ = functionType;
    return screen;
}

std::shared_ptr<SelfServiceVC> SelfServiceVC::createSelfServiceVC(
    std::shared_ptr<QXSDazodozSecureManager> manager, std::uint64_t functionType,
    const std::string& ssn, const std::string& mobileNumber) {
    auto screen = createSelfServiceVC(std::move(manager), functionType);
    screen->ssn_ = ssn;
    screen->mobileNumber_ = mobileNumber;
    return screen;
}

void SelfServiceVC::declareOutlets(ui::Outlets& outlets) {
    QXViewController::declareOutlets(outlets);
    outlets.outlet("webView", webView_);
    outlets.outlet("activityIndicator", activityIndicator_);
}

void SelfServiceVC::viewDidLoad() {
    QXViewController::viewDidLoad();
    setTitle("Dazodoz");
    if (webView_)
        webView_->setDelegate(std::dynamic_pointer_cast<ui::WebViewDelegate>(shared_from_this()));

    auto* indicator =
        ui::make<ui::ActivityIndicatorView>(nullptr, ui::ActivityIndicatorView::Style::Gray);
    indicator->setObjectName(QStringLiteral("wvActivityIndicator"));
    indicator->setHidesWhenStopped(true);
    wvActivityIndicator_ = indicator;
    navigationItem().setRightBarButtonItem(ui::BarButtonItem::withCustomView(indicator));

    taskSuccessMessage_ = {
        {kTaskChangePin, "Din PIN-kode er blitt endret"},
        {kTaskChangeMobileNumber, "Kundeprofilen din er oppdatert med nytt mobilnummer"},
        {kTaskChangeMobileNumberWithSSN, "Kundeprofilen din er oppdatert med nytt mobilnummer"},
    };
    taskFailureMessage_ = {
        {kTaskChangePin, "Kunne ikke endre PIN-kode"},
        {kTaskChangeMobileNumber, "Kunne ikke oppdatere mobilnummer"},
        {kTaskChangeMobileNumberWithSSN, "Kunne ikke oppdatere mobilnummer"},
    };
    switch (functionType_) {
        case kForgottenPin:
            taskType_ = kTaskChangePin;
            setTitle("Glemt PIN-kode");
            break;
        case kChangeMobileNumber:
            taskType_ = kTaskChangeMobileNumber;
            setTitle(kChangeMobileNumberTitle);
            break;
        case kChangeMobileNumberWithSSN:
            taskType_ = kTaskChangeMobileNumberWithSSN;
            setTitle(kChangeMobileNumberTitle);
            break;
        default:
            break;
    }
}

bool SelfServiceVC::isShownAsModalRoot() const {
    auto navigation = navigationController();
    if (!navigation) return static_cast<bool>(presentingViewController());
    return navigation->viewControllers().size() == 1 &&
           navigation->viewControllers().front().get() == this &&
           static_cast<bool>(navigation->presentingViewController());
}

void SelfServiceVC::viewWillAppear(bool animated) {
    QXViewController::viewWillAppear(animated);
    // The bar's look needs the navigation controller, which a pushed screen has only now.
    if (auto navigation = navigationController(); navigation && navigation->navigationBarView()) {
        ui::NavigationBar* bar = navigation->navigationBarView();
        bar->setBarTintColor(QXUIUtil::navBarTintColor());
        bar->setTranslucent(false);
        bar->setTitleTextAttributes(Qt::white, std::nullopt);
        bar->setTintColor(Qt::white);
    }
    ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::LightContent);
}

void SelfServiceVC::viewDidAppear(bool animated) {
    QXViewController::viewDidAppear(animated);
    // A presented screen has no back item: it gets a way out of its own.
    if (isShownAsModalRoot() && !navigationItem().leftBarButtonItem()) {
        auto weak = std::weak_ptr<ViewController>(weak_from_this());
        auto cancel = std::make_shared<ui::BarButtonItem>(
            "Avbryt", ui::BarButtonItem::Style::Plain, [weak](ui::BarButtonItem*) {
                if (auto self = std::static_pointer_cast<SelfServiceVC>(weak.lock())) self->leave();
            });
        cancel->setCancelItem(true);
        navigationItem().setLeftBarButtonItem(cancel);
    }
    if (activityIndicator_) activityIndicator_->startAnimating();
    auto manager = secureManager();
    if (!manager) return;
    auto delegate = std::dynamic_pointer_cast<QXSelfServiceRequestDelegate>(shared_from_this());
    if (functionType_ == kChangeMobileNumber) {
        manager->createSelfServiceRequestWithSSN(ssn_, mobileNumber_, kCompleteUrl, delegate);
    } else {
        manager->createSelfServiceRequestWithFunction(static_cast<std::int64_t>(functionType_),
                                                      kCompleteUrl, delegate);
    }
}

void SelfServiceVC::willMoveToParentViewController(ui::ViewController* parent) {
    QXViewController::willMoveToParentViewController(parent);
    // Left by the bar while the pages still ask for a new mobile number, or for a new PIN
    // the person chose to make from a menu: they are told nothing changed, as the pages'
    // own cancel tells them, not sent home without a word. A blocked PIN's opener tells
    // how that ended. A screen covered or taken down with others leaves unseen and says
    // nothing.
    const bool numberTask =
        taskType_ == kTaskChangeMobileNumber || taskType_ == kTaskChangeMobileNumberWithSSN;
    const bool chosenPinTask = taskType_ == kTaskChangePin && openedFromMenu_;
    if (parent || !(numberTask || chosenPinTask) || endTold_ || taskCompleted_ || !isVisible())
        return;
    endTold_ = true;
    const auto failure = taskFailureMessage_.find(taskType_);
    // Said as it leaves, before the screen it goes back to has begun to come: for what
    // holds that screen and stays, the outermost screen this one lies in (the pad's panel
    // goes with it when another tile is chosen).
    std::shared_ptr<ui::ViewController> stays = parentViewController();
    while (stays && stays->parentViewController()) stays = stays->parentViewController();
    QXUIUtil::showAlertWithTitle(
        failure != taskFailureMessage_.end() ? std::optional<std::string>(failure->second)
                                             : std::nullopt,
        std::string(numberTask ? kNumberNotChangedText : kPinNotChangedText),
        ui::Speaker::screen(stays));
}

void SelfServiceVC::selfServiceRequest(QXSelfServiceRequest&, const std::string& endPointUrl) {
    if (activityIndicator_) activityIndicator_->stopAnimating();
    if (webView_) webView_->loadRequest(ui::WebRequest{endPointUrl});
}

void SelfServiceVC::selfServiceRequest(QXSelfServiceRequest&,
                                       const std::optional<std::string>& error, std::int32_t,
                                       const std::optional<std::string>& errorMessage) {
    if (activityIndicator_) activityIndicator_->stopAnimating();
    showAlert(error, errorMessage.value_or(""));
}

bool SelfServiceVC::shouldStartLoadWithRequest(ui::WebView&, const ui::WebRequest& request,
                                               ui::WebNavigationType) {
    if (!isAppScheme(request.url)) return true;
    // Any address on the application's own scheme ends the web task; it is never loaded.
    // The error it may carry is a text for the person, escaped as an address needs.
    URLParser parser(request.url, true);
    if (const auto error = parser.valueForVariable("error")) {
        VAZLogger::info("The self-service pages ended with an error.");
        const auto failure = taskFailureMessage_.find(taskType_);
        showAlert(failure != taskFailureMessage_.end() ? std::optional<std::string>(failure->second)
                                                       : std::nullopt,
                  *error);
    } else {
        taskCompleted_ = true;
        // In the pad's panel the last page stays; presented on its own, as for a blocked
        // PIN, the screen says so and its OK closes it, as nothing else on it would.
        if (!customNavigator_ || isShownAsModalRoot()) {
            const auto success = taskSuccessMessage_.find(taskType_);
            showAlert(std::nullopt, success != taskSuccessMessage_.end() ? success->second : "");
        }
    }
    if (wvActivityIndicator_) wvActivityIndicator_->stopAnimating();
    return false;
}

void SelfServiceVC::didStartLoad(ui::WebView&) {
    if (wvActivityIndicator_) wvActivityIndicator_->startAnimating();
}

void SelfServiceVC::didFinishLoad(ui::WebView&) {
    if (wvActivityIndicator_) wvActivityIndicator_->stopAnimating();
}

void SelfServiceVC::didFailLoadWithError(ui::WebView&, const ui::WebError& error) {
    VAZLogger::info("Error loading request. %s %lld", error.domain.c_str(),
                    static_cast<long long>(error.code));
    if (wvActivityIndicator_) wvActivityIndicator_->stopAnimating();
    ui::Application::shared().setNetworkActivityIndicatorVisible(false);
    if (error.domain == ui::WebError::kFrameLoadDomain &&
        error.code == ui::WebError::kFrameLoadInterrupted)
        return;
    if (error.domain == ui::WebError::kNetworkDomain &&
        error.code == ui::WebError::kNetworkConnectionLost)
        QXUIUtil::showAlertWithTitle("Feil", error.text, ui::Speaker::screen(*this));
}

void SelfServiceVC::showAlert(const std::optional<std::string>& title, const std::string& message) {
    endTold_ = true;
    auto alert = ui::AlertView::create(
        title.value_or(""), message,
        std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()), "OK");
    alert->show();
}

void SelfServiceVC::alertButtonClicked(ui::AlertView&, int) {
    leave();
}

void SelfServiceVC::leave() {
    auto navigation = navigationController();
    if (isShownAsModalRoot()) {
        if (navigation)
            navigation->dismissViewController(true);
        else
            dismissViewController(true);
        return;
    }
    if (auto* navigator = dynamic_cast<QXCustomViewNavigator*>(customNavigator_.get())) {
        if (pushedThroughNavigator_)
            navigator->popViewController();
        else
            navigator->popToRootViewController();
        return;
    }
    if (navigation) navigation->popViewController(true);
}
