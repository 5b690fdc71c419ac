#pragma once

#include <cstdint>
#include <functional>
#include <map>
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
    // One evaluation asked for, to withdraw it by; never 0.
    using Evaluation = std::uint64_t;

    virtual ~BiometricPrompt() = default;

    virtual Availability canEvaluatePolicy() = 0;
    // Asks the person, telling them `reason`; the reply comes on the main loop.
    virtual Evaluation evaluatePolicy(const std::string& reason, Reply reply) = 0;
    // Withdraws an evaluation the person has not answered yet, as its screen goes: it is
    // asked no longer, and its reply hears SystemCancel. An answered one is left alone.
    virtual void cancelEvaluation(Evaluation evaluation) = 0;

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
// The evaluation a screen has asked for and may still wait for the person: withdrawn as
// the screen goes, so that its sheet never outlives it and swallows an answer meant for
// the screen that replaced it.
class ScreenEvaluation {
  public:
    // Keeps `evaluation`, withdrawing the one kept before: a screen asks once at a time.
    void keep(const std::shared_ptr<BiometricPrompt>& prompt,
              BiometricPrompt::Evaluation evaluation) {
        withdraw();
        prompt_ = prompt;
        evaluation_ = evaluation;
    }
    // Withdraws the kept evaluation; one already answered is left alone.
    void withdraw() {
        if (auto prompt = prompt_.lock(); prompt && evaluation_)
            prompt->cancelEvaluation(evaluation_);
        prompt_.reset();
        evaluation_ = 0;
    }

  private:
    std::weak_ptr<BiometricPrompt> prompt_;
    BiometricPrompt::Evaluation evaluation_ = 0;
};

class PromptSheet;
class WindowBiometricPrompt : public BiometricPrompt {
  public:
    Availability canEvaluatePolicy() override;
    Evaluation evaluatePolicy(const std::string& reason, Reply reply) override;
    void cancelEvaluation(Evaluation evaluation) override;

  private:
    struct Asked {
        std::weak_ptr<PromptSheet> sheet;
        Reply reply;
    };
    Evaluation last_ = 0;
    // The sheets not answered yet; shared with their answers, which may outlive the prompt.
    std::shared_ptr<std::map<Evaluation, Asked>> asked_ =
        std::make_shared<std::map<Evaluation, Asked>>();
};

}  // namespace ui
