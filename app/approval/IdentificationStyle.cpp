/*
 * Stateless helpers for the identification screens: bar styling and focus act at once, while
 * delayed work is queued on the main loop.
 */
#include "IdentificationStyle.h"

#include <QImage>
#include <QPointer>
#include <chrono>

#include "MainLoop.h"
#include "NavigationBar.h"
#include "Responder.h"
#include "View.h"
#include "ViewController.h"

namespace identification_style {

void makeTransparentNavBar(ui::NavigationBar* bar, const QColor& titleColour,
                           const QFont& titleFont) {
    if (!bar) return;
    bar->setBackgroundImage(QImage());
    bar->setShadowImage(QImage());
    bar->setTranslucent(true);
    ui::setBackgroundColor(bar, Qt::transparent);
    bar->setTitleTextAttributes(titleColour, titleFont);
}

void afterDelay(const std::shared_ptr<ui::ViewController>& screen, double seconds,
                std::function<void(ui::ViewController&)> work) {
    std::weak_ptr<ui::ViewController> weak = screen;
    // The cast drops fractions of a millisecond: 0.25 waits 250 ms, 0.0004 waits 0.
    MainLoop::main().postDelayed(
        std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0)),
        [weak, work = std::move(work)] {
            // The locked pointer keeps the screen alive until the work returns, even if that work
            // closes it.
            if (auto self = weak.lock()) work(*self);
        });
}

void takeKeyboard(QWidget* view) {
    // Qt reports a view under a hidden ancestor as not visible, so it takes no focus.
    if (!view || !view->window() || !view->isVisible()) return;
    if (auto* responder = dynamic_cast<ui::Responder*>(view)) responder->becomeFirstResponder();
}

}  // namespace identification_style
