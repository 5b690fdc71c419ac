/*
 * Maps the screen name a card check gives back to a newly made view controller, filled from the
 * session's own account.
 */
#include "WalletNavigation.h"

#include "QXAccountsViewController.h"
#include "QXFetchFundsViewController.h"
#include "RequestInstance.h"
#include "WalletViewController.h"

std::shared_ptr<ui::ViewController> cardCheckReturnScreen(
    const std::string& openScreen, std::shared_ptr<QXSDazodozSecureManager> manager) {
    auto own = sharedAccount(RequestInstance::sharedInstance().qxAccount());
    if (openScreen == "accountoverview") {
        return std::make_shared<QXAccountsViewController>(std::move(manager), own, nullptr);
    }
    if (openScreen == "fetchfund") {
        // Without a session account, or without a number on it, the id is empty and the screen is
        // still made.
        const std::string customerId = own ? own->accountNumber.value_or("") : "";
        return std::make_shared<QXFetchFundsViewController>(std::move(manager), customerId, own);
    }
    return nullptr;
}
