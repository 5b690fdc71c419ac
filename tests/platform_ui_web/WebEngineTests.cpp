#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "ChildTestProcess.h"
#include "DesktopUrlRecorder.h"
#include "EventWait.h"
#include "Layer.h"
#include "Localization.h"
#include "LogCapture.h"
#include "Probe.h"
#include "TemporarySandbox.h"
#include "TestCertificateAuthority.h"
#include "TestServer.h"
#include "UiHarness.h"
#include "WebEngineSetup.h"
#include "WebSitePages.h"
#include "WebView.h"
#include "Window.h"

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

extern char** environ;

namespace {

constexpr const char* kTrustedHost = "id.test1.dazodoz.no";
constexpr const char* kWebSiteHost = "www.test1.dazodoz.no";
constexpr const char* kStrangerHost = "api.test1.dazodoz.no";
// Served by the trusted server, whose certificate does not name it.
constexpr const char* kUnnamedHost = "vaza.test1.dazodoz.no";

class PageListener : public ui::WebViewDelegate {
  public:
    Lines heard;
    int finished = 0;
    int failed = 0;
    ui::WebError lastError;
    bool shouldStartLoadWithRequest(ui::WebView&, const ui::WebRequest& request,
                                    ui::WebNavigationType) override {
        heard.push_back("should " + request.url);
        return request.url.rfind("ridizavodurirav:", 0) != 0;
    }
    void didStartLoad(ui::WebView&) override { heard.push_back("start"); }
    void didFinishLoad(ui::WebView& web) override {
        ++finished;
        heard.push_back("finish '" + web.title() + "'");
    }
    void didFailLoadWithError(ui::WebView&, const ui::WebError& e) override {
        ++failed;
        lastError = e;
        heard.push_back("fail " + e.domain + " " + std::to_string(e.code));
    }
};

TestReply page(const std::string& html) {
    TestReply reply;
    reply.body.assign(html.begin(), html.end());
    reply.headers.push_back({"Content-Type", "text/html; charset=utf-8"});
    return reply;
}

// An X display of the test's own: Xvfb on a free number, stopped with the object. The
// name is empty where no Xvfb is installed.
class OwnXDisplay {
  public:
    OwnXDisplay() {
        int ends[2];
        if (::pipe(ends) != 0) return;
        const std::string fd = std::to_string(ends[1]);
        std::vector<std::string> arguments = {"Xvfb", "-displayfd", fd,          "-screen",
                                              "0",    "800x900x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        std::string number;
        char c = 0;
        while (pid_ > 0 && ::read(ends[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(ends[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~OwnXDisplay() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    OwnXDisplay(const OwnXDisplay&) = delete;
    OwnXDisplay& operator=(const OwnXDisplay&) = delete;
    const std::string& name() const { return name_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
           std::abs(a.blue() - b.blue()) <= 8;
}

}  // namespace

// A window on an X display composes a web page from the engine's texture, outside the
// widgets' own drawing; offscreen windows draw it in software. A page inside a view with a
// drawn layer (a filled, rounded box; a skin's picture) still reaches the screen, not a
// blank rectangle.
TEST(WebEngineTest, PagesInsideLayersReachTheScreen) {
    const OwnXDisplay display;
    if (display.name().empty()) GTEST_SKIP() << "No Xvfb here (scripts/setup.sh installs it)";
    // The X display's GL libraries leave allocations at exit that no stack names; this
    // child looks at the screen, and the offscreen test checks the same code for leaks.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options =
        std::string(asan ? asan : "") + (asan ? ":" : "") + "detect_leaks=0";
    EXPECT_EQ(runChildTest("WebEngineTest.DISABLED_PagesInsideLayersOnTheScreen",
                           {{"QT_QPA_PLATFORM", "xcb"},
                            {"DISPLAY", display.name()},
                            {"WAYLAND_DISPLAY", std::nullopt},
                            {"ASAN_OPTIONS", options}}),
              0);
}

TEST(WebEngineTest, DISABLED_PagesInsideLayersOnTheScreen) {
    ui::WebEngineSetup::install(std::filesystem::path(VAZ_WEB_MODULE));
    UiHarness ui;
    auto screen = std::make_shared<Probe>("Web", std::make_shared<Probe::Journal>());
    ui.showRoot(screen);
    // The information page's box: a filled, rounded layer on the web view itself.
    auto* boxed = ui::makeNamed<ui::WebView>(screen->view(), "boxed", QRect(10, 30, 355, 280));
    ui::Layer* box = ui::Layer::of(boxed);
    box->setCornerRadius(10.0);
    box->setBackground(QColor(0xe6, 0xee, 0xf4));
    // A skin's picture on a view that holds a page (the enrolment's agreement).
    auto* skinned = ui::makeNamed<QWidget>(screen->view(), "skinned", QRect(0, 330, 375, 320));
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(QColor(0x30, 0x40, 0x50));
    ui::Layer::of(skinned)->setContents(picture);
    auto* held = ui::makeNamed<ui::WebView>(skinned, "held", QRect(10, 10, 355, 280));
    const QColor green(0x1e, 0x8c, 0x3c);
    std::vector<std::shared_ptr<PageListener>> listeners;
    for (ui::WebView* web : {boxed, held}) {
        listeners.push_back(std::make_shared<PageListener>());
        web->setDelegate(listeners.back());
        web->loadHTMLString("<html><body style=\"margin:0;background:#1e8c3c\"></body></html>",
                            "https://www.dazodoz.no/");
    }
    for (const auto& listener : listeners) {
        ASSERT_TRUE(
            ui.waitUntil([&] { return listener->finished + listener->failed > 0; }, kEventBound))
            << "no answer from the engine for a page";
        ASSERT_EQ(listener->finished, 1) << testing::PrintToString(listener->heard);
    }

    // What the X server shows in the window, not what the widgets would draw.
    const auto middle = [&](QWidget* web) {
        return web->mapTo(&ui.window(), web->rect().center());
    };
    QImage shown;
    const bool onScreen = ui.waitUntil(
        [&] {
            shown = QGuiApplication::primaryScreen()->grabWindow(ui.window().winId()).toImage();
            return !shown.isNull() && near(shown.pixelColor(middle(boxed)), green) &&
                   near(shown.pixelColor(middle(held)), green);
        },
        kEventBound);
    if (const char* folder = std::getenv("VAZ_UI_SCREENSHOTS"); folder && *folder) {
        std::filesystem::create_directories(folder);
        shown.save(QString::fromLocal8Bit(folder) + "/webengine-pages-in-layers-on-screen.png");
    }
    EXPECT_TRUE(onScreen) << "the screen shows "
                          << shown.pixelColor(middle(boxed)).name().toStdString()
                          << " in the box and "
                          << shown.pixelColor(middle(held)).name().toStdString() << " on the skin";
    ui::WebView::resetBackendFactory();
}

// Containers and fresh machines run programs as root, where the engine's sandbox cannot
// start: a page must still open, not take the program down. Checked in a fresh process
// without the engine's own switch set, as a person's start would be.
TEST(WebEngineTest, APageOpensForRootAndForAnyoneElse) {
    EXPECT_EQ(runChildTest("WebEngineTest.DISABLED_APageOpensInAFreshProgram",
                           {{"QTWEBENGINE_DISABLE_SANDBOX", std::nullopt}}),
              0)
        << "the program ended while the engine started";
}

TEST(WebEngineTest, DISABLED_APageOpensInAFreshProgram) {
    ui::WebEngineSetup::install(std::filesystem::path(VAZ_WEB_MODULE));
    UiHarness ui;
    LogCapture log;
    auto screen = std::make_shared<Probe>("Web", std::make_shared<Probe::Journal>());
    ui.showRoot(screen);
    auto* web = ui::makeNamed<ui::WebView>(screen->view(), "webView", QRect(0, 20, 375, 647));
    auto listener = std::make_shared<PageListener>();
    web->setDelegate(listener);
    web->loadHTMLString("<html><head><title>Om</title></head><body>Om Roduvov</body></html>",
                        "https://www.dazodoz.no/");
    ASSERT_TRUE(
        ui.waitUntil([&] { return listener->finished + listener->failed > 0; }, kEventBound))
        << "no answer from the engine";
    EXPECT_EQ(listener->finished, 1) << testing::PrintToString(listener->heard);
    EXPECT_EQ(web->title(), "Om");
    const bool root = ::geteuid() == 0;
    EXPECT_EQ(log.contains("without the web engine's sandbox"), root) << log.all();
    ui::WebView::resetBackendFactory();
}

// Real pages on Qt WebEngine from the simulated service over TLS. The engine resolves the
// deployment's host names through its connect-to mapping (set once, before the engine
// starts) and trusts the deployment's extra authority from its first handshake, as it
// trusts the system's: it never doubts the service's certificate, so no handshake fails
// before a page. It still refuses a server of any other authority and a certificate of the
// deployment's authority that does not name the host, lets a link on the application's own
// scheme reach the delegate without ever loading it, and opens nothing for a link on a
// scheme nobody registered.
TEST(WebEngineTest, PagesFromTheSimulatedServiceThroughTheDeploymentsAuthorityOnly) {
    TemporarySandbox sandbox;
    TestCertificateAuthority authority({kTrustedHost, kWebSiteHost});
    TestCertificateAuthority stranger({kStrangerHost});
    TestServer trusted(authority);
    TestServer impostor(stranger);
    devserver::WebSitePages::serve(trusted, {kWebSiteHost});
    trusted.route(kTrustedHost, "/side", [](const RecordedRequest&) {
        // An icon of its own, so that the engine does not ask the server for /favicon.ico
        // at a moment of its choosing.
        return page(
            "<html><head><title>Selvbetjening</title><link rel=\"icon\" href=\"data:,\">"
            "</head><body><h1>Ny PIN-kode</h1>"
            "<p>Følg stegene for å velge ny PIN-kode.</p></body></html>");
    });
    trusted.route(kTrustedHost, "/lenker", [](const RecordedRequest&) {
        // One link over the whole page, on a scheme nobody registered; the page notes the
        // click before the engine follows it.
        return page(
            "<html><head><title>Lenker</title><link rel=\"icon\" href=\"data:,\"></head>"
            "<body style=\"margin:0\"><a href=\"vazukjent://apne?kode=1\" "
            "onclick=\"document.title='Klikket'\" "
            "style=\"display:block;width:100%;height:600px\">Åpne</a></body></html>");
    });
    impostor.route(kStrangerHost, "/side",
                   [](const RecordedRequest&) { return page("<title>Falsk</title>"); });
    HttpConnectionSettings settings;
    settings.extraCaBundles.push_back(authority.writeCaPem(sandbox.root().string()));
    settings.connectTo.push_back({kTrustedHost, 443, "127.0.0.1", trusted.port()});
    settings.connectTo.push_back({kWebSiteHost, 443, "127.0.0.1", trusted.port()});
    settings.connectTo.push_back({kUnnamedHost, 443, "127.0.0.1", trusted.port()});
    settings.connectTo.push_back({kStrangerHost, 443, "127.0.0.1", impostor.port()});
    // The schemes are registered after the QApplication exists, before the engine starts,
    // as in the program.
    ui::WebEngineSetup::registerApplicationSchemes({"ridizavodurirav"});
    ui::WebEngineSetup::configure(settings);
    ui::WebEngineSetup::install(std::filesystem::path(VAZ_WEB_MODULE));

    UiHarness ui;
    LogCapture log;
    auto screen = std::make_shared<Probe>("Web", std::make_shared<Probe::Journal>());
    ui.showRoot(screen);
    auto* web = ui::makeNamed<ui::WebView>(screen->view(), "webView", QRect(0, 20, 375, 647));
    auto listener = std::make_shared<PageListener>();
    web->setDelegate(listener);

    web->loadRequest({std::string("https://") + kTrustedHost + "/side"});
    // Every certificate the engine doubts, whatever the page makes of it.
    auto* engine = web->findChild<QWebEngineView*>();
    ASSERT_NE(engine, nullptr);
    std::vector<std::string> doubted;
    QObject::connect(engine->page(), &QWebEnginePage::certificateError, engine,
                     [&](const QWebEngineCertificateError& error) {
                         doubted.push_back(error.url().host().toStdString());
                     });
    ASSERT_TRUE(
        ui.waitUntil([&] { return listener->finished + listener->failed > 0; }, kEventBound))
        << "no answer from the engine";
    EXPECT_EQ(listener->finished, 1) << testing::PrintToString(listener->heard);
    EXPECT_EQ(web->title(), "Selvbetjening");
    ASSERT_EQ(trusted.requests().size(), 1u);
    EXPECT_EQ(trusted.requests().front().path, "/side");
    EXPECT_EQ(doubted, std::vector<std::string>{}) << "trusted from the first handshake";
    // The engine paints a while after the load; only worth waiting for a picture, until the
    // page's dark heading shows on the white page.
    if (std::getenv("VAZ_UI_SCREENSHOTS")) {
        const auto headingShown = [&] {
            const QImage shown = ui.screenshot();
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    if (QColor(shown.pixel(x, y)).lightness() < 60) return true;
            return false;
        };
        EXPECT_TRUE(ui.waitUntil(headingShown, kEventBound)) << "the page was not painted";
    }
    ui.snapshot("webengine-page");

    // The page moves itself to the complete address: the delegate sees it and stops it;
    // the page stays.
    bool engineStopped = false;
    QObject::connect(engine->page(), &QWebEnginePage::loadingChanged, engine,
                     [&](const QWebEngineLoadingInfo& info) {
                         if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
                             engineStopped = true;
                     });
    engine->page()->runJavaScript(
        "location.href = 'ridizavodurirav://mobileapp/selfservice?screen=home';");
    const std::string complete = "should ridizavodurirav://mobileapp/selfservice?screen=home";
    EXPECT_TRUE(ui.waitUntil(
        [&] {
            return std::find(listener->heard.begin(), listener->heard.end(), complete) !=
                   listener->heard.end();
        },
        kEventBound))
        << testing::PrintToString(listener->heard);
    EXPECT_TRUE(ui.waitUntil([&] { return engineStopped; }, kEventBound))
        << "the engine ends the refused load";
    EXPECT_EQ(web->currentURL(), std::string("https://") + kTrustedHost + "/side");
    EXPECT_EQ(listener->failed, 0);
    EXPECT_FALSE(web->isLoading());
    EXPECT_EQ(listener->heard.back(), complete) << "nothing started for the refused address";

    // A person clicks a link on a scheme nobody registered: the engine would hand it to the
    // desktop's handler of that scheme. Nothing opens, and the delegate hears nothing of it.
    const DesktopUrlRecorder desktop({"vazukjent"});
    const int finished = listener->finished;
    const int failedBefore = listener->failed;
    web->loadRequest({std::string("https://") + kTrustedHost + "/lenker"});
    ASSERT_TRUE(ui.waitUntil(
        [&] { return listener->finished > finished || listener->failed > failedBefore; },
        kEventBound))
        << testing::PrintToString(listener->heard);
    ASSERT_EQ(listener->failed, failedBefore)
        << "the next page failed: " << testing::PrintToString(listener->heard) << log.all();
    ASSERT_GT(listener->finished, finished) << testing::PrintToString(listener->heard);
    ASSERT_EQ(web->title(), "Lenker");
    listener->heard.clear();
    ASSERT_NE(engine->focusProxy(), nullptr);
    // The engine takes input once it has shown the page: the person clicks again until
    // the page hears it.
    ASSERT_TRUE(ui.waitUntil(
        [&] {
            QTest::mouseClick(engine->focusProxy(), Qt::LeftButton, {}, QPoint(100, 100));
            return ui.waitUntil([&] { return web->title() == "Klikket"; }, 500ms);
        },
        kEventBound))
        << "the click did not reach the page";
    // Handing a link to the desktop is the engine's business: it gets a moment to do it.
    ui.waitUntil([&] { return !desktop.opened().empty(); }, 3s);
    EXPECT_EQ(desktop.opened(), Lines{});
    EXPECT_EQ(listener->heard, Lines{});
    EXPECT_TRUE(log.contains("Web page: refused a link on the scheme 'vazukjent'")) << log.all();
    EXPECT_EQ(web->currentURL(), std::string("https://") + kTrustedHost + "/lenker");

    // The maker's page about the mobile version, on the environment's web site.
    const int before = listener->finished;
    web->loadRequest(
        {std::string("https://") + kWebSiteHost + devserver::WebSitePages::kMobileVersionPath});
    ASSERT_TRUE(
        ui.waitUntil([&] { return listener->finished + listener->failed > before; }, kEventBound))
        << testing::PrintToString(listener->heard);
    EXPECT_EQ(web->title(), "Dazodoz ID mobilversjon");
    EXPECT_EQ(doubted, std::vector<std::string>{});

    // A server whose certificate no authority of ours signed, and one whose certificate
    // from our authority is not for the host asked for, are refused unasked; the window
    // says so in Norwegian.
    for (const char* host : {kStrangerHost, kUnnamedHost}) {
        SCOPED_TRACE(host);
        const int failed = listener->failed;
        web->loadRequest({std::string("https://") + host + "/side"});
        ASSERT_TRUE(ui.waitUntil([&] { return listener->failed > failed; }, kEventBound))
            << testing::PrintToString(listener->heard);
        EXPECT_EQ(listener->lastError.domain, ui::WebError::kNetworkDomain);
        EXPECT_EQ(listener->lastError.code, ui::WebError::kServerCertificateUntrusted);
        for (const RecordedRequest& request : trusted.requests())
            EXPECT_NE(request.host, host) << request.path;
        EXPECT_TRUE(log.contains(std::string("certificate of ") + host + " not trusted"))
            << log.all();
        const auto* notice = web->findChild<QLabel*>("webPageFailure");
        ASSERT_NE(notice, nullptr);
        EXPECT_TRUE(notice->isVisible());
        EXPECT_TRUE(notice->text().contains(QString::fromStdString(
            ui::WebError::describe(ui::WebError::kServerCertificateUntrusted))))
            << notice->text().toStdString();
    }
    EXPECT_TRUE(impostor.requests().empty());
    ui::WebView::resetBackendFactory();
}

// A page that cannot be had (the service down) is told in the window in Norwegian, by the
// web view, whatever the machine's locale; the engine's own failure page never shows. The
// next page that loads takes its place. The engine reads its configuration once, as it
// starts: checked in a fresh process.
TEST(WebEngineTest, AFailedPageIsToldInNorwegian) {
    EXPECT_EQ(runChildTest("WebEngineTest.DISABLED_AFailedPageIsToldInNorwegianInAFreshProgram",
                           {{"LANG", "C"}, {"LC_ALL", "C"}, {"LANGUAGE", std::nullopt}}),
              0);
}

TEST(WebEngineTest, DISABLED_AFailedPageIsToldInNorwegianInAFreshProgram) {
    TemporarySandbox sandbox;
    ASSERT_TRUE(ui::Localization::useNorwegianQtTexts());
    TestCertificateAuthority authority({kTrustedHost});
    TestServer trusted(authority);
    trusted.route(kTrustedHost, "/side", [](const RecordedRequest&) {
        return page(
            "<html><head><title>Side</title><link rel=\"icon\" href=\"data:,\">"
            "</head><body>Her</body></html>");
    });
    HttpConnectionSettings settings;
    settings.extraCaBundles.push_back(authority.writeCaPem(sandbox.root().string()));
    settings.connectTo.push_back({kTrustedHost, 443, "127.0.0.1", trusted.port()});
    // Nothing listens there: the service is down.
    settings.connectTo.push_back({kStrangerHost, 443, "127.0.0.1", 9});
    ui::WebEngineSetup::configure(settings);
    ui::WebEngineSetup::install(std::filesystem::path(VAZ_WEB_MODULE));
    UiHarness ui;
    LogCapture log;
    auto screen = std::make_shared<Probe>("Web", std::make_shared<Probe::Journal>());
    ui.showRoot(screen);
    auto* web = ui::makeNamed<ui::WebView>(screen->view(), "webView", QRect(0, 20, 375, 647));
    auto listener = std::make_shared<PageListener>();
    web->setDelegate(listener);

    web->loadRequest({std::string("https://") + kStrangerHost + "/side"});
    ASSERT_TRUE(
        ui.waitUntil([&] { return listener->finished + listener->failed > 0; }, kEventBound))
        << "no answer from the engine";
    ASSERT_EQ(listener->failed, 1) << testing::PrintToString(listener->heard);
    EXPECT_EQ(listener->lastError.code, ui::WebError::kCannotConnectToHost);
    const auto* notice = web->findChild<QLabel*>("webPageFailure");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().contains(QString::fromUtf8(ui::WebView::kFailureTitle)));
    EXPECT_TRUE(notice->text().contains(QStringLiteral("får ikke kontakt med nettverket")))
        << notice->text().toStdString();
    EXPECT_TRUE(log.contains("Web page could not be loaded from api.test1.dazodoz.no"))
        << log.all();
    ui.snapshot("webengine-failed-page");

    // The engine would put its own page in a moment after the failure: given that moment,
    // its page holds nothing.
    auto* engine = web->findChild<QWebEngineView*>();
    ASSERT_NE(engine, nullptr);
    QString text;
    ui.waitUntil(
        [&] {
            std::optional<QString> read;
            engine->page()->toPlainText([&](const QString& t) { read = t; });
            ui.waitUntil([&] { return read.has_value(); }, 5s);
            text = read.value_or(QString());
            return !text.isEmpty();
        },
        3s);
    EXPECT_EQ(text.toStdString(), "") << "the engine's own failure page";

    web->loadRequest({std::string("https://") + kTrustedHost + "/side"});
    ASSERT_TRUE(ui.waitUntil([&] { return listener->finished > 0; }, kEventBound))
        << testing::PrintToString(listener->heard);
    EXPECT_FALSE(notice->isVisible()) << "the failure stays told over a page that loaded";
    ui::WebView::resetBackendFactory();
}
