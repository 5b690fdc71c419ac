#include "SignedOperations.h"

#include <array>

#include "ServiceCrypto.h"
#include "VazaMid2ErrorRespMsg.h"
#include "catalogue/AccountMessages.h"
#include "catalogue/SessionMessages.h"

namespace devserver {

namespace {

// Session status of the establish-session reply: a challenge was created.
constexpr std::uint8_t kChallengeCreated = 1;
// The signature types: the holder's PIN (or Touch ID token), and the placeholder PIN.
constexpr std::uint8_t kSignedWithPin = 50;
constexpr std::uint8_t kSignedWithPlaceholder = 51;
constexpr const char* kPlaceholderPin = "7429";
// The signature block: key-set id, serial number twice, counter, MAC.
constexpr std::size_t kKeySetIdLength = 2;
constexpr std::size_t kSerialLength = 8;
constexpr std::size_t kBlockLength = kKeySetIdLength + 3 * kSerialLength + 8;
// The counter's second byte marks a Touch ID signature.
constexpr std::uint8_t kFingerprintMark = 0x02;

// What each signed operation is: the text the device hashes into its challenge, and how
// it must be signed.
struct Operation {
    std::uint8_t type;
    const char* challengeText;
    std::uint8_t signatureType;
};

constexpr std::array<Operation, 3> kOperations = {{
    {VazaMid2AppLoginReqMsg::kType, "Login", kSignedWithPin},
    {VazaMid2AppLogoutReqMsg::kType, "Logout", kSignedWithPlaceholder},
    {VazaMid2GetAccountInfoReqMsg::kType, "GetAccountInfo", kSignedWithPlaceholder},
}};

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

}  // namespace

Bytes SignedOperations::errorReply(std::int32_t code) {
    VazaMid2ErrorRespMsg reply;
    reply.errorCode = code;
    switch (code) {
        case SignedOperations::kErrorUserNotFound:
            reply.errorMessage = "MID2ERR_USER_NOT_FOUND";
            reply.errorMessageUserFriendly = "Vi finner ikke denne enheten. Aktiver den på nytt.";
            break;
        case SignedOperations::kErrorSignatureFailed:
            reply.errorMessage = "MID2ERR_CLIENT_SIGNATURE_VERIFICATION_FAILED";
            reply.errorMessageUserFriendly = "Feil PIN-kode. Prøv igjen.";
            break;
        case SignedOperations::kErrorTooManyPinRetries:
            reply.errorMessage = "MID2ERR_TOO_MANY_PIN_RETRIES";
            reply.errorMessageUserFriendly =
                "Din PIN-kode er blokkert. Gå til selvbetjening for å opprette ny.";
            break;
        case SignedOperations::kErrorSignatureTypeNotAccepted:
            reply.errorMessage = "MID2ERR_SIGNATURE_TYPE_NOT_ACCEPTED";
            reply.errorMessageUserFriendly = "Forespørselen kan ikke signeres slik.";
            break;
        case SignedOperations::kErrorPinSequence:
            reply.errorMessage = "MID2ERR_PIN_SEQUENCE_ERROR";
            reply.errorMessageUserFriendly = "Enheten må aktiveres på nytt.";
            break;
        case SignedOperations::kErrorSequence:
            reply.errorMessage = "MID2ERR_SEQUENCE_ERROR";
            reply.errorMessageUserFriendly = "Enheten må aktiveres på nytt.";
            break;
        case SignedOperations::kErrorFingerprintTokenRejected:
            reply.errorMessage = "MID2ERR_FINGERPRINT_TOKEN_REJECTED";
            reply.errorMessageUserFriendly = "Fingeravtrykk må aktiveres på nytt.";
            break;
        case SignedOperations::kErrorNotStored:
            reply.errorMessage = "Service store failed";
            reply.errorMessageUserFriendly =
                "Tjenesten er ikke tilgjengelig nå. Prøv igjen senere.";
            break;
        default:
            reply.errorCode = SignedOperations::kErrorBadRequest;
            reply.errorMessage = "Request not understood";
            reply.errorMessageUserFriendly = "Tjenesten forstod ikke forespørselen.";
    }
    return frameOf(reply);
}

namespace {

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

std::string upperHex(ByteView bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

// The bytes that upper-case hexadecimal text spells; none for anything else.
std::optional<Bytes> fromUpperHex(ByteView text) {
    if (text.size() % 2 != 0) return std::nullopt;
    const auto digit = [](std::uint8_t c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Bytes out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return out;
}

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

using crypto::pinBlock;
using crypto::transactionMac;

// The parts of the signed message a device sends.
struct SignedParts {
    std::uint8_t signatureType = 0;
    Bytes idValue;
    Bytes challengeId;
    Bytes hashedText;
    Bytes smsSessionId;
    Bytes signature;
};

// Reads the signed message, insisting on the shapes of a login-road signature: signed
// message and identity source of subtype 0, the serial number as the id (type 1).
std::optional<SignedParts> readSignedMessage(ByteView bytes) {
    const auto signedMsg = envelope::parseFrame(bytes);
    if (!signedMsg || signedMsg->type != 0 || signedMsg->subType != 0 ||
        signedMsg->fields.size() < 2) {
        return std::nullopt;
    }
    const auto source = envelope::parseFrame(signedMsg->fields[0]);
    if (!source || source->type != 2 || source->subType != 0 || source->fields.size() != 5 ||
        source->fields[0].size() != 1 || source->fields[2] != Bytes{1}) {
        return std::nullopt;
    }
    const auto challenge = envelope::parseFrame(source->fields[4]);
    if (!challenge || challenge->type != 0 || challenge->subType != 0 ||
        challenge->fields.size() != 4) {
        return std::nullopt;
    }
    SignedParts parts;
    parts.signatureType = source->fields[0][0];
    parts.idValue = source->fields[1];
    parts.challengeId = challenge->fields[0];
    parts.hashedText = challenge->fields[1];
    parts.smsSessionId = challenge->fields[3];
    parts.signature = signedMsg->fields[1];
    return parts;
}

}  // namespace

bool SignedOperations::handles(std::uint8_t type) {
    return type == VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg::kType ||
           type == VazaMid2GetSkinDataReqMsg::kType || operationOf(type) != nullptr;
}

Bytes SignedOperations::answer(const envelope::OpenedEnvelope& opened) {
    if (opened.type == VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg::kType) {
        return establishSession(opened);
    }
    if (opened.type == VazaMid2GetSkinDataReqMsg::kType) return skin(opened);
    return signedOperation(opened);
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
    if (!request.initializeVizMsg(opened.innerBytes)) return errorReply(kErrorBadRequest);
    auto user = store_.userBySerialNumber(request.midSerialNumber.value_or(Bytes()));
    if (!user || !request.midSerialNumber) return errorReply(kErrorUserNotFound);
    const auto requestCounter = counterOf(request.midRequestCounter);
    const auto sequenceNumber = counterOf(request.midSequenceNumber);
    if (!requestCounter || !sequenceNumber || !request.policyId ||
        !acceptedPolicies_.contains(*request.policyId)) {
        return errorReply(kErrorBadRequest);
    }

    // The client elements prove the device holds the request key and the hardware id it
    // enrolled with, for exactly these counters.
    const Bytes expected =
        crypto::sha1(joined({user->hardwareId, user->challengeRequestKey,
                             *request.midSequenceNumber, *request.midRequestCounter}));
    if (!crypto::equalSecrets(request.hashedClientElements.value_or(Bytes()), expected)) {
        return errorReply(kErrorBadRequest);
    }
    // Every value is good once: a replayed or lowered counter is a sequence error.
    if (*requestCounter <= user->requestCounter) return errorReply(kErrorSequence);
    if (*sequenceNumber <= user->sequenceNumber) return errorReply(kErrorPinSequence);
    user->requestCounter = *requestCounter;
    user->sequenceNumber = *sequenceNumber;
    if (!store_.putUser(*user)) return errorReply(kErrorNotStored);

    if (sessionHook_) {
        if (auto answered = sessionHook_(*user, opened)) return std::move(*answered);
    }
    VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg reply;
    reply.pinBlocked = user->pinTries >= kPinTries;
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
    if (!store_.putChallenge(challenge)) return errorReply(kErrorNotStored);
    reply.sessionStatus = kChallengeCreated;
    reply.challengeId = challenge.challengeId;
    reply.challenge = challenge.challenge;
    return frameOf(reply);
}

Bytes SignedOperations::signedOperation(const envelope::OpenedEnvelope& opened) {
    const Operation* operation = operationOf(opened.type);
    if (!operation || opened.inner.fields.empty()) return errorReply(kErrorBadRequest);
    const auto parts = readSignedMessage(opened.inner.fields[0]);
    if (!parts) return errorReply(kErrorBadRequest);

    // The signer is the device whose serial number the id value spells.
    const auto serialNumber = fromUpperHex(parts->idValue);
    auto user = serialNumber ? store_.userBySerialNumber(*serialNumber) : std::nullopt;
    if (!user) return errorReply(kErrorUserNotFound);

    // The challenge must be one this device was issued and has not used; it is used up by
    // this attempt, whatever its outcome.
    auto challenge = store_.challenge(parts->challengeId);
    if (!challenge || challenge->used || challenge->serialNumber != user->serialNumber) {
        return errorReply(kErrorSequence);
    }
    challenge->used = true;
    if (!store_.putChallenge(*challenge)) return errorReply(kErrorNotStored);

    const Bytes hashedText = crypto::sha1(bytesOf(operation->challengeText));
    if (parts->hashedText != hashedText || parts->smsSessionId != user->smsSessionId) {
        return errorReply(kErrorBadRequest);
    }
    if (parts->signatureType != operation->signatureType) {
        return errorReply(kErrorSignatureTypeNotAccepted);
    }

    // The signature block names this holder's key set and serial number, and the counter
    // the session bound.
    const Bytes& block = parts->signature;
    if (block.size() != kBlockLength) return errorReply(kErrorBadRequest);
    const auto at = [&](std::size_t offset, std::size_t length) {
        return Bytes(block.begin() + static_cast<std::ptrdiff_t>(offset),
                     block.begin() + static_cast<std::ptrdiff_t>(offset + length));
    };
    const std::size_t counterAt = kKeySetIdLength + 2 * kSerialLength;
    if (at(0, kKeySetIdLength) != user->keySetId ||
        at(kKeySetIdLength, kSerialLength) != user->serialNumber ||
        at(kKeySetIdLength + kSerialLength, kSerialLength) != user->serialNumber) {
        return errorReply(kErrorSignatureFailed);
    }
    Bytes counter = at(counterAt, 8);
    const bool touchId = counter[1] == kFingerprintMark;
    counter[1] = 0;
    const Bytes expectedCounter = envelope::longField(challenge->sequenceNumber);
    if (counter != expectedCounter) return errorReply(kErrorPinSequence);
    const Bytes mac = at(counterAt + 8, 8);

    // What the device signed: the hashed challenge bound to the device and the SMS session
    // data, which never travel, rebuilt here from the service's own records.
    envelope::Frame signedChallenge;
    signedChallenge.type = 0;
    signedChallenge.subType = 0;
    signedChallenge.fields = {
        crypto::sha1(joined({user->hardwareId, user->challengeBindingKey, challenge->challengeId,
                             challenge->challenge, expectedCounter})),
        hashedText, Bytes(), user->smsSessionData};
    envelope::Frame signedSource;
    signedSource.type = 2;
    signedSource.subType = 0;
    signedSource.fields = {Bytes{parts->signatureType}, bytesOf(upperHex(user->serialNumber)),
                           Bytes{1}, Bytes(), envelope::buildFrame(signedChallenge)};
    const Bytes source = envelope::buildFrame(signedSource);

    if (touchId) {
        const bool tokenLogin =
            operation->type == VazaMid2AppLoginReqMsg::kType && user->fingerprintToken.size() >= 8;
        const auto expectedMac =
            tokenLogin
                ? transactionMac(user->basisKey, source, expectedCounter, user->fingerprintToken)
                : std::nullopt;
        if (!expectedMac || !crypto::equalSecrets(mac, *expectedMac)) {
            return errorReply(kErrorFingerprintTokenRejected);
        }
    } else if (parts->signatureType == kSignedWithPin) {
        if (user->pinTries >= kPinTries) return errorReply(kErrorTooManyPinRetries);
        const auto expectedMac =
            transactionMac(user->basisKey, source, expectedCounter, pinBlock(user->pin));
        if (!expectedMac || !crypto::equalSecrets(mac, *expectedMac)) {
            ++user->pinTries;
            if (!store_.putUser(*user)) return errorReply(kErrorNotStored);
            return errorReply(user->pinTries >= kPinTries ? kErrorTooManyPinRetries
                                                          : kErrorSignatureFailed);
        }
        if (user->pinTries != 0) {
            user->pinTries = 0;
            if (!store_.putUser(*user)) return errorReply(kErrorNotStored);
        }
    } else {
        const auto expectedMac =
            transactionMac(user->basisKey, source, expectedCounter, pinBlock(kPlaceholderPin));
        if (!expectedMac || !crypto::equalSecrets(mac, *expectedMac)) {
            return errorReply(kErrorSignatureFailed);
        }
    }

    switch (operation->type) {
        case VazaMid2AppLoginReqMsg::kType: {
            VazaMid2AppLoginRespMsg reply;
            return frameOf(reply);
        }
        case VazaMid2AppLogoutReqMsg::kType: {
            VazaMid2AppLogoutRespMsg reply;
            return frameOf(reply);
        }
        default: {
            VazaMid2GetAccountInfoRespMsg reply;
            reply.dazodozId = user->dazodozId;
            reply.accountNumber = user->npsAccount;
            reply.accountDescription = "Dazodozkonto";
            reply.currency = "NOK";
            reply.hasQxAccount = true;
            return frameOf(reply);
        }
    }
}

Bytes SignedOperations::skin(const envelope::OpenedEnvelope& opened) {
    VazaMid2GetSkinDataReqMsg request;
    if (!request.initializeVizMsg(opened.innerBytes)) return errorReply(kErrorBadRequest);
    VazaMid2GetSkinDataRespMsg reply;
    // One plain skin for every merchant, naming what was asked for.
    reply.skinData = "{\"skinId\":" + std::to_string(request.skinId) +
                     ",\"merchantId\":" + std::to_string(request.merchantId) +
                     ",\"scale\":" + std::to_string(request.scale) +
                     ",\"name\":\"Dazodoz\",\"backgroundColor\":\"#FFFFFF\","
                     "\"textColor\":\"#1A1A1A\",\"coBranded\":false}";
    return frameOf(reply);
}

}  // namespace devserver
