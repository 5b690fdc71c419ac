#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "AlertView.h"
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

// The activation storyboard's first screen, presented over `screen`, animated. Beside
// `others` (people who stay on a pad) it is the enrolment of one more person: its "Avbryt"
// leads back, and its end to the picker.
void presentReactivationUI(ui::ViewController& screen, bool others = false);

// Whether the device is a pad that other people share beside the person in use.
bool padSharedWithOthers();

// The service no longer knows the person in use (their activation ended there), or, with
// `keysLost`, the device's keys can no longer be read: only a new activation leads on, whose
// "Aktiver på nytt" the delegate hears by `tag`. On a pad that other people share only this
// person's activation ended: it says so, naming them, and its cancel button ("Avbryt")
// lets them decline. It speaks for the delegate when that is a screen, else for `speaker`, or
// the screen in front.
std::shared_ptr<ui::AlertView> showActivateAgainAlert(
    bool keysLost, std::int64_t tag, std::weak_ptr<ui::AlertViewDelegate> delegate,
    const std::optional<ui::Speaker>& speaker = std::nullopt);

// The self-service screen of `functionType` pushed on the navigation controller of `screen`,
// whose back item reads "Avbryt". False where `screen` has no navigation controller.
bool pushSelfServiceView(ui::ViewController& screen,
                         const std::shared_ptr<QXSDazodozSecureManager>& manager,
                         std::uint64_t functionType);
