#pragma once

// Registers the storyboard "Activation" (its initial screen is a navigation controller
// whose top screen is the welcome step) with its segues and unwinds, and the nibs of the
// enrolment screens: the form cells, the busy view and the self-service screen.
void defineActivationStoryboard();
void registerActivationNibs();
