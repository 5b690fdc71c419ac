/*
 * Asks the service for an answer while the screen shows and takes the screen away once one comes.
 * Appearing starts a timer; the timer or the button leads to checkContact, whose reply goes to
 * checkEnded, which either dismisses the screen or starts the next wait. scheduledCheck_ holds the
 * id of the one waiting timer, with 0 for none, and checking_ is true while a request is out, so
 * there is at most one of each. The timer, request and button callbacks hold the screen weakly and
 * do nothing once it is gone.
 */
#include "QXNoConnectionViewController.h"

#include <QLabel>
#include <algorithm>
#include <chrono>

#include "ActivityIndicatorView.h"
#include "Application.h"
#include "Button.h"
#include "DeviceScreen.h"
#include "HttpClient.h"
#include "MainLoop.h"
#include "QXSDazodozSecureManager.h"
#include "QXUIUtil.h"
#include "QxidUtils.h"
#include "VAZLogger.h"
#include "View.h"

QXNoConnectionViewController::~QXNoConnectionViewController() {
    cancelScheduledCheck();
}

void QXNoConnectionViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    setupUI();
}

void QXNoConnectionViewController::setupUI() {
    ui::Application& application = ui::Application::shared();
    // The style is read before it is overwritten; the other way round the screen would give back
    // its own light style on leaving.
    preservedStyle_ = application.statusBarStyle();
    application.setStatusBarStyle(ui::StatusBarStyle::LightContent);
}

void QXNoConnectionViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    scheduleCheck();
}

void QXNoConnectionViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    // Only the waiting timer is stopped here. A request already sent runs on, and its reply still
    // reaches checkEnded, which looks at what is visible before it acts.
    cancelScheduledCheck();
    ui::Application::shared().setStatusBarStyle(preservedStyle_);
}

void QXNoConnectionViewController::scheduleCheck() {
    // Appearing again while a timer waits restarts the wait instead of adding a second timer whose
    // id would overwrite the first.
    cancelScheduledCheck();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    scheduledCheck_ = MainLoop::main().postDelayed(
        std::chrono::duration_cast<MainLoop::Clock::duration>(
            std::chrono::duration<double>(kCheckSeconds)),
        [weak] {
            if (auto self = std::static_pointer_cast<QXNoConnectionViewController>(weak.lock())) {
                // The task is running, so its id is spent. Clearing it first keeps checkContact
                // from cancelling a task that has already fired.
                self->scheduledCheck_ = 0;
                self->checkContact();
            }
        });
}

void QXNoConnectionViewController::cancelScheduledCheck() {
    if (scheduledCheck_ != 0) MainLoop::main().cancel(scheduledCheck_);
    scheduledCheck_ = 0;
}

void QXNoConnectionViewController::checkContact() {
    // A timer that fires during a request ends here without setting a new one; the chain goes on
    // because checkEnded schedules the next check when that request fails.
    if (checking_) return;
    // When the button starts the check, a timer may still be waiting; left alone, it would ask
    // again shortly after this request.
    cancelScheduledCheck();
    checking_ = true;
    // Button and indicator are QPointers, null until layout has run and again once the widgets are
    // destroyed, hence the tests here and in checkEnded.
    if (tryAgainButton_) tryAgainButton_->setEnabled(false);
    if (indicator_) indicator_->startAnimating();
    // Any answer of the service's host will do, an error page too: it says that the service
    // can be reached. The binary service's address answers a plain GET without acting.
    HttpRequest request;
    request.method = "GET";
    request.url = QxidUtils::createEnvironment().vazaUrl();
    request.timeout = std::chrono::seconds(kCheckTimeoutSeconds);
    request.repeatable = true;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    HttpClient::shared().start(std::move(request), [weak](HttpResponse response) {
        if (auto self = std::static_pointer_cast<QXNoConnectionViewController>(weak.lock()))
            self->checkEnded(response.ok());
    });
}

void QXNoConnectionViewController::checkEnded(bool answered) {
    checking_ = false;
    if (indicator_) indicator_->stopAnimating();
    if (tryAgainButton_) tryAgainButton_->setEnabled(true);
    if (!answered) {
        VAZLogger::info("The service still does not answer.");
        // A screen that is not visible stops asking; viewDidAppear starts the checks again if it
        // comes back.
        if (isVisible()) scheduleCheck();
        return;
    }
    // Only the screen that shows goes: one already dismissed by the reachability monitor,
    // or covered by another, is left as it is.
    if (QXUIUtil::visibleScreen().get() == this) dismissViewController(true);
}

// Builds the view for the portrait screen size and hands the button and the indicator to the
// screen, which checkContact and checkEnded then switch on and off.
QWidget* QXNoConnectionViewController::layout(QXNoConnectionViewController& screen) {
    const QSize size = ui::DeviceScreen::current().size(ui::InterfaceOrientation::Portrait);
    QWidget* view = ui::make<QWidget>(nullptr);
    view->resize(size);
    ui::setBackgroundColor(view, QColor(0x2e, 0x4e, 0x6f));
    auto* text = ui::makeNamed<QLabel>(
        view, "messageLabel", QRect(24, size.height() / 2 - 60, size.width() - 48, 120),
        QString::fromUtf8(QXSDazodozSecureManager::connectionFailureText()));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet("color: white; font-size: 17px;");

    ui::Button* tryAgain = QXUIUtil::stdGreenButtonWithTitle(kTryAgainTitle);
    tryAgain->setObjectName(QStringLiteral("tryAgainButton"));
    // Keeps 24 points free on each side, up to a width of 280: a 320-point screen gives 272, a
    // 375-point one would give 327 and gets 280.
    const int width = std::min(size.width() - 48, 280);
    // The message ends 60 below the middle, so starting at 76 leaves a gap of 16.
    tryAgain->setGeometry((size.width() - width) / 2, size.height() / 2 + 76, width,
                          tryAgain->height());
    ui::setAutoresizingMask(tryAgain, ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    // Enter presses it, as it is the only way on.
    tryAgain->setDefaultButton(true);
    std::weak_ptr<ui::ViewController> weak = screen.weak_from_this();
    tryAgain->addTarget(
        [weak](QWidget*) {
            if (auto self = std::static_pointer_cast<QXNoConnectionViewController>(weak.lock()))
                self->checkContact();
        },
        ui::ControlEventTouchUpInside);
    ui::addSubview(view, tryAgain);
    screen.tryAgainButton_ = tryAgain;

    auto* indicator =
        ui::make<ui::ActivityIndicatorView>(view, ui::ActivityIndicatorView::Style::WhiteLarge);
    indicator->setObjectName(QStringLiteral("checkIndicator"));
    indicator->setHidesWhenStopped(true);
    indicator->setGeometry((size.width() - 37) / 2, tryAgain->geometry().bottom() + 20, 37, 37);
    ui::setAutoresizingMask(indicator, ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    screen.indicator_ = indicator;
    return view;
}
