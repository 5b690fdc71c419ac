#pragma once

#include "Animator.h"

// What the application delegate offers the enrolment screens: the switch to the home
// screen once a user was added to a device that already has users.
class HomeScreenAnimating {
  public:
    virtual ~HomeScreenAnimating() = default;
    virtual void animateToHomeScreen(ui::Transition transition) = 0;
};
