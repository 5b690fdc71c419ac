#include "PushRegistration.h"

#include <openssl/rand.h>

#include <mutex>

#include "Application.h"
#include "MainLoop.h"
#include "PromptSheet.h"

namespace ui {

namespace {

std::mutex& pushMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<PushRegistration>& pushSlot() {
    static std::shared_ptr<PushRegistration> shared;
    return shared;
}

}  // namespace

std::shared_ptr<PushRegistration> PushRegistration::shared() {
    std::lock_guard lock(pushMutex());
    if (!pushSlot()) pushSlot() = std::make_shared<WindowPushRegistration>();
    return pushSlot();
}

void PushRegistration::setShared(std::shared_ptr<PushRegistration> registration) {
    std::lock_guard lock(pushMutex());
    pushSlot() = std::move(registration);
}

void WindowPushRegistration::registerUserNotificationSettings(unsigned types) {
    PromptSheet::show(
        "«Roduvov» vil sende deg varslinger",
        "Varslinger kan være varsler, lyder og symbolmerker. Dette kan endres i Innstillinger.",
        {"Ikke tillat", "Tillat"}, [types](int index) {
            Application::shared().deliverUserNotificationSettings(index == 1 ? types : 0);
        });
}

void WindowPushRegistration::registerForRemoteNotifications() {
    if (token_.empty()) {
        std::vector<std::uint8_t> token(32);
        if (RAND_bytes(token.data(), static_cast<int>(token.size())) != 1) {
            MainLoop::main().post([] {
                Application::shared().deliverRemoteNotificationsFailure(
                    "No random source for a device token");
            });
            return;
        }
        token_ = token;
    }
    MainLoop::main().post(
        [token = token_] { Application::shared().deliverRemoteNotificationsToken(token); });
}

}  // namespace ui
