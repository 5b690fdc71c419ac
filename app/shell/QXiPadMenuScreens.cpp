#include "QXiPadMenuScreens.h"

#include "QXInfoViewController.h"
#include "QXSAccount.h"
#include "QXSDazodozSecureManager.h"
#include "QXSetPinViewController.h"
#include "RequestInstance.h"
#include "SelfServiceVC.h"

namespace {

std::string accountText(const std::optional<QXSAccount>& account) {
    return account ? account->accountNumber.value_or("") : "none";
}

std::shared_ptr<QXiPadTileStandIn> standIn(const std::string& name,
                                           const QXiPadMenuScreenInputs& inputs,
                                           bool withNavigator) {
    auto screen = std::make_shared<QXiPadTileStandIn>(name);
    screen->note("secureManager", inputs.secureManager ? "set" : "none");
    if (withNavigator) screen->setCustomNavigator(inputs.customNavigator);
    return screen;
}

}  // namespace

std::shared_ptr<ui::ViewController> padMenuScreenForAction(std::int64_t action,
                                                           const QXiPadMenuScreenInputs& inputs) {
    const RequestInstance& session = RequestInstance::sharedInstance();
    switch (action) {
        case 0: {
            auto screen = standIn("QXFetchFundsViewController", inputs, true);
            screen->note("customerId", accountText(session.qxAccount()));
            screen->note("callingActionButtonIndex", "0");
            return screen;
        }
        case 1: {
            auto screen = standIn("QXDepositViewController", inputs, true);
            screen->note("account", accountText(session.qxAccount()));
            screen->note("maskedAccountNumber", inputs.maskedAccountNumber.value_or("none"));
            return screen;
        }
        case 2: {
            auto screen = standIn("QXTransactionsViewController", inputs, false);
            screen->note("account", accountText(session.qxAccount()));
            return screen;
        }
        case 3:
            return QXInfoViewController::initWithHtmlText(inputs.infoPageHtml, nullptr, false);
        case 4: {
            auto screen = standIn("QXTransactionsViewController", inputs, false);
            screen->note("account", accountText(session.divoAccount()));
            return screen;
        }
        case 5: {
            auto screen = standIn("QXAccountsViewController", inputs, true);
            screen->note("qxAccount", accountText(session.qxAccount()));
            screen->note("divoAccount", "none");
            return screen;
        }
        case 6: {
            auto screen = standIn("QXRegisterCardViewController", inputs, true);
            screen->note("accountNumber", accountText(session.divoAccount()));
            screen->note("isDivoAccount", "YES");
            screen->note("callingActionButtonIndex", "6");
            return screen;
        }
        case 7:
        case 10: {
            auto screen = SelfServiceVC::createSelfServiceVC(
                inputs.secureManager, action == 7 ? SelfServiceVC::kForgottenPin
                                                  : SelfServiceVC::kChangeMobileNumberWithSSN);
            if (screen) screen->setCustomNavigator(inputs.customNavigator);
            return screen;
        }
        case 8: {
            auto screen = std::make_shared<QXSetPinViewController>(inputs.secureManager, 0);
            screen->setCustomNavigator(inputs.customNavigator);
            return screen;
        }
        case 9:
            return standIn("QXRecurringPaymentsListViewController", inputs, true);
        default:
            return nullptr;
    }
}
