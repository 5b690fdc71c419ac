/*
 * Builds the derived parts of the session reply, writes log summaries and registers the group's
 * reply classes. A parse first lets the base class fill the mapped fields, then makes up to two
 * accounts from the flags and flat fields, and last copies card details onto them. The summaries
 * show flags, numbers and byte counts in place of raw contents.
 */
#include "catalogue/SessionMessages.h"

#include "VAZLogger.h"

namespace {

// An absent value counts as 0, so the log does not tell absent from empty.
std::size_t lengthOf(const std::optional<Bytes>& value) {
    return value ? value->size() : 0;
}

std::size_t lengthOf(const std::optional<std::string>& value) {
    return value ? value->size() : 0;
}

}  // namespace

std::string VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg::description() const {
    return formatText("mobId: %zu bytes, req# %zu bytes, seq# %zu bytes", lengthOf(midSerialNumber),
                      lengthOf(midRequestCounter), lengthOf(midSequenceNumber));
}

// On failure the base result is passed on before the accounts are touched, so those of an earlier
// parse remain.
bool VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg::parseMessage() {
    if (!VazaMsg::parseMessage()) return false;

    // Clearing first keeps a second parse on the same object from leaving an account whose flag is
    // now false.
    qxAccount.reset();
    divoAccount.reset();
    if (hasQxAccount) {
        qxAccount = QXSAccount::withBalance(false, dazodozId, accountNumber, accountDescription,
                                            balanceOre, currency);
    }
    if (hasDivoAccount) {
        divoAccount = QXSAccount::withBalance(true, dazodozIdDivo, accountNumberDivo,
                                              accountDescriptionDivo, balanceOreDivo, currencyDivo);
    }

    // The first card of each kind belongs to its account; later cards stay in the list.
    bool ownCardTaken = false;
    bool divoCardTaken = false;
    const VizArray<VazaMid2PaymentCardMsg> noCards;
    for (const auto& card : paymentCards ? *paymentCards : noCards) {
        std::optional<QXSAccount>& account = card.isDivo ? divoAccount : qxAccount;
        bool& taken = card.isDivo ? divoCardTaken : ownCardTaken;
        if (taken) continue;
        taken = true;
        // The kind is already marked taken here, so a card without an account is passed over and
        // the loop goes on.
        if (!account) continue;
        account->cardNumber = card.cardNumber;
        account->cardExpiry = card.cardExpiry;
        account->remainingLimit = card.remainingLimit;
        account->isCVCStored = card.isCvcStored;
    }
    return true;
}

std::string VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg::description() const {
    return formatText(
        "sessionStatus: %u, loggedIn: %i, pinBlocked: %i, policy3d: %d, challengeId: %zu bytes, "
        "challenge: %zu bytes, sessionData: %zu bytes, hasQxAccount: %i, hasDivoAccount: %i, "
        "requestId2cc: %s, assignment: %zu bytes",
        sessionStatus, loggedIn ? 1 : 0, pinBlocked ? 1 : 0, policy3d, lengthOf(challengeId),
        lengthOf(challenge), lengthOf(sessionDataEncrypted), hasQxAccount ? 1 : 0,
        hasDivoAccount ? 1 : 0, requestId2cc ? "yes" : "no", lengthOf(assignmentJson));
}

void registerSessionReplies(VazaMsgCreator::Registry& registry) {
    registry.add<VazaMid2SessionDataMsg>();
    registry.add<VazaMid2GetSkinDataRespMsg>();
    registry.add<VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg>();
    registry.add<VazaMid2MonitorRespMsg>();
    registry.add<VazaMid2SetDeviceTokenRespMsg>();
    registry.add<VazaMid2AppLogoutRespMsg>();
    registry.add<VazaMid2AppLoginRespMsg>();
    registry.add<VazaMid2ActivateFingerprintRespMsg>();
}
