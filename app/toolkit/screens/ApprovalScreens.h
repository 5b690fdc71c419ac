#pragma once

#include <memory>

class QXSDazodozSecureManager;
class QXSRequest;
class QXSignRequest;
namespace ui {
class ViewController;
}

// The approval screens stand above the toolkit and the enrolment screens, which still
// open them for an assignment they fetched. The layer that links all of them (the
// application delegate, a test program) installs the way to make them once, before any
// screen runs; until then `installed()` is empty and nothing opens.
class ApprovalScreens {
  public:
    virtual ~ApprovalScreens() = default;

    // The 2cc identification screen for a fetched assignment, already the request's
    // delegate and dismissing itself when done, ready to be presented in a navigation
    // controller of its own.
    virtual std::shared_ptr<ui::ViewController> passive2ccIdentification(
        const std::shared_ptr<QXSRequest>& request,
        const std::shared_ptr<QXSignRequest>& signRequest,
        const std::shared_ptr<QXSDazodozSecureManager>& manager) = 0;

    // The approval screen of a sign request for a fetched assignment, already the
    // request's delegate, ready to be presented in a navigation controller of its own.
    virtual std::shared_ptr<ui::ViewController> passive2ccApproval(
        const std::shared_ptr<QXSRequest>& request,
        const std::shared_ptr<QXSignRequest>& signRequest,
        const std::shared_ptr<QXSDazodozSecureManager>& manager) = 0;

    static void install(std::shared_ptr<ApprovalScreens> screens);
    static const std::shared_ptr<ApprovalScreens>& installed();
};
