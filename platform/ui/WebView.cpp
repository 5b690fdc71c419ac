/*
 * Shows a web page inside a view by standing between a delegate, which may refuse a load, and a
 * replaceable backend, which does the loading. A load asks the delegate first, and only a
 * permitted one reaches the backend, made at the first such load and then kept. Reports come back
 * through started, finished and failed, which update loading_ and the failure notice before
 * telling the delegate, so a delegate that queries the view or starts another load finds it up to
 * date.
 */
#include "WebView.h"

#include <QLabel>

#include "Font.h"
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
        // The host is copied into the task, so a later setHost(nullptr) does not reach a report
        // already queued. What silences it is alive_, which expires when the backend is destroyed.
        std::weak_ptr<bool> alive = alive_;
        WebPageHost* host = host_;
        MainLoop::main().post([alive, host] {
            if (!alive.lock() || !host) return;
            // Start comes before failure so that the view hides an earlier notice, then shows the
            // new one.
            host->started();
            // The log has said why already; the person is told the page cannot load.
            host->failed({WebError::kNetworkDomain, WebError::kUnknown,
                          WebError::describe(WebError::kUnknown)});
        });
    }
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    WebPageHost* host_ = nullptr;
    OwnedView<QLabel> label_;
};

}  // namespace

WebView::WebView(QWidget* parent) : View(parent) {}

WebView::~WebView() {
    // The backend is a member and outlives this body, so it is detached before its own teardown
    // begins.
    if (backend_) backend_->setHost(nullptr);
}

void WebView::setBackendFactory(BackendFactory factory_) {
    // Views that already have a backend keep it; only those yet to make one use the new factory.
    backendFactory() = std::move(factory_);
}

void WebView::resetBackendFactory() {
    backendFactory() = nullptr;
}

WebPageBackend& WebView::ensureBackend() {
    if (!backend_) {
        backend_ = backendFactory() ? backendFactory()() : nullptr;
        // A factory that returns null ends here too, so the returned reference always has an
        // object behind it.
        if (!backend_) backend_ = std::make_unique<NoBackend>();
        backend_->setHost(this);
        QWidget* page = backend_->widget();
        addSubview(this, page);
        // Sized at once, since no layout pass need follow; layoutSubviews handles later changes.
        page->setGeometry(rect());
    }
    return *backend_;
}

void WebView::layoutSubviews() {
    if (backend_) backend_->widget()->setGeometry(rect());
    if (failure_) failure_->setGeometry(rect());
}

void WebView::loadRequest(const WebRequest& request) {
    if (!shouldStart(request, WebNavigationType::Other)) return;
    ensureBackend().load(request);
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    // With an empty base URL the delegate is asked about about:blank, while the backend still
    // receives the empty string.
    if (!shouldStart({baseURL.empty() ? std::string("about:blank") : baseURL},
                     WebNavigationType::Other))
        return;
    ensureBackend().loadHTMLString(html, baseURL);
}

void WebView::stopLoading() {
    if (backend_) backend_->stopLoading();
    // Cleared without waiting for the backend to report, so isLoading() is false as soon as this
    // returns.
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
    // Refusing a link on a page that has finished loading reports no failure, since loading_ is
    // already false.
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
    hideFailure();
    if (auto delegate = delegate_.lock()) delegate->didStartLoad(*this);
}

void WebView::finished() {
    loading_ = false;
    if (auto delegate = delegate_.lock()) delegate->didFinishLoad(*this);
}

// A timeout (network domain, -1001) shows the notice; a cancelled load (-999) or an interrupted
// frame load (102, the other domain) does not. The delegate hears of all three.
void WebView::failed(const WebError& error) {
    loading_ = false;
    // A load the person or the screen stopped is no failure to tell.
    if (error.domain == WebError::kNetworkDomain && error.code != WebError::kCancelled)
        showFailure(error);
    if (auto delegate = delegate_.lock()) delegate->didFailLoadWithError(*this, error);
}

void WebView::showFailure(const WebError& error) {
    if (!failure_) {
        QLabel* notice = make<QLabel>(nullptr);
        notice->setObjectName(QStringLiteral("webPageFailure"));
        notice->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        notice->setWordWrap(true);
        notice->setTextFormat(Qt::RichText);
        notice->setContentsMargins(24, 48, 24, 24);
        notice->setFont(Font::systemFont(15));
        // A label paints no background by default, and the page would show through.
        notice->setAutoFillBackground(true);
        QPalette palette = notice->palette();
        palette.setColor(QPalette::Window, Qt::white);
        palette.setColor(QPalette::WindowText, QColor(0x33, 0x33, 0x33));
        notice->setPalette(palette);
        addSubview(this, notice);
        failure_ = notice;
    }
    // The label parses its text as markup, so both parts are escaped. Passing them in one arg call
    // also keeps a "%2" inside the first from being replaced.
    const QString text =
        QStringLiteral("<p style=\"font-size:19px; color:#005173\">%1</p><p>%2</p>")
            .arg(QString::fromUtf8(kFailureTitle).toHtmlEscaped(),
                 QString::fromStdString(error.text).toHtmlEscaped());
    failure_->setText(text);
    failure_->setGeometry(rect());
    failure_->show();
    failure_->raise();
}

void WebView::hideFailure() {
    if (failure_) failure_->hide();
}

}  // namespace ui
