#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "View.h"

class QLabel;

namespace ui {

class WebView;

// How a page load came about, numbered as the screens compare them.
enum class WebNavigationType : int {
    LinkClicked = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = 5,
};

struct WebRequest {
    std::string url;
};

// Why a load failed: a domain, a code and a text, in the domains and codes the screens
// compare against.
struct WebError {
    // The page's own loading: a load cut short by another navigation or by a refusal.
    static constexpr const char* kFrameLoadDomain = "WebKitErrorDomain";
    static constexpr std::int64_t kFrameLoadInterrupted = 102;
    // The network.
    static constexpr const char* kNetworkDomain = "NSURLErrorDomain";
    static constexpr std::int64_t kUnknown = -1;
    static constexpr std::int64_t kCancelled = -999;
    static constexpr std::int64_t kTimedOut = -1001;
    static constexpr std::int64_t kUnsupportedURL = -1002;
    static constexpr std::int64_t kCannotFindHost = -1003;
    static constexpr std::int64_t kCannotConnectToHost = -1004;
    static constexpr std::int64_t kNetworkConnectionLost = -1005;
    static constexpr std::int64_t kNotConnectedToInternet = -1009;
    static constexpr std::int64_t kServerCertificateUntrusted = -1202;

    std::string domain;
    std::int64_t code = 0;
    // What a person is told: describe(code) for the network's failures.
    std::string text;

    // A network failure with `code` as the person reading the window is told it.
    static std::string describe(std::int64_t code) {
        switch (code) {
            case kTimedOut:
            case kCannotFindHost:
            case kCannotConnectToHost:
            case kNetworkConnectionLost:
            case kNotConnectedToInternet:
                return "Programmet får ikke kontakt med nettverket. Prøv igjen senere.";
            case kServerCertificateUntrusted:
                return "Forbindelsen til siden er ikke sikker, så siden ble ikke åpnet.";
            case kCancelled:
                return "Lastingen ble avbrutt.";
            default:
                return "Siden kunne ikke lastes. Prøv igjen senere.";
        }
    }
};

// Told about a web view's loads. Held weakly; every operation is optional.
class WebViewDelegate {
  public:
    virtual ~WebViewDelegate() = default;
    // Asked before every load of the page itself (links, redirects, loads from code);
    // false stops it.
    virtual bool shouldStartLoadWithRequest(WebView& web, const WebRequest& request,
                                            WebNavigationType type) {
        (void)web;
        (void)request;
        (void)type;
        return true;
    }
    virtual void didStartLoad(WebView& web) { (void)web; }
    virtual void didFinishLoad(WebView& web) { (void)web; }
    virtual void didFailLoadWithError(WebView& web, const WebError& error) {
        (void)web;
        (void)error;
    }
};

// What a backend tells the web view it serves.
class WebPageHost {
  public:
    virtual ~WebPageHost() = default;
    virtual bool shouldStart(const WebRequest& request, WebNavigationType type) = 0;
    virtual void started() = 0;
    virtual void finished() = 0;
    virtual void failed(const WebError& error) = 0;
};

// What loads and draws pages: Qt WebEngine in the application, a recording backend in
// tests.
class WebPageBackend {
  public:
    virtual ~WebPageBackend() = default;
    // Reports go to `host` from now on; it outlives the backend.
    virtual void setHost(WebPageHost* host) = 0;
    // The widget that shows the page; the web view places it.
    virtual QWidget* widget() = 0;
    // Starts loading; the host has already agreed, so the backend does not ask again for
    // the loads it starts on the web view's behalf.
    virtual void load(const WebRequest& request) = 0;
    virtual void loadHTMLString(const std::string& html, const std::string& baseURL) = 0;
    virtual void stopLoading() = 0;
    virtual std::string title() const = 0;
    virtual std::string currentURL() const = 0;
};

// A web page inside a screen: loads a URL request or HTML text with a base URL, asks its
// delegate before each load, reports start, finish and failure, and gives the document's
// title. Its backend is made when the first load starts. A page that could not be had is
// told in the view itself, in Norwegian ("Siden kan ikke vises" and the error's text),
// until the next load starts.
class WebView : public View, private WebPageHost {
    Q_OBJECT

  public:
    using BackendFactory = std::function<std::unique_ptr<WebPageBackend>()>;

    explicit WebView(QWidget* parent = nullptr);
    ~WebView() override;

    // The backend every web view makes; none: pages fail to load ("no web engine").
    static void setBackendFactory(BackendFactory factory);
    static void resetBackendFactory();

    void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }

    // Asks the delegate (navigation type other), then loads.
    void loadRequest(const WebRequest& request);
    // Asks the delegate (the base URL, or about:blank, navigation type other), then loads
    // `html` as a page at `baseURL` (empty: none).
    void loadHTMLString(const std::string& html, const std::string& baseURL = {});
    void stopLoading();
    bool isLoading() const { return loading_; }

    // The document's title; empty before a page has loaded.
    std::string title() const;
    std::string currentURL() const;

    // The backend, once made (tests reach the recording backend through it).
    WebPageBackend* backend() const { return backend_.get(); }
    // The headline told over a page that could not be had.
    static constexpr const char* kFailureTitle = "Siden kan ikke vises";

  protected:
    void layoutSubviews() override;

  private:
    WebPageBackend& ensureBackend();
    bool shouldStart(const WebRequest& request, WebNavigationType type) override;
    void started() override;
    void finished() override;
    void failed(const WebError& error) override;

    void showFailure(const WebError& error);
    void hideFailure();

    std::weak_ptr<WebViewDelegate> delegate_;
    std::unique_ptr<WebPageBackend> backend_;
    // Over the page while a failure is told; made with the first failure.
    QLabel* failure_ = nullptr;
    bool loading_ = false;
};

}  // namespace ui
