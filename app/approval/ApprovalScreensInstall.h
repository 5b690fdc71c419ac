#pragma once

// Lets the toolkit's and the enrolment's screens open the 2cc identification screen and
// the sign request's approval screen (see ApprovalScreens.h). Safe to call again.
void installApprovalScreens();
