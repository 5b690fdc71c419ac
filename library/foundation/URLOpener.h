#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "URLLauncher.h"

// Opens a return or cancel URL in the browser that a request names: "chrome" and
// "opera" (in any case) ask for those browsers where they are installed, any other
// name or none for the system's handler.
class URLOpener {
  public:
    URLOpener() = default;
    explicit URLOpener(std::optional<std::string> url,
                       std::optional<std::string> browser = std::nullopt)
        : url(std::move(url)), browser(std::move(browser)) {}
    static URLOpener initWithBrowser(std::optional<std::string> browser);
    // The text becomes the URL when it is a valid URL; otherwise there is no URL.
    static URLOpener initWithURLString(std::string_view text, std::optional<std::string> browser);

    std::optional<std::string> url;
    std::optional<std::string> browser;

    // The launcher to open with; the shared one unless set. Lives as long as the opener.
    void setLauncher(std::shared_ptr<URLLauncher> launcher) { launcher_ = std::move(launcher); }

    // Opens the URL as the browser name asks. False when there is no URL, nothing can
    // open it (logged, without the query, which may carry a signed answer) or the
    // launcher could not start its handler.
    bool openURL();
    // With Chrome present, http and https URLs open in it; otherwise the URL opens as
    // it is. The launcher's answer.
    bool openInChrome();
    // The same for Opera Mini.
    bool openInOperaMini();

  private:
    bool openInBrowser(std::string_view probe, std::string_view httpScheme,
                       std::string_view httpsScheme);
    bool openAsItIs(const std::shared_ptr<URLLauncher>& launcher) const;
    std::shared_ptr<URLLauncher> launcher() const;

    std::shared_ptr<URLLauncher> launcher_;
};
