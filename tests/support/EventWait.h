#pragma once

#include <chrono>

// How long a test waits for an event that is sure to come (a reply, a screen, a line of a
// log): long enough for a machine running three times as many processes as it has cores,
// under the sanitizers, so that only an event that never comes reaches it. A test that
// waits this long says in its failure what it waited for.
inline constexpr std::chrono::seconds kEventBound{120};

// The same bound for the system and Qt calls that take milliseconds as an int.
inline constexpr int kEventBoundMilliseconds =
    static_cast<int>(std::chrono::milliseconds(kEventBound).count());
