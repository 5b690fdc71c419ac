#pragma once

#include "Animator.h"

// What the application delegate offers the screens of a pad with several users: the user
// list as the window's new root, replacing whatever is shown.
class UserSelectionShowing {
  public:
    virtual ~UserSelectionShowing() = default;
    virtual void gotoUserSelectionScreen(ui::Transition transition) = 0;
};
