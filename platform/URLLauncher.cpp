#include "URLLauncher.h"

#include <mutex>

#include "AsciiText.h"
#include "DesktopURLLauncher.h"
#include "UrlComponents.h"

namespace {

std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<URLLauncher>& sharedSlot() {
    static std::shared_ptr<URLLauncher> launcher;
    return launcher;
}

}  // namespace

std::shared_ptr<URLLauncher> URLLauncher::shared() {
    std::lock_guard lock(sharedMutex());
    auto& launcher = sharedSlot();
    if (!launcher) launcher = std::make_shared<DesktopURLLauncher>();
    return launcher;
}

void URLLauncher::setShared(std::shared_ptr<URLLauncher> launcher) {
    std::lock_guard lock(sharedMutex());
    sharedSlot() = std::move(launcher);
}

std::optional<std::string> URLLauncher::schemeOf(std::string_view url) {
    const auto scheme = UrlComponents::schemeOf(url);
    if (!scheme) return std::nullopt;
    return AsciiText::lowercased(*scheme);
}
