#include "ErrorHandler.h"

#include "Application.h"
#include "FingerprintToken.h"
#include "QXUIUtil.h"
#include "ResourceNames.h"

void ErrorHandler::handleVazaMid2Error(const std::optional<std::string>& error,
                                       const std::optional<std::string>& errorMsg,
                                       std::int32_t errorCode) {
    (void)error;
    ui::Application::shared().setNetworkActivityIndicatorVisible(false);
    switch (errorCode) {
        case kIdentityInactive:
            QXUIUtil::showServiceControllerWithIdentifier(names::scene::kAnotherDeviceActivatedVC);
            break;
        case kFingerprintTokenRejected:
            // A failed deletion leaves a token the server refuses anyway.
            FingerprintToken::forget();
            break;
        case kNoPendingAssignment:
        case kAssignmentExpired:
            QXUIUtil::showAlertWithTitle(std::nullopt, std::string(kNoPendingAssignmentText));
            break;
        default:
            QXUIUtil::showAlertWithTitle(std::nullopt, errorMsg);
            break;
    }
}
