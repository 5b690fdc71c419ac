#pragma once

#include <memory>
#include <string>

class QXSDazodozSecureManager;

namespace ui {
class ViewController;
}

// Where the card check's way back leads: the screen its "openscreen" value names, made for
// the session's own account as the menus make it: "accountoverview" the account overview,
// "fetchfund" a fresh fetch funds screen; none for any other value. The caller pushes it.
std::shared_ptr<ui::ViewController> cardCheckReturnScreen(
    const std::string& openScreen, std::shared_ptr<QXSDazodozSecureManager> manager);
