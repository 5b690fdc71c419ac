#pragma once

#include <QWidget>
#include <functional>
#include <memory>

namespace ui {
class NavigationBar;
class ViewController;
}  // namespace ui

// What the identification screens share of their look and timing.
namespace identification_style {

// The screens' own or their navigation controller's bar made see-through: no background
// or hairline, clear, with `titleColour` titles in `titleFont`.
void makeTransparentNavBar(ui::NavigationBar* bar, const QColor& titleColour,
                           const QFont& titleFont);

// Runs `work` on the screen after `seconds` on the main loop, unless the screen is gone.
void afterDelay(const std::shared_ptr<ui::ViewController>& screen, double seconds,
                std::function<void(ui::ViewController&)> work);

// Makes `view` (a responder) the first responder when it still is on a window.
void takeKeyboard(QWidget* view);

}  // namespace identification_style
