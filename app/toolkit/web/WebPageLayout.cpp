/*
 * Builds the root view of a web page screen once, then fits the web view under the bars whenever
 * the screen lays out its subviews.
 */
#include "WebPageLayout.h"

#include <algorithm>

#include "DeviceScreen.h"
#include "View.h"

QWidget* makeWebPageRoot(QPointer<ui::WebView>& webView) {
    const QSize size = ui::DeviceScreen::current().size(ui::InterfaceOrientation::Portrait);
    auto* view = ui::make<QWidget>(nullptr);
    view->resize(size);
    ui::setBackgroundColor(view, Qt::white);
    auto* web = ui::makeNamed<ui::WebView>(view, "webView", view->rect());
    ui::setAutoresizingMask(web, ui::FlexibleWidth | ui::FlexibleHeight);
    webView = web;
    return view;
}

void placeWebViewBelowBars(ui::ViewController& screen, ui::WebView* webView) {
    if (!webView || !screen.isViewLoaded()) return;
    const int top = screen.topLayoutGuideLength();
    QWidget* view = screen.view();
    // Keeps the height from going negative: a view 40 high under bars of 64 gives 0, not -24.
    webView->setGeometry(0, top, view->width(), std::max(0, view->height() - top));
}
