/*
 * Casts the application's delegate to this interface; a missing delegate fails the cast too and
 * gives false.
 */
#include "BlockedPersonLeaving.h"

#include <memory>

#include "Application.h"

bool BlockedPersonLeaving::leave() {
    auto& application = ui::Application::shared();
    auto road = std::dynamic_pointer_cast<BlockedPersonLeaving>(application.delegate());
    if (!road) return false;
    road->leaveBlockedPerson();
    return true;
}
