/*
 * Passes the question of a view's owner to ui::ViewController.
 */
#include "ViewExtra.h"

#include "ViewController.h"

std::shared_ptr<ui::ViewController> ViewExtra::parentViewController(const QWidget* view) {
    return ui::ViewController::owning(view);
}
