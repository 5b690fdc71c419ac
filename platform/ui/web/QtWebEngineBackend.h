#pragma once

#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "View.h"
#include "WebView.h"

class QWebEngineView;

namespace ui {

class WebEnginePage;

// Web pages on Qt WebEngine, set up once per process:
//   1. registerApplicationSchemes() before the QApplication exists, so that links with the
//      application's own schemes reach the web view's delegate (and are never loaded);
//   2. configure() before the first page, with the deployment's extra authorities and
//      connect-to mapping, the same the HTTP client uses;
//   3. install(), which makes every web view use Qt WebEngine.
// Certificates are checked by the engine against the system's authorities. A page whose
// only fault is an unknown authority is accepted after the presented chain and host name
// were verified against the deployment's extra authorities (CertificateTrust); any other
// certificate error is refused. Verification is never switched off. Cookies and storage
// stay in memory.
class WebEngineSetup {
  public:
    static void registerApplicationSchemes(const std::vector<std::string>& schemes);
    static void configure(const HttpConnectionSettings& settings);
    static void install();
};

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
    QPointer<WebEnginePage> page_;
};

}  // namespace ui
