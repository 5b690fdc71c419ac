/*
 * Puts a web page behind the WebPageBackend interface, with the Qt view and page classes only
 * forward-declared here.
 */
#pragma once

#include <QPointer>
#include <memory>
#include <string>

#include "View.h"
#include "WebEngineModule.h"
#include "WebView.h"

class QWebEngineView;

namespace ui {

class WebEnginePage;

// One page on Qt WebEngine, for one web view.
class QtWebEngineBackend : public WebPageBackend {
  public:
    QtWebEngineBackend();
    ~QtWebEngineBackend() override;

    void setHost(WebPageHost* host) override;
    QWidget* widget() override;
    void load(const WebRequest& request) override;
    void loadHTMLString(const std::string& html, const std::string& baseURL) override;
    void stopLoading() override;
    std::string title() const override;
    std::string currentURL() const override;

  private:
    OwnedView<QWebEngineView> view_;
    // A QPointer does not own the page and reads as null once the page is destroyed, so test it
    // before use.
    QPointer<WebEnginePage> page_;
};

}  // namespace ui
