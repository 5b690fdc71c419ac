#pragma once

#include <QPointer>
#include <memory>
#include <optional>
#include <string>

#include "NavigationBar.h"
#include "ViewController.h"
#include "WebView.h"

class QXRozodeVazSkin;

// One page of information in a web view: a web address or a ready HTML text, optionally
// under a merchant skin and under a navigation bar of its own whose back button closes
// the screen. Links a person taps leave the application.
class QXInfoViewController : public ui::ViewController,
                             public ui::WebViewDelegate,
                             public ui::NavigationBarDelegate {
  public:
    static constexpr const char* kHeading = "Informasjon";

    // A page from `url`, with the navigation bar.
    static std::shared_ptr<QXInfoViewController> initWithURL(const std::string& url,
                                                             std::shared_ptr<QXRozodeVazSkin> skin);
    // A page of HTML text, with or without the navigation bar.
    static std::shared_ptr<QXInfoViewController> initWithHtmlText(
        const std::string& text, std::shared_ptr<QXRozodeVazSkin> skin, bool withNavbar = true);

    std::string className() const override { return "QXInfoViewController"; }

    const std::optional<std::string>& contentURL() const { return contentURL_; }
    const std::optional<std::string>& content() const { return content_; }
    const std::shared_ptr<QXRozodeVazSkin>& skin() const { return skin_; }
    bool withNavbar() const { return withNavbar_; }
    ui::NavigationBar* navigationBar() const { return navigationBar_; }
    ui::WebView* webView() const { return webView_; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    bool shouldStartLoadWithRequest(ui::WebView& web, const ui::WebRequest& request,
                                    ui::WebNavigationType type) override;
    // The bar's back item closes the screen; the bar keeps its items.
    bool shouldPopItem(ui::NavigationBar& bar, ui::NavigationItem& item) override;
    void infoBackPressed();

  private:
    std::optional<std::string> contentURL_;
    std::optional<std::string> content_;
    std::shared_ptr<QXRozodeVazSkin> skin_;
    bool withNavbar_ = true;
    QPointer<ui::NavigationBar> navigationBar_;
    QPointer<ui::WebView> webView_;
};
