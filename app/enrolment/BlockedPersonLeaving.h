#pragma once

// What the application delegate offers a screen whose road ends because the person's PIN
// stays blocked (self-service left without a new PIN inside an approval): in place of
// whatever the window shows, the login that says the PIN is blocked, or on a pad with
// several people the picker, where another person can be chosen.
class BlockedPersonLeaving {
  public:
    virtual ~BlockedPersonLeaving() = default;
    virtual void leaveBlockedPerson() = 0;

    // Asks the application's delegate to take that road. False where the delegate offers
    // none (a test's own screens), so that the caller ends its road as it would otherwise.
    static bool leave();
};
