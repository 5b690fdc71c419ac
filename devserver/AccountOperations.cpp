/*
 * Carries out the wallet operations of the development service against a Wallet kept as JSON in
 * the store under the holder's national id. answer() loads that wallet once, hands it to the
 * handler for the operation's type and saves it afterwards if its JSON has changed, so a handler
 * alters the wallet but does not save it. Handlers that change the EnrolledUser, such as those for
 * the PIN, store that record themselves. The entry points that take a national id or a service id
 * look up the user, load the wallet and save their own changes. The handlers refuse before they
 * touch the wallet, so a refused request leaves it as it was.
 */
#include "AccountOperations.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "ServiceCrypto.h"
#include "ServiceErrors.h"
#include "catalogue/AccountMessages.h"
#include "catalogue/CredentialMessages.h"
#include "catalogue/IdentificationMessages.h"
#include "catalogue/PaymentMessages.h"
#include "catalogue/SessionMessages.h"
#include "catalogue/TransactionMessages.h"

namespace devserver {

namespace {

// withdraw() and payBack() refuse an operation whose currency is not this one, and the replies
// name it beside their amounts.
constexpr const char* kCurrency = "NOK";
constexpr const char* kOwnAccountName = "Dazodozkonto";
constexpr const char* kDivoAccountName = "Divokonto";
constexpr std::size_t kPinLength = 4;
constexpr std::size_t kBankAccountLength = 11;
// registerCard() gives a new card this status and checkCard() moves it on to the next one;
// cardInfo() sends the text out unchanged.
constexpr const char* kCardAwaitingCheck = "VERIFIED_MANUALLY";
constexpr const char* kCardChecked = "VERIFIED_VISA_3DSECURE";

// The message is taken by non-const reference because generateMessage() fills the buffer that
// messageBuffer() then returns. Set the reply's fields before calling this, or they are missing
// from the frame.
template <class Message>
Bytes frameOf(Message& message) {
    message.generateMessage();
    return message.messageBuffer();
}

// The request message of `opened`, parsed into its class; none when it does not parse.
template <class Message>
std::optional<Message> requestOf(const envelope::OpenedEnvelope& opened) {
    Message message;
    if (!envelope::readRequest(message, opened)) return std::nullopt;
    return message;
}

// An absent field and an empty one come out alike, so a handler needs a single test for emptiness.
std::string text(const std::optional<std::string>& value) {
    return value.value_or(std::string());
}

std::string text(const std::optional<SecretText>& value) {
    return value ? value->text() : std::string();
}

// Without the test for emptiness std::all_of would answer true for an empty text. The cast matters
// because std::isdigit is undefined for negative values, which a plain char above 127 may be.
bool allDigits(const std::string& value) {
    return !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

// "0042" passes; "42" and "12a4" do not.
bool isPin(const std::string& pin) {
    return pin.size() == kPinLength && allDigits(pin);
}

bool isCardCode(const std::string& code) {
    return code.size() == 3 && allDigits(code);
}

// The card code the device enciphered under `key` (triple DES, CBC, zero IV, PKCS #5);
// none unless it opens to three digits.
std::optional<std::string> openedCardCode(ByteView key, ByteView ciphertext) {
    const auto opened = crypto::tdesCbc(key, ciphertext, false);
    const auto plain = opened ? crypto::unpad(*opened) : std::nullopt;
    if (!plain) return std::nullopt;
    std::string code(plain->begin(), plain->end());
    // A wrong key will mostly show as bad padding, but the padding can come out valid by chance;
    // the test for three digits catches those results too.
    if (!isCardCode(code)) return std::nullopt;
    return code;
}

// The result is text with one digit for a random byte (137 gives '7'), so leading zeros are kept
// and count towards the length.
std::string randomDigits(std::size_t count) {
    std::string digits;
    for (std::uint8_t byte : crypto::randomBytes(count))
        digits += static_cast<char>('0' + byte % 10);
    return digits;
}

// Two characters for a byte, high half first: 0x3F gives "3F", so 16 bytes make a text of 32
// characters.
std::string randomHex(std::size_t bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (std::uint8_t byte : crypto::randomBytes(bytes)) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

// Security answers, unblock codes, question tokens and the card hash are compared through
// crypto::equalSecrets instead of ==. Use this for any further secret a device sends.
bool equalTexts(const std::string& a, const std::string& b) {
    return crypto::equalSecrets(Bytes(a.begin(), a.end()), Bytes(b.begin(), b.end()));
}

// An answer as the service compares it: without surrounding blanks, ASCII letters in
// lower case.
std::string normalisedAnswer(const std::string& answer) {
    // Text made of blanks alone becomes empty, which setSecurityAnswers() refuses. Answers pass
    // through here both when they are set and when they are checked, so " Rex " set once matches
    // "rex" typed later; a change here would stop answers already stored from matching.
    const auto first = answer.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    const auto last = answer.find_last_not_of(" \t\r\n");
    std::string trimmed = answer.substr(first, last - first + 1);
    for (char& c : trimmed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return trimmed;
}

// A card number as the service shows it: only its last four digits.
std::string maskedCard(const std::string& lastFour) {
    // Twelve stars come first whatever the length of the real number. withdraw() cuts at position
    // 12 to get the four digits back, so the two have to change together.
    return "************" + lastFour;
}

// "1503 12 34567" for an 11-digit account number.
std::string formattedAccount(const std::string& account) {
    // A text of another length is returned unchanged, since the cuts at 4 and 6 fit eleven digits.
    if (account.size() != kBankAccountLength) return account;
    return account.substr(0, 4) + " " + account.substr(4, 2) + " " + account.substr(6);
}

// Keeps the last four digits in the grouping of formattedAccount(): "15031234567" becomes "**** **
// *4567". A text shorter than four characters, the empty one included, is returned as it is, which
// also keeps size() - 4 from wrapping round.
std::string maskedAccount(const std::string& account) {
    if (account.size() < 4) return account;
    return "**** ** *" + account.substr(account.size() - 4);
}

// An expiry as "MM/YY" or "MMYY" with a month from 01 to 12; the "MM/YY" form.
std::optional<std::string> expiryOf(const std::string& expiry) {
    std::string digits;
    for (char c : expiry) {
        if (c != '/') digits += c;
    }
    // The slashes are already gone from `digits`, so the text as given has to be checked as well:
    // "1/225" also leaves "1225" but has no slash at index 2, and "12//25" is too long.
    if (digits.size() != 4 || !allDigits(digits) || (expiry.size() == 5 && expiry[2] != '/') ||
        (expiry.size() != 4 && expiry.size() != 5)) {
        return std::nullopt;
    }
    // The first two digits are the month, so "0926" gives 9 and comes back as "09/26", while
    // "1326" is refused. The year is not compared with today's.
    const int month = (digits[0] - '0') * 10 + (digits[1] - '0');
    if (month < 1 || month > 12) return std::nullopt;
    return digits.substr(0, 2) + "/" + digits.substr(2);
}

// The time is UTC. gmtime_r fills the local struct instead of one shared by the whole process, and
// the text takes 16 characters with a four-digit year, so the buffer has room to spare.
std::string nowText() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%d.%m.%Y %H:%M", &parts);
    return buffer;
}

// `assignmentExpiresAt` is kept in this unit, whole seconds since the epoch.
std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The digits of a service id ("DZ0123456789" gives 123456789), for the fields that carry
// it as a number.
std::int64_t numericId(const std::string& dazodozId) {
    std::int64_t value = 0;
    for (char c : dazodozId) {
        // The bound keeps the sum inside 64 bits: the largest value let in is 10^17 - 1, which
        // grows to at most 10^18 - 1. Digits after the eighteenth significant one are therefore
        // ignored, and an id without digits gives 0.
        if (std::isdigit(static_cast<unsigned char>(c)) && value < 100'000'000'000'000'000) {
            value = value * 10 + (c - '0');
        }
    }
    return value;
}

// The caller has to make sure there is a card; sessionFacts() does so by testing `cardNumber`
// first.
VazaMid2PaymentCardMsg cardElement(const Wallet& wallet) {
    VazaMid2PaymentCardMsg card;
    card.cardNumber = wallet.cardNumber;
    card.cardExpiry = wallet.cardExpiry;
    card.cardReference = "card-1";
    card.isDivo = false;
    card.remainingLimit = wallet.cardLimit;
    card.isCvcStored = wallet.cvcStored;
    return card;
}

}  // namespace

// Wallets store these ids for the two questions their holder chose, so giving an id to another
// question would tie saved answers to the wrong one. No id may be 0, which unblockByAnswers()
// reads as no questions chosen. The table is built at the first call and lives as long as the
// program, so the reference stays valid.
const std::vector<SecurityQuestion>& AccountOperations::securityQuestions() {
    static const std::vector<SecurityQuestion> questions = {
        {11, "Hva het ditt første kjæledyr?"}, {12, "Hva er morens pikenavn?"},
        {13, "I hvilken by ble du født?"},     {14, "Hva het din første lærer?"},
        {15, "Hva var ditt første bilmerke?"},
    };
    return questions;
}

// Opens a wallet the first time a user is seen and saves it at once, so that the next load finds
// the same one. The result is none when that first save fails. Where a state is stored already, no
// new wallet is opened over it, whatever walletFromJson() makes of it.
std::optional<Wallet> AccountOperations::load(const EnrolledUser& user) {
    if (const auto state = store_.walletState(user.nationalId)) return walletFromJson(*state);
    Wallet wallet = openWallet(user);
    if (!save(user, wallet)) return std::nullopt;
    return wallet;
}

namespace {

// Whether a remembered card code opens under `hexKey` to three digits.
bool opensToCardCode(const std::string& hexKey, ByteView ciphertext) {
    // The wallet keeps the key as hex text. Every step passes on an empty result when the one
    // before it failed, so a malformed key, a failed decipherment and bad padding all end in
    // false.
    const auto key = crypto::fromHex(hexKey);
    const auto plain = key ? crypto::tdesCbc(*key, ciphertext, false) : std::nullopt;
    const auto code = plain ? crypto::unpad(*plain) : std::nullopt;
    return code && code->size() == 3 && std::all_of(code->begin(), code->end(), [](std::uint8_t c) {
               return c >= '0' && c <= '9';
           });
}

}  // namespace

// Keeps the key alone; the ciphertext it opens is not stored here and has to come with the later
// request. The key must have 24 bytes, the length of three DES keys, and the wallet must have a
// card for the code to belong to. A key kept before is overwritten, after which ciphertexts made
// under it no longer open.
bool AccountOperations::rememberCardCode(const std::string& nationalId, ByteView key) {
    const auto user = store_.userByNationalId(nationalId);
    auto wallet = user ? load(*user) : std::nullopt;
    if (!wallet || wallet->cardNumber.empty() || key.size() != 24) return false;
    wallet->cvcKey = crypto::upperHex(key);
    wallet->cvcStored = true;
    return save(*user, *wallet);
}

bool AccountOperations::opensRememberedCardCode(const std::string& nationalId,
                                                ByteView ciphertext) {
    const auto user = store_.userByNationalId(nationalId);
    const auto wallet = user ? load(*user) : std::nullopt;
    return wallet && wallet->cvcStored && opensToCardCode(wallet->cvcKey, ciphertext);
}

// Returns nothing when the card code is acceptable. It may come in three ways: typed alone, as a
// ciphertext with its key, or as a ciphertext alone that is tried with the key kept in the wallet.
// A typed "123" sent along with a ciphertext or a key is refused. Nothing is remembered here; that
// takes a call to rememberCardCode().
std::optional<std::int32_t> AccountOperations::cardCodeRefusal(const std::string& nationalId,
                                                               const std::string& typed,
                                                               ByteView ciphertext, ByteView key) {
    // The literal text "(null)" counts as nothing typed, so a request that carries it may still
    // bring a ciphertext.
    const bool wasTyped = !typed.empty() && typed != "(null)";
    if (wasTyped) {
        if (!ciphertext.empty() || !key.empty() || !isCardCode(typed)) return errors::kBadRequest;
        return std::nullopt;
    }
    if (ciphertext.empty()) return errors::kBadRequest;
    const bool opens = key.empty() ? opensRememberedCardCode(nationalId, ciphertext)
                                   : openedCardCode(key, ciphertext).has_value();
    if (!opens) return errors::kBadRequest;
    return std::nullopt;
}

// The whole wallet is written, not just the changed fields. Saving an older copy would undo what
// was stored since it was loaded, so keep load, change and save close together.
bool AccountOperations::save(const EnrolledUser& user, const Wallet& wallet) {
    return store_.putWalletState(user.nationalId, walletJson(wallet));
}

std::optional<Wallet> AccountOperations::wallet(const std::string& nationalId) {
    const auto user = store_.userByNationalId(nationalId);
    if (!user) return std::nullopt;
    return load(*user);
}

// A wallet holds one pending assignment, and a new one replaces whatever was there. The lifetime
// becomes a point in time: 300 seconds given at second 1000 expire at second 1300.
bool AccountOperations::setPendingAssignment(const std::string& nationalId,
                                             const std::string& requestId,
                                             const std::string& assignmentJson,
                                             std::chrono::seconds lifetime) {
    const auto user = store_.userByNationalId(nationalId);
    auto wallet = user ? load(*user) : std::nullopt;
    if (!wallet) return false;
    wallet->assignmentRequestId = requestId;
    wallet->assignmentJson = assignmentJson;
    wallet->assignmentExpiresAt = nowSeconds() + lifetime.count();
    return save(*user, *wallet);
}

bool AccountOperations::setDivoBalance(const std::string& nationalId, std::int64_t balance) {
    const auto user = store_.userByNationalId(nationalId);
    auto wallet = user ? load(*user) : std::nullopt;
    if (!wallet) return false;
    wallet->divoBalance = balance;
    return save(*user, *wallet);
}

// Books a payment (positive amount) or the return of one (negative amount) and returns nothing on
// success. The wallet is saved here, because this path does not go through answer().
std::optional<std::int32_t> AccountOperations::cardPayment(const std::string& nationalId,
                                                           std::int64_t amountOre) {
    const auto user = store_.userByNationalId(nationalId);
    if (!user) return errors::kUserNotFound;
    auto wallet = load(*user);
    if (!wallet) return errors::kNotStored;
    // Beyond what the account may hold either way there is nothing to move.
    if (amountOre == 0 || amountOre < -kBalanceLimit || amountOre > kBalanceLimit)
        return errors::kBadRequest;
    if (amountOre > wallet->balance) return errors::kInsufficientFunds;
    // This bounds a return by the room left under the limit. With a limit of 1000 and a balance of
    // 500, an amount of -600 asks for 600 where 500 fit and is refused. The range test above has
    // already made sure that -amountOre can be formed.
    if (-amountOre > kBalanceLimit - wallet->balance) return errors::kUpperBalanceLimit;
    wallet->balance -= amountOre;
    // The entry has the opposite sign of the payment: paying 250 is booked as -250, which
    // transactions() adds to the money out, and a return is booked as money in.
    wallet->transactions.push_back({wallet->nextTransactionId++, nowText(),
                                    amountOre > 0 ? "Kortbetaling" : "Retur av kortbetaling",
                                    WalletTransaction::kCardPayment, -amountOre});
    if (!save(*user, *wallet)) return errors::kNotStored;
    return std::nullopt;
}

// A fact that is left out keeps its saved value, so one can be changed without knowing the other.
bool AccountOperations::setHolderFacts(const std::string& nationalId,
                                       std::optional<std::int32_t> idLevel,
                                       std::optional<bool> ownAccount) {
    const auto user = store_.userByNationalId(nationalId);
    auto wallet = user ? load(*user) : std::nullopt;
    if (!wallet) return false;
    if (idLevel) wallet->idLevel = *idLevel;
    if (ownAccount) wallet->ownAccount = *ownAccount;
    return save(*user, *wallet);
}

bool AccountOperations::clearPendingAssignment(const std::string& nationalId,
                                               const std::string& requestId) {
    const auto user = store_.userByNationalId(nationalId);
    auto wallet = user ? load(*user) : std::nullopt;
    if (!wallet) return false;
    // Another assignment has taken the place of this one, or it is gone already. The one asked
    // about is no longer pending, which is what the caller wants, so this counts as success and
    // the newer assignment is left alone.
    if (wallet->assignmentRequestId != requestId) return true;
    wallet->assignmentRequestId.clear();
    wallet->assignmentJson.clear();
    wallet->assignmentExpiresAt = 0;
    return save(*user, *wallet);
}

bool AccountOperations::expirePendingAssignment(const std::string& nationalId,
                                                const std::string& requestId) {
    const auto user = store_.userByNationalId(nationalId);
    auto wallet = user ? load(*user) : std::nullopt;
    if (!wallet) return false;
    if (wallet->assignmentRequestId != requestId) return true;
    // Taking the smaller value can only move the expiry earlier; an assignment already past keeps
    // its older time. The id stays in place so that sessionFacts() can answer that the assignment
    // has expired and not that there is none.
    wallet->assignmentExpiresAt = std::min(wallet->assignmentExpiresAt, nowSeconds());
    return save(*user, *wallet);
}

// Returns nothing when the card has been confirmed, otherwise a word for the reason. The tests run
// from the user to the wallet to the card, so the word names the first thing that did not hold.
std::optional<std::string> AccountOperations::checkCard(const std::string& dazodozId,
                                                        const std::string& cardHash) {
    if (dazodozId.empty()) return "MISSING_DAZODOZ_ID";
    const auto user = store_.userByDazodozId(dazodozId);
    if (!user) return "INVALID_DAZODOZ_ID";
    auto wallet = load(*user);
    if (!wallet) return "ERROR_WHILE_VERIFYING_CARD";
    if (wallet->cardNumber.empty()) return "CARD_NOT_FOUND";
    // This comes before the hash is looked at, so repeating a successful check gives this word and
    // not a second success.
    if (wallet->cardStatus == kCardChecked) return "CARD_ALREADY_VERIFIED";
    // The hash covers the number as the service shows it, stars included, followed directly by the
    // expiry: "************1234" and "09/26" are hashed as one text. A change to maskedCard() or
    // expiryOf() would therefore change the hash expected from the device.
    const std::string shown = wallet->cardNumber + wallet->cardExpiry;
    std::string expected = crypto::upperHex(crypto::sha256(Bytes(shown.begin(), shown.end())));
    // The expected hash is turned to lower case and `cardHash` is not, so a hash sent in upper
    // case does not match.
    for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!equalTexts(expected, cardHash)) return "INVALID_CARD_NUMBER";
    wallet->cardStatus = kCardChecked;
    if (!save(*user, *wallet)) return "ERROR_WHILE_VERIFYING_CARD";
    return std::nullopt;
}

// Fills the session reply from the wallet in up to three parts: the pending assignment, the
// accounts and the card. The assignment comes first because it alone can still refuse the session
// once the wallet is loaded. Nothing returned means the reply is ready.
std::optional<std::int32_t> AccountOperations::sessionFacts(
    const EnrolledUser& user, const VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg& request,
    VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg& reply) {
    auto wallet = load(user);
    if (!wallet) return errors::kNotStored;

    if (request.clientContext == kAssignmentContext) {
        if (wallet->assignmentRequestId.empty()) return errors::kNoPendingAssignment;
        // An expiry of now counts as past: a lifetime of 0 gives an assignment already gone.
        if (wallet->assignmentExpiresAt <= nowSeconds()) {
            // An expired assignment is reported once: it is removed and saved here, since this
            // path does not pass through answer(), and the next request of this kind gets
            // kNoPendingAssignment. The cleared id is what marks that nothing is pending, so the
            // old expiry may stay.
            wallet->assignmentRequestId.clear();
            wallet->assignmentJson.clear();
            if (!save(user, *wallet)) return errors::kNotStored;
            return errors::kAssignmentExpired;
        }
        reply.requestId2cc = wallet->assignmentRequestId;
        reply.assignmentJson = wallet->assignmentJson;
    }

    reply.loggedIn = wallet->loggedIn;
    // Both accounts are described together or not at all; when they are left out, the reply keeps
    // its defaults for these fields.
    if (request.returnAccountInfo && wallet->ownAccount) {
        reply.hasQxAccount = true;
        reply.hasDivoAccount = true;
        reply.dazodozId = user.dazodozId;
        reply.accountNumber = user.npsAccount;
        reply.accountDescription = kOwnAccountName;
        reply.balanceOre = wallet->balance;
        reply.currency = kCurrency;
        reply.dazodozIdDivo = wallet->divoDazodozId;
        reply.accountNumberDivo = wallet->divoAccountNumber;
        reply.accountDescriptionDivo = kDivoAccountName;
        reply.balanceOreDivo = wallet->divoBalance;
        reply.currencyDivo = kCurrency;
        reply.depositAccountNumberMasked = maskedAccount(wallet->bankAccount);
    }
    if (request.returnPaymentCardInfo && !wallet->cardNumber.empty()) {
        reply.paymentCards = std::vector<VazaMid2PaymentCardMsg>{cardElement(*wallet)};
    }
    return std::nullopt;
}

// Serves the request that needs neither a user nor a verified operation: the full list of
// questions to choose from, with nothing in it about a person. A message that does not parse as
// that request is refused.
Bytes AccountOperations::answerUnsigned(const envelope::OpenedEnvelope& opened) {
    if (!requestOf<VazaMid2GetSecurityQuestionsReqMsg>(opened)) {
        return errors::reply(errors::kBadRequest);
    }
    VazaMid2GetSecurityQuestionsRespMsg reply;
    // The list is optional in the message, so it has to be created before the loop can append to
    // it. The other replies that carry a list do the same, and so send an empty list where there
    // is nothing to show.
    reply.securityQuestions.emplace();
    for (const SecurityQuestion& question : securityQuestions()) {
        VazaMid2SecurityQuestionMsg element;
        element.questionId = question.id;
        element.question = question.text;
        reply.securityQuestions->push_back(element);
    }
    return frameOf(reply);
}

// Runs one operation for a user and returns the reply frame. Handlers parse their own fields from
// `opened`, while the amount and currency of a transfer are taken from `operation`. They get the
// wallet as a reference to the copy loaded here, so a change one of them makes is seen by the
// comparison at the end.
Bytes AccountOperations::answer(const envelope::OpenedEnvelope& opened, EnrolledUser& user,
                                const VerifiedOperation& operation) {
    auto loaded = load(user);
    if (!loaded) return errors::reply(errors::kNotStored);
    Wallet& wallet = *loaded;
    // What the holder's wallet looked like before: saved only when an operation changed it.
    const std::string before = walletJson(wallet);

    Bytes reply;
    switch (operation.type) {
        case VazaMid2AppLoginReqMsg::kType: {
            wallet.loggedIn = true;
            VazaMid2AppLoginRespMsg message;
            reply = frameOf(message);
            break;
        }
        case VazaMid2AppLogoutReqMsg::kType: {
            wallet.loggedIn = false;
            VazaMid2AppLogoutRespMsg message;
            reply = frameOf(message);
            break;
        }
        case VazaMid2GetAccountInfoReqMsg::kType:
            reply = accountInfo(opened, user, wallet);
            break;
        case VazaMid2VerifyMidReqMsg::kType: {
            VazaMid2VerifyMidRespMsg message;
            reply = frameOf(message);
            break;
        }
        case VazaMid2GetDazodozIdReqMsg::kType: {
            VazaMid2GetDazodozIdRespMsg message;
            message.dazodozId = user.dazodozId;
            reply = frameOf(message);
            break;
        }
        case VazaMid2GetCreditCardInfoReqMsg::kType:
            reply = cardInfo(user, wallet);
            break;
        case VazaMid2SetCreditCardInfoReqMsg::kType:
            reply = registerCard(opened, user, wallet);
            break;
        case VazaMid2WithdrawReqMsg::kType:
            reply = withdraw(opened, operation, wallet);
            break;
        case VazaMid2DepositReqMsg::kType:
            reply = payBack(opened, operation, wallet);
            break;
        case VazaMid2GetTransactionsListReqMsg::kType:
            reply = transactions(opened, wallet);
            break;
        case VazaMid2GetRecurringPaymentsListReqMsg::kType:
            reply = agreements(opened, user, wallet);
            break;
        case VazaMid2StopRecurringPaymentReqMsg::kType:
            reply = stopAgreement(opened, wallet);
            break;
        case VazaMid2ChangePinReqMsg::kType:
            reply = changePin(opened, user);
            break;
        case VazaMid2SetDeviceTokenReqMsg::kType:
            reply = setDeviceToken(opened, user);
            break;
        // The same request type gets the whole table from answerUnsigned(); here, where the holder
        // is known, it gets just the questions that holder chose.
        case VazaMid2GetSecurityQuestionsReqMsg::kType:
            reply = ownQuestions(wallet);
            break;
        case VazaMid2SetSecurityAnswersReqMsg::kType:
            reply = setSecurityAnswers(opened, wallet);
            break;
        case VazaMid2GenerateUbcReqMsg::kType:
            reply = sendUnblockCode(user, wallet);
            break;
        case VazaMid2UnblockPinByUbcReqMsg::kType:
            reply = unblockByCode(opened, user, wallet);
            break;
        case VazaMid2UnblockPinBySecurityQuestionsReqMsg::kType:
            reply = unblockByAnswers(opened, user, wallet);
            break;
        case VazaMid2ActivateFingerprintReqMsg::kType:
            reply = activateFingerprint(user);
            break;
        case VazaMid2GetIdInfoReqMsg::kType: {
            VazaMid2GetIdInfoRespMsg message;
            message.idLevel = wallet.idLevel;
            reply = frameOf(message);
            break;
        }
        default:
            return errors::reply(errors::kBadRequest);
    }
    // Comparing the JSON spares the handlers a flag for changes, and a refused or purely reading
    // operation causes no write. When the save fails, the error takes the place of the handler's
    // reply, so the device is not told of a change that was not kept.
    if (walletJson(wallet) != before && !save(user, wallet)) {
        return errors::reply(errors::kNotStored);
    }
    return reply;
}

Bytes AccountOperations::accountInfo(const envelope::OpenedEnvelope& opened,
                                     const EnrolledUser& user, const Wallet& wallet) {
    const auto request = requestOf<VazaMid2GetAccountInfoReqMsg>(opened);
    if (!request) return errors::reply(errors::kBadRequest);
    VazaMid2GetAccountInfoRespMsg reply;
    reply.dazodozId = user.dazodozId;
    reply.accountNumber = user.npsAccount;
    reply.accountDescription = kOwnAccountName;
    reply.balanceOre = wallet.balance;
    reply.currency = kCurrency;
    reply.softUpperLimit = kBalanceLimit;
    reply.hasQxAccount = true;
    reply.hasDivoAccount = true;
    // The flag for the second account is set above in either case; its number and balance are
    // added when the device asks for them.
    if (request->includeDivoAccount) {
        reply.dazodozIdDivo = wallet.divoDazodozId;
        reply.accountNumberDivo = wallet.divoAccountNumber;
        reply.accountDescriptionDivo = kDivoAccountName;
        reply.balanceOreDivo = wallet.divoBalance;
        reply.currencyDivo = kCurrency;
    }
    reply.depositAccountNumberMasked = maskedAccount(wallet.bankAccount);
    return frameOf(reply);
}

Bytes AccountOperations::cardInfo(const EnrolledUser& user, const Wallet& wallet) {
    VazaMid2GetCreditCardInfoRespMsg reply;
    reply.npsAccountId = user.dazodozId;
    reply.npsAccountIdDivo = wallet.divoDazodozId;
    reply.hasQxAccount = true;
    reply.hasDivoAccount = true;
    // Without a card these fields are left unset, and the reply carries just the account ids and
    // flags.
    if (!wallet.cardNumber.empty()) {
        reply.creditcardNumber = wallet.cardNumber;
        reply.expiryDate = wallet.cardExpiry;
        reply.remainingLimit = wallet.cardLimit;
        reply.cvcKeyStored = wallet.cvcStored;
        if (!wallet.cardStatus.empty()) reply.paymentCardVerified = wallet.cardStatus;
    }
    return frameOf(reply);
}

Bytes AccountOperations::registerCard(const envelope::OpenedEnvelope& opened,
                                      const EnrolledUser& user, Wallet& wallet) {
    const auto request = requestOf<VazaMid2SetCreditCardInfoReqMsg>(opened);
    if (!request) return errors::reply(errors::kBadRequest);
    const std::string number = text(request->creditcardNumber);
    const auto expiry = expiryOf(text(request->expiryDate));
    const std::string account = text(request->npsAccountId);
    // The own account may be named by its service id or by its account number; leaving it out
    // means the same account. Any other value is refused below.
    const bool ownAccount =
        account.empty() || account == user.dazodozId || account == user.npsAccount;
    // The least length of 12 also guarantees that the last four digits can be cut off further down
    // without size() - 4 wrapping round.
    if (!allDigits(number) || number.size() < 12 || number.size() > 19 || !expiry || !ownAccount) {
        return errors::reply(errors::kBadRequest);
    }
    // Only what the service shows of the card is kept, never the whole number.
    wallet.cardNumber = maskedCard(number.substr(number.size() - 4));
    wallet.cardExpiry = *expiry;
    // A card starts over even when it replaces another: full limit, check still to come, and no
    // key kept, since a remembered code belonged to the card before.
    wallet.cardLimit = kCardLimit;
    wallet.cardStatus = kCardAwaitingCheck;
    wallet.cvcStored = false;
    wallet.cvcKey.clear();

    // The card-registration reply is only ever read by the device's library, which cannot
    // write it; the service frames it itself.
    envelope::Frame reply;
    reply.type = VazaMid2SetCreditCardInfoRespMsg::kType;
    reply.fields = {envelope::textField(wallet.cardNumber), envelope::textField(*expiry)};
    return envelope::buildFrame(reply);
}

// Moves money from the card to the account. All checks come first; then a new key is kept, and
// then the balance, the card limit and the transaction list change together. A refusal at any
// point leaves all of them as they were.
Bytes AccountOperations::withdraw(const envelope::OpenedEnvelope& opened,
                                  const VerifiedOperation& operation, Wallet& wallet) {
    const auto request = requestOf<VazaMid2WithdrawReqMsg>(opened);
    if (!request || operation.currency != kCurrency || !operation.amount ||
        *operation.amount <= 0) {
        return errors::reply(errors::kBadRequest);
    }
    if (wallet.cardNumber.empty()) return errors::reply(errors::kNoPaymentCard);
    // The card's code: typed; or enciphered under a fresh key the service is to keep, so
    // that the device may remember the ciphertext; or that ciphertext alone, for the key
    // kept here.
    const std::string cvc = text(request->cvc2);
    const bool sentCipher = request->encryptedCvc && !request->encryptedCvc->empty();
    const bool sentKey = request->cvcEncryptionKey && !request->cvcEncryptionKey->empty();
    std::optional<Bytes> newKey;
    // A typed code is checked for its form alone and excludes the other two fields, so it is clear
    // which code counts.
    if (!cvc.empty()) {
        if (sentCipher || sentKey || !isCardCode(cvc)) return errors::reply(errors::kBadRequest);
    } else if (sentCipher) {
        std::optional<Bytes> key;
        // A key sent along goes before the one kept in the wallet. With neither of them `key`
        // stays empty and the request is refused below.
        if (sentKey) {
            key = request->cvcEncryptionKey->bytes();
        } else if (wallet.cvcStored) {
            key = crypto::fromHex(wallet.cvcKey);
        }
        const auto plain = key ? openedCardCode(*key, *request->encryptedCvc) : std::nullopt;
        if (!plain) return errors::reply(errors::kBadRequest);
        // The new key is held back until the limits have been checked. Were it stored here, a
        // withdrawal refused for its amount would already have replaced the key that the device's
        // remembered ciphertext needs.
        if (sentKey) newKey = key;
    } else {
        return errors::reply(errors::kBadRequest);
    }
    const std::int64_t amount = *operation.amount;
    // Two separate bounds apply. With 300 left on the card and room for 200 in the account, an
    // amount of 250 passes this test and is refused by the next one.
    if (amount > wallet.cardLimit) return errors::reply(errors::kInsufficientFunds);
    if (amount > kBalanceLimit - wallet.balance) return errors::reply(errors::kUpperBalanceLimit);
    if (newKey) {
        wallet.cvcKey = crypto::upperHex(*newKey);
        wallet.cvcStored = true;
    }

    wallet.balance += amount;
    // The card's limit falls by what is drawn and nothing here raises it again, except that
    // registering a card sets it to kCardLimit.
    wallet.cardLimit -= amount;
    wallet.transactions.push_back({wallet.nextTransactionId++, nowText(),
                                   "Hentet fra kort " + wallet.cardNumber.substr(12),
                                   WalletTransaction::kWithdrawal, amount});
    VazaMid2WithdrawRespMsg reply;
    reply.newBalance = wallet.balance;
    reply.currency = kCurrency;
    return frameOf(reply);
}

// Pays money out to a bank account, from the second account when the pay-out fits it exactly and
// otherwise from the own one. Amount and currency come from `operation`, as in withdraw(); the
// request adds the account to pay to.
Bytes AccountOperations::payBack(const envelope::OpenedEnvelope& opened,
                                 const VerifiedOperation& operation, Wallet& wallet) {
    const auto request = requestOf<VazaMid2DepositReqMsg>(opened);
    if (!request || operation.currency != kCurrency || !operation.amount ||
        *operation.amount <= 0) {
        return errors::reply(errors::kBadRequest);
    }
    std::string account = text(request->depositAccountNumber);
    // With no account named, the wallet's own bank account is used. That is filled in here, so the
    // test for a named account further down has to look at the request again and not at `account`.
    if (account.empty()) account = wallet.bankAccount;
    // The account taken from the wallet is checked as well, so a pay-out without a named account
    // is refused when the wallet has none.
    if (account.size() != kBankAccountLength || !allDigits(account)) {
        return errors::reply(errors::kBadRequest);
    }
    const std::int64_t amount = *operation.amount;
    // The Divo account is paid out whole to the account the holder names: a named pay-out
    // of exactly its balance empties it. Any other pay-out draws on the own account.
    if (!text(request->depositAccountNumber).empty() && wallet.divoBalance > 0 &&
        amount == wallet.divoBalance) {
        // With 5000 in the second account and 8000 in the own one, a named pay-out of 5000 empties
        // the second and leaves the 8000 alone, while one of 4999 is drawn from the own account.
        // The new balance sent back here is that of the second account.
        wallet.divoBalance = 0;
        VazaMid2DepositRespMsg reply;
        reply.newBalance = 0;
        reply.currency = kCurrency;
        return frameOf(reply);
    }
    // The amount is known to be positive, so this single test keeps the subtraction below from
    // going under zero.
    if (amount > wallet.balance) return errors::reply(errors::kInsufficientFunds);

    wallet.balance -= amount;
    wallet.transactions.push_back({wallet.nextTransactionId++, nowText(),
                                   "Tilbakeført til " + formattedAccount(account),
                                   WalletTransaction::kPayback, -amount});
    VazaMid2DepositRespMsg reply;
    reply.newBalance = wallet.balance;
    reply.currency = kCurrency;
    return frameOf(reply);
}

Bytes AccountOperations::transactions(const envelope::OpenedEnvelope& opened,
                                      const Wallet& wallet) {
    // The request only has to parse; none of its fields narrows the list, which holds all the
    // wallet's transactions.
    const auto request = requestOf<VazaMid2GetTransactionsListReqMsg>(opened);
    if (!request) return errors::reply(errors::kBadRequest);
    VazaMid2GetTransactionsListRespMsg reply;
    reply.transactions.emplace();
    // Newest first, as a statement lists them.
    for (auto it = wallet.transactions.rbegin(); it != wallet.transactions.rend(); ++it) {
        VazaMid2TransactionMsg element;
        element.transactionDate = it->date;
        element.transactionText = it->text;
        element.transactionType = it->type;
        element.currency = kCurrency;
        element.amount = std::to_string(it->amount);
        element.transactionId = it->id;
        reply.transactions->push_back(element);
        // Entries of 500 and -200 add 500 to the money in and 200 to the money out: subtracting
        // the negative amount makes the second total positive.
        if (it->amount > 0) {
            reply.balanceIn += it->amount;
        } else {
            reply.balanceOut -= it->amount;
        }
    }
    reply.hasQxAccount = true;
    reply.hasDivoAccount = true;
    return frameOf(reply);
}

Bytes AccountOperations::agreements(const envelope::OpenedEnvelope& opened,
                                    const EnrolledUser& user, const Wallet& wallet) {
    const auto request = requestOf<VazaMid2GetRecurringPaymentsListReqMsg>(opened);
    if (!request) return errors::reply(errors::kBadRequest);
    VazaMid2GetRecurringPaymentsListRespMsg reply;
    reply.recurringPaymentsList.emplace();
    // -1 asks for every merchant, every contract or every status.
    for (const Agreement& agreement : wallet.agreements) {
        // An agreement is skipped as soon as one filter does not fit. kListInForce is a value for
        // requests that lets through agreements with status kActive; the last condition leaves it
        // out because it would otherwise be compared with the agreement's own status. A request
        // with -1 in all three fields lists everything.
        if ((request->merchantId != -1 && request->merchantId != agreement.merchantId) ||
            (request->contractId != -1 && request->contractId != agreement.contractId) ||
            (request->status == Agreement::kListInForce &&
             agreement.status != Agreement::kActive) ||
            (request->status != -1 && request->status != Agreement::kListInForce &&
             request->status != agreement.status)) {
            continue;
        }
        VazaMid2RecurringPaymentMsg element;
        element.contractId = agreement.contractId;
        // This field is a number, so the letters of the service id are dropped here.
        element.dazodozId = numericId(user.dazodozId);
        element.merchantId = agreement.merchantId;
        element.merchantName = agreement.merchantName;
        element.status = agreement.status;
        element.maxAmount = agreement.maxAmount;
        element.created = VizDate(std::chrono::milliseconds(agreement.createdMillis));
        element.minDate = element.created;
        // The end is a fixed 365 days after the start, so across a leap day it falls one day short
        // of the same date a year later.
        element.maxDate = VizDate(std::chrono::milliseconds(agreement.createdMillis) +
                                  std::chrono::hours(24 * 365));
        // An agreement never charged has no last use: the wire's none.
        if (agreement.amountUsed > 0) element.lastUsed = element.created;
        element.accountNumber = user.npsAccount;
        element.amountUsed = agreement.amountUsed;
        reply.recurringPaymentsList->push_back(element);
    }
    return frameOf(reply);
}

Bytes AccountOperations::stopAgreement(const envelope::OpenedEnvelope& opened, Wallet& wallet) {
    const auto request = requestOf<VazaMid2StopRecurringPaymentReqMsg>(opened);
    if (!request) return errors::reply(errors::kBadRequest);
    const auto agreement =
        std::find_if(wallet.agreements.begin(), wallet.agreements.end(),
                     [&](const Agreement& a) { return a.contractId == request->contractId; });
    // Stopping an agreement twice is refused just like an unknown contract, so a repeated request
    // gets an error and not a second success.
    if (agreement == wallet.agreements.end() || agreement->status == Agreement::kStopped) {
        return errors::reply(errors::kBadRequest);
    }
    agreement->status = Agreement::kStopped;
    VazaMid2StopRecurringPaymentRespMsg reply;
    return frameOf(reply);
}

Bytes AccountOperations::changePin(const envelope::OpenedEnvelope& opened, EnrolledUser& user) {
    const auto request = requestOf<VazaMid2ChangePinReqMsg>(opened);
    if (!request || !isPin(text(request->pinCodeNew))) return errors::reply(errors::kBadRequest);
    // The PIN belongs to the user record, which answer() does not save, so it is stored here
    // before success is reported.
    user.pin = request->pinCodeNew->text();
    if (!store_.putUser(user)) return errors::reply(errors::kNotStored);
    VazaMid2ChangePinRespMsg reply;
    return frameOf(reply);
}

Bytes AccountOperations::setDeviceToken(const envelope::OpenedEnvelope& opened,
                                        EnrolledUser& user) {
    const auto request = requestOf<VazaMid2SetDeviceTokenReqMsg>(opened);
    if (!request || text(request->clientDeviceToken).empty()) {
        return errors::reply(errors::kBadRequest);
    }
    // A user has one push token; the new one takes the place of the one before.
    user.pushToken = *request->clientDeviceToken;
    if (!store_.putUser(user)) return errors::reply(errors::kNotStored);
    VazaMid2SetDeviceTokenRespMsg reply;
    return frameOf(reply);
}

// The questions come in the order of the table, not in the order the holder chose them, which is
// why answers have to be matched by question id later. A wallet whose ids match no question gives
// an empty list.
Bytes AccountOperations::ownQuestions(const Wallet& wallet) {
    VazaMid2GetSecurityQuestionsRespMsg reply;
    reply.securityQuestions.emplace();
    for (const SecurityQuestion& question : securityQuestions()) {
        if (question.id != wallet.questionId1 && question.id != wallet.questionId2) continue;
        VazaMid2SecurityQuestionMsg element;
        element.questionId = question.id;
        element.question = question.text;
        reply.securityQuestions->push_back(element);
    }
    return frameOf(reply);
}

// Sets both questions and answers at once, for a device that holds the token unblockByCode() gave
// out. The questions must be two different ones from the table and neither answer may be blank.
Bytes AccountOperations::setSecurityAnswers(const envelope::OpenedEnvelope& opened,
                                            Wallet& wallet) {
    const auto request = requestOf<VazaMid2SetSecurityAnswersReqMsg>(opened);
    if (!request) return errors::reply(errors::kBadRequest);
    const auto known = [](std::int64_t id) {
        const auto& questions = securityQuestions();
        return std::any_of(questions.begin(), questions.end(),
                           [&](const SecurityQuestion& question) { return question.id == id; });
    };
    const std::string answer1 = normalisedAnswer(text(request->answer1));
    const std::string answer2 = normalisedAnswer(text(request->answer2));
    // The test for an empty token has to come along with the comparison: a wallet that has given
    // out no token would otherwise accept a request without one, as both texts are empty.
    if (wallet.qaToken.empty() || !equalTexts(text(request->qaToken), wallet.qaToken) ||
        !known(request->questionId1) || !known(request->questionId2) ||
        request->questionId1 == request->questionId2 || answer1.empty() || answer2.empty()) {
        return errors::reply(errors::kBadRequest);
    }
    // The token is used up only when the answers are accepted, so after a refusal the device can
    // try again with the same one.
    wallet.qaToken.clear();
    wallet.questionId1 = request->questionId1;
    wallet.questionId2 = request->questionId2;
    wallet.answer1 = answer1;
    wallet.answer2 = answer2;
    VazaMid2SetSecurityAnswersRespMsg reply;
    return frameOf(reply);
}

// A new code replaces the one before, so the code in an earlier letter stops working. The code
// travels in the letter, which is kept in `letters_` and handed to the listener if there is one;
// the reply to the device does not contain it.
Bytes AccountOperations::sendUnblockCode(const EnrolledUser& user, Wallet& wallet) {
    wallet.unblockCode = randomDigits(8);
    Letter letter{user.nationalId, user.commonName,
                  "Din opplåsingskode for Dazodoz Roduvov er " + wallet.unblockCode + ".",
                  wallet.unblockCode};
    letters_.push_back(letter);
    if (letterListener_) letterListener_(letter);
    VazaMid2GenerateUbcRespMsg reply;
    return frameOf(reply);
}

Bytes AccountOperations::unblockByCode(const envelope::OpenedEnvelope& opened, EnrolledUser& user,
                                       Wallet& wallet) {
    const auto request = requestOf<VazaMid2UnblockPinByUbcReqMsg>(opened);
    if (!request || !isPin(text(request->pinCodeNew))) return errors::reply(errors::kBadRequest);
    // An empty stored code means none is outstanding. Without that test, a request with no code
    // would match it.
    if (wallet.unblockCode.empty() || !equalTexts(text(request->ubc), wallet.unblockCode)) {
        return errors::reply(errors::kWrongUnblockCode);
    }
    user.pin = request->pinCodeNew->text();
    // The count of PIN tries goes back to zero in the same store as the new PIN, so the two cannot
    // come apart.
    user.pinTries = 0;
    if (!store_.putUser(user)) return errors::reply(errors::kNotStored);
    // The code is given up only after the user record has been stored; if that fails, the same
    // letter can be used again. The new token then lets the device set new security questions
    // through setSecurityAnswers().
    wallet.unblockCode.clear();
    wallet.qaToken = randomHex(16);
    VazaMid2UnblockPinByUbcRespMsg reply;
    reply.qaToken = wallet.qaToken;
    return frameOf(reply);
}

Bytes AccountOperations::unblockByAnswers(const envelope::OpenedEnvelope& opened,
                                          EnrolledUser& user, const Wallet& wallet) {
    const auto request = requestOf<VazaMid2UnblockPinBySecurityQuestionsReqMsg>(opened);
    if (!request || !isPin(text(request->pinCodeNew))) return errors::reply(errors::kBadRequest);
    // The answers belong to their questions, in whichever order the device asks them.
    const std::string answer1 = normalisedAnswer(text(request->answer1));
    const std::string answer2 = normalisedAnswer(text(request->answer2));
    // Returns a pointer to the stored answer and not a copy, so that the caller can tell which
    // question was meant and not merely what its answer says.
    const auto answerFor = [&](std::int64_t id) -> const std::string* {
        if (id == wallet.questionId1) return &wallet.answer1;
        if (id == wallet.questionId2) return &wallet.answer2;
        return nullptr;
    };
    // With questions 11 and 13 chosen in that order, a device that sends 13 first gets `answer2`
    // here and `answer1` on the next line, so its answers are compared with the right ones.
    const std::string* expected1 = answerFor(request->questionId1);
    const std::string* expected2 = answerFor(request->questionId2);
    // Equal pointers mean that the same question was sent twice, which would prove one answer and
    // not two; different questions with the same answer text still pass. A first id of 0 marks a
    // wallet without questions. All these cases give the same error as a wrong answer.
    if (wallet.questionId1 == 0 || !expected1 || !expected2 || expected1 == expected2 ||
        !equalTexts(answer1, *expected1) || !equalTexts(answer2, *expected2)) {
        return errors::reply(errors::kWrongSecurityAnswers);
    }
    user.pin = request->pinCodeNew->text();
    user.pinTries = 0;
    if (!store_.putUser(user)) return errors::reply(errors::kNotStored);
    VazaMid2UnblockPinBySecurityQuestionsRespMsg reply;
    return frameOf(reply);
}

Bytes AccountOperations::activateFingerprint(EnrolledUser& user) {
    // The new token replaces the one from an earlier activation. It is stored before it is sent,
    // so the device does not receive a token the service has failed to keep.
    user.fingerprintToken = crypto::randomBytes(16);
    if (!store_.putUser(user)) return errors::reply(errors::kNotStored);
    VazaMid2ActivateFingerprintRespMsg reply;
    reply.fingerprintToken = user.fingerprintToken;
    return frameOf(reply);
}

}  // namespace devserver
