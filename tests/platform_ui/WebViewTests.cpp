#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QLabel>
#include <filesystem>
#include <fstream>

#include "CertificateTrust.h"
#include "LogCapture.h"
#include "Probe.h"
#include "RecordingWebBackend.h"
#include "TemporarySandbox.h"
#include "TestCertificateAuthority.h"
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
        const bool ours = request.url.rfind("ridizavodurirav:", 0) == 0;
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

struct WebScreen {
    UiHarness ui;
    std::shared_ptr<PageListener> listener = std::make_shared<PageListener>();
    ui::WebView* web = nullptr;

    WebScreen() {
        RecordingWebBackend::install();
        auto screen = std::make_shared<Probe>("Web", std::make_shared<Probe::Journal>());
        ui.showRoot(screen);
        web = ui::makeNamed<ui::WebView>(screen->view(), "webView", QRect(0, 64, 375, 603));
        web->setDelegate(listener);
    }
    ~WebScreen() { RecordingWebBackend::uninstall(); }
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
    EXPECT_FALSE(s.page().tapLink("ridizavodurirav://mobileapp/selfservice?screen=home"));
    EXPECT_EQ(s.web->currentURL(), "https://selvbetjening.dazodoz.no/pin");

    // The page redirects to the complete address while loading: refused, the load ends as
    // interrupted.
    s.page().tapLink("https://selvbetjening.dazodoz.no/lagre");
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
    s.web->loadHTMLString("<html><title>Info</title><body>Versjon 1.0</body></html>",
                          "file:///info/");
    s.page().finish("Info");
    ASSERT_EQ(s.page().loads().size(), 1u);
    EXPECT_EQ(s.page().loads()[0].url, "file:///info/");
    EXPECT_NE(s.page().loads()[0].html.find("Versjon 1.0"), std::string::npos);
    s.web->loadRequest({"ridizavodurirav://anything"});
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
    ui.settle();
    EXPECT_EQ(listener->heard, (Lines{"should https://example.dazodoz.no/ 5 yes", "start",
                                      "fail NSURLErrorDomain -1"}));
}

}  // namespace

TEST(WebViewTest, WithoutAWebEngineAPageFailsInsteadOfShowingNothing) {
    UiHarness ui;
    ui::WebView::resetBackendFactory();
    expectAPageToFail(ui);
}

// Without the engine module (missing, named without a folder, or some other file), a
// page fails as it does without an engine, and the log says why; nothing crashes.
TEST(WebViewTest, WithoutTheWebEngineModuleAPageFailsAndTheLogSaysWhy) {
    TemporarySandbox sandbox;
    const std::filesystem::path stranger = sandbox.root() / "dazodoz-roduvov-web.so";
    { std::ofstream(stranger) << "not a module"; }
    const std::vector<std::filesystem::path> modules = {
        sandbox.root() / "missing" / "dazodoz-roduvov-web.so", "dazodoz-roduvov-web.so", stranger};
    for (const auto& module : modules) {
        SCOPED_TRACE(module.string());
        UiHarness ui;
        LogCapture log;
        ui::WebEngineSetup::registerApplicationSchemes({"ridizavodurirav"});
        ui::WebEngineSetup::install(module);
        expectAPageToFail(ui);
        EXPECT_TRUE(log.contains("Web pages are not available")) << log.all();
        ui::WebView::resetBackendFactory();
    }
}

namespace {

std::vector<std::uint8_t> der(X509* certificate) {
    unsigned char* out = nullptr;
    const int length = i2d_X509(certificate, &out);
    std::vector<std::uint8_t> bytes(out, out + std::max(0, length));
    OPENSSL_free(out);
    return bytes;
}

}  // namespace

TEST(CertificateTrustTest, OnlyAChainToAnExtraAuthorityThatNamesTheHostIsTrusted) {
    TemporarySandbox sandbox;
    TestCertificateAuthority authority({"id.test1.dazodoz.no"});
    TestCertificateAuthority stranger({"id.test1.dazodoz.no"});
    const std::filesystem::path pem = authority.writeCaPem(sandbox.root().string());
    const ui::CertificateTrust trust({pem});
    const std::vector<std::vector<std::uint8_t>> chain{der(authority.serverCertificate())};

    EXPECT_TRUE(trust.verify(chain, "id.test1.dazodoz.no"));
    EXPECT_FALSE(trust.verify(chain, "vaza.test1.dazodoz.no")) << "another host";
    EXPECT_FALSE(trust.verify({der(stranger.serverCertificate())}, "id.test1.dazodoz.no"))
        << "another authority";
    EXPECT_FALSE(trust.verify({{0x30, 0x03, 0x02, 0x01, 0x00}}, "id.test1.dazodoz.no"))
        << "not a certificate";
    EXPECT_FALSE(trust.verify({}, "id.test1.dazodoz.no"));
    EXPECT_FALSE(ui::CertificateTrust({}).verify(chain, "id.test1.dazodoz.no"))
        << "no extra authority";
    EXPECT_FALSE(ui::CertificateTrust({sandbox.root() / "missing.pem"})
                     .verify(chain, "id.test1.dazodoz.no"));
}

namespace {

// An authority of the test's own that signs leaf certificates with chosen names and
// purposes, which the simulated service's authority does not offer.
class LeafSigner {
  public:
    LeafSigner() : key_(EVP_EC_gen("P-256"), EVP_PKEY_free), authority_(X509_new(), X509_free) {
        X509* ca = authority_.get();
        start(ca, "Testens utsteder");
        X509_set_issuer_name(ca, X509_get_subject_name(ca));
        extend(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
        extend(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
        extend(ca, ca, NID_subject_key_identifier, "hash");
        EXPECT_GT(X509_sign(ca, key_.get(), EVP_sha256()), 0);
    }

    // A leaf for `commonName` with the subject alternative names `names` (none when
    // empty) and the extended key usage `purposes`.
    std::vector<std::uint8_t> leaf(const char* commonName, const std::string& names,
                                   const std::string& purposes) const {
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
        std::unique_ptr<X509, decltype(&X509_free)> leaf(X509_new(), X509_free);
        X509_set_pubkey(leaf.get(), key.get());
        start(leaf.get(), commonName);
        X509_set_issuer_name(leaf.get(), X509_get_subject_name(authority_.get()));
        extend(authority_.get(), leaf.get(), NID_basic_constraints, "critical,CA:FALSE");
        extend(authority_.get(), leaf.get(), NID_key_usage, "critical,digitalSignature");
        extend(authority_.get(), leaf.get(), NID_ext_key_usage, purposes);
        extend(authority_.get(), leaf.get(), NID_authority_key_identifier, "keyid:always");
        if (!names.empty()) extend(authority_.get(), leaf.get(), NID_subject_alt_name, names);
        EXPECT_GT(X509_sign(leaf.get(), key_.get(), EVP_sha256()), 0);
        return der(leaf.get());
    }

    std::filesystem::path writePem(const std::filesystem::path& file) const {
        BIO* bio = BIO_new_file(file.c_str(), "w");
        EXPECT_NE(bio, nullptr);
        PEM_write_bio_X509(bio, authority_.get());
        BIO_free(bio);
        return file;
    }

  private:
    void start(X509* certificate, const char* commonName) const {
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), ++serial_);
        X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
        if (certificate == authority_.get()) X509_set_pubkey(certificate, key_.get());
        X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    }
    static void extend(X509* issuer, X509* subject, int nid, const std::string& value) {
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, issuer, subject, nullptr, nullptr, 0);
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
        ASSERT_NE(extension, nullptr) << value;
        X509_add_ext(subject, extension, -1);
        X509_EXTENSION_free(extension);
    }

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
    std::unique_ptr<X509, decltype(&X509_free)> authority_;
    mutable long serial_ = 0;
};

}  // namespace

// As browsers do: the host must be among the subject alternative names (the common name
// counts for nothing), and the leaf must be meant for a TLS server.
TEST(CertificateTrustTest, TheHostOnlyInTheCommonNameOrALeafForClientsIsRefused) {
    TemporarySandbox sandbox;
    const LeafSigner signer;
    const ui::CertificateTrust trust({signer.writePem(sandbox.root() / "ca.pem")});
    const char* host = "id.test1.dazodoz.no";

    EXPECT_TRUE(trust.verify({signer.leaf(host, "DNS:id.test1.dazodoz.no", "serverAuth")}, host))
        << "the signer's leaves are sound";
    EXPECT_FALSE(trust.verify({signer.leaf(host, "", "serverAuth")}, host))
        << "the host is only in the common name";
    EXPECT_FALSE(trust.verify({signer.leaf(host, "DNS:id.test1.dazodoz.no", "clientAuth")}, host))
        << "the leaf is for clients only";
}

// A page that cannot be had is told over it in Norwegian, with the failure's text, until
// the next load starts; a load stopped on purpose (cancelled, or refused by the screen) is
// told nothing.
TEST(WebViewTest, APageThatCannotBeHadIsToldInTheViewUntilTheNextLoad) {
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
        WebScreen s;
        s.web->loadRequest({"https://www.dazodoz.no/side"});
        s.page().fail(c.domain, c.code, ui::WebError::describe(c.code));
        const std::string text = told(*s.web);
        if (!c.shown) {
            EXPECT_EQ(text, "");
            continue;
        }
        EXPECT_NE(text.find(ui::WebView::kFailureTitle), std::string::npos) << text;
        EXPECT_NE(text.find(ui::WebError::describe(c.code)), std::string::npos) << text;
        if (c.code == ui::WebError::kNetworkConnectionLost) s.ui.snapshot("webview-page-failed");
        s.web->loadRequest({"https://www.dazodoz.no/igjen"});
        EXPECT_EQ(told(*s.web), "") << "told while the next page loads";
        s.page().finish("Igjen");
        EXPECT_EQ(told(*s.web), "");
    }
}
