#pragma once

#include <QLabel>
#include <memory>
#include <string>
#include <vector>

#include "View.h"
#include "WebView.h"

// A web backend that loads nothing: it records what the web view asks it to load, and the
// test plays the page: a person tapping a link, the page redirecting, the load finishing
// with a title or failing.
class RecordingWebBackend : public ui::WebPageBackend {
  public:
    struct Load {
        std::string url;   // the request, or the base URL of HTML text
        std::string html;  // empty for a request
    };

    // Makes every web view use a recording backend; created() lists them in order.
    static void install();
    static void uninstall();
    static std::vector<RecordingWebBackend*>& created();

    RecordingWebBackend();
    ~RecordingWebBackend() override;

    const std::vector<Load>& loads() const { return loads_; }
    bool isLoading() const { return loading_; }

    // A person taps a link to `url`: the web view's delegate decides; on yes it loads.
    // Returns whether it was allowed.
    bool tapLink(const std::string& url);
    // The page itself moves on to `url` (a redirect or a script): asked as "other".
    bool redirect(const std::string& url);
    // The load in progress finishes; the document is titled `title`.
    void finish(const std::string& title = {});
    void fail(const std::string& domain, std::int64_t code, const std::string& text);

    void setHost(ui::WebPageHost* host) override { host_ = host; }
    QWidget* widget() override;
    void load(const ui::WebRequest& request) override;
    void loadHTMLString(const std::string& html, const std::string& baseURL) override;
    void stopLoading() override { loading_ = false; }
    std::string title() const override { return title_; }
    std::string currentURL() const override { return url_; }

  private:
    bool navigate(const std::string& url, ui::WebNavigationType type);
    void begin(const std::string& url);

    ui::WebPageHost* host_ = nullptr;
    ui::OwnedView<QLabel> label_;
    std::vector<Load> loads_;
    bool loading_ = false;
    std::string url_;
    std::string title_;
};
