#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Hands a URL to whatever outside the application handles its scheme (the desktop's
// browser for web addresses, another app for a partner scheme). Used from the main
// thread.
class URLLauncher {
  public:
    virtual ~URLLauncher() = default;

    // Whether some handler would take the URL, by its scheme alone. A probe such as
    // "googlechrome://" asks whether that scheme has a handler at all.
    virtual bool canOpenURL(std::string_view url) const = 0;

    // Starts the handler of the URL's scheme with the URL. True when the handler was
    // started; false when the scheme has none or it could not be started. What the
    // handler does with the URL afterwards is not reported.
    virtual bool openURL(std::string_view url) = 0;

    // The launcher the application uses: the desktop launcher with the default scheme
    // table until setShared() names another. Safe from any thread.
    static std::shared_ptr<URLLauncher> shared();
    // Replaces the shared launcher (a configured desktop launcher, or a fake in tests);
    // no launcher restores the default.
    static void setShared(std::shared_ptr<URLLauncher> launcher);

    // The scheme of a URL text in lower case: the letters, digits, "+", "-" and "."
    // before the first ":", beginning with a letter. No result when there is none.
    static std::optional<std::string> schemeOf(std::string_view url);
};
