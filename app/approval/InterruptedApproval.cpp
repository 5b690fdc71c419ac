#include "InterruptedApproval.h"

#include "Assignment2ccRequest.h"
#include "IdentificationBaseVC.h"
#include "NavigationController.h"
#include "QXSDaruIdentityRequest.h"
#include "QXSDaruIdentityRequestCallback.h"
#include "QXSDazodozSecureManager.h"
#include "QXSignRequest.h"
#include "QXSignRequestVC.h"
#include "VAZLogger.h"

namespace {

// Hears the cancel of a request whose screen has gone.
class LoggedCancel : public QXSDaruIdentityRequestCallback {
  public:
    void daruIdentityRequestSuccess(const std::string&) override {
        VAZLogger::error("The interrupted request was answered instead of cancelled.");
    }
    void daruIdentityRequestFailure(const std::optional<std::string>& message,
                                    const std::optional<std::string>&, std::int32_t) override {
        if (message == QXSDaruIdentityRequest::kCancelledText) {
            VAZLogger::info("The interrupted request was cancelled with the service.");
        } else {
            VAZLogger::error("The interrupted request could not be cancelled: %s",
                             message.value_or("(no text)").c_str());
        }
    }
    void daruIdentityRequestEstablishNewSMSSession() override {
        VAZLogger::error("The interrupted request could not be cancelled: a new SMS session.");
    }
};

// What a screen of the chain holds: the screen itself, or those of a navigation controller.
std::vector<std::shared_ptr<ui::ViewController>> screensOf(
    const std::shared_ptr<ui::ViewController>& screen) {
    if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(screen))
        return navigation->viewControllers();
    return {screen};
}

}  // namespace

bool InterruptedApproval::endOpenApprovals(
    const std::vector<std::shared_ptr<ui::ViewController>>& chain, const std::string& newPayload) {
    bool ended = false;
    for (const auto& presented : chain) {
        for (const auto& screen : screensOf(presented)) {
            if (auto identification = std::dynamic_pointer_cast<IdentificationBaseVC>(screen)) {
                ended = identification->endForNewRequest(newPayload) || ended;
            } else if (auto approval = std::dynamic_pointer_cast<QXSignRequestVC>(screen)) {
                ended = approval->endForNewRequest(newPayload) || ended;
            }
        }
    }
    return ended;
}

bool InterruptedApproval::cancelWithoutScreen(QXSDazodozSecureManager& manager,
                                              const QXSignRequest& request) {
    if (!request.valid || !request.responseUrl) return false;
    manager.cancelDaruIdentityWithPolicyId(request.policyId, request.responseUrl, request.userAgent,
                                           std::make_shared<LoggedCancel>());
    return true;
}

bool InterruptedApproval::cancelWithoutScreen(Assignment2ccRequest& request) {
    if (!request.awaitsDecision()) return false;
    // The screen that asked goes; the exchange keeps the request until its reply.
    request.setDelegate({});
    request.continueAsCancel2ccRequest();
    return true;
}
