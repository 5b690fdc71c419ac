#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BiometricPrompt.h"
#include "PhotoLibrary.h"
#include "PushRegistration.h"
#include "WindowAttention.h"

// Fakes of the window layer's platform services that tests script. Each answers on the
// main loop, as the real ones do. Install one with the service's setShared and reset with
// setShared(nullptr).

// Availability as set; evaluations wait until the test answers them.
class FakeBiometricPrompt : public ui::BiometricPrompt {
  public:
    Availability availability{true, 0, {}};
    std::vector<std::string> reasons;  // every evaluation asked for

    Availability canEvaluatePolicy() override { return availability; }
    Evaluation evaluatePolicy(const std::string& reason, Reply reply) override;
    void cancelEvaluation(Evaluation evaluation) override;

    bool hasPendingEvaluation() const { return !pending_.empty(); }
    // The reasons of the evaluations still waiting, oldest first.
    std::vector<std::string> pendingReasons() const;
    // Answers the oldest evaluation: success, or the error code.
    void answer(bool success, int errorCode = 0);

  private:
    struct Pending {
        Evaluation evaluation;
        std::string reason;
        Reply reply;
    };
    Evaluation last_ = 0;
    std::deque<Pending> pending_;
};

// Answers with the allowed types, then a token or a failure.
class FakePushRegistration : public ui::PushRegistration {
  public:
    unsigned allowedTypes = Badge | Sound | Alert;
    std::vector<std::uint8_t> token = std::vector<std::uint8_t>(32, 0xAB);
    std::optional<std::string> failure;  // set: registration fails with this text
    std::vector<std::string> calls;

    void registerUserNotificationSettings(unsigned types) override;
    void registerForRemoteNotifications() override;
};

// Sources, permissions and the next pick as set.
class FakePhotoLibrary : public ui::PhotoLibrary {
  public:
    bool cameraAvailable = true;
    Authorization camera = Authorization::Authorized;
    Authorization photos = Authorization::Authorized;
    bool grantCamera = true;
    Authorization answerForPhotos = Authorization::Authorized;
    std::optional<ui::Image> nextPick;  // none: the person cancels
    std::vector<std::string> calls;

    bool isSourceTypeAvailable(Source source) override;
    Authorization cameraAuthorization() override { return camera; }
    void requestCameraAccess(std::function<void(bool)> reply) override;
    Authorization photoLibraryAuthorization() override { return photos; }
    void requestPhotoLibraryAuthorization(std::function<void(Authorization)> reply) override;
    void pickPhoto(Source source, bool allowsEditing,
                   std::function<void(std::optional<ui::Image>)> done) override;
};

// Records what the window asked, instead of the desktop's hint and notification.
class RecordingWindowAttention : public ui::WindowAttention {
  public:
    struct Asked {
        QWidget* window;
        bool minimised;
        std::string text;
        // What a click on the notification does.
        std::function<void()> bringBack;
    };
    std::vector<Asked> asked;
    // How often the notification was withdrawn.
    int withdrawals = 0;

    void ask(QWidget& window, bool minimised, const std::string& text,
             std::function<void()> bringBack) override {
        asked.push_back({&window, minimised, text, std::move(bringBack)});
    }
    void withdraw() override { ++withdrawals; }
};
