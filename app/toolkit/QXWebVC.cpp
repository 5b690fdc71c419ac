/*
 * Shows a piece of HTML in a web view below the top layout guide, with a back button that closes
 * the screen. The view tree is built first, the text is loaded into it once, and each layout pass
 * fits the web view again. The text is read when the view loads, so it must be set before then.
 */
#include "QXWebVC.h"

#include <algorithm>

#include "BarButtonItem.h"
#include "DeviceScreen.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "View.h"

void QXWebVC::loadView() {
    const QSize size = ui::DeviceScreen::current().size(ui::InterfaceOrientation::Portrait);
    auto* view = ui::make<QWidget>(nullptr);
    view->resize(size);
    ui::setBackgroundColor(view, Qt::white);
    auto* web = ui::makeNamed<ui::WebView>(view, "webView", view->rect());
    ui::setAutoresizingMask(web, ui::FlexibleWidth | ui::FlexibleHeight);
    webView = web;
    setView(view);
}

void QXWebVC::viewWillLayoutSubviews() {
    ui::ViewController::viewWillLayoutSubviews();
    if (!webView || !isViewLoaded()) return;
    const int top = topLayoutGuideLength();
    // A view shorter than the guide gives height 0, not a negative one: 40 - 64 becomes 0.
    webView->setGeometry(0, top, view()->width(), std::max(0, view()->height() - top));
}

void QXWebVC::declareOutlets(ui::Outlets& outlets) {
    ui::ViewController::declareOutlets(outlets);
    outlets.outlet("webView", webView);
}

void QXWebVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // A shared_ptr must already own this controller here, or shared_from_this throws.
    auto self = std::static_pointer_cast<QXWebVC>(shared_from_this());
    navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(
        "Tilbake", ui::BarButtonItem::Style::Plain,
        ui::bindAction<ui::BarButtonItem>(self, &QXWebVC::didPressBackButton)));
    if (webView) webView->loadHTMLString(htmlText_);
}

void QXWebVC::didPressBackButton() {
    if (auto navigation = navigationController()) {
        navigation->dismissViewController(true);
    } else {
        dismissViewController(true);
    }
}
