#include "URLOpener.h"

#include "AsciiText.h"
#include "PlatformLog.h"
#include "URLAddQuery.h"
#include "VAZLogger.h"

namespace {

// A URL for the log: return URLs carry signed answers in their query, so only what
// comes before it is written.
std::string loggableURL(const std::optional<std::string>& url) {
    if (!url) return "(null)";
    const auto cut = url->find_first_of("?#");
    if (cut == std::string::npos) return *url;
    return formatText("%s (%zu more characters left out)", url->substr(0, cut).c_str(),
                      url->size() - cut);
}

}  // namespace

URLOpener URLOpener::initWithBrowser(std::optional<std::string> browser) {
    return URLOpener(std::nullopt, std::move(browser));
}

URLOpener URLOpener::initWithURLString(std::string_view text, std::optional<std::string> browser) {
    std::optional<std::string> url;
    if (isValidURLString(text)) url = std::string(text);
    return URLOpener(std::move(url), std::move(browser));
}

std::shared_ptr<URLLauncher> URLOpener::launcher() const {
    return launcher_ ? launcher_ : URLLauncher::shared();
}

bool URLOpener::openAsItIs(const std::shared_ptr<URLLauncher>& launcher) const {
    return url && launcher->openURL(*url);
}

bool URLOpener::openURL() {
    if (browser && AsciiText::equalsIgnoringCase(*browser, "chrome")) return openInChrome();
    if (browser && AsciiText::equalsIgnoringCase(*browser, "opera")) return openInOperaMini();
    const auto handler = launcher();
    if (url && handler->canOpenURL(*url)) return handler->openURL(*url);
    PlatformLog::write("Could not open url: " + loggableURL(url));
    return false;
}

bool URLOpener::openInChrome() {
    return openInBrowser("googlechrome://", "googlechrome", "googlechromes");
}

bool URLOpener::openInOperaMini() {
    return openInBrowser("ohttp://", "ohttp", "ohttps");
}

bool URLOpener::openInBrowser(std::string_view probe, std::string_view httpScheme,
                              std::string_view httpsScheme) {
    const auto handler = launcher();
    if (!url || !handler->canOpenURL(probe)) return openAsItIs(handler);
    const auto scheme = URLLauncher::schemeOf(*url);
    std::string_view replacement;
    if (scheme == "http") replacement = httpScheme;
    if (scheme == "https") replacement = httpsScheme;
    if (replacement.empty()) return openAsItIs(handler);
    const std::string rewritten = std::string(replacement) + url->substr(url->find(':'));
    return handler->openURL(rewritten);
}
