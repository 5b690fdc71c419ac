#pragma once

#include <cstdint>
#include <optional>

#include "Bytes.h"

// People whose login went to the service and whose login screen then went before the
// answer came (a push, say, put another person's request in its place). The service may
// have opened the session, but nobody saw it open: on a device several people share, the
// next one to pick that person must not find their home open. Such a person is asked for
// the PIN again. Kept by the user's row in the store, in memory, and with a serial number
// also after the window is closed (EndedSessions); main thread only.
class UnseenSessions {
  public:
    static void add(std::int64_t userRow, const std::optional<Bytes>& serialNumber = {});
    // Whether the person of `userRow` (or `serialNumber`) was added; they are forgotten by it.
    static bool take(std::int64_t userRow, const std::optional<Bytes>& serialNumber = {});
    static void resetForTesting();
};
