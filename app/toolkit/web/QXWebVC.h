#pragma once

#include <QPointer>
#include <string>

#include "ViewController.h"
#include "WebView.h"

// A piece of HTML text in a web view (the home screen's information page, inside a
// navigation controller presented over it). Its "Tilbake" closes it.
class QXWebVC : public ui::ViewController {
  public:
    std::string className() const override { return "QXWebVC"; }

    const std::string& htmlText() const { return htmlText_; }
    void setHtmlText(std::string html) { htmlText_ = std::move(html); }

    void loadView() override;
    void declareOutlets(ui::Outlets& outlets) override;
    // Loads the HTML text with no base URL.
    void viewDidLoad() override;
    // The page starts under the bars.
    void viewWillLayoutSubviews() override;
    // Dismisses the navigation controller it was presented in, animated.
    void didPressBackButton();

    QPointer<ui::WebView> webView;

  private:
    std::string htmlText_;
};
