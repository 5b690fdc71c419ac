#include "URLLauncher.h"

#include <mutex>

#include "DesktopURLLauncher.h"

namespace {

std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<URLLauncher>& sharedSlot() {
    static std::shared_ptr<URLLauncher> launcher;
    return launcher;
}

bool isSchemeCharacter(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return letter;
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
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
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        if (!isSchemeCharacter(c, i == 0)) return std::nullopt;
        scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return scheme;
}
