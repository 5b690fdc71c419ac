#pragma once

#include <QPointer>
#include <optional>
#include <string>

#include "ActivityIndicatorView.h"
#include "ViewController.h"
#include "WebView.h"

// A web page by URL in a web view, with a spinner in the navigation bar while it loads
// and the page's title as the screen's title (the home screen's read-more page). Links are
// followed inside the view.
class QXURLOpenerVC : public ui::ViewController, public ui::WebViewDelegate {
  public:
    // The title before the first page has loaded: the maker's web site.
    static constexpr const char* kInitialTitle = "dazodoz.no";
    // A page whose title holds this word keeps the title shown before it.
    static constexpr const char* kKeepTitleWord = "mobilversjon";

    std::string className() const override { return "QXURLOpenerVC"; }

    const std::optional<std::string>& urlToOpen() const { return urlToOpen_; }
    void setUrlToOpen(std::optional<std::string> url) { urlToOpen_ = std::move(url); }
    ui::ActivityIndicatorView* activityIndicatorView() const { return activityIndicatorView_; }

    void loadView() override;
    void declareOutlets(ui::Outlets& outlets) override;
    void viewDidLoad() override;
    // The page starts under the bars.
    void viewWillLayoutSubviews() override;

    bool shouldStartLoadWithRequest(ui::WebView& web, const ui::WebRequest& request,
                                    ui::WebNavigationType type) override;
    void didStartLoad(ui::WebView& web) override;
    void didFinishLoad(ui::WebView& web) override;
    void didFailLoadWithError(ui::WebView& web, const ui::WebError& error) override;

    QPointer<ui::WebView> webView;

  private:
    std::optional<std::string> urlToOpen_;
    QPointer<ui::ActivityIndicatorView> activityIndicatorView_;
};
