#include "WebEngineSetup.h"

#include <dlfcn.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QCoreApplication>
#include <memory>
#include <system_error>

#include "PlatformLog.h"
#include "WebEngineModule.h"
#include "WebView.h"

namespace ui {

namespace {

constexpr const char* kModuleFile = "dazodoz-roduvov-web.so";

struct Setup {
    std::vector<std::string> schemes;
    HttpConnectionSettings settings;
    std::filesystem::path modulePath;
    bool tried = false;
    WebEngineModule* module = nullptr;
};

Setup& setup() {
    static Setup shared;
    return shared;
}

// Every certificate in the PEM files of `bundles`, as DER. A file that cannot be read, or
// holds no certificate, is logged and left out.
std::vector<std::vector<std::uint8_t>> certificatesIn(
    const std::vector<std::filesystem::path>& bundles) {
    std::vector<std::vector<std::uint8_t>> certificates;
    for (const auto& file : bundles) {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(file.c_str(), "r"), BIO_free);
        std::size_t found = 0;
        while (bio) {
            std::unique_ptr<X509, decltype(&X509_free)> certificate(
                PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
            if (!certificate) break;
            unsigned char* der = nullptr;
            const int length = i2d_X509(certificate.get(), &der);
            if (length > 0) {
                certificates.emplace_back(der, der + length);
                ++found;
            }
            OPENSSL_free(der);
        }
        if (found == 0)
            PlatformLog::write("Web pages: the CA bundle " + file.string() + " cannot be read");
    }
    return certificates;
}

// Opened once and kept to the end of the process: the engine cannot be stopped and
// started again, and its pages' code lives in it.
WebEngineModule* openModule() {
    Setup& s = setup();
    if (s.tried) return s.module;
    s.tried = true;
    const std::string path = s.modulePath.string();
    // A bare name would be looked up along the library search path, which the
    // environment controls.
    if (!s.modulePath.is_absolute()) {
        PlatformLog::write("Web pages are not available: the web engine module was not found");
        return nullptr;
    }
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        PlatformLog::write(
            "Web pages are not available: the web engine module could not be "
            "opened (" +
            std::string(why ? why : path) + ")");
        return nullptr;
    }
    auto entry = reinterpret_cast<WebEngineModuleEntry>(::dlsym(handle, kWebEngineModuleEntry));
    WebEngineModule* module = entry ? entry(kWebEngineModuleVersion) : nullptr;
    if (!module) {
        PlatformLog::write("Web pages are not available: " + path +
                           " is not this program's web engine module");
        return nullptr;
    }
    // The engine draws through contexts shared with the window's; without the sharing,
    // asked for before the QApplication existed, its first profile crashes.
    if (!QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts)) {
        PlatformLog::write(
            "Web pages are not available: the program did not share its "
            "OpenGL contexts before it started");
        return nullptr;
    }
    WebEngineStart start;
    start.schemes = s.schemes;
    start.connectTo = s.settings.connectTo;
    start.authorities = certificatesIn(s.settings.extraCaBundles);
    start.log = [](const std::string& line) { PlatformLog::write(line); };
    module->start(start);
    s.module = module;
    return module;
}

}  // namespace

void WebEngineSetup::registerApplicationSchemes(const std::vector<std::string>& schemes) {
    setup().schemes.insert(setup().schemes.end(), schemes.begin(), schemes.end());
}

void WebEngineSetup::configure(const HttpConnectionSettings& settings) {
    setup().settings = settings;
}

void WebEngineSetup::install(std::optional<std::filesystem::path> module) {
    Setup& s = setup();
    s.modulePath = module ? *module : defaultModulePath();
    // A module that failed to open may be tried again from another place; an open one stays.
    if (!s.module) s.tried = false;
    WebView::setBackendFactory([]() -> std::unique_ptr<WebPageBackend> {
        WebEngineModule* engine = openModule();
        return engine ? engine->makeBackend() : nullptr;
    });
}

std::filesystem::path WebEngineSetup::defaultModulePath() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    const std::filesystem::path folder = program.parent_path();
    const std::filesystem::path beside = folder / kModuleFile;
    if (std::filesystem::exists(beside, error)) return beside;
    return (folder / DAZODOZ_WEB_MODULE_FROM_BINDIR / kModuleFile).lexically_normal();
}

}  // namespace ui
