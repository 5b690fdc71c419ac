/*
 * Turns a server error code into one reaction: a service screen, the deletion of the stored
 * fingerprint token, or an alert tied to the asking screen. The activity indicator is hidden
 * first, whatever the code.
 */
#include "ErrorHandler.h"

#include "Application.h"
#include "FingerprintToken.h"
#include "QXUIUtil.h"
#include "ResourceNames.h"

void ErrorHandler::handleVazaMid2Error(const std::optional<std::string>& errorMsg,
                                       std::int32_t errorCode,
                                       const std::shared_ptr<ui::ViewController>& screen) {
    ui::Application::shared().setNetworkActivityIndicatorVisible(false);
    switch (static_cast<ServerErrorCode>(errorCode)) {
        case ServerErrorCode::IdInactive:
            QXUIUtil::showServiceControllerWithIdentifier(names::scene::kAnotherDeviceActivatedVC);
            break;
        case ServerErrorCode::FingerprintTokenRejected:
            // A failed deletion leaves a token the server refuses anyway.
            FingerprintToken::forget();
            break;
        case ServerErrorCode::NoPendingAssignment:
        case ServerErrorCode::AssignmentExpired:
            // The server's own `errorMsg` is dropped here in favour of the fixed text.
            QXUIUtil::showAlertWithTitle(std::nullopt, std::string(kNoPendingAssignmentText),
                                         ui::Speaker::screen(screen));
            break;
        // Codes without a case of their own end here, and `errorMsg` is passed on even when it is
        // empty.
        default:
            QXUIUtil::showAlertWithTitle(std::nullopt, errorMsg, ui::Speaker::screen(screen));
            break;
    }
}
