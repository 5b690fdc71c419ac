/*
 * Shows one web page and mirrors its loading in the navigation bar. The address has to be set
 * before the view loads, because viewDidLoad sends the only request made here. From then on the
 * web view drives the screen through the delegate callbacks, which run the spinner and take over
 * the page's title.
 */
#include "QXURLOpenerVC.h"

#include "BarButtonItem.h"
#include "NavigationBar.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "QXUIUtil.h"
#include "VAZLogger.h"
#include "View.h"
#include "WebPageLayout.h"

void QXURLOpenerVC::loadView() {
    setView(makeWebPageRoot(webView));
}

void QXURLOpenerVC::viewWillLayoutSubviews() {
    ui::ViewController::viewWillLayoutSubviews();
    placeWebViewBelowBars(*this, webView);
}

void QXURLOpenerVC::declareOutlets(ui::Outlets& outlets) {
    ui::ViewController::declareOutlets(outlets);
    outlets.outlet("webView", webView);
}

void QXURLOpenerVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    setTitle(kInitialTitle);
    if (auto navigation = navigationController()) {
        if (ui::NavigationBar* bar = navigation->navigationBarView()) {
            bar->setBarTintColor(QXUIUtil::navBarTintColor());
            bar->setTranslucent(false);
        }
    }
    auto* spinner =
        ui::make<ui::ActivityIndicatorView>(nullptr, ui::ActivityIndicatorView::Style::White);
    spinner->setHidesWhenStopped(true);
    activityIndicatorView_ = spinner;
    navigationItem().setRightBarButtonItem(ui::BarButtonItem::withCustomView(spinner));
    if (webView) {
        // Set before the request goes out, so that the callbacks of this first load already reach
        // the screen.
        webView->setDelegate(std::dynamic_pointer_cast<ui::WebViewDelegate>(shared_from_this()));
        webView->loadRequest(ui::WebRequest{urlToOpen_.value_or("")});
    }
}

bool QXURLOpenerVC::shouldStartLoadWithRequest(ui::WebView&, const ui::WebRequest&,
                                               ui::WebNavigationType) {
    return true;
}

void QXURLOpenerVC::didStartLoad(ui::WebView&) {
    if (activityIndicatorView_) activityIndicatorView_->startAnimating();
}

void QXURLOpenerVC::didFinishLoad(ui::WebView& web) {
    if (activityIndicatorView_) activityIndicatorView_->stopAnimating();
    const std::string pageTitle = web.title();
    // The match is case sensitive and finds the word anywhere in the title. An empty title does
    // not hold it, so a page without one clears the title shown so far.
    if (pageTitle.find(kKeepTitleWord) == std::string::npos) setTitle(pageTitle);
}

void QXURLOpenerVC::didFailLoadWithError(ui::WebView&, const ui::WebError& error) {
    VAZLogger::error("Error loading request. %s %lld", error.domain.c_str(),
                     static_cast<long long>(error.code));
    if (activityIndicatorView_) activityIndicatorView_->stopAnimating();
}
