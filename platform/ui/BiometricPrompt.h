#pragma once

#include <functional>
#include <memory>
#include <string>

namespace ui {

// The device owner's biometric check (the fingerprint), as the screens use it: can it be
// asked, and ask it with a reason. Error codes are the platform's, which the screens
// compare against.
class BiometricPrompt {
  public:
    enum ErrorCode : int {
        AuthenticationFailed = -1,
        UserCancel = -2,
        UserFallback = -3,
        SystemCancel = -4,
        PasscodeNotSet = -5,
        NotAvailable = -6,
        NotEnrolled = -7,
    };

    struct Availability {
        bool canEvaluate = false;
        int errorCode = 0;  // when it cannot
        std::string errorText;
    };
    // The answer: success, or the error code. Always on the main loop.
    using Reply = std::function<void(bool success, int errorCode)>;

    virtual ~BiometricPrompt() = default;

    virtual Availability canEvaluatePolicy() = 0;
    // Asks the person, telling them `reason`; the reply comes on the main loop.
    virtual void evaluatePolicy(const std::string& reason, Reply reply) = 0;

    // How the screens log an availability or evaluation error code.
    static const char* unavailableText(int errorCode);
    static const char* failureText(int errorCode);

    // The prompt the application uses: a sheet in the window until setShared() names
    // another (a fake in tests). None restores the sheet.
    static std::shared_ptr<BiometricPrompt> shared();
    static void setShared(std::shared_ptr<BiometricPrompt> prompt);
};

// The desktop's biometric check: available as the device profile says; an evaluation is a
// sheet in the window that the person answers ("Godkjenn", "Feil finger", "Avbryt"; Escape
// is "Avbryt").
class WindowBiometricPrompt : public BiometricPrompt {
  public:
    Availability canEvaluatePolicy() override;
    void evaluatePolicy(const std::string& reason, Reply reply) override;
};

}  // namespace ui
