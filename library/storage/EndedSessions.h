#pragma once

#include "Bytes.h"

// The people who asked on this device to log out when the service could not be told (a full
// disk kept the logout's counters from being saved, or the service was out of reach). The
// service may still hold such a session open and say so at the next check; on this device it
// counts as ended until the PIN opens a session anew, also after the application has been
// closed. A person is told apart by the serial number of their identity, never named in the
// clear: each mark is an empty file in the Library folder named by its digest. Making or
// removing an empty file needs no room for data, so the mark is kept on a disk too full for
// any other write. Main thread only.
class EndedSessions {
  public:
    // Marks the person's session as ended here. False, logged, for no serial number or when
    // the mark could not be made.
    static bool add(ByteView serialNumber);
    // Whether the person's session was marked as ended here.
    static bool contains(ByteView serialNumber);
    // Forgets the mark: the service has answered a login or a logout of the person, so its
    // session is again what the service says. Failures are logged.
    static void remove(ByteView serialNumber);

    // A session the service may have opened for a login whose screen went before the
    // answer: nobody saw it open. Kept apart from the marks above, which the login's own
    // answer clears, and taken once, when the person is next picked (then marked as above).
    static bool addUnseen(ByteView serialNumber);
    // Whether the person had such a mark; it is gone after this.
    static bool takeUnseen(ByteView serialNumber);
};
