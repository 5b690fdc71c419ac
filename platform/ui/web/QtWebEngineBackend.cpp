#include "QtWebEngineBackend.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include <QCoreApplication>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include "EngineAuthorities.h"

namespace ui {

namespace {

struct Setup {
    WebEngineStart start;
    QPointer<QWebEngineProfile> profile;
};

Setup& setup() {
    static Setup shared;
    return shared;
}

// Requests on the application's own schemes are never loaded: the web view's delegate
// has seen the link and decided.
class RefusingSchemeHandler : public QWebEngineUrlSchemeHandler {
  public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
    }
};

QWebEngineProfile& sharedProfile() {
    Setup& s = setup();
    if (!s.profile) {
        // Off the record: cookies and storage live in memory only. Owned by the application.
        s.profile = new QWebEngineProfile(QCoreApplication::instance());
        // A page must not start the desktop's handler of some scheme (a mail program, a
        // phone dialer, anything installed), not even after a click: the application opens
        // only http and https itself, and its own schemes go to the screen.
        s.profile->settings()->setUnknownUrlSchemePolicy(
            QWebEngineSettings::DisallowUnknownUrlSchemes);
        // A page that cannot be had is told by the web view in the program's words, not
        // by the engine's own page.
        s.profile->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        for (const auto& scheme : s.start.schemes)
            s.profile->installUrlSchemeHandler(QByteArray::fromStdString(scheme),
                                               new RefusingSchemeHandler(s.profile));
    }
    return *s.profile;
}

bool isApplicationScheme(const QString& scheme) {
    for (const auto& own : setup().start.schemes)
        if (scheme.compare(QString::fromStdString(own), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Whether a page may navigate to `url` at all. The web's schemes and the application's
// own (which the screen decides on) always may; a frame inside a page may also hold what
// the engine makes itself (about:blank, data: and blob: contents). Any other scheme would
// be handed to whatever the desktop runs for it.
bool isNavigable(const QUrl& url, bool isMainFrame) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
        isApplicationScheme(scheme))
        return true;
    return !isMainFrame && (scheme == QLatin1String("about") || scheme == QLatin1String("data") ||
                            scheme == QLatin1String("blob"));
}

// Whether the engine would hand `url` to the desktop instead of loading it: a scheme it
// has no loader for. Such a navigation never asks the page first; the profile refuses it.
bool isDesktopScheme(const QUrl& url) {
    static const QStringList engines = {QStringLiteral("http"),        QStringLiteral("https"),
                                        QStringLiteral("about"),       QStringLiteral("data"),
                                        QStringLiteral("blob"),        QStringLiteral("file"),
                                        QStringLiteral("qrc"),         QStringLiteral("filesystem"),
                                        QStringLiteral("view-source"), QStringLiteral("chrome")};
    const QString scheme = url.scheme().toLower();
    return !scheme.isEmpty() && !engines.contains(scheme) && !isApplicationScheme(scheme);
}

WebNavigationType navigationType(QWebEnginePage::NavigationType type) {
    switch (type) {
        case QWebEnginePage::NavigationTypeLinkClicked:
            return WebNavigationType::LinkClicked;
        case QWebEnginePage::NavigationTypeFormSubmitted:
            return WebNavigationType::FormSubmitted;
        case QWebEnginePage::NavigationTypeBackForward:
            return WebNavigationType::BackForward;
        case QWebEnginePage::NavigationTypeReload:
            return WebNavigationType::Reload;
        default:
            return WebNavigationType::Other;
    }
}

// Chromium's network error numbers in the domain and codes the screens compare against,
// with the text a person is told.
WebError mapError(const QWebEngineLoadingInfo& info) {
    if (info.errorDomain() == QWebEngineLoadingInfo::CertificateErrorDomain)
        return {WebError::kNetworkDomain, WebError::kServerCertificateUntrusted,
                WebError::describe(WebError::kServerCertificateUntrusted)};
    std::int64_t code = WebError::kUnknown;
    switch (info.errorCode()) {
        case -3:
            code = WebError::kCancelled;
            break;
        case -7:
        case -118:
            code = WebError::kTimedOut;
            break;
        case -21:
        case -100:
        case -101:
            code = WebError::kNetworkConnectionLost;
            break;
        case -102:
        case -104:
        case -109:
            code = WebError::kCannotConnectToHost;
            break;
        case -105:
        case -137:
            code = WebError::kCannotFindHost;
            break;
        case -106:
            code = WebError::kNotConnectedToInternet;
            break;
        case -300:
        case -301:
            code = WebError::kUnsupportedURL;
            break;
        default:
            break;
    }
    return {WebError::kNetworkDomain, code, WebError::describe(code)};
}

void log(const std::string& line) {
    if (setup().start.log) setup().start.log(line);
}

}  // namespace

// The page that asks the web view before each navigation of the main frame.
class WebEnginePage : public QWebEnginePage {
  public:
    explicit WebEnginePage(QObject* parent) : QWebEnginePage(&sharedProfile(), parent) {
        connect(this, &QWebEnginePage::loadingChanged, this, &WebEnginePage::onLoading);
        connect(this, &QWebEnginePage::certificateError, this, &WebEnginePage::onCertificateError);
    }

    WebPageHost* host = nullptr;

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        // Loads the web view started were agreed to already, whatever was refused before.
        if (type == NavigationTypeTyped) {
            if (isRefused(url)) refused_.erase(std::find(refused_.begin(), refused_.end(), url));
            return true;
        }
        if (!isNavigable(url, isMainFrame)) {
            log("Web page: refused a link on the scheme '" + url.scheme().toStdString() + "'");
            if (isMainFrame) refuse(url);
            return false;
        }
        if (!isMainFrame || !host) return true;
        if (host->shouldStart({url.toString().toStdString()}, navigationType(type))) return true;
        // The web view has reported the refusal; the engine's own start and stop of the
        // refused navigation are not news.
        refuse(url);
        return false;
    }

  private:
    void onLoading(const QWebEngineLoadingInfo& info) {
        if (!host) return;
        switch (info.status()) {
            case QWebEngineLoadingInfo::LoadStartedStatus:
                if (isRefused(info.url())) return;
                if (isDesktopScheme(info.url())) {
                    // Refused by the profile: the engine's start and end of it are not news.
                    log("Web page: refused a link on the scheme '" +
                        info.url().scheme().toStdString() + "'");
                    refuse(info.url());
                    return;
                }
                host->started();
                break;
            case QWebEngineLoadingInfo::LoadSucceededStatus:
                host->finished();
                break;
            case QWebEngineLoadingInfo::LoadStoppedStatus:
            case QWebEngineLoadingInfo::LoadFailedStatus:
                if (isRefused(info.url())) {
                    refused_.erase(std::find(refused_.begin(), refused_.end(), info.url()));
                    return;
                }
                // A page with an HTTP error status still shows, as on the phone.
                if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain ||
                    info.errorDomain() == QWebEngineLoadingInfo::HttpErrorDomain) {
                    host->finished();
                    return;
                }
                if (info.status() == QWebEngineLoadingInfo::LoadStoppedStatus) {
                    host->failed({WebError::kNetworkDomain, WebError::kCancelled,
                                  WebError::describe(WebError::kCancelled)});
                    return;
                }
                // The engine's own words, for whoever reads the log; the host and not the
                // address, whose query may carry a token.
                log("Web page could not be loaded from " + info.url().host().toStdString() + ": " +
                    info.errorString().toStdString() + " (" + std::to_string(info.errorCode()) +
                    ")");
                host->failed(mapError(info));
                break;
        }
    }

    // The engine trusts the system's authorities and the deployment's already: whatever
    // it still doubts is refused, never let through.
    void onCertificateError(const QWebEngineCertificateError& reported) {
        QWebEngineCertificateError error = reported;
        log("Web page refused: certificate of " + error.url().host().toStdString() +
            " not trusted (" + error.description().toStdString() + ")");
        error.rejectCertificate();
    }

    // A refused navigation's end is told by its own address, and may come late: after the
    // next load has started. Only that address's end is passed over, so that the next
    // load's own end, a failure or a stop, is never taken for it, nor its end for the next
    // load's. Some refusals never end at all; only the latest few are kept.
    void refuse(const QUrl& url) {
        if (isRefused(url)) return;
        if (refused_.size() == kRefusalsKept) refused_.erase(refused_.begin());
        refused_.push_back(url);
    }
    bool isRefused(const QUrl& url) const {
        return std::find(refused_.begin(), refused_.end(), url) != refused_.end();
    }

    static constexpr std::size_t kRefusalsKept = 8;
    std::vector<QUrl> refused_;
};

namespace {

class QtWebEngineModule : public WebEngineModule {
  public:
    void start(const WebEngineStart& start) override {
        Setup& s = setup();
        s.start = start;
        // Before the engine's first connection, so that its first handshake with the
        // deployment's servers is already trusted.
        std::string why;
        if (!EngineAuthorities::trust(start.authorities, why))
            log("Web pages: the deployment's authorities are not trusted: " + why);
        // The engine's sandbox refuses to start for root and takes the whole program down
        // with it; containers and fresh machines often run as root. There the pages run
        // without it, and the log says so once. Any other user keeps the sandbox.
        if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
            if (start.log)
                start.log(
                    "Web pages run without the web engine's sandbox: the program runs as root");
        }
        // Before any class of the engine exists, which is what the engine asks.
        for (const auto& name : start.schemes) {
            QWebEngineUrlScheme scheme(QByteArray::fromStdString(name));
            scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
            QWebEngineUrlScheme::registerScheme(scheme);
        }
        // The engine resolves host names itself: the deployment's connect-to mapping
        // becomes its resolver rules, read when the engine starts with the first page.
        if (start.connectTo.empty()) return;
        QString rules;
        for (const auto& mapping : start.connectTo) {
            if (!rules.isEmpty()) rules += QStringLiteral(", ");
            rules += QStringLiteral("MAP %1 %2:%3")
                         .arg(QString::fromStdString(mapping.host),
                              QString::fromStdString(mapping.address))
                         .arg(mapping.addressPort);
        }
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        if (!flags.isEmpty()) flags += ' ';
        flags += "--host-resolver-rules=\"" + rules.toUtf8() + "\"";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }

    std::unique_ptr<WebPageBackend> makeBackend() override {
        return std::make_unique<QtWebEngineBackend>();
    }
};

}  // namespace

QtWebEngineBackend::QtWebEngineBackend() {
    view_.reset(make<QWebEngineView>(nullptr));
    page_ = new WebEnginePage(view_.get());  // owned by the view
    view_->setPage(page_);
}

QtWebEngineBackend::~QtWebEngineBackend() {
    if (page_) page_->host = nullptr;
}

void QtWebEngineBackend::setHost(WebPageHost* host) {
    if (page_) page_->host = host;
}

QWidget* QtWebEngineBackend::widget() {
    return view_.get();
}

void QtWebEngineBackend::load(const WebRequest& request) {
    page_->load(QUrl(QString::fromStdString(request.url)));
}

void QtWebEngineBackend::loadHTMLString(const std::string& html, const std::string& baseURL) {
    page_->setHtml(QString::fromStdString(html), QUrl(QString::fromStdString(baseURL)));
}

void QtWebEngineBackend::stopLoading() {
    page_->triggerAction(QWebEnginePage::Stop);
}

std::string QtWebEngineBackend::title() const {
    // The engine names an untitled page by its address; the document's title is empty.
    const QString title = page_->title();
    if (title == page_->url().toString() ||
        title == page_->url().toString(QUrl::RemoveScheme).mid(2))
        return {};
    return title.toStdString();
}

std::string QtWebEngineBackend::currentURL() const {
    return page_->url().toString().toStdString();
}

}  // namespace ui

extern "C" __attribute__((visibility("default"))) ui::WebEngineModule* dazodozWebEngineModule(
    int version) {
    if (version != ui::kWebEngineModuleVersion) return nullptr;
    static ui::QtWebEngineModule module;
    return &module;
}
