#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ViewController.h"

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
