/*
 * Raises alerts, presents service screens, moves containers clear of the keyboard, tracks the
 * interface orientation and groups codes for display. The alert helpers end in an AlertView that
 * gets its tag and speaker before it is shown. The keyboard helpers measure a view against the
 * screen, animate its container and return an offset that the caller keeps and passes back as
 * currentDelta or to resetView. Rotation and reported orientation live in one process-wide state,
 * which unobscureView reads through isLandscape, so screens must report their orientation before
 * that measurement is right.
 */
#include "QXUIUtil.h"

#include <QString>
#include <cmath>
#include <cstdlib>

#include "AlertView.h"
#include "Animator.h"
#include "Application.h"
#include "DeviceProfile.h"
#include "Localization.h"
#include "PlatformLog.h"
#include "QXSignRequest.h"
#include "Storyboard.h"
#include "URLOpener.h"
#include "View.h"
#include "ViewController.h"
#include "ViewControllerExtra.h"
#include "Window.h"

namespace {

// The orientation as the screens report it; plain process-wide data, main thread only.
struct OrientationState {
    bool rotating = false;
    ui::InterfaceOrientation rotationTarget = ui::InterfaceOrientation::Unknown;
    ui::InterfaceOrientation global = ui::InterfaceOrientation::Unknown;
};

// Made on first use and kept for the life of the process; the setters below write through this
// reference.
OrientationState& orientationState() {
    static OrientationState state;
    return state;
}

bool devicePadIdiom() {
    return DeviceProfile::current().userInterfaceIdiom == DeviceProfile::kIdiomPad;
}

// The main screen's bounds in the present interface orientation.
QSize mainScreenSize() {
    // Without a window there is no present orientation to ask for, so the device's portrait size
    // stands in.
    ui::Application& application = ui::Application::shared();
    if (application.hasWindow()) return application.window().screenSize();
    return ui::DeviceScreen::current().size(ui::InterfaceOrientation::Portrait);
}

constexpr double kKeyboardMoveDuration = 0.25;
constexpr double kPhoneKeyboardHeight = 216.0;

// Moves down for a positive dy and up for a negative one. Moves add up even when they overlap in
// time: a container on its way from y 0 to -98 that is sent another -20 ends at -118.
void moveContainerBy(QWidget* container, std::int64_t dy, const char* label) {
    if (!container) return;
    ui::AnimationOptions options;
    options.duration = kKeyboardMoveDuration;
    options.curve = ui::AnimationCurve::EaseIn;
    options.label = label;
    // From where the container will be: it may still be moving.
    const QRect frame =
        ui::Animator::shared().frameAtRest(container).translated(0, static_cast<int>(dy));
    // The frame is captured by value as an absolute target, since the local variable is gone once
    // this function returns.
    ui::Animator::shared().animate(options, [container, frame](ui::AnimationChanges& changes) {
        changes.setFrame(container, frame);
    });
}

}  // namespace

// --- Alerts --------------------------------------------------------------------------------

std::shared_ptr<ui::AlertView> QXUIUtil::showAlertWithTitle(
    const std::optional<std::string>& title, const std::optional<std::string>& message,
    std::int64_t tag, std::weak_ptr<ui::AlertViewDelegate> delegate, const ui::Speaker& speaker) {
    auto alert =
        ui::AlertView::create(title.value_or(std::string()), message.value_or(std::string()),
                              std::move(delegate), ui::Localization::localizedString("OK"));
    // Tag and speaker are set before show(), because the alert is raised at once and would
    // otherwise go up for the wrong screen.
    alert->setTag(tag);
    alert->speaksFor(speaker);
    alert->show();
    return alert;
}

std::shared_ptr<ui::AlertView> QXUIUtil::showAlertWithTitle(
    const std::optional<std::string>& title, const std::optional<std::string>& message,
    std::int64_t tag, std::weak_ptr<ui::AlertViewDelegate> delegate) {
    auto alert =
        ui::AlertView::create(title.value_or(std::string()), message.value_or(std::string()),
                              std::move(delegate), ui::Localization::localizedString("OK"));
    alert->setTag(tag);
    // speaksFor is not called here, which leaves the alert to find its own speaker, the delegate's
    // screen or the one in front.
    alert->show();
    return alert;
}

std::shared_ptr<ui::AlertView> QXUIUtil::showAlertWithTitle(
    const std::optional<std::string>& title, const std::optional<std::string>& message) {
    return showAlertWithTitle(title, message, 0, {});
}

std::shared_ptr<ui::AlertView> QXUIUtil::showAlertWithTitle(
    const std::optional<std::string>& title, const std::optional<std::string>& message,
    const ui::Speaker& speaker) {
    return showAlertWithTitle(title, message, 0, {}, speaker);
}

void QXUIUtil::infoAlertWithMessage(const std::optional<std::string>& message) {
    showAlertWithTitle(std::nullopt, message);
}

std::string QXUIUtil::requestName(const std::optional<std::string>& payload,
                                  const QXSignRequest* request) {
    // The payload wins when both are known. The prefixes keep the two kinds apart, so a payload
    // "a1b2" gives "2cc a1b2" and a request id of the same text gives "id a1b2".
    if (payload && !payload->empty()) return "2cc " + *payload;
    if (request && request->requestId && !request->requestId->empty())
        return "id " + *request->requestId;
    return {};
}

std::shared_ptr<ui::AlertView> QXUIUtil::showActivateAgainAlert(
    const std::string& message, std::int64_t tag, std::weak_ptr<ui::AlertViewDelegate> delegate,
    const std::optional<ui::Speaker>& speaker) {
    // The place that carries "OK" in showAlertWithTitle is left empty, so kActivateAgainButton is
    // the alert's one button.
    auto alert = ui::AlertView::create("", message, std::move(delegate), std::nullopt,
                                       {kActivateAgainButton});
    alert->setTag(tag);
    if (speaker) alert->speaksFor(*speaker);
    alert->show();
    return alert;
}

bool QXUIUtil::openURLOrTell(const std::string& url, const std::optional<std::string>& browser,
                             bool logAddress, const std::optional<ui::Speaker>& speaker) {
    if (URLOpener::initWithURLString(url, browser).openURL()) return true;
    std::string message = kNoBrowserText;
    if (logAddress) {
        PlatformLog::write("No browser opened the address; open it by hand: " + url);
        // Added only in the branch that wrote the log line, so the alert never points to an
        // address that is not there.
        message += " Adressen står i loggen.";
    }
    showAlertWithTitle(std::nullopt, message, speaker.value_or(ui::Speaker::screenInFront()));
    return false;
}

// --- Service screens -------------------------------------------------------------------

std::shared_ptr<ui::ViewController> QXUIUtil::visibleScreen() {
    ui::Application& application = ui::Application::shared();
    if (!application.hasWindow()) return nullptr;
    return ViewControllerExtra::visibleViewController(application.window().rootViewController());
}

void QXUIUtil::showServiceControllerWithIdentifier(const std::string& identifier) {
    const auto visible = visibleScreen();
    const auto storyboard = ui::Storyboard::storyboardWithName(kServiceScreensStoryboard);
    if (!visible || !storyboard) return;
    // Compares the kind of scene, not the instance, so a service screen already in front is not
    // covered by a second one of its kind.
    if (storyboard->isKindOfScene(*visible, identifier)) return;
    const auto screen = storyboard->instantiateViewControllerWithIdentifier(identifier);
    if (!screen) return;
    visible->presentViewController(screen, true);
}

void QXUIUtil::hideServiceControllerWithIdentifier(const std::string& identifier) {
    const auto visible = visibleScreen();
    const auto storyboard = ui::Storyboard::storyboardWithName(kServiceScreensStoryboard);
    if (!visible || !storyboard) return;
    // A service screen covered by another screen stays, because only the visible one is compared.
    if (storyboard->isKindOfScene(*visible, identifier)) visible->dismissViewController(true);
}

// --- Keeping a view clear of the keyboard ------------------------------------------------

std::int64_t QXUIUtil::unobscureView(QWidget* view, QWidget* container, double keyboardHeight,
                                     std::int64_t currentDelta) {
    if (!view) return 0;
    // The screen, not a desktop window the screen may scroll in.
    const QWidget* screenWindow = ui::Window::of(view);
    const QWidget* window = screenWindow ? screenWindow : view->window();
    // Measured where running animations will end, because currentDelta already counts a move still
    // under way; a position read midway would count the rest of that move twice.
    const QPoint origin = ui::Animator::shared().mapToAtRest(view, QPoint(0, 0), window);
    const QSize screen = mainScreenSize();
    double screenExtent = 0;
    double y = 0;
    if (isLandscape()) {
        screenExtent = std::trunc(static_cast<double>(screen.width()));
        y = isLandscapeReverse() ? screenExtent - origin.x() : origin.x();
    } else {
        screenExtent = std::trunc(static_cast<double>(screen.height()));
        y = origin.y();
    }
    // With a screen 568 high, a keyboard of 216 and a view 40 high at y 400, this is 440 - 352 +
    // 10 = 98. Once the container is up by 98 the view is at 302 and the result is 0.
    const auto delta = static_cast<std::int64_t>(
        std::trunc(y + view->height() - (screenExtent - keyboardHeight) + 10.0));
    const std::int64_t total = delta + currentDelta;
    // The total is the offset the container needs from its resting place. Below 1 the view is
    // clear without any offset, so the earlier move is undone in full.
    if (total < 1) {
        resetView(container, currentDelta);
        return 0;
    }
    // A negative delta with a total of at least 1 lowers the container part of the way: -30 with a
    // currentDelta of 98 moves it down 30 and returns 68.
    moveContainerBy(container, -delta, "unobscureView");
    return total;
}

std::int64_t QXUIUtil::makeVisibleView(QWidget* view, QWidget* container,
                                       std::int64_t currentDelta) {
    return unobscureView(view, container, kPhoneKeyboardHeight, currentDelta);
}

std::int64_t QXUIUtil::makeVisibleViewInWindow(QWidget* view, QWidget* container, QWidget* window) {
    if (!view || !window) return 0;
    const QRect bounds = ui::convertRect(view->rect(), view, window);
    const auto bottom = static_cast<std::int64_t>(bounds.y() + bounds.height());
    const auto visibleBottom =
        static_cast<std::int64_t>(std::trunc(mainScreenSize().height() - kPhoneKeyboardHeight));
    const std::int64_t overlap = bottom - visibleBottom;
    // From -9 upwards the 10-point gap is not fully there: a bottom at 343 against 352 gives -9
    // and a move of 1. At -10 the gap is exact and nothing moves.
    if (overlap < -9) return 0;
    const std::int64_t offset = overlap + 10;
    moveContainerBy(container, -offset, "makeVisibleView");
    return offset;
}

void QXUIUtil::resetView(QWidget* container, std::int64_t offset) {
    // Zero is what the methods above return when nothing was moved, so their result can be passed
    // here unchecked.
    if (offset < 1) return;
    moveContainerBy(container, offset, "resetView");
}

// --- Orientation -----------------------------------------------------------------------

void QXUIUtil::setGlobalInterfaceOrientation(ui::InterfaceOrientation orientation) {
    orientationState().global = orientation;
}

// Leaves the reported orientation alone; the target merely takes precedence until endRotation.
void QXUIUtil::startRotationToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    orientationState().rotating = true;
    orientationState().rotationTarget = orientation;
}

// From here the last reported orientation counts again, so the new one has to be set with
// setGlobalInterfaceOrientation as well, or the value from before the rotation returns.
void QXUIUtil::endRotation() {
    orientationState().rotating = false;
}

ui::InterfaceOrientation QXUIUtil::currentInterfaceOrientation() {
    const OrientationState& state = orientationState();
    return state.rotating ? state.rotationTarget : state.global;
}

bool QXUIUtil::isLandscape() {
    return isLandscape(currentInterfaceOrientation());
}

bool QXUIUtil::isLandscape(ui::InterfaceOrientation orientation) {
    return devicePadIdiom() && (orientation == ui::InterfaceOrientation::LandscapeRight ||
                                orientation == ui::InterfaceOrientation::LandscapeLeft);
}

bool QXUIUtil::isLandscapeReverse() {
    // Has no pad check of its own; unobscureView asks it only after isLandscape has made sure of
    // the pad.
    return currentInterfaceOrientation() == ui::InterfaceOrientation::LandscapeRight;
}

bool QXUIUtil::isUpsideDown() {
    return devicePadIdiom() &&
           currentInterfaceOrientation() == ui::InterfaceOrientation::PortraitUpsideDown;
}

void QXUIUtil::resetOrientationForTesting() {
    // Assigning a fresh struct also resets fields added later, through their default values.
    orientationState() = OrientationState();
}

// --- System version and screen size -----------------------------------------------------

namespace {

double systemVersionNumber() {
    // strtod stops at the second dot, so "7.1.2" reads as 7.1. Text that does not begin with a
    // number gives 0, and both version tests are then false.
    return std::strtod(DeviceProfile::current().systemVersion.c_str(), nullptr);
}

}  // namespace

bool QXUIUtil::isAfterIOS8() {
    return systemVersionNumber() >= 8.0;
}

bool QXUIUtil::isAfterIOS7() {
    return systemVersionNumber() >= 7.0;
}

QSize QXUIUtil::getScreenSizeLandscape() {
    // The application frame: the screen below the status bar.
    const QSize screen = mainScreenSize();
    // The status bar comes off the height before any turning, so from portrait it shortens the
    // width of the result.
    const QSize frame(screen.width(), screen.height() - ui::DeviceScreen::kStatusBarHeight);
    if (!isAfterIOS8()) return frame.transposed();
    ui::InterfaceOrientation orientation = ui::InterfaceOrientation::Portrait;
    if (ui::Application::shared().hasWindow())
        orientation = ui::Application::shared().window().interfaceOrientation();
    const bool portrait = orientation == ui::InterfaceOrientation::Portrait ||
                          orientation == ui::InterfaceOrientation::PortraitUpsideDown;
    return portrait ? frame.transposed() : frame;
}

// --- Codes -------------------------------------------------------------------------------

std::string QXUIUtil::getFormattedCode(const std::string& code) {
    // Converted so that size() and the cuts work on UTF-16 units; in the UTF-8 string a letter
    // such as "å" counts as two bytes and would shift the groups.
    const QString text = QString::fromStdString(code);
    // "12345678" becomes "123 45 678".
    if (text.size() == 8)
        return (text.left(3) + ' ' + text.mid(3, 2) + ' ' + text.mid(5)).toStdString();
    // "123456789" becomes "123 456 789".
    if (text.size() == 9)
        return (text.left(3) + ' ' + text.mid(3, 3) + ' ' + text.mid(6)).toStdString();
    return code;
}
