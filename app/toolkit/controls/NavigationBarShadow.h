#pragma once

namespace ui {
class NavigationBar;
}

// A soft shadow under a navigation bar.
class NavigationBarShadow {
  public:
    // On: black at 35 %, no offset, radius 2.7, full opacity. Off: none.
    static void dropShadow(ui::NavigationBar& bar, bool drop);
};
