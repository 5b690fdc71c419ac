#pragma once

#include "Animator.h"

// What the application delegate offers the enrolment screens: the switch to the home
// screen once a user was added to a device that already has users, and the pad's user
// picker in place of the login.
class HomeScreenAnimating {
  public:
    virtual ~HomeScreenAnimating() = default;
    virtual void animateToHomeScreen(ui::Transition transition) = 0;
    virtual void gotoUserSelectionScreen(ui::Transition transition) { (void)transition; }
};
