#pragma once

#include <array>
#include <optional>

// Asks every viewable window of process `pid` on the display DISPLAY names to close, as a
// window manager's close button asks (WM_DELETE_WINDOW). How many windows were asked.
int closeWindowsOfProcess(unsigned long pid);
// Where the largest viewable window of process `pid` lies on the display DISPLAY names, in
// screen pixels: x, y, width and height; none when it has no such window.
std::optional<std::array<int, 4>> windowOfProcess(unsigned long pid);
