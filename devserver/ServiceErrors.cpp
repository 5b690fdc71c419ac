/*
 * Turns an error code into a finished reply frame. One constant table pairs each code with a name
 * and a Norwegian text for the user; reply finds the row, copies it into an error message and
 * returns the buffer generated from it. The table's order matters, because its last row answers
 * for codes that have none.
 */
#include "ServiceErrors.h"

#include <iterator>

#include "VazaMid2ErrorRespMsg.h"

namespace devserver::errors {

namespace {

struct Texts {
    std::int32_t code;
    const char* name;
    const char* userFriendly;
};

// Keep kBadRequest last, since reply falls back to the final row, and keep the codes distinct: the
// search does not stop at a match, so a repeated code would answer with its later row.
constexpr Texts kTexts[] = {
    {kUserNotFound, "MID2ERR_USER_NOT_FOUND", "Vi finner ikke denne enheten. Aktiver den på nytt."},
    {kSignatureFailed, "MID2ERR_CLIENT_SIGNATURE_VERIFICATION_FAILED",
     "Feil PIN-kode. Prøv igjen."},
    {kTooManyPinRetries, "MID2ERR_TOO_MANY_PIN_RETRIES",
     "Din PIN-kode er blokkert. Gå til selvbetjening for å opprette ny."},
    {kInsufficientFunds, "MID2ERR_INSUFFICIENT_FUNDS",
     "Beløpet er større enn det som er tilgjengelig."},
    {kSignatureTypeNotAccepted, "MID2ERR_SIGNATURE_TYPE_NOT_ACCEPTED",
     "Forespørselen kan ikke signeres slik."},
    {kPinSequence, "MID2ERR_PIN_SEQUENCE_ERROR", "Enheten må aktiveres på nytt."},
    {kUpperBalanceLimit, "MID2ERR_UPPER_BALANCE_LIMIT_WILL_BE_EXCEEDED",
     "Saldoen kan ikke bli så høy."},
    {kWrongUnblockCode, "MID2ERR_UNBLOCK_CODE_INVALID", "Feil opplåsingskode. Prøv igjen."},
    {kWrongSecurityAnswers, "MID2ERR_SECURITY_ANSWERS_INVALID",
     "Feil svar på sikkerhetsspørsmålene."},
    {kNoPaymentCard, "MID2ERR_NO_PAYMENT_CARD", "Du har ikke registrert noe betalingskort."},
    {kSequence, "MID2ERR_SEQUENCE_ERROR", "Enheten må aktiveres på nytt."},
    {kFingerprintTokenRejected, "MID2ERR_FINGERPRINT_TOKEN_REJECTED",
     "Fingeravtrykk må aktiveres på nytt."},
    {kNoPendingAssignment, "MID2ERR_NO_PENDING_ASSIGNMENT",
     "Det finnes ingen ventende forespørsel."},
    {kAssignmentExpired, "MID2ERR_ASSIGNMENT_EXPIRED", "Forespørselen er utløpt."},
    {kSkinNotFound, "Skin not found", "Utseendet finnes ikke."},
    {kNotStored, "Service store failed", "Tjenesten er ikke tilgjengelig nå. Prøv igjen senere."},
    {kBadRequest, "Request not understood", "Tjenesten forstod ikke forespørselen."},
};

}  // namespace

Bytes reply(std::int32_t code) {
    // Code 4, for example, has no row, so the pointer stays on the last one and the reply carries
    // code 99.
    const Texts* texts = &kTexts[std::size(kTexts) - 1];
    for (const Texts& candidate : kTexts) {
        if (candidate.code == code) texts = &candidate;
    }
    VazaMid2ErrorRespMsg message;
    // The code comes from the row and not from the argument, so that the number and the texts sent
    // agree also after the fallback.
    message.errorCode = texts->code;
    message.errorMessage = texts->name;
    message.errorMessageUserFriendly = texts->userFriendly;
    message.generateMessage();
    return message.messageBuffer();
}

}  // namespace devserver::errors
