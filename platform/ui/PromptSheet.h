#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Popup.h"

namespace ui {

// A sheet in the window that asks the person one thing, with a button per answer; it
// waits its turn among alerts and sheets. The platform services' desktop forms use it.
class PromptSheet : public Popup {
  public:
    // `answered` hears the index of the button pressed, after the sheet has gone. Escape
    // presses the button `cancelIndex` names; without one it presses none. Enter presses
    // the button `defaultIndex` names, drawn in bold; without one it presses none and the
    // last button is drawn in bold.
    PromptSheet(std::string title, std::string message, std::vector<std::string> buttons,
                std::function<void(int)> answered, std::optional<int> cancelIndex = std::nullopt,
                std::optional<int> defaultIndex = std::nullopt);
    static std::shared_ptr<PromptSheet> show(std::string title, std::string message,
                                             std::vector<std::string> buttons,
                                             std::function<void(int)> answered,
                                             std::optional<int> cancelIndex = std::nullopt,
                                             std::optional<int> defaultIndex = std::nullopt);

    // Queues one made with the constructor (whom it speaks for set first).
    void show() { enqueue(); }

    const std::string& title() const { return title_; }
    const std::vector<std::string>& buttons() const { return buttons_; }
    void press(int index);
    // Takes the sheet away, or out of its turn, without an answer: `answered` never hears.
    // False when it was answered already.
    bool dismissUnanswered();
    bool pressDefaultButton() override;
    bool pressCancelButton() override;

  protected:
    QWidget* build(QWidget* layer) override;
    void leaveUnanswered() override { done_ = true; }
    bool answered() const override { return done_; }

  private:
    std::string title_;
    std::string message_;
    std::vector<std::string> buttons_;
    std::function<void(int)> answered_;
    std::optional<int> cancelIndex_;
    std::optional<int> defaultIndex_;
    bool done_ = false;
};

}  // namespace ui
