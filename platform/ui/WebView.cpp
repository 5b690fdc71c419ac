#include "WebView.h"

#include <QLabel>

#include "MainLoop.h"

namespace ui {

namespace {

WebView::BackendFactory& backendFactory() {
    static WebView::BackendFactory shared;
    return shared;
}

// Where no web engine is set up: every load fails at once, as a page that cannot be
// reached does.
class NoBackend : public WebPageBackend {
  public:
    void setHost(WebPageHost* host) override { host_ = host; }
    QWidget* widget() override {
        if (!label_) {
            label_.reset(make<QLabel>(nullptr));
            label_->setAlignment(Qt::AlignCenter);
        }
        return label_.get();
    }
    void load(const WebRequest&) override { fail(); }
    void loadHTMLString(const std::string&, const std::string&) override { fail(); }
    void stopLoading() override {}
    std::string title() const override { return {}; }
    std::string currentURL() const override { return {}; }

  private:
    // On the next turn of the loop, as a real load reports.
    void fail() {
        std::weak_ptr<bool> alive = alive_;
        WebPageHost* host = host_;
        MainLoop::main().post([alive, host] {
            if (!alive.lock() || !host) return;
            host->started();
            host->failed(
                {WebError::kNetworkDomain, WebError::kUnknown, "Web pages are not available"});
        });
    }
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    WebPageHost* host_ = nullptr;
    OwnedView<QLabel> label_;
};

}  // namespace

WebView::WebView(QWidget* parent) : View(parent) {}

WebView::~WebView() {
    if (backend_) backend_->setHost(nullptr);
}

void WebView::setBackendFactory(BackendFactory factory_) {
    backendFactory() = std::move(factory_);
}

void WebView::resetBackendFactory() {
    backendFactory() = nullptr;
}

WebPageBackend& WebView::ensureBackend() {
    if (!backend_) {
        backend_ = backendFactory() ? backendFactory()() : nullptr;
        if (!backend_) backend_ = std::make_unique<NoBackend>();
        backend_->setHost(this);
        QWidget* page = backend_->widget();
        addSubview(this, page);
        page->setGeometry(rect());
    }
    return *backend_;
}

void WebView::layoutSubviews() {
    if (backend_) backend_->widget()->setGeometry(rect());
}

void WebView::loadRequest(const WebRequest& request) {
    if (!shouldStart(request, WebNavigationType::Other)) return;
    ensureBackend().load(request);
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    if (!shouldStart({baseURL.empty() ? std::string("about:blank") : baseURL},
                     WebNavigationType::Other))
        return;
    ensureBackend().loadHTMLString(html, baseURL);
}

void WebView::stopLoading() {
    if (backend_) backend_->stopLoading();
    loading_ = false;
}

std::string WebView::title() const {
    return backend_ ? backend_->title() : std::string();
}

std::string WebView::currentURL() const {
    return backend_ ? backend_->currentURL() : std::string();
}

bool WebView::shouldStart(const WebRequest& request, WebNavigationType type) {
    auto delegate = delegate_.lock();
    const bool allowed =
        delegate ? delegate->shouldStartLoadWithRequest(*this, request, type) : true;
    if (!allowed && loading_) {
        // A page whose load is refused midway (a redirect to a URL the screen handles
        // itself) ends as interrupted, as the phone's web view reports it.
        loading_ = false;
        if (delegate) {
            delegate->didFailLoadWithError(
                *this, {WebError::kFrameLoadDomain, WebError::kFrameLoadInterrupted,
                        "Frame load interrupted"});
        }
    }
    return allowed;
}

void WebView::started() {
    loading_ = true;
    if (auto delegate = delegate_.lock()) delegate->didStartLoad(*this);
}

void WebView::finished() {
    loading_ = false;
    if (auto delegate = delegate_.lock()) delegate->didFinishLoad(*this);
}

void WebView::failed(const WebError& error) {
    loading_ = false;
    if (auto delegate = delegate_.lock()) delegate->didFailLoadWithError(*this, error);
}

}  // namespace ui
