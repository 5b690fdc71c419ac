/*
 * Supplies the concrete screens behind the ApprovalScreens interface, so that callers can open
 * them without including their headers. Each method builds a screen, hands it the request, the
 * sign request and the manager, and makes it the request's delegate before returning it; showing
 * it is left to the caller.
 */
#include "ApprovalScreensInstall.h"

#include "ApprovalScreens.h"
#include "IdentificationVC.h"
#include "QXSPassive2ccRequest.h"
#include "QXSRequest.h"
#include "QXSignRequestVC.h"

namespace {

class ApprovalScreenMaker : public ApprovalScreens {
  public:
    std::shared_ptr<ui::ViewController> passive2ccIdentification(
        const std::shared_ptr<QXSRequest>& request,
        const std::shared_ptr<QXSignRequest>& signRequest,
        const std::shared_ptr<QXSDazodozSecureManager>& manager) override {
        auto identification = std::make_shared<IdentificationVC>();
        identification->setSecureManager(manager);
        // From now on the request's news go to the identification screen.
        if (request) request->setDelegate(identification);
        identification->setDismissWhenFinished(true);
        identification->setPassive2ccRequest(request);
        identification->setSignRequest(signRequest);
        identification->setIdentificationType(IdentificationBaseVC::kTypePassive2cc);
        return identification;
    }

    std::shared_ptr<ui::ViewController> passive2ccApproval(
        const std::shared_ptr<QXSRequest>& request,
        const std::shared_ptr<QXSignRequest>& signRequest,
        const std::shared_ptr<QXSDazodozSecureManager>& manager) override {
        // The cast gives null for a null request or one of another kind, and the screen is then
        // made without a passive 2cc request. The delegate is set on the uncast request, so it
        // needs only that to be present.
        auto approval = QXSignRequestVC::initWithPassive2ccRequest(
            std::dynamic_pointer_cast<QXSPassive2ccRequest>(request), signRequest, manager);
        // The request's later news belong to the screen that approves it.
        if (request) request->setDelegate(approval);
        return approval;
    }
};

}  // namespace

void installApprovalScreens() {
    ApprovalScreens::install(std::make_shared<ApprovalScreenMaker>());
}
