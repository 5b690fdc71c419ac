#pragma once

// Asks every viewable window of process `pid` on the display DISPLAY names to close, as a
// window manager's close button asks (WM_DELETE_WINDOW). How many windows were asked.
int closeWindowsOfProcess(unsigned long pid);
