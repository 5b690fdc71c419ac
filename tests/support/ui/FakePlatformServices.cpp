#include "FakePlatformServices.h"

#include "Application.h"
#include "MainLoop.h"

ui::BiometricPrompt::Evaluation FakeBiometricPrompt::evaluatePolicy(const std::string& reason,
                                                                    Reply reply) {
    const Evaluation evaluation = ++last_;
    reasons.push_back(reason);
    if (!availability.canEvaluate) {
        MainLoop::main().post([reply, code = availability.errorCode] { reply(false, code); });
        return evaluation;
    }
    pending_.push_back({evaluation, reason, std::move(reply)});
    return evaluation;
}

void FakeBiometricPrompt::cancelEvaluation(Evaluation evaluation) {
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->evaluation != evaluation) continue;
        Reply reply = std::move(it->reply);
        pending_.erase(it);
        MainLoop::main().post([reply] { reply(false, SystemCancel); });
        return;
    }
}

std::vector<std::string> FakeBiometricPrompt::pendingReasons() const {
    std::vector<std::string> waiting;
    for (const Pending& pending : pending_) waiting.push_back(pending.reason);
    return waiting;
}

void FakeBiometricPrompt::answer(bool success, int errorCode) {
    if (pending_.empty()) return;
    Reply reply = std::move(pending_.front().reply);
    pending_.pop_front();
    MainLoop::main().post([reply, success, errorCode] { reply(success, errorCode); });
}

void FakePushRegistration::registerUserNotificationSettings(unsigned types) {
    calls.push_back("settings " + std::to_string(types));
    MainLoop::main().post([allowed = allowedTypes & types] {
        ui::Application::shared().deliverUserNotificationSettings(allowed);
    });
}

void FakePushRegistration::registerForRemoteNotifications() {
    calls.push_back("remote");
    if (failure) {
        MainLoop::main().post([text = *failure] {
            ui::Application::shared().deliverRemoteNotificationsFailure(text);
        });
        return;
    }
    MainLoop::main().post(
        [t = token] { ui::Application::shared().deliverRemoteNotificationsToken(t); });
}

bool FakePhotoLibrary::isSourceTypeAvailable(Source source) {
    return source != Source::Camera || cameraAvailable;
}

void FakePhotoLibrary::requestCameraAccess(std::function<void(bool)> reply) {
    calls.push_back("camera access");
    MainLoop::main().post([reply, granted = grantCamera] { reply(granted); });
}

void FakePhotoLibrary::requestPhotoLibraryAuthorization(std::function<void(Authorization)> reply) {
    calls.push_back("photos access");
    MainLoop::main().post([reply, answer = answerForPhotos] { reply(answer); });
}

void FakePhotoLibrary::pickPhoto(Source source, bool allowsEditing,
                                 std::function<void(std::optional<ui::Image>)> done) {
    calls.push_back("pick " + std::to_string(static_cast<int>(source)) +
                    (allowsEditing ? " edited" : ""));
    std::optional<ui::Image> picked = nextPick;
    if (picked && allowsEditing) picked = ui::centredSquare(*picked);
    MainLoop::main().post([done, picked] { done(picked); });
}
