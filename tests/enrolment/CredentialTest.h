#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "EnrolmentTest.h"
#include "ServiceStore.h"

class QXLabeledTextField;
class RecordingURLLauncher;

namespace ui {
class NavigationController;
class TextField;
}  // namespace ui

// A phone enrolled with the simulated service (PIN kPin), on which the credential screens
// are shown: pushed on a menu's navigation stack, or as the root of a presented one.
class CredentialTest : public EnrolmentTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Pushes `screen` on a navigation stack whose root is a plain menu screen.
    void push(const std::shared_ptr<ui::ViewController>& screen);
    // Presents a navigation controller with `screen` as its root over the window's root.
    void presentModally(const std::shared_ptr<ui::ViewController>& screen);

    // The holder as the service keeps it.
    devserver::EnrolledUser holder();
    // Wrong PINs until the service blocks the PIN.
    void blockThePin();
    // A login with `pin` through the library: 0 when it succeeds, else the error code.
    std::int32_t loginCode(const std::string& pin);
    // Registers two security questions (11 and 13) with their answers, through a letter
    // code unblocking that sets `pin`.
    void registerQuestions(const std::string& pin);
    // The unblock code of the last letter the service sent.
    std::string lastLetterCode() const;

    // Taps `field` and types `text` into it.
    bool typeInto(ui::TextField* field, const std::string& text);
    bool typeInto(QXLabeledTextField* row, const std::string& text);
    // Waits until the window shows an alert; its message, or "" when none came.
    std::string waitForAlert();
    // Presses the shown alert's button and lets it go.
    bool answerAlert(const std::string& button);
    // Waits until the library's queue has drained.
    bool drained();

    std::shared_ptr<RecordingURLLauncher> launcher;
};
