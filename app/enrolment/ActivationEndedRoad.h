#pragma once

// What the application delegate offers a screen told by the service that it no longer knows
// the person in use (their activation ended there): the alert the start shows for it, and
// the road on from the person's answer, as from the start: a new activation for that person
// alone, or, on a pad others share, back to the picker.
class ActivationEndedRoad {
  public:
    virtual ~ActivationEndedRoad() = default;
    virtual void offerActivationAgain() = 0;

    // Asks the application's delegate to take that road. False where the delegate offers
    // none (a test's own screens), so that the caller says what it would otherwise.
    static bool take();
};
