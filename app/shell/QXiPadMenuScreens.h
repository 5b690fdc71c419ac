#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "PlaceholderScreen.h"

class QXSDazodozSecureManager;

// What the pad's tiles open: one function from a tile's action number to a new screen, so
// that each screen is named in one place.
struct QXiPadMenuScreenInputs {
    std::shared_ptr<QXSDazodozSecureManager> secureManager;
    // The shell's navigator, for the screens that push and pop inside its panel.
    std::shared_ptr<ui::ViewController> customNavigator;
    std::optional<std::string> maskedAccountNumber;
    // The information page's text, for action 3.
    std::string infoPageHtml;
};

// A new screen for tile action `action` (0 to 10), or null for any other number.
std::shared_ptr<ui::ViewController> padMenuScreenForAction(std::int64_t action,
                                                           const QXiPadMenuScreenInputs& inputs);

// Stands in, inside the pad's panel, for a wallet or credential screen whose own work has
// not landed yet: it shows the screen's name and what it was handed, and keeps the
// shell's navigator so that it can close itself like the real screen.
class QXiPadTileStandIn : public PlaceholderScreen {
  public:
    explicit QXiPadTileStandIn(std::string screenName) : screenName_(std::move(screenName)) {}
    std::string className() const override { return screenName_ + " (stand-in)"; }
    const std::string& screenName() const { return screenName_; }

    void setCustomNavigator(std::shared_ptr<ui::ViewController> navigator) {
        customNavigator_ = std::move(navigator);
        record("customNavigator", customNavigator_ ? "set" : "none");
    }
    const std::shared_ptr<ui::ViewController>& customNavigator() const { return customNavigator_; }
    void note(const std::string& name, const std::string& value) { record(name, value); }

  protected:
    void loadView() override {
        PlaceholderScreen::loadView();
        // Inside the panel the gradient shows through.
        ui::setBackgroundColor(view(), QColor());
    }

  private:
    std::string screenName_;
    std::shared_ptr<ui::ViewController> customNavigator_;
};
