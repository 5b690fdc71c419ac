#include "BiometricPrompt.h"

#include <mutex>

#include "DeviceProfile.h"
#include "MainLoop.h"
#include "PromptSheet.h"

namespace ui {

const char* BiometricPrompt::unavailableText(int errorCode) {
    return errorCode == PasscodeNotSet ? "A passcode has not been set"
           : errorCode == NotEnrolled  ? "TouchID is not enrolled"
                                       : "TouchID not available";
}

const char* BiometricPrompt::failureText(int errorCode) {
    return errorCode == UserCancel     ? "Authentication was cancelled by the user"
           : errorCode == UserFallback ? "User selected to enter custom password"
           : errorCode == SystemCancel ? "Authentication was cancelled by the system"
                                       : "Authentication failed";
}

namespace {

std::mutex& biometricMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<BiometricPrompt>& biometricSlot() {
    static std::shared_ptr<BiometricPrompt> shared;
    return shared;
}

}  // namespace

std::shared_ptr<BiometricPrompt> BiometricPrompt::shared() {
    std::lock_guard lock(biometricMutex());
    if (!biometricSlot()) biometricSlot() = std::make_shared<WindowBiometricPrompt>();
    return biometricSlot();
}

void BiometricPrompt::setShared(std::shared_ptr<BiometricPrompt> prompt) {
    std::lock_guard lock(biometricMutex());
    biometricSlot() = std::move(prompt);
}

BiometricPrompt::Availability WindowBiometricPrompt::canEvaluatePolicy() {
    const DeviceProfile profile = DeviceProfile::current();
    if (profile.localAuthenticationAvailable && profile.biometricsAvailable) return {true, 0, {}};
    return {false, NotAvailable, profile.biometricsError};
}

BiometricPrompt::Evaluation WindowBiometricPrompt::evaluatePolicy(const std::string& reason,
                                                                  Reply reply) {
    const Evaluation evaluation = ++last_;
    const Availability availability = canEvaluatePolicy();
    if (!availability.canEvaluate) {
        MainLoop::main().post([reply, code = availability.errorCode] {
            if (reply) reply(false, code);
        });
        return evaluation;
    }
    // Escape cancels, as "Avbryt" does.
    constexpr int kCancel = 2;
    auto sheet = PromptSheet::show(
        "Fingeravtrykk", reason, {"Godkjenn", "Feil finger", "Avbryt"},
        [asked = std::weak_ptr(asked_), evaluation, reply](int index) {
            if (auto open = asked.lock()) open->erase(evaluation);
            if (!reply) return;
            if (index == 0)
                reply(true, 0);
            else if (index == 1)
                reply(false, AuthenticationFailed);
            else
                reply(false, UserCancel);
        },
        kCancel);
    // It speaks for the screen that asked: gone with that screen, it is answered as the
    // system's cancel, so that nobody waits for it.
    sheet->whenTakenAway([asked = std::weak_ptr(asked_), evaluation] {
        const auto open = asked.lock();
        if (!open) return;
        const auto found = open->find(evaluation);
        if (found == open->end()) return;
        Reply reply = std::move(found->second.reply);
        open->erase(found);
        MainLoop::main().post([reply = std::move(reply)] {
            if (reply) reply(false, SystemCancel);
        });
    });
    (*asked_)[evaluation] = {sheet, std::move(reply)};
    return evaluation;
}

void WindowBiometricPrompt::cancelEvaluation(Evaluation evaluation) {
    const auto found = asked_->find(evaluation);
    if (found == asked_->end()) return;
    auto sheet = found->second.sheet.lock();
    // A sheet pressed and fading out has its answer on the way.
    if (!sheet || !sheet->dismissUnanswered()) return;
    Asked asked = std::move(found->second);
    asked_->erase(found);
    MainLoop::main().post([reply = std::move(asked.reply)] {
        if (reply) reply(false, SystemCancel);
    });
}

}  // namespace ui
