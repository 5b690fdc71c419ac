/*
 * Builds the account objects that two wallet replies offer, and the readable text of two card
 * messages. Both parseMessage overrides let the base class read the wire fields first, then copy
 * them into one QXSAccount for the holder's own account and one for Divo, so callers need not
 * handle two sets of flat fields. The registration function enters four replies and the nested
 * card element in the given registry.
 */
#include "catalogue/AccountMessages.h"

#include "QXSPaymentCard.h"
#include "VAZLogger.h"

std::string VazaMid2PaymentCardMsg::description() const {
    // The isBay label prints isDivo, and cardReference is left out. A card with no expiry and a
    // limit of 5000 gives "Exp: (null), remainingLimit:5000".
    return formatText("#%s, Exp: %s, remainingLimit:%lld, isBay:%i, isCvcStored:%i",
                      maskCardNumber(cardNumber).c_str(), cardExpiry.value_or("(null)").c_str(),
                      static_cast<long long>(remainingLimit), isDivo ? 1 : 0, isCvcStored ? 1 : 0);
}

bool VazaMid2GetAccountInfoRespMsg::parseMessage() {
    // A failed base parse leaves both account objects as they were, so the result must be checked
    // before they are read.
    if (!VazaMsg::parseMessage()) return false;

    qxAccount = QXSAccount::withBalance(false, dazodozId, accountNumber, accountDescription,
                                        balanceOre, currency);
    divoAccount = QXSAccount::withBalance(true, dazodozIdDivo, accountNumberDivo,
                                          accountDescriptionDivo, balanceOreDivo, currencyDivo);
    return true;
}

bool VazaMid2GetCreditCardInfoRespMsg::parseMessage() {
    if (!VazaMsg::parseMessage()) return false;

    // No balance is set on either account here: this reply carries a remaining limit instead.
    QXSAccount own;
    own.isDivoAccount = false;
    own.cardNumber = creditcardNumber;
    own.cardExpiry = expiryDate;
    own.dazodozId = npsAccountId;
    own.remainingLimit = remainingLimit;
    own.isCVCStored = cvcKeyStored;
    qxAccount = std::move(own);

    QXSAccount divo;
    divo.isDivoAccount = true;
    divo.cardNumber = creditcardNumberDivo;
    divo.cardExpiry = expiryDateDivo;
    divo.dazodozId = npsAccountIdDivo;
    divo.remainingLimit = remainingLimitDivo;
    divo.isCVCStored = cvcKeyStoredDivo;
    divoAccount = std::move(divo);
    return true;
}

std::string VazaMid2SetCreditCardInfoRespMsg::description() const {
    return formatText("%s; cardNumber: %s, expDate: %s", VazaMsg::description().c_str(),
                      maskCardNumber(cardNumber).c_str(), expiryDate.value_or("(null)").c_str());
}

void registerAccountReplies(VazaMsgCreator::Registry& registry) {
    registry.add<VazaMid2GetAccountInfoRespMsg>();
    registry.add<VazaMid2MerchantGetAccountInfoRespMsg>();
    registry.add<VazaMid2GetCreditCardInfoRespMsg>();
    registry.add<VazaMid2SetCreditCardInfoRespMsg>();
    registry.add<VazaMid2PaymentCardMsg>();
}
