/*
 * Builds black placeholder screens with a running spinner and shows simple alerts. Both factories
 * rest on one view controller: the first has its view loaded at once and gives the caller the
 * spinner, the second returns unloaded and opens its URL on appearing.
 */
#include "ToolkitBridge.h"

#include "AlertView.h"
#include "Application.h"
#include "View.h"

namespace shelltk {

void logEvent(const std::string&) {}
void analyticsResume() {}
void analyticsUpload() {}
void analyticsStopLogging() {}

void showServiceControllerWithIdentifier(const std::string&) {}
void hideServiceControllerWithIdentifier(const std::string&) {}

void showAlertWithTitle(const std::string& title, const std::string& message) {
    ui::AlertView::create(title, message, {}, "OK")->show();
}

QColor profileColorMain() {
    return QColor(0x00, 0x4b, 0x87);
}
// Its own literal, equal to profileColorMain's: changing one leaves the other as it was.
QColor navBarTintColor() {
    return QColor(0x00, 0x4b, 0x87);
}

namespace {

class BlackPlaceholder : public ui::ViewController {
  public:
    QPointer<ui::ActivityIndicatorView> activityIndicator;
    std::string className() const override { return "QXPlaceholderViewController"; }
    void loadView() override {
        QWidget* view = ui::make<QWidget>(nullptr);
        view->resize(ui::DeviceScreen::current().size(ui::InterfaceOrientation::Portrait));
        ui::setBackgroundColor(view, Qt::black);
        activityIndicator = ui::make<ui::ActivityIndicatorView>(view);
        activityIndicator->startAnimating();
        setView(view);
    }
};

class Redirect : public BlackPlaceholder {
  public:
    explicit Redirect(std::string url) : url_(std::move(url)) {}
    std::string className() const override { return "QXRedirectPlaceHolderVC"; }
    void viewDidAppear(bool animated) override {
        BlackPlaceholder::viewDidAppear(animated);
        // A screen can appear more than once; the flag lets the URL out only the first time, and
        // an empty URL is not sent.
        if (!opened_ && !url_.empty()) {
            // Set before the call, so an appearance during openURL cannot open it again.
            opened_ = true;
            ui::Application::shared().openURL(url_);
        }
    }

  private:
    std::string url_;
    bool opened_ = false;
};

}  // namespace

std::shared_ptr<ui::ViewController> makePlaceholderViewController(
    QPointer<ui::ActivityIndicatorView>& indicator) {
    auto screen = std::make_shared<BlackPlaceholder>();
    // Must precede the next line: loadView fills activityIndicator, which is null until then.
    screen->view();
    indicator = screen->activityIndicator;
    return screen;
}

std::shared_ptr<ui::ViewController> makeRedirectPlaceHolder(const std::string& url) {
    return std::make_shared<Redirect>(url);
}

}  // namespace shelltk
