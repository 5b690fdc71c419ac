#pragma once

#include <cstdint>
#include <memory>

#include "ViewController.h"

class QXSDazodozSecureManager;

// The roads the start-up screen and the home screen take alike.

// The user the enrolment check spoke for leaves the device (the others stay); with no user
// left the device is no longer activated. False when the store refused the removal: the
// user then stays, and is still the current one.
[[nodiscard]] bool removeRefusedUser(const std::shared_ptr<QXSDazodozSecureManager>& manager);

// The activation storyboard's login screen in a navigation controller, presented over
// `screen` from below, animated; with `pinBlocked` its help label says the PIN is blocked.
void presentLoginView(ui::ViewController& screen, bool pinBlocked = false);

// The activation storyboard's first screen, presented over `screen`, animated.
void presentReactivationUI(ui::ViewController& screen);

// The self-service screen of `functionType` pushed on the navigation controller of `screen`,
// whose back item reads "Avbryt". False where `screen` has no navigation controller.
bool pushSelfServiceView(ui::ViewController& screen,
                         const std::shared_ptr<QXSDazodozSecureManager>& manager,
                         std::uint64_t functionType);
