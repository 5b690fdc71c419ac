#pragma once

#include <string>
#include <vector>

// A person's hands on the display DISPLAY names, through the X server's test extension:
// each action is "type:TEXT" (the keys of the characters), "key:NAME" (one key by its X
// name, "Return" say; "Control_L+Left" holds the first while pressing the second),
// "click:X,Y" (the left button at that point of the screen), "hold:X,Y" (the same, held
// down a second, as a finger resting on a tile) or "move:X,Y" (the pointer only: without a window manager the keys go to the window under
// it).
// 0 when every action was sent; 1 for an action it does not know; 2 when the display or
// the test extension (libXtst, opened at run time) is not there.
int sendWindowInput(const std::vector<std::string>& actions);
