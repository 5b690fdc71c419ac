/*
 * Finds the delegate's road by a runtime cast; a null or unrelated delegate gives false.
 */
#include "ActivationEndedRoad.h"

#include <memory>

#include "Application.h"

bool ActivationEndedRoad::take() {
    auto road =
        std::dynamic_pointer_cast<ActivationEndedRoad>(ui::Application::shared().delegate());
    if (!road) return false;
    road->offerActivationAgain();
    return true;
}
