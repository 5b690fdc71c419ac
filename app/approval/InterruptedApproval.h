#pragma once

#include <memory>
#include <string>
#include <vector>

class Assignment2ccRequest;
class QXSDazodozSecureManager;
class QXSignRequest;
namespace ui {
class ViewController;
}

// A new request (a push) arrives while an approval is open. The approval's screens go, and
// the request they held must still end with the service, so that its web page, app or
// assignment hears it instead of waiting until it expires: it is cancelled as the screen's
// own cancel would. Main thread only.
class InterruptedApproval {
  public:
    // Ends the request of every approval screen in `chain` (the window's presentation chain;
    // a navigation controller counts with the screens it holds) that still waits for the
    // person, unless it is the assignment `newPayload` itself, pushed again. True when one was
    // cancelled, so that the person can be told.
    static bool endOpenApprovals(const std::vector<std::shared_ptr<ui::ViewController>>& chain,
                                 const std::string& newPayload);

    // Cancels a web page's or another app's request with the identification service, which
    // tells the page or app; the outcome is only logged, since no screen waits for it. False
    // when the request has no answer address to cancel at.
    static bool cancelWithoutScreen(QXSDazodozSecureManager& manager, const QXSignRequest& request);

    // Cancels the assignment `request` holds while it waits for a decision; nobody hears the
    // outcome but the log. False when it waits for none.
    static bool cancelWithoutScreen(Assignment2ccRequest& request);
};
