#pragma once

// LeakSanitizer reports at the end of a test program, where nothing says which test left
// the memory behind. With this, the program looks for leaks after each test, once the
// test's fixture (its service, screens and stores) is gone, and names the test whose end
// first finds memory nothing points to any more. The end of the program still decides:
// a leak stays leaked, so the report there fails the program as before.
//
// Installs the check for the rest of the program; later calls do nothing. Does nothing in
// a tree without LeakSanitizer. Main thread, between or inside tests.
void checkLeaksAfterEachTest();
