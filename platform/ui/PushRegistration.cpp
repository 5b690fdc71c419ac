#include "PushRegistration.h"

#include <openssl/rand.h>

#include <mutex>

#include "Application.h"
#include "MainLoop.h"
#include "PromptSheet.h"
#include "SandboxFolders.h"
#include "UserDefaults.h"

namespace ui {

namespace {

std::mutex& pushMutex() {
    static std::mutex m;
    return m;
}

// The person's answer outlives the run, as a phone asks only once per installation.
constexpr const char* kAllowedTypesKey = "allowedTypes";

std::filesystem::path answerFile() {
    return SandboxFolders::preferences() / "NotificationPermission.json";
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
    UserDefaults answered(answerFile());
    if (answered.hasKey(kAllowedTypesKey)) {
        const auto allowed =
            static_cast<unsigned>(answered.integerForKey(kAllowedTypesKey)) & types;
        MainLoop::main().post(
            [allowed] { Application::shared().deliverUserNotificationSettings(allowed); });
        return;
    }
    // Enter allows, as the bold button says; Escape refuses.
    constexpr int kRefuse = 0;
    constexpr int kAllow = 1;
    // The system's question about the application, which stands for no screen: it stays
    // over what comes until answered, and its answer is awaited.
    const auto sheet = std::make_shared<PromptSheet>(
        "«Roduvov» vil sende deg varslinger",
        "Varslinger kan være varsler, lyder og symbolmerker. Dette kan endres i Innstillinger.",
        std::vector<std::string>{"Ikke tillat", "Tillat"},
        [types](int index) {
            const unsigned allowed = index == 1 ? types : 0;
            UserDefaults(answerFile()).setInteger(kAllowedTypesKey, allowed);
            Application::shared().deliverUserNotificationSettings(allowed);
        },
        kRefuse, kAllow);
    sheet->speaksForWindow();
    sheet->show();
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
