/*
 * Turns a pad menu action into a new screen, ready to be shown by the caller. Accounts come from
 * the shared session at the moment of the call; the secure manager, the navigator, the masked
 * account number and the info page text come from the inputs. Missing accounts, names or numbers
 * become null pointers or empty strings instead of stopping the creation. The caller must be ready
 * for a null result.
 */
#include "QXiPadMenuScreens.h"

#include "QXAccountsViewController.h"
#include "QXCustomViewNavigator.h"
#include "QXDepositViewController.h"
#include "QXFetchFundsViewController.h"
#include "QXInfoViewController.h"
#include "QXRecurringPaymentsListViewController.h"
#include "QXRegisterCardViewController.h"
#include "QXSAccount.h"
#include "QXSDazodozSecureManager.h"
#include "QXSetPinViewController.h"
#include "QXTransactionsViewController.h"
#include "RequestInstance.h"
#include "SelfServiceVC.h"

namespace {

// Gives the screen a copy of its own, so a later change to the session's account does not reach a
// screen already made. No account gives null.
std::shared_ptr<QXSAccount> padMenuAccount(const std::optional<QXSAccount>& account) {
    return account ? std::make_shared<QXSAccount>(*account) : nullptr;
}

// Yields null when the navigator is missing or of another type; the screen is still made and
// simply gets a null navigator.
std::shared_ptr<QXCustomViewNavigator> padMenuNavigator(const QXiPadMenuScreenInputs& inputs) {
    return std::dynamic_pointer_cast<QXCustomViewNavigator>(inputs.customNavigator);
}

}  // namespace

std::shared_ptr<ui::ViewController> padMenuScreenForAction(PadMenuAction action,
                                                           const QXiPadMenuScreenInputs& inputs) {
    const RequestInstance& session = RequestInstance::sharedInstance();
    const auto& manager = inputs.secureManager;
    switch (action) {
        case PadMenuAction::FetchFunds: {
            const auto own = padMenuAccount(session.qxAccount());
            // The number is passed beside the account it comes from. It is empty when there is no
            // account or the account has no number, so both have to be tested before the
            // dereference.
            auto screen = std::make_shared<QXFetchFundsViewController>(
                manager, own && own->accountNumber ? *own->accountNumber : std::string(), own);
            // Tells the screen which menu action opened it; the card registration below is told in
            // the same way.
            screen->setCallingActionButtonIndex(PadMenuAction::FetchFunds);
            screen->setCustomNavigator(padMenuNavigator(inputs));
            return screen;
        }
        case PadMenuAction::Deposit: {
            // The name is empty both when there is no manager and when the manager has no common
            // name.
            auto screen = std::make_shared<QXDepositViewController>(
                manager, manager ? manager->commonName().value_or("") : std::string(),
                padMenuAccount(session.qxAccount()));
            // Without a masked number in the inputs, the screen keeps whatever it starts with.
            if (inputs.maskedAccountNumber)
                screen->setMaskedAccountNumber(*inputs.maskedAccountNumber);
            screen->setCustomNavigator(padMenuNavigator(inputs));
            return screen;
        }
        case PadMenuAction::OwnAccountTransactions:
            return std::make_shared<QXTransactionsViewController>(
                manager, padMenuAccount(session.qxAccount()));
        case PadMenuAction::InfoPage:
            return QXInfoViewController::initWithHtmlText(inputs.infoPageHtml, nullptr, false);
        // Same screen as for OwnAccountTransactions, made with the session's other account.
        // Neither of the two is given a navigator.
        case PadMenuAction::DivoAccountTransactions:
            return std::make_shared<QXTransactionsViewController>(
                manager, padMenuAccount(session.divoAccount()));
        case PadMenuAction::AccountOverview: {
            auto screen = std::make_shared<QXAccountsViewController>(
                manager, padMenuAccount(session.qxAccount()), nullptr);
            screen->setCustomNavigator(padMenuNavigator(inputs));
            return screen;
        }
        case PadMenuAction::RegisterCard: {
            // This screen works on the divo account, unlike the fetch, deposit and overview
            // screens, which take the qx one. Number and name fall back to empty separately, so
            // one can be present without the other.
            const auto& divo = session.divoAccount();
            auto screen = std::make_shared<QXRegisterCardViewController>(
                manager, divo ? divo->accountNumber.value_or("") : std::string(),
                divo ? divo->accountName.value_or("") : std::string(), true);
            screen->setCallingActionButtonIndex(PadMenuAction::RegisterCard);
            screen->setCustomNavigator(padMenuNavigator(inputs));
            return screen;
        }
        case PadMenuAction::ForgottenPin:
        // Both actions open the self-service screen and differ only in the kind passed to its
        // factory.
        case PadMenuAction::ChangeMobileNumber: {
            auto screen = SelfServiceVC::createSelfServiceVC(
                manager, action == PadMenuAction::ForgottenPin
                             ? SelfServiceVC::kForgottenPin
                             : SelfServiceVC::kChangeMobileNumberWithSSN);
            // The factory's result may be null; it is then returned as it is, and the caller sees
            // the same as for an action without a screen.
            if (screen) {
                // Passed on without the cast of padMenuNavigator, so a navigator of another type
                // is kept here, as it is for ChangePin.
                screen->setCustomNavigator(inputs.customNavigator);
                screen->setOpenedFromMenu(true);
            }
            return screen;
        }
        case PadMenuAction::ChangePin: {
            auto screen = std::make_shared<QXSetPinViewController>(manager, 0);
            screen->setCustomNavigator(inputs.customNavigator);
            return screen;
        }
        case PadMenuAction::RecurringPayments: {
            auto screen = std::make_shared<QXRecurringPaymentsListViewController>(manager);
            screen->setCustomNavigator(padMenuNavigator(inputs));
            return screen;
        }
        // An action without a case here has no screen of its own, and null tells the caller so.
        default:
            return nullptr;
    }
}
