#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "URLLauncher.h"

// Which program handles which URL scheme. Each handler is a program and its leading
// arguments; the URL is added as one more argument. Schemes are matched in lower case.
struct URLSchemeHandlerTable {
    std::map<std::string, std::vector<std::string>, std::less<>> handlers;

    // http and https go to the desktop's opener, xdg-open.
    static URLSchemeHandlerTable defaultTable();
};

// Opens URLs by starting the handler program of their scheme directly (no shell sees
// the URL), without waiting for it to finish.
class DesktopURLLauncher : public URLLauncher {
  public:
    explicit DesktopURLLauncher(
        URLSchemeHandlerTable table = URLSchemeHandlerTable::defaultTable());

    bool canOpenURL(std::string_view url) const override;
    bool openURL(std::string_view url) override;

  private:
    const std::vector<std::string>* handlerFor(std::string_view url) const;

    const URLSchemeHandlerTable table_;
};
