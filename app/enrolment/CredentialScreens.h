#pragma once

#include <QRect>
#include <memory>
#include <string>

class QLabel;
class QWidget;
class QXSDazodozSecureManager;

namespace ui {
class ActivityIndicatorView;
class BarButtonItem;
class ViewController;
}  // namespace ui

// What the code-built credential screens (PIN change, unblocking, security questions)
// share: their frame, their headings and how they move to the next screen.
namespace credential {

// The screen below the status bar, in portrait: what the screens size their content by.
QRect applicationFrame();

// A 20 x 20 busy indicator that hides when stopped, for the navigation bar, and the bar
// item that shows it. The indicator sits in a holder view: started while the bar does
// not show it (before the screen appears, or under a pushed screen) it stays inside the
// holder instead of opening as a window of its own.
ui::ActivityIndicatorView* barIndicator(std::shared_ptr<ui::BarButtonItem>& item);

// The pad's heading: `text` across `width`, 80 high, in the pad heading font, white.
QLabel* padHeading(const std::string& text, int width);

// The holder's name header of the phone's screens; an unknown name shows empty.
QWidget* nameHeader(const std::shared_ptr<QXSDazodozSecureManager>& manager);

// The name header of the phone's security-question screens: a 40-point band with the
// holder's name centred in it.
QWidget* questionHeader(const std::shared_ptr<QXSDazodozSecureManager>& manager);

// Shows `next` above `screen`: through `navigator` (the pad's shell) when there is one,
// else pushed, animated, on the screen's navigation controller.
void push(ui::ViewController& screen, const std::shared_ptr<ui::ViewController>& navigator,
          const std::shared_ptr<ui::ViewController>& next);
// Goes back one screen, the same way.
void pop(ui::ViewController& screen, const std::shared_ptr<ui::ViewController>& navigator);
// Goes back to the first screen of the stack, the same way.
void popToRoot(ui::ViewController& screen, const std::shared_ptr<ui::ViewController>& navigator);

}  // namespace credential
