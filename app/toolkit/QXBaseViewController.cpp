#include "QXBaseViewController.h"

#include "Application.h"
#include "ErrorHandler.h"
#include "PlatformLog.h"

void QXBaseViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    preservedStatusBarStyle_ = ui::Application::shared().statusBarStyle();
}

void QXBaseViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    ui::Application::shared().setStatusBarStyle(preservedStatusBarStyle_);
}

void QXBaseViewController::requestCallBack(const std::shared_ptr<VazaMsg>& reply) {
    (void)reply;
    PlatformLog::write("-[QXBaseViewController requestCallBack:] not implemented");
}

void QXBaseViewController::responseError(const std::optional<std::string>& error,
                                         const std::optional<std::string>& errorMsg,
                                         std::int32_t errorCode) {
    (void)error;
    ErrorHandler::handleVazaMid2Error(errorMsg, errorMsg, errorCode);
}
