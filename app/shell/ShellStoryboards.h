#pragma once

// Registers the storyboards the shell names ("Startup", "Home", "ServiceScreens") and those of
// the screens it opens ("Activation"). Called once at start, before the first screen is made.
void defineShellStoryboards();
