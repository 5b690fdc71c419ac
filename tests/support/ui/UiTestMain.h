#pragma once

#include <functional>

// The main function of a test program that drives windows: GoogleTest first, and Qt only
// when tests are to run (listing them starts no Qt, since the listing runs without the
// tests' environment). Windows are drawn offscreen unless QT_QPA_PLATFORM says otherwise.
// `beforeQt` runs just before the QApplication is made (web engine schemes register there).
int runUiTests(int argc, char** argv, const std::function<void()>& beforeQt = {});
