/*
 * Shows HTML held in memory with a button that closes the screen; the text must be set before the
 * view loads, since viewDidLoad reads it once.
 */
#include "QXWebVC.h"

#include "BarButtonItem.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "View.h"
#include "WebPageLayout.h"

void QXWebVC::loadView() {
    setView(makeWebPageRoot(webView));
}

void QXWebVC::viewWillLayoutSubviews() {
    ui::ViewController::viewWillLayoutSubviews();
    placeWebViewBelowBars(*this, webView);
}

void QXWebVC::declareOutlets(ui::Outlets& outlets) {
    ui::ViewController::declareOutlets(outlets);
    outlets.outlet("webView", webView);
}

void QXWebVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    auto self = std::static_pointer_cast<QXWebVC>(shared_from_this());
    auto back = std::make_shared<ui::BarButtonItem>(
        "Tilbake", ui::BarButtonItem::Style::Plain,
        ui::bindAction<ui::BarButtonItem>(self, &QXWebVC::didPressBackButton));
    // It closes the page, as Escape does on any screen.
    back->setCancelItem(true);
    navigationItem().setLeftBarButtonItem(back);
    if (webView) webView->loadHTMLString(htmlText_);
}

void QXWebVC::didPressBackButton() {
    // In a navigation controller the dismissal goes through that controller, so the whole
    // presented stack closes. Without one the screen dismisses itself.
    if (auto navigation = navigationController()) {
        navigation->dismissViewController(true);
    } else {
        dismissViewController(true);
    }
}
