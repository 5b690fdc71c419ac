#include "RecordingWebBackend.h"

#include <algorithm>

void RecordingWebBackend::install() {
    created().clear();
    ui::WebView::setBackendFactory([] {
        auto backend = std::make_unique<RecordingWebBackend>();
        return std::unique_ptr<ui::WebPageBackend>(std::move(backend));
    });
}

void RecordingWebBackend::uninstall() {
    ui::WebView::resetBackendFactory();
    created().clear();
}

std::vector<RecordingWebBackend*>& RecordingWebBackend::created() {
    static std::vector<RecordingWebBackend*> backends;
    return backends;
}

RecordingWebBackend::RecordingWebBackend() {
    created().push_back(this);
}

RecordingWebBackend::~RecordingWebBackend() {
    auto& all = created();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

QWidget* RecordingWebBackend::widget() {
    if (!label_) {
        label_.reset(ui::make<QLabel>(nullptr));
        label_->setObjectName(QStringLiteral("recordedPage"));
        label_->setAlignment(Qt::AlignCenter);
        label_->setWordWrap(true);
    }
    return label_.get();
}

void RecordingWebBackend::begin(const std::string& url) {
    url_ = url;
    title_.clear();
    loading_ = true;
    if (label_) label_->setText(QString::fromStdString(url));
    if (host_) host_->started();
}

void RecordingWebBackend::load(const ui::WebRequest& request) {
    loads_.push_back({request.url, {}});
    begin(request.url);
}

void RecordingWebBackend::loadHTMLString(const std::string& html, const std::string& baseURL) {
    loads_.push_back({baseURL, html});
    begin(baseURL);
}

bool RecordingWebBackend::navigate(const std::string& url, ui::WebNavigationType type) {
    if (!host_ || !host_->shouldStart({url}, type)) return false;
    loads_.push_back({url, {}});
    begin(url);
    return true;
}

bool RecordingWebBackend::tapLink(const std::string& url) {
    return navigate(url, ui::WebNavigationType::LinkClicked);
}

bool RecordingWebBackend::redirect(const std::string& url) {
    return navigate(url, ui::WebNavigationType::Other);
}

void RecordingWebBackend::finish(const std::string& title) {
    title_ = title;
    loading_ = false;
    if (host_) host_->finished();
}

void RecordingWebBackend::fail(const std::string& domain, std::int64_t code,
                               const std::string& text) {
    loading_ = false;
    if (host_) host_->failed({domain, code, text});
}
