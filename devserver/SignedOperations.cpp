#include "SignedOperations.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>

#include "ServiceCrypto.h"
#include "ServiceErrors.h"
#include "TextEncoding.h"
#include "Wallet.h"
#include "catalogue/AccountMessages.h"
#include "catalogue/CommitMessages.h"
#include "catalogue/CredentialMessages.h"
#include "catalogue/IdentificationMessages.h"
#include "catalogue/PaymentMessages.h"
#include "catalogue/SessionMessages.h"
#include "catalogue/TransactionMessages.h"

namespace devserver {

namespace {

// Session status of the establish-session reply: a challenge was created.
constexpr std::uint8_t kChallengeCreated = 1;
// The signature types: the holder's PIN (or Touch ID token), and the placeholder PIN.
constexpr std::uint8_t kSignedWithPin = 50;
constexpr std::uint8_t kSignedWithPlaceholder = 51;
// An SSID signing's source names this signature type.
constexpr std::uint8_t kSignedWithSsid = 52;
constexpr const char* kPlaceholderPin = "7429";
// The signature block: key-set id, serial number twice, counter, MAC.
constexpr std::size_t kKeySetIdLength = 2;
constexpr std::size_t kSerialLength = 8;
constexpr std::size_t kBlockLength = kKeySetIdLength + 3 * kSerialLength + 8;
// The counter's second byte marks a Touch ID signature.
constexpr std::uint8_t kFingerprintMark = 0x02;
// The source types: an identity source, and a payment source with currency and amount.
constexpr std::uint8_t kIdentitySource = 2;
constexpr std::uint8_t kPaymentSource = 3;

// Every signed operation the device sends: the text it hashes into its challenge and how
// it must be signed. This is the service's side of the request factory's contract.
struct Operation {
    std::uint8_t type;
    const char* challengeText;
    std::uint8_t signatureType;
    bool payment = false;
    // May also come unsigned (signature type 0).
    bool unsignedAllowed = false;
};

constexpr std::array<Operation, 21> kOperations = {{
    {VazaMid2AppLoginReqMsg::kType, "Login", kSignedWithPin},
    {VazaMid2AppLogoutReqMsg::kType, "Logout", kSignedWithPlaceholder},
    {VazaMid2GetAccountInfoReqMsg::kType, "GetAccountInfo", kSignedWithPlaceholder},
    {VazaMid2VerifyMidReqMsg::kType, "VerifyMid", kSignedWithPlaceholder},
    {VazaMid2GetDazodozIdReqMsg::kType, "GetDazodozId", kSignedWithPlaceholder},
    {VazaMid2GetCreditCardInfoReqMsg::kType, "GetCreditCardInfo", kSignedWithPlaceholder},
    {VazaMid2GetTransactionsListReqMsg::kType, "GetTransactionsList", kSignedWithPlaceholder},
    {VazaMid2SetCreditCardInfoReqMsg::kType, "SetCreditCard", kSignedWithPin},
    {VazaMid2WithdrawReqMsg::kType, "WithdrawMoney", kSignedWithPin, true},
    // Signed over the bank account's number when the payback names one.
    {VazaMid2DepositReqMsg::kType, "Deposit", kSignedWithPin, true},
    {VazaMid2ChangePinReqMsg::kType, "ChangePin", kSignedWithPin},
    {VazaMid2GetRecurringPaymentsListReqMsg::kType, "CreateRecuringPaymentList",
     kSignedWithPlaceholder},
    {VazaMid2StopRecurringPaymentReqMsg::kType, "StopRecurringPayment", kSignedWithPlaceholder},
    {VazaMid2SetDeviceTokenReqMsg::kType, "SetDeviceToken", kSignedWithPin},
    // Unsigned it asks for every question, signed for the holder's own two.
    {VazaMid2GetSecurityQuestionsReqMsg::kType, "GetSecurityQuetions", kSignedWithPlaceholder,
     false, true},
    {VazaMid2SetSecurityAnswersReqMsg::kType, "SetSecurityQuetions", kSignedWithPlaceholder},
    {VazaMid2GenerateUbcReqMsg::kType, "GenerateUbc", kSignedWithPlaceholder},
    {VazaMid2UnblockPinByUbcReqMsg::kType, "UnblockPinByUbc", kSignedWithPlaceholder},
    {VazaMid2UnblockPinBySecurityQuestionsReqMsg::kType, "UnblockPinBySequrityQuestions",
     kSignedWithPlaceholder},
    {VazaMid2ActivateFingerprintReqMsg::kType, "activatefingerprint", kSignedWithPin},
    {VazaMid2GetIdInfoReqMsg::kType, "GetIdInfo", kSignedWithPlaceholder},
}};

// How many fields the request class of `type` declares, by generating an empty one; 0 for
// a type that is not one of the operations above.
template <class... Requests>
std::size_t declaredFieldsAmong(std::uint8_t type) {
    std::size_t count = 0;
    const auto countOf = [&]<class Request>(Request request) {
        if (type != Request::kType) return;
        request.generateMessage();
        count = request.getNumberOfFields();
    };
    (countOf(Requests()), ...);
    return count;
}

std::size_t declaredFields(std::uint8_t type) {
    return declaredFieldsAmong<
        VazaMid2AppLoginReqMsg, VazaMid2AppLogoutReqMsg, VazaMid2GetAccountInfoReqMsg,
        VazaMid2VerifyMidReqMsg, VazaMid2GetDazodozIdReqMsg, VazaMid2GetCreditCardInfoReqMsg,
        VazaMid2GetTransactionsListReqMsg, VazaMid2SetCreditCardInfoReqMsg, VazaMid2WithdrawReqMsg,
        VazaMid2DepositReqMsg, VazaMid2ChangePinReqMsg, VazaMid2GetRecurringPaymentsListReqMsg,
        VazaMid2StopRecurringPaymentReqMsg, VazaMid2SetDeviceTokenReqMsg,
        VazaMid2GetSecurityQuestionsReqMsg, VazaMid2SetSecurityAnswersReqMsg,
        VazaMid2GenerateUbcReqMsg, VazaMid2UnblockPinByUbcReqMsg,
        VazaMid2UnblockPinBySecurityQuestionsReqMsg, VazaMid2ActivateFingerprintReqMsg,
        VazaMid2GetIdInfoReqMsg>(type);
}

const Operation* operationOf(std::uint8_t type) {
    for (const Operation& operation : kOperations) {
        if (operation.type == type) return &operation;
    }
    return nullptr;
}

template <class Message>
Bytes frameOf(Message& message) {
    message.generateMessage();
    return message.messageBuffer();
}

std::optional<std::int64_t> counterOf(const std::optional<Bytes>& field) {
    if (!field || field->size() != 8) return std::nullopt;
    std::uint64_t value = 0;
    for (std::uint8_t byte : *field) value = (value << 8) | byte;
    return static_cast<std::int64_t>(value);
}

Bytes joined(std::initializer_list<ByteView> parts) {
    Bytes out;
    bool first = true;
    for (ByteView part : parts) {
        if (!first) out.push_back('|');
        first = false;
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

using crypto::upperHex;

// The bytes that upper-case hexadecimal text spells; none for anything else.
std::optional<Bytes> fromUpperHex(ByteView text) {
    const std::string_view hex(reinterpret_cast<const char*>(text.data()), text.size());
    return crypto::fromHex(hex, /*upperOnly=*/true);
}

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

using crypto::pinBlock;
using crypto::transactionMac;

// The parts of the signed message a device sends.
struct SignedParts {
    std::uint8_t sourceType = 0;
    std::uint8_t sourceSubType = 0;
    std::uint8_t signatureType = 0;
    Bytes idValue;
    Bytes challengeId;
    Bytes hashedText;
    Bytes smsSessionId;
    Bytes signature;
    // A payment source's currency (ISO 8859-1 text) and amount field.
    Bytes currency;
    Bytes amount;
};

// Reads the signed message, insisting on the shapes the device makes: signed message and
// source of the rule's subtype (a payment source of subtype 0), the serial number as the id
// (type 1), the rule's reference; an identity source has five fields, a payment source seven
// (currency and an 8-byte amount).
std::optional<SignedParts> readSignedMessage(ByteView bytes, const SignatureRule& rule) {
    const std::uint8_t sourceType = rule.payment ? kPaymentSource : kIdentitySource;
    const std::uint8_t sourceSubType = rule.payment ? 0 : rule.subType;
    const auto signedMsg = envelope::parseFrame(bytes);
    if (!signedMsg || signedMsg->type != 0 || signedMsg->subType != rule.subType ||
        signedMsg->fields.size() < 2) {
        return std::nullopt;
    }
    const std::size_t fieldCount = rule.payment ? 7 : 5;
    const auto source = envelope::parseFrame(signedMsg->fields[0]);
    if (!source || source->type != sourceType || source->subType != sourceSubType ||
        source->fields.size() != fieldCount || source->fields[0].size() != 1 ||
        source->fields[2] != Bytes{1} || source->fields[3] != rule.reference) {
        return std::nullopt;
    }
    if (rule.payment && source->fields[6].size() != 8) return std::nullopt;
    const auto challenge = envelope::parseFrame(source->fields[4]);
    if (!challenge || challenge->type != 0 || challenge->subType != 0 ||
        challenge->fields.size() != 4 || challenge->fields[2] != rule.merchantChallenge) {
        return std::nullopt;
    }
    SignedParts parts;
    parts.sourceType = sourceType;
    parts.sourceSubType = sourceSubType;
    parts.signatureType = source->fields[0][0];
    parts.idValue = source->fields[1];
    parts.challengeId = challenge->fields[0];
    parts.hashedText = challenge->fields[1];
    parts.smsSessionId = challenge->fields[3];
    parts.signature = signedMsg->fields[1];
    if (rule.payment) {
        parts.currency = source->fields[5];
        parts.amount = source->fields[6];
    }
    return parts;
}

// The texts an operation may be signed over: its own, or for a payback to a named bank
// account that account's number.
std::vector<std::string> challengeTextsOf(const Operation& operation,
                                          const envelope::OpenedEnvelope& opened) {
    if (operation.type == VazaMid2DepositReqMsg::kType) {
        VazaMid2DepositReqMsg deposit;
        if (envelope::readRequest(deposit, opened) && deposit.depositAccountNumber &&
            !deposit.depositAccountNumber->empty()) {
            return {*deposit.depositAccountNumber};
        }
    }
    return {operation.challengeText};
}

// The merchants' skins, as skin texts. Each logo is a small PNG at the screen scales 1 to
// 3, sent with the scale prefix of the scale the device asks for.
constexpr const char* kLogo1x =
    "89504E470D0A1A0A0000000D49484452000000180000000808020000006CC3A834000000097048597300"
    "000EC400000EC401952B0E1B0000002C49444154289163948E5360A00660A28A290C0C0C2C10EAC9C2FB"
    "7021997845320CA29A8B069F418C832ED600CC480443878BB76C0000000049454E44AE426082";
constexpr const char* kLogo2x =
    "89504E470D0A1A0A0000000D4948445200000030000000100802000000DFCC6BE6000000097048597300"
    "000EC400000EC401952B0E1B0000004249444154488963948E5360184C8069A01D800E461D4408B02073"
    "9E2CBC8F55914CBC225D1CC3C030084368D44184C0A8830881510711028CA375190130EA20420000951F"
    "04530A67A9C20000000049454E44AE426082";
constexpr const char* kLogo3x =
    "89504E470D0A1A0A0000000D4948445200000048000000180802000000D6012CE7000000097048597300"
    "000EC400000EC401952B0E1B0000005849444154588563948E5360188E8069A01D402B30EAB1A106463D"
    "36D4000BA6D09385F7096A938957A48163A809866D8C8D7A6CA881518F0D3530EAB1A106463D36D4C0A8"
    "C7861A601CED410F3130EAB1A106463D36D40000BE0804634207322F0000000049454E44AE426082";
// A check of two light greens, 4 x 4 points at scale 2, for a patterned background.
constexpr const char* kCheckTile =
    "89504E470D0A1A0A0000000D4948445200000008000000080803000000F3D14EB900000006504C5445DC"
    "EDC8F1F8E912938892000000097048597300000EC400000EC401952B0E1B000000144944415408996360"
    "0002462060C0C320240F040004C80021610908FF0000000049454E44AE426082";

struct MerchantSkin {
    std::int32_t merchantId;
    std::int32_t skinId;
    // The skin text up to its background pattern and logo.
    const char* text;
    // Whether its background is the check tile as a pattern.
    bool checkedBackground = false;
};

constexpr MerchantSkin kSkins[] = {
    {1234, 7,
     "{\"skinname\":\"Rørvik Sparebank\",\"navbartintcolor\":\"#1B5E20\","
     "\"backgroundcolor\":\"#F1F8E9\",\"backgroundtextcolor\":\"#1B5E20\","
     "\"infobarbackgroundcolor\":\"#2E7D32\",\"infobartextcolor\":\"#FFFFFF\","
     "\"infobuttontype\":1,\"iscobrandedskin\":1,\"logoastoolbar\":0"},
    {12, 3,
     "{\"skinname\":\"Kvitt\",\"navbartintcolor\":\"#33691E\","
     "\"infobuttontype\":2,\"iscobrandedskin\":0,\"logoastoolbar\":1",
     true},
};

// The skin text of `skin` with its logo at `scale` (the screen scale times ten).
std::string skinText(const MerchantSkin& skin, std::int32_t scale) {
    std::string text = skin.text;
    if (skin.checkedBackground) {
        text += std::string(",\"backgroundcolor\":\"pattern(20;") + kCheckTile + ")\"";
    }
    const int factor = std::clamp(scale / 10, 1, 3);
    const char* logo = factor == 1 ? kLogo1x : factor == 2 ? kLogo2x : kLogo3x;
    return text + ",\"logo\":\"" + std::to_string(factor * 10) + ";" + logo + "\"}";
}

}  // namespace

bool SignedOperations::handles(std::uint8_t type) {
    return type == VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg::kType ||
           type == VazaMid2GetSkinDataReqMsg::kType || type == VazaMid2Commit2ccReqMsg::kType ||
           type == VazaSSIDCommitReqMsg::kType || operationOf(type) != nullptr;
}

Bytes SignedOperations::answer(const envelope::OpenedEnvelope& opened) {
    switch (opened.type) {
        case VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg::kType:
            // The counters, the challenge and whatever the session's facts change.
            return inOneCommit([&] { return establishSession(opened); });
        case VazaMid2GetSkinDataReqMsg::kType:
            return skin(opened);
        case VazaMid2Commit2ccReqMsg::kType:
            // The used challenge, the counter and the assignment's end together: an answer
            // told it was not stored must find its assignment still waiting when sent again.
            return inOneCommit([&] { return commit2cc(opened); });
        case VazaSSIDCommitReqMsg::kType:
            return inOneCommit([&] { return commitSsid(opened); });
        default:
            // The used challenge, the counter, the PIN tries and the operation's own changes.
            return inOneCommit([&] { return signedOperation(opened); });
    }
}

Bytes SignedOperations::inOneCommit(const std::function<Bytes()>& exchange) {
    ServiceStore::Transaction transaction(store_);
    if (!transaction.held()) return errors::reply(errors::kNotStored);
    const std::size_t verifiedBefore = verified_.size();
    undoExchange_ = false;
    Bytes reply = exchange();
    // Committed before the reply goes: a reply must not tell of a change the store does
    // not hold. An exchange whose write failed keeps none: the transaction ends undone.
    if (std::exchange(undoExchange_, false) || !transaction.commit()) {
        verified_.resize(verifiedBefore);
        return errors::reply(errors::kNotStored);
    }
    return reply;
}

Bytes SignedOperations::notStored() {
    undoExchange_ = true;
    return errors::reply(errors::kNotStored);
}

std::optional<Bytes> SignedOperations::issueFingerprintToken(const std::string& nationalId) {
    auto user = store_.userByNationalId(nationalId);
    if (!user) return std::nullopt;
    user->fingerprintToken = crypto::randomBytes(16);
    if (!store_.putUser(*user)) return std::nullopt;
    return user->fingerprintToken;
}

Bytes SignedOperations::establishSession(const envelope::OpenedEnvelope& opened) {
    VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg request;
    if (!envelope::readRequest(request, opened)) return errors::reply(errors::kBadRequest);
    auto user = store_.userBySerialNumber(request.midSerialNumber.value_or(Bytes()));
    if (!user || !request.midSerialNumber) return errors::reply(errors::kUserNotFound);
    const auto requestCounter = counterOf(request.midRequestCounter);
    const auto sequenceNumber = counterOf(request.midSequenceNumber);
    if (!requestCounter || !sequenceNumber || !request.policyId ||
        !acceptedPolicies_.contains(*request.policyId)) {
        return errors::reply(errors::kBadRequest);
    }

    // The client elements prove the device holds the request key and the hardware id it
    // enrolled with, for exactly these counters.
    const Bytes expected =
        crypto::sha1(joined({user->hardwareId, user->challengeRequestKey,
                             *request.midSequenceNumber, *request.midRequestCounter}));
    if (!crypto::equalSecrets(request.hashedClientElements.value_or(Bytes()), expected)) {
        return errors::reply(errors::kBadRequest);
    }
    // Every value is good once: a replayed or lowered counter is a sequence error.
    if (*requestCounter <= user->requestCounter) return errors::reply(errors::kSequence);
    if (*sequenceNumber <= user->sequenceNumber) return errors::reply(errors::kPinSequence);
    user->requestCounter = *requestCounter;
    user->sequenceNumber = *sequenceNumber;
    if (!store_.putUser(*user)) return errors::reply(errors::kNotStored);

    // The counters are spent even when the session then cannot open as asked.
    if (sessionHook_) {
        if (auto answered = sessionHook_(*user, opened)) return std::move(*answered);
    }
    VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg reply;
    reply.pinBlocked = user->pinTries >= kPinTries;
    if (request.clientContext == Assignments::kPushedContext) {
        if (const auto refusal = assignments_.pushedSession(*user, request, reply)) {
            return errors::reply(*refusal);
        }
    }
    if (const auto refusal = accounts_.sessionFacts(*user, request, reply)) {
        return errors::reply(*refusal);
    }
    assignments_.describe(reply);
    if (nextSessionStatus_) {
        reply.sessionStatus = *nextSessionStatus_;
        nextSessionStatus_.reset();
        return frameOf(reply);
    }
    IssuedChallenge challenge;
    challenge.challengeId = crypto::randomBytes(8);
    challenge.serialNumber = user->serialNumber;
    challenge.challenge = crypto::randomBytes(20);
    challenge.sequenceNumber = *sequenceNumber;
    if (!store_.putChallenge(challenge)) return errors::reply(errors::kNotStored);
    // An assignment's answer must be signed over the challenge of the session that named it.
    if (reply.requestId2cc) assignments_.bind(*reply.requestId2cc, *user, challenge.challengeId);
    reply.sessionStatus = kChallengeCreated;
    reply.challengeId = challenge.challengeId;
    reply.challenge = challenge.challenge;
    return frameOf(reply);
}

Bytes SignedOperations::signedOperation(const envelope::OpenedEnvelope& opened) {
    const Operation* operation = operationOf(opened.type);
    // A device sends no field its message does not have.
    if (!operation || opened.inner.fields.size() > declaredFields(operation->type)) {
        return errors::reply(errors::kBadRequest);
    }

    if (opened.inner.fields.empty() || opened.inner.fields[0].empty()) {
        if (!operation->unsignedAllowed) return errors::reply(errors::kSignatureTypeNotAccepted);
        VerifiedOperation unsignedOperation;
        unsignedOperation.type = operation->type;
        verified_.push_back(unsignedOperation);
        return accounts_.answerUnsigned(opened);
    }

    SignatureRule rule;
    rule.challengeTexts = challengeTextsOf(*operation, opened);
    rule.signatureType = operation->signatureType;
    rule.payment = operation->payment;
    rule.nextSequenceNumber = operation->payment;
    rule.latestSessionOnly = operation->payment;
    rule.fingerprintAllowed = operation->type == VazaMid2AppLoginReqMsg::kType;
    auto result = check(opened.inner.fields[0], rule);
    if (const auto* code = std::get_if<std::int32_t>(&result)) return errors::reply(*code);
    auto& verified = std::get<Verified>(result);
    verified.operation.type = operation->type;
    verified_.push_back(verified.operation);
    return accounts_.answer(opened, verified.user, verified.operation);
}

std::variant<SignedOperations::Verified, std::int32_t> SignedOperations::check(
    ByteView signedMsg, const SignatureRule& rule) {
    const auto parts = readSignedMessage(signedMsg, rule);
    if (!parts) return errors::kBadRequest;

    // The signer is the device whose serial number the id value spells.
    const auto serialNumber = fromUpperHex(parts->idValue);
    auto user = serialNumber ? store_.userBySerialNumber(*serialNumber) : std::nullopt;
    if (!user) return errors::kUserNotFound;

    // The challenge must be one this device was issued and has not used; an attempt whose
    // counter holds uses it up, whatever its outcome, but for a wrong PIN where the rule
    // keeps it.
    auto challenge = store_.challenge(parts->challengeId);
    if (!challenge || (challenge->used && !rule.usedChallengeAllowed) ||
        challenge->serialNumber != user->serialNumber ||
        (rule.challengeId && *rule.challengeId != parts->challengeId)) {
        return errors::kSequence;
    }

    // The counters only go up: one used since this challenge's session means that a later
    // exchange may have read the holder's record, which a transfer must not change after it.
    if (rule.latestSessionOnly && user->sequenceNumber > challenge->sequenceNumber)
        return errors::kSequence;

    const std::string* challengeText = nullptr;
    for (const std::string& text : rule.challengeTexts) {
        if (parts->hashedText == crypto::sha1(bytesOf(text))) challengeText = &text;
    }
    if (!challengeText || parts->smsSessionId != user->smsSessionId) return errors::kBadRequest;
    if (parts->signatureType != rule.signatureType) return errors::kSignatureTypeNotAccepted;

    // The signature block names this holder's key set and serial number, and the counter
    // the session bound (or the next one).
    auto read = readSignatureBlock(parts->signature, *user);
    if (const auto* code = std::get_if<std::int32_t>(&read)) return *code;
    const SignatureBlock& block = std::get<SignatureBlock>(read);
    std::int64_t sequenceNumber = challenge->sequenceNumber + (rule.nextSequenceNumber ? 1 : 0);
    if (rule.counterAfterLast) {
        sequenceNumber = counterOf(block.counter).value_or(0);
        if (sequenceNumber <= std::max(user->sequenceNumber, challenge->sequenceNumber)) {
            return errors::kPinSequence;
        }
    }
    const Bytes expectedCounter = envelope::longField(sequenceNumber);
    if (block.counter != expectedCounter) return errors::kPinSequence;
    // Only now: an earlier attempt sent again fails on its counter above, and must not take
    // the challenge from the holder's next try.
    challenge->used = true;
    if (!store_.putChallenge(*challenge)) return errors::kNotStored;
    if (sequenceNumber > user->sequenceNumber) {
        user->sequenceNumber = sequenceNumber;
        if (!store_.putUser(*user)) return errors::kNotStored;
    }

    // What the device signed: the hashed challenge bound to the device and the SMS session
    // data, which never travel, rebuilt here from the service's own records; the source
    // carries what travelled.
    envelope::Frame signedChallenge;
    signedChallenge.type = 0;
    signedChallenge.subType = 0;
    signedChallenge.fields = {
        boundChallenge(*user, challenge->challengeId, challenge->challenge, expectedCounter),
        parts->hashedText, rule.merchantChallenge, user->smsSessionData};
    envelope::Frame signedSource;
    signedSource.type = parts->sourceType;
    signedSource.subType = parts->sourceSubType;
    signedSource.fields = {Bytes{parts->signatureType}, bytesOf(upperHex(user->serialNumber)),
                           Bytes{1}, rule.reference, envelope::buildFrame(signedChallenge)};
    if (rule.payment) {
        signedSource.fields.push_back(parts->currency);
        signedSource.fields.push_back(parts->amount);
    }
    const Bytes source = envelope::buildFrame(signedSource);

    Verified verified;
    verified.operation.nationalId = user->nationalId;
    verified.operation.signatureType = parts->signatureType;
    verified.operation.challengeText = *challengeText;
    if (rule.payment) {
        verified.operation.currency = std::string(parts->currency.begin(), parts->currency.end());
        verified.operation.amount = counterOf(parts->amount);
    }
    const std::int32_t pinTriesBefore = user->pinTries;
    const auto signedWith =
        checkMac(block, source, *user, store_, rule.fingerprintAllowed,
                 parts->signatureType == kSignedWithPin && !rule.placeholderPin);
    if (const auto* code = std::get_if<std::int32_t>(&signedWith)) {
        // The counter this attempt spent stays spent, so the same message cannot come again.
        const bool wrongPin = *code == errors::kSignatureFailed && user->pinTries > pinTriesBefore;
        if (wrongPin && rule.keptAfterWrongPin && challengeKeptAfterWrongPin_) {
            challenge->used = false;
            if (!store_.putChallenge(*challenge)) return errors::kNotStored;
        }
        return *code;
    }
    verified.operation.signedWith = std::get<SignedWith>(signedWith);
    verified.user = std::move(*user);
    return verified;
}

std::variant<SignedOperations::SignatureBlock, std::int32_t> SignedOperations::readSignatureBlock(
    ByteView bytes, const EnrolledUser& user) {
    if (bytes.size() != kBlockLength) return errors::kBadRequest;
    const auto at = [&](std::size_t offset, std::size_t length) {
        return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                     bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
    };
    const std::size_t counterAt = kKeySetIdLength + 2 * kSerialLength;
    if (at(0, kKeySetIdLength) != user.keySetId ||
        at(kKeySetIdLength, kSerialLength) != user.serialNumber ||
        at(kKeySetIdLength + kSerialLength, kSerialLength) != user.serialNumber) {
        return errors::kSignatureFailed;
    }
    SignatureBlock block;
    block.counter = at(counterAt, 8);
    block.touchId = block.counter[1] == kFingerprintMark;
    block.counter[1] = 0;
    block.mac = at(counterAt + 8, 8);
    return block;
}

Bytes SignedOperations::boundChallenge(const EnrolledUser& user, ByteView challengeId,
                                       ByteView challenge, ByteView counter) {
    return crypto::sha1(
        joined({user.hardwareId, user.challengeBindingKey, challengeId, challenge, counter}));
}

bool SignedOperations::countWrongPin(EnrolledUser& user, ServiceStore& store) {
    ++user.pinTries;
    if (!store.putUser(user)) return false;
    if (user.pinTries < kPinTries) return true;
    // The PIN that proved the session is blocked: the session ends with it, and only a login
    // with the PIN made anew opens another.
    const auto state = store.walletState(user.nationalId);
    auto wallet = state ? walletFromJson(*state) : std::nullopt;
    if (!wallet || !wallet->loggedIn) return true;
    wallet->loggedIn = false;
    return store.putWalletState(user.nationalId, walletJson(*wallet));
}

std::variant<SignedWith, std::int32_t> SignedOperations::checkMac(
    const SignatureBlock& block, ByteView source, EnrolledUser& user, ServiceStore& store,
    bool fingerprintAllowed, bool holderPin) {
    if (block.touchId) {
        const bool tokenAccepted = fingerprintAllowed && user.fingerprintToken.size() >= 8;
        const auto expectedMac =
            tokenAccepted
                ? transactionMac(user.basisKey, source, block.counter, user.fingerprintToken)
                : std::nullopt;
        if (!expectedMac || !crypto::equalSecrets(block.mac, *expectedMac)) {
            return errors::kFingerprintTokenRejected;
        }
        return SignedWith::FingerprintToken;
    }
    if (holderPin) {
        // The placeholder stands for "no PIN asked": an operation that asks for the holder's
        // PIN never takes it, not even from a holder who chose the same four digits.
        const auto placeholderMac =
            transactionMac(user.basisKey, source, block.counter, pinBlock(kPlaceholderPin));
        if (placeholderMac && crypto::equalSecrets(block.mac, *placeholderMac)) {
            return errors::kSignatureFailed;
        }
        if (user.pinTries >= kPinTries) return errors::kTooManyPinRetries;
        const auto expectedMac =
            transactionMac(user.basisKey, source, block.counter, pinBlock(user.pin));
        if (!expectedMac || !crypto::equalSecrets(block.mac, *expectedMac)) {
            if (!countWrongPin(user, store)) return errors::kNotStored;
            return user.pinTries >= kPinTries ? errors::kTooManyPinRetries
                                              : errors::kSignatureFailed;
        }
        if (user.pinTries != 0) {
            user.pinTries = 0;
            if (!store.putUser(user)) return errors::kNotStored;
        }
        return SignedWith::HolderPin;
    }
    const auto expectedMac =
        transactionMac(user.basisKey, source, block.counter, pinBlock(kPlaceholderPin));
    if (!expectedMac || !crypto::equalSecrets(block.mac, *expectedMac)) {
        return errors::kSignatureFailed;
    }
    return SignedWith::PlaceholderPin;
}

Bytes SignedOperations::commit2cc(const envelope::OpenedEnvelope& opened) {
    VazaMid2Commit2ccReqMsg request;
    if (!envelope::readRequest(request, opened) || !request.clientSignedMsg) {
        return errors::reply(errors::kBadRequest);
    }
    std::int32_t refusal = 0;
    auto assignment = assignments_.pending(request.requestId2cc.value_or(""), refusal);
    if (!assignment) return errors::reply(refusal);
    // An SSID signing is answered with its own commit.
    if (assignment->type == Assignment::kSsid) return errors::reply(errors::kBadRequest);
    const auto user = store_.userByNationalId(assignment->nationalId);
    if (!user || request.midId != upperHex(user->serialNumber)) {
        return errors::reply(errors::kUserNotFound);
    }
    const bool cancel = request.cancelTransaction;

    // A payment comes signed over its amount, except from a device that found the
    // assignment itself: that one answers every assignment as an identification.
    const auto signedMsg = envelope::parseFrame(*request.clientSignedMsg);
    const auto source = signedMsg && !signedMsg->fields.empty()
                            ? envelope::parseFrame(signedMsg->fields[0])
                            : std::nullopt;
    SignatureRule rule;
    rule.payment =
        assignment->type == Assignment::kPayment && source && source->type == kPaymentSource;
    rule.challengeTexts = {Assignments::kPassiveText, Assignments::kKnownPassiveText};
    if (assignment->type != Assignment::kPayment || rule.payment) {
        rule.challengeTexts.push_back(Assignments::kPushedText);
    }
    rule.signatureType = kSignedWithPin;
    rule.subType = 2;
    rule.reference = bytesOf(assignment->reference);
    rule.merchantChallenge = latin1FromText(assignment->challenge).value_or(Bytes());
    rule.challengeId = assignment->challengeId;
    rule.counterAfterLast = true;
    rule.fingerprintAllowed = !cancel;
    rule.placeholderPin = cancel;
    rule.usedChallengeAllowed = cancel;
    rule.keptAfterWrongPin = !cancel;
    if (assignment->challengeId.empty()) return errors::reply(errors::kSequence);
    auto result = check(*request.clientSignedMsg, rule);
    if (const auto* code = std::get_if<std::int32_t>(&result)) {
        return *code == errors::kNotStored ? notStored() : errors::reply(*code);
    }
    auto& verified = std::get<Verified>(result);
    if (rule.payment && (verified.operation.amount != assignment->amount ||
                         verified.operation.currency != assignment->currency)) {
        return errors::reply(errors::kBadRequest);
    }
    // A remembered card code comes as its ciphertext alone: it must open with the key the
    // service kept for the holder's card, as for a withdrawal.
    const bool rememberedCode = request.encryptedCvc && !request.encryptedCvc->empty() &&
                                (!request.cvcEncryptionKey || request.cvcEncryptionKey->empty());
    if (assignment->type == Assignment::kPayment && !cancel && rememberedCode &&
        !accounts_.opensRememberedCardCode(assignment->nationalId, *request.encryptedCvc)) {
        return errors::reply(errors::kBadRequest);
    }
    verified.operation.type = VazaMid2Commit2ccReqMsg::kType;
    assignment->challengeText = verified.operation.challengeText;
    assignment->answer = verified.operation.signedWith == SignedWith::FingerprintToken
                             ? Assignment::Answer::FingerprintToken
                         : verified.operation.signedWith == SignedWith::HolderPin
                             ? Assignment::Answer::HolderPin
                             : Assignment::Answer::PlaceholderPin;
    assignment->cvc2 = request.cvc2 ? request.cvc2->text() : std::string();
    assignment->encryptedCvc = request.encryptedCvc.value_or(Bytes());
    assignment->cvcEncryptionKey =
        request.cvcEncryptionKey ? request.cvcEncryptionKey->bytes() : Bytes();
    if (!assignments_.close(*assignment, cancel)) return notStored();
    verified_.push_back(verified.operation);
    VazaMid2Commit2ccRespMsg reply;
    return frameOf(reply);
}

Bytes SignedOperations::commitSsid(const envelope::OpenedEnvelope& opened) {
    VazaSSIDCommitReqMsg request;
    if (!envelope::readRequest(request, opened) || !request.clientSignedMsg) {
        return errors::reply(errors::kBadRequest);
    }
    std::int32_t refusal = 0;
    auto assignment = assignments_.pending(request.requestId2cc.value_or(""), refusal);
    if (!assignment) return errors::reply(refusal);
    if (assignment->type != Assignment::kSsid) return errors::reply(errors::kBadRequest);
    auto user = store_.userByNationalId(assignment->nationalId);
    if (!user || request.midId != bytesOf(upperHex(user->serialNumber))) {
        return errors::reply(errors::kUserNotFound);
    }
    const bool cancel = request.cancelTransaction;
    auto result = checkSsid(*request.clientSignedMsg, *user, *assignment, cancel);
    if (const auto* code = std::get_if<std::int32_t>(&result)) {
        return *code == errors::kNotStored ? notStored() : errors::reply(*code);
    }
    auto& verified = std::get<VerifiedOperation>(result);
    verified.type = VazaSSIDCommitReqMsg::kType;
    assignment->challengeText = verified.challengeText;
    assignment->answer =
        verified.signedWith == SignedWith::FingerprintToken ? Assignment::Answer::FingerprintToken
        : verified.signedWith == SignedWith::HolderPin      ? Assignment::Answer::HolderPin
                                                            : Assignment::Answer::PlaceholderPin;
    if (!assignments_.close(*assignment, cancel)) return notStored();
    verified_.push_back(verified);
    VazaSSIDCommitRespMsg reply;
    return frameOf(reply);
}

std::variant<VerifiedOperation, std::int32_t> SignedOperations::checkSsid(
    ByteView signedBytes, EnrolledUser& user, const Assignment& assignment, bool cancel) {
    // The signed message: an encrypt source (type 6) and an encoded cryptogram (1/54).
    const auto signedMsg = envelope::parseFrame(signedBytes);
    if (!signedMsg || signedMsg->type != 0 || signedMsg->fields.size() < 2) {
        return errors::kBadRequest;
    }
    const auto source = envelope::parseFrame(signedMsg->fields[0]);
    const auto encoded = envelope::parseFrame(signedMsg->fields[1]);
    if (!source || source->type != 6 || source->subType != 0 || source->fields.size() < 6 ||
        source->fields[0] != Bytes{kSignedWithSsid} ||
        source->fields[1] != bytesOf(upperHex(user.serialNumber)) ||
        source->fields[2] != Bytes{1} || source->fields[3] != bytesOf(assignment.reference) ||
        source->fields[5] != assignment.dtbs || !encoded || encoded->type != 1 ||
        encoded->subType != 54 || encoded->fields.size() < 3) {
        return errors::kBadRequest;
    }
    const auto challengeMsg = envelope::parseFrame(source->fields[4]);
    if (!challengeMsg || challengeMsg->fields.size() != 4 ||
        challengeMsg->fields[2] != latin1FromText(assignment.challenge).value_or(Bytes()) ||
        challengeMsg->fields[3] != user.smsSessionId || encoded->fields[0] != user.smsSessionId) {
        return errors::kBadRequest;
    }
    std::string challengeText;
    for (const char* text :
         {Assignments::kPushedText, Assignments::kPassiveText, Assignments::kKnownPassiveText}) {
        if (challengeMsg->fields[1] == crypto::sha1(bytesOf(text))) challengeText = text;
    }
    if (challengeText.empty()) return errors::kBadRequest;

    // Both parts name the challenge bound to the assignment, which an attempt whose counter
    // holds uses up but for a wrong PIN (a cancellation may come over one the enrolment check
    // that named the assignment used).
    const Bytes& challengeId = challengeMsg->fields[0];
    auto challenge = store_.challenge(challengeId);
    if (assignment.challengeId.empty() || challengeId != assignment.challengeId ||
        encoded->fields[1] != challengeId || !challenge || (challenge->used && !cancel) ||
        challenge->serialNumber != user.serialNumber) {
        return errors::kSequence;
    }

    // The record: key-set id, serial number, token type, counter, the cryptogram's length
    // and the cryptogram.
    const Bytes& record = encoded->fields[2];
    constexpr std::size_t kHead = kKeySetIdLength + kSerialLength + 2 + 8 + 4;
    if (record.size() <= kHead) return errors::kBadRequest;
    const auto at = [&](std::size_t offset, std::size_t length) {
        return Bytes(record.begin() + static_cast<std::ptrdiff_t>(offset),
                     record.begin() + static_cast<std::ptrdiff_t>(offset + length));
    };
    if (at(0, kKeySetIdLength) != user.keySetId ||
        at(kKeySetIdLength, kSerialLength) != user.serialNumber) {
        return errors::kSignatureFailed;
    }
    const Bytes tokenType = at(kKeySetIdLength + kSerialLength, 2);
    const Bytes counter = at(kKeySetIdLength + kSerialLength + 2, 8);
    const auto length = envelope::readInt32(at(kHead - 4, 4));
    if (!length || static_cast<std::size_t>(*length) != record.size() - kHead) {
        return errors::kBadRequest;
    }
    const Bytes cryptogram(record.begin() + kHead, record.end());
    const std::int64_t sequenceNumber = counterOf(counter).value_or(0);
    if (sequenceNumber <= std::max(user.sequenceNumber, challenge->sequenceNumber)) {
        // An earlier attempt sent again: it leaves the challenge to the holder's next try.
        return errors::kPinSequence;
    }
    challenge->used = true;
    if (!store_.putChallenge(*challenge)) return errors::kNotStored;
    user.sequenceNumber = sequenceNumber;
    if (!store_.putUser(user)) return errors::kNotStored;

    const bool touchId = tokenType == Bytes{0x00, 0x02};
    if (!touchId && tokenType != Bytes{0x00, 0x01}) return errors::kBadRequest;
    VerifiedOperation verified;
    verified.nationalId = user.nationalId;
    verified.signatureType = kSignedWithSsid;
    verified.challengeText = challengeText;

    // The cryptogram's key: the first 24 bytes of SHA-256 of "secret|basis key|counter";
    // behind 8 random bytes the plaintext, the bound challenge mixed with the SSID challenge.
    const Bytes hash =
        crypto::sha256(joined({user.hardwareId, user.smsSessionData, user.challengeBindingKey,
                               challenge->challenge, counter}));
    Bytes expected(std::min(hash.size(), assignment.ssidChallenge.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        expected[i] = hash[i] ^ assignment.ssidChallenge[i];
    }
    const auto madeWith = [&](const Bytes& secret) {
        Bytes key = crypto::sha256(joined({secret, user.basisKey, counter}));
        key.resize(24);
        const auto deciphered = crypto::tdesCbc(key, cryptogram, false);
        const auto unpadded = deciphered ? crypto::unpad(*deciphered) : std::nullopt;
        const auto plaintext = unpadded && unpadded->size() > 8
                                   ? envelope::parseFrame(ByteView(*unpadded).subspan(8))
                                   : std::nullopt;
        return plaintext && plaintext->type == 1 && plaintext->subType == 1 &&
               plaintext->fields.size() >= 2 &&
               crypto::equalSecrets(plaintext->fields[1], expected);
    };

    if (touchId) {
        if (cancel || user.fingerprintToken.size() < 8) return errors::kFingerprintTokenRejected;
        if (!madeWith(user.fingerprintToken)) return errors::kFingerprintTokenRejected;
        verified.signedWith = SignedWith::FingerprintToken;
        return verified;
    }
    if (cancel) {
        if (!madeWith(bytesOf(kPlaceholderPin))) return errors::kSignatureFailed;
        verified.signedWith = SignedWith::PlaceholderPin;
        return verified;
    }
    // As for every operation that asks for the holder's PIN (checkMac): the placeholder
    // stands for "no PIN asked", so it is refused without counting a wrong try, even from a
    // holder who chose the same four digits.
    if (madeWith(bytesOf(kPlaceholderPin))) return errors::kSignatureFailed;
    if (user.pinTries >= kPinTries) return errors::kTooManyPinRetries;
    if (!madeWith(bytesOf(user.pin))) {
        if (!countWrongPin(user, store_)) return errors::kNotStored;
        if (user.pinTries >= kPinTries) return errors::kTooManyPinRetries;
        // The assignment stays open for the holder's next try over the same challenge;
        // the counter this attempt spent stays spent.
        if (!challengeKeptAfterWrongPin_) return errors::kSignatureFailed;
        challenge->used = false;
        if (!store_.putChallenge(*challenge)) return errors::kNotStored;
        return errors::kSignatureFailed;
    }
    verified.signedWith = SignedWith::HolderPin;
    if (user.pinTries != 0) {
        user.pinTries = 0;
        if (!store_.putUser(user)) return errors::kNotStored;
    }
    return verified;
}

Bytes SignedOperations::skin(const envelope::OpenedEnvelope& opened) {
    VazaMid2GetSkinDataReqMsg request;
    if (!envelope::readRequest(request, opened)) return errors::reply(errors::kBadRequest);
    const auto* skin = std::find_if(std::begin(kSkins), std::end(kSkins), [&](const auto& known) {
        return known.merchantId == request.merchantId && known.skinId == request.skinId;
    });
    if (skin == std::end(kSkins)) return errors::reply(errors::kSkinNotFound);
    VazaMid2GetSkinDataRespMsg reply;
    reply.skinData = skinText(*skin, request.scale);
    return frameOf(reply);
}

}  // namespace devserver
