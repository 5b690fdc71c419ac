#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "PadMenuAction.h"
#include "ViewController.h"

class QXSDazodozSecureManager;

// What the pad's tiles open: one function from a tile's action number to a new screen, so
// that each screen is named in one place.
struct QXiPadMenuScreenInputs {
    std::shared_ptr<QXSDazodozSecureManager> secureManager;
    // The shell's navigator, for the screens that push and pop inside its panel.
    std::shared_ptr<ui::ViewController> customNavigator;
    std::optional<std::string> maskedAccountNumber;
    // The information page's text, for PadMenuAction::InfoPage.
    std::string infoPageHtml;
};

// A new screen for tile action `action`, or null for a number that names no action.
std::shared_ptr<ui::ViewController> padMenuScreenForAction(PadMenuAction action,
                                                           const QXiPadMenuScreenInputs& inputs);
