/*
 * Drives a web view through page loads, refused links, redirects and failures, and checks what its
 * delegate hears and what the view shows. Most tests replace the engine with a recording backend:
 * the test starts a load on the view, then plays the engine's part by finishing, failing,
 * redirecting or tapping a link. The delegate's answers and the events it receives land in one
 * list of lines, so a single comparison covers both content and order. Two tests leave the
 * recording backend out and expect a load to fail by itself, once with no backend factory and once
 * with module paths that cannot give an engine.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <filesystem>
#include <fstream>

#include "LogCapture.h"
#include "Probe.h"
#include "RecordingWebBackend.h"
#include "TemporarySandbox.h"
#include "UiHarness.h"
#include "WebEngineSetup.h"
#include "WebView.h"

using Lines = std::vector<std::string>;

namespace {

// A screen's web delegate: stops links with the application's own scheme and writes
// everything it hears.
class PageListener : public ui::WebViewDelegate {
  public:
    Lines heard;
    bool shouldStartLoadWithRequest(ui::WebView&, const ui::WebRequest& request,
                                    ui::WebNavigationType type) override {
        // rfind with position 0 can match only at the start of the address, so this is a prefix
        // test: the scheme appearing later, say in a query, does not stop the load.
        const bool ours = request.url.rfind("ridizavodurirav:", 0) == 0;
        // The navigation type is written as its number, so the expected lines depend on the enum's
        // values: in these tests 0 goes with a tapped link, 5 with a load from code or a redirect.
        heard.push_back("should " + request.url + " " + std::to_string(static_cast<int>(type)) +
                        (ours ? " no" : " yes"));
        return !ours;
    }
    void didStartLoad(ui::WebView&) override { heard.push_back("start"); }
    void didFinishLoad(ui::WebView& web) override {
        heard.push_back("finish '" + web.title() + "'");
    }
    void didFailLoadWithError(ui::WebView&, const ui::WebError& e) override {
        heard.push_back("fail " + e.domain + " " + std::to_string(e.code));
    }
};

// A window with one web view on the recording backend. The destructor's body runs before the
// members are destroyed, so the backend is uninstalled while the harness and the view still exist.
struct WebScreen {
    UiHarness ui;
    std::shared_ptr<PageListener> listener = std::make_shared<PageListener>();
    ui::WebView* web = nullptr;

    WebScreen() {
        // Installed before the view is made and before any load, so that the first load gets the
        // recording backend.
        RecordingWebBackend::install();
        auto screen = std::make_shared<Probe>("Web", std::make_shared<Probe::Journal>());
        ui.showRoot(screen);
        web = ui::makeNamed<ui::WebView>(screen->view(), "webView", QRect(0, 64, 375, 603));
        web->setDelegate(listener);
    }
    ~WebScreen() { RecordingWebBackend::uninstall(); }
    // The newest backend. The view makes one only at its first load, so call this after a load has
    // begun; on an empty list back() is undefined.
    RecordingWebBackend& page() { return *RecordingWebBackend::created().back(); }
};

}  // namespace

TEST(WebViewTest, LoadsLinksRedirectsAndFailuresReachTheDelegate) {
    WebScreen s;
    EXPECT_EQ(s.web->backend(), nullptr) << "no engine before the first page";
    s.web->loadRequest({"https://selvbetjening.dazodoz.no/start"});
    ASSERT_EQ(RecordingWebBackend::created().size(), 1u);
    s.page().finish("Selvbetjening");
    EXPECT_EQ(s.web->title(), "Selvbetjening");

    // A tapped link loads; a link on the application's own scheme is stopped and the page
    // stays as it was.
    EXPECT_TRUE(s.page().tapLink("https://selvbetjening.dazodoz.no/pin"));
    s.page().finish("Ny PIN");
    // Refused before anything starts, so the delegate hears the question alone, with neither a
    // start nor a failure after it.
    EXPECT_FALSE(s.page().tapLink("ridizavodurirav://mobileapp/selfservice?screen=home"));
    EXPECT_EQ(s.web->currentURL(), "https://selvbetjening.dazodoz.no/pin");

    // The page redirects to the complete address while loading: refused, the load ends as
    // interrupted.
    s.page().tapLink("https://selvbetjening.dazodoz.no/lagre");
    // Here the load had already started, so refusing the redirect must also end it: the delegate
    // hears a failure with code 102 after the "no", and the view stops loading.
    EXPECT_FALSE(s.page().redirect("ridizavodurirav://mobileapp/selfservice?screen=home"));
    EXPECT_FALSE(s.web->isLoading());

    s.page().tapLink("https://selvbetjening.dazodoz.no/igjen");
    s.page().fail(ui::WebError::kNetworkDomain, ui::WebError::kNetworkConnectionLost,
                  "The network connection was lost.");
    EXPECT_EQ(
        s.listener->heard,
        (Lines{"should https://selvbetjening.dazodoz.no/start 5 yes", "start",
               "finish 'Selvbetjening'", "should https://selvbetjening.dazodoz.no/pin 0 yes",
               "start", "finish 'Ny PIN'",
               "should ridizavodurirav://mobileapp/selfservice?screen=home 0 no",
               "should https://selvbetjening.dazodoz.no/lagre 0 yes", "start",
               "should ridizavodurirav://mobileapp/selfservice?screen=home 5 no",
               "fail WebKitErrorDomain 102", "should https://selvbetjening.dazodoz.no/igjen 0 yes",
               "start", "fail NSURLErrorDomain -1005"}));
}

TEST(WebViewTest, HtmlTextLoadsAtItsBaseUrlAndALoadFromCodeCanBeRefused) {
    WebScreen s;
    // The delegate is asked about the base address, as for a request from code, and the backend
    // receives that address together with the text.
    s.web->loadHTMLString("<html><title>Info</title><body>Versjon 1.0</body></html>",
                          "file:///info/");
    s.page().finish("Info");
    ASSERT_EQ(s.page().loads().size(), 1u);
    EXPECT_EQ(s.page().loads()[0].url, "file:///info/");
    EXPECT_NE(s.page().loads()[0].html.find("Versjon 1.0"), std::string::npos);
    s.web->loadRequest({"ridizavodurirav://anything"});
    // The count stays at the one load made for the HTML text, which shows that the refused request
    // never reached the backend.
    EXPECT_EQ(s.page().loads().size(), 1u) << "refused by the delegate: nothing loads";
    EXPECT_EQ(s.listener->heard, (Lines{"should file:///info/ 5 yes", "start", "finish 'Info'",
                                        "should ridizavodurirav://anything 5 no"}));
}

namespace {

// A page asked for on a new screen starts and fails as a page that cannot load.
void expectAPageToFail(UiHarness& ui) {
    auto screen = std::make_shared<Probe>("Web", std::make_shared<Probe::Journal>());
    ui.showRoot(screen);
    auto* web = ui::make<ui::WebView>(screen->view());
    auto listener = std::make_shared<PageListener>();
    web->setDelegate(listener);
    web->loadRequest({"https://example.dazodoz.no/"});
    // Lets pending events run before the list is read, so that a failure delivered after
    // loadRequest returns is counted too.
    ui.settle();
    EXPECT_EQ(listener->heard, (Lines{"should https://example.dazodoz.no/ 5 yes", "start",
                                      "fail NSURLErrorDomain -1"}));
}

}  // namespace

TEST(WebViewTest, WithoutAWebEngineAPageFailsInsteadOfShowingNothing) {
    UiHarness ui;
    // Drops whatever factory is set, so the view has nothing to make an engine with.
    ui::WebView::resetBackendFactory();
    expectAPageToFail(ui);
}

// Without the engine module (missing, named without a folder, or some other file), a
// page fails as it does without an engine, and the log says why; nothing crashes.
TEST(WebViewTest, WithoutTheWebEngineModuleAPageFailsAndTheLogSaysWhy) {
    TemporarySandbox sandbox;
    // This file exists but holds plain text, so it gets past a check for existence and fails only
    // when loaded as a library.
    const std::filesystem::path stranger = sandbox.root() / "dazodoz-roduvov-web.so";
    { std::ofstream(stranger) << "not a module"; }
    const std::vector<std::filesystem::path> modules = {
        sandbox.root() / "missing" / "dazodoz-roduvov-web.so", "dazodoz-roduvov-web.so", stranger};
    for (const auto& module : modules) {
        SCOPED_TRACE(module.string());
        UiHarness ui;
        // Capturing begins before install, so a message is caught whether it is logged there or at
        // the page's load.
        LogCapture log;
        ui::WebEngineSetup::registerApplicationSchemes({"ridizavodurirav"});
        ui::WebEngineSetup::install(module);
        expectAPageToFail(ui);
        EXPECT_TRUE(log.contains("Web pages are not available")) << log.all();
        // The factory outlives the harness, so it is cleared to keep one module's outcome from
        // reaching the next round or a later test.
        ui::WebView::resetBackendFactory();
    }
}

// A page that cannot be had is told over it in Norwegian, with the failure's text, until
// the next load starts; a load stopped on purpose (cancelled, or refused by the screen) is
// told nothing.
TEST(WebViewTest, APageThatCannotBeHadIsToldInTheViewUntilTheNextLoad) {
    // Gives the notice's text, or an empty string when the label is missing or hidden. isVisible
    // is also false when a parent is hidden, so text counts only if it is really on show.
    const auto told = [](const ui::WebView& web) -> std::string {
        const auto* notice = web.findChild<QLabel*>("webPageFailure");
        return notice && notice->isVisible() ? notice->text().toStdString() : std::string();
    };
    const struct {
        const char* what;
        std::string domain;
        std::int64_t code;
        bool shown;
    } cases[] = {
        {"lost connection", ui::WebError::kNetworkDomain, ui::WebError::kNetworkConnectionLost,
         true},
        {"untrusted server", ui::WebError::kNetworkDomain,
         ui::WebError::kServerCertificateUntrusted, true},
        {"cancelled", ui::WebError::kNetworkDomain, ui::WebError::kCancelled, false},
        {"refused by the screen", ui::WebError::kFrameLoadDomain,
         ui::WebError::kFrameLoadInterrupted, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new screen for each case, so a notice from one failure cannot be taken for the next
        // one's.
        WebScreen s;
        s.web->loadRequest({"https://www.dazodoz.no/side"});
        // The described text is handed in as the failure's message, which is why the same text is
        // looked for in the notice below.
        s.page().fail(c.domain, c.code, ui::WebError::describe(c.code));
        const std::string text = told(*s.web);
        if (!c.shown) {
            EXPECT_EQ(text, "");
            // With no notice there is nothing for a next load to remove, so the rest of the round
            // is skipped.
            continue;
        }
        EXPECT_NE(text.find(ui::WebView::kFailureTitle), std::string::npos) << text;
        EXPECT_NE(text.find(ui::WebError::describe(c.code)), std::string::npos) << text;
        if (c.code == ui::WebError::kNetworkConnectionLost) s.ui.snapshot("webview-page-failed");
        // The notice must go as soon as this load starts, before any answer from the backend, and
        // finishing must not bring it back.
        s.web->loadRequest({"https://www.dazodoz.no/igjen"});
        EXPECT_EQ(told(*s.web), "") << "told while the next page loads";
        s.page().finish("Igjen");
        EXPECT_EQ(told(*s.web), "");
    }
}
