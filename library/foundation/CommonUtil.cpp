#include "CommonUtil.h"

#include <algorithm>

#include "BundleInfo.h"
#include "Hexify.h"
#include "QXCryptoUtil.h"
#include "ServerErrorCode.h"
#include "URLEncoding.h"
#include "VAZLogger.h"

namespace {

constexpr std::uint8_t kPipe = 0x7C;
constexpr std::size_t kSerialLength = 8;
constexpr std::size_t kMacLength = 8;

void appendBytes(Bytes& out, ByteView part) {
    out.insert(out.end(), part.begin(), part.end());
}

template <class Unsigned>
Bytes bigEndian(Unsigned value) {
    Bytes out(sizeof(Unsigned));
    for (std::size_t i = 0; i < sizeof(Unsigned); ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * (sizeof(Unsigned) - 1 - i)));
    }
    return out;
}

template <class Unsigned>
Bytes littleEndian(Unsigned value) {
    Bytes out = bigEndian(value);
    std::reverse(out.begin(), out.end());
    return out;
}

std::optional<Bytes> signatureBlock(std::uint64_t counter, ByteView keySetId, ByteView serial,
                                    ByteView mac, bool fingerprint) {
    if (serial.size() != kSerialLength || mac.size() != kMacLength) {
        VAZLogger::error("Signature block needs an 8-byte serial number and MAC, not %zu and %zu.",
                         serial.size(), mac.size());
        return std::nullopt;
    }
    Bytes out(keySetId.begin(), keySetId.end());
    appendBytes(out, serial);
    appendBytes(out, serial);
    Bytes counterBytes = bigEndian(counter);
    // Marks the signature as made with the Touch ID token.
    if (fingerprint) counterBytes[1] = 0x02;
    appendBytes(out, counterBytes);
    appendBytes(out, mac);
    return out;
}

}  // namespace

std::optional<Bytes> CommonUtil::createHashSourceFromRequestCounter(std::int64_t requestCounter,
                                                                    std::int64_t sequenceNumber,
                                                                    ByteView midChallengeRequestKey,
                                                                    std::string_view uniqueHwId) {
    auto out = latin1FromText(uniqueHwId);
    if (!out) return std::nullopt;
    out->push_back(kPipe);
    appendBytes(*out, midChallengeRequestKey);
    out->push_back(kPipe);
    appendBytes(*out, dataFromInt64(sequenceNumber));
    out->push_back(kPipe);
    appendBytes(*out, dataFromInt64(requestCounter));
    return out;
}

// A hash source: the text, then each part and the 8-byte sequence number, "|" before each.
static std::optional<Bytes> pipeJoined(std::string_view head, std::initializer_list<ByteView> parts,
                                       std::int64_t sequenceNumber) {
    auto out = latin1FromText(head);
    if (!out) return std::nullopt;
    for (ByteView part : parts) {
        out->push_back(kPipe);
        appendBytes(*out, part);
    }
    out->push_back(kPipe);
    appendBytes(*out, CommonUtil::dataFromInt64(sequenceNumber));
    return out;
}

std::optional<Bytes> CommonUtil::createHashSourceFromSequenceNumber(std::int64_t sequenceNumber,
                                                                    ByteView challengeKey,
                                                                    ByteView challengeID,
                                                                    ByteView challenge,
                                                                    std::string_view uniqueHwId) {
    return pipeJoined(uniqueHwId, {challengeKey, challengeID, challenge}, sequenceNumber);
}

std::optional<Bytes> CommonUtil::createHashSourceForSSID(std::string_view text,
                                                         ByteView smsSessionData,
                                                         ByteView challengeKey, ByteView challenge,
                                                         std::int64_t sequenceNumber) {
    return pipeJoined(text, {smsSessionData, challengeKey, challenge}, sequenceNumber);
}

std::optional<Bytes> CommonUtil::appendDataWithPipe(
    std::initializer_list<std::optional<Bytes>> parts) {
    if (parts.size() == 0 || !parts.begin()->has_value()) return std::nullopt;
    Bytes out;
    bool first = true;
    for (const auto& part : parts) {
        if (!part) break;
        if (!first) out.push_back(kPipe);
        appendBytes(out, *part);
        first = false;
    }
    return out;
}

std::optional<Bytes> CommonUtil::encodeSignatureWithCounter(std::uint64_t counter,
                                                            ByteView keySetId,
                                                            ByteView midSerialNumber,
                                                            ByteView signature) {
    return signatureBlock(counter, keySetId, midSerialNumber, signature, false);
}

std::optional<Bytes> CommonUtil::encodeSignatureForFingerprintWithCounter(std::uint64_t counter,
                                                                          ByteView keySetId,
                                                                          ByteView midSerialNumber,
                                                                          ByteView signature) {
    return signatureBlock(counter, keySetId, midSerialNumber, signature, true);
}

std::optional<std::string> CommonUtil::generateVerficationUrl(std::string_view domain,
                                                              std::string_view cardHash,
                                                              std::string_view dazodozId,
                                                              std::string_view redirectUrl) {
    const auto card = urlEncodeUsingEncoding(cardHash, StringEncoding::UTF8);
    const auto id = urlEncodeUsingEncoding(dazodozId, StringEncoding::UTF8);
    const auto url = urlEncodeUsingEncoding(redirectUrl, StringEncoding::UTF8);
    if (!card || !id || !url) return std::nullopt;
    return "https://www." + std::string(domain) +
           "/minside-api/public/v1/verifycard/?card=" + *card + "&dazodozid=" + *id +
           "&url=" + *url;
}

std::optional<std::string> CommonUtil::dataToHexString(ByteView data) {
    if (data.empty()) return std::nullopt;
    return stringByHexifyingData(data);
}

Bytes CommonUtil::hexify(ByteView data) {
    const std::string text = stringByHexifyingData(data);
    return Bytes(text.begin(), text.end());
}

std::string CommonUtil::hexifiedString(ByteView data) {
    return stringByHexifyingData(data);
}

std::optional<std::string> CommonUtil::stringFromData(ByteView data, bool withSpace) {
    if (data.empty()) return std::nullopt;
    std::string text;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (withSpace && i > 0) text.push_back(' ');
        text += formatText("%02X", data[i]);
    }
    return text;
}

std::string CommonUtil::cleanNonHexCharsFromHexString(std::string_view text) {
    std::string withoutPrefixes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '0' && i + 1 < text.size() && text[i + 1] == 'x') {
            ++i;
            continue;
        }
        withoutPrefixes.push_back(text[i]);
    }
    std::string clean;
    for (char c : withoutPrefixes) {
        if (isValidChar(c)) clean.push_back(c);
    }
    return clean;
}

Bytes CommonUtil::dataFromHexString(std::string_view text) {
    const std::string clean = cleanNonHexCharsFromHexString(text);
    Bytes out;
    for (std::size_t i = 0; i + 1 < clean.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(hexValue(clean[i]) << 4 | hexValue(clean[i + 1])));
    }
    return out;
}

bool CommonUtil::isValidChar(char c) {
    return hexDigitValue(c).has_value();
}

int CommonUtil::hexValue(char c) {
    const int code = static_cast<unsigned char>(c);
    if (code < 'A') return code - 0x30;
    if (code < 'a') return code - 0x37;
    return code - 0x57;
}

std::optional<Bytes> CommonUtil::unHexify(ByteView hexBytes) {
    // The one place that decides how a key text from an SMS becomes bytes: plain
    // hexadecimal, refusing anything else.
    return dataByDeHexifying(
        std::string_view(reinterpret_cast<const char*>(hexBytes.data()), hexBytes.size()));
}

Bytes CommonUtil::dataFromInt16(std::int16_t value) {
    return bigEndian(static_cast<std::uint16_t>(value));
}

Bytes CommonUtil::dataFromInt(std::int32_t value) {
    return dataFromInt32(value);
}

Bytes CommonUtil::dataFromInt32(std::int32_t value) {
    return bigEndian(static_cast<std::uint32_t>(value));
}

Bytes CommonUtil::dataFromInt64(std::int64_t value) {
    return bigEndian(static_cast<std::uint64_t>(value));
}

Bytes CommonUtil::dataFromInt32Reverse(std::int32_t value) {
    return littleEndian(static_cast<std::uint32_t>(value));
}

Bytes CommonUtil::dataFromInt64Reverse(std::int64_t value) {
    return littleEndian(static_cast<std::uint64_t>(value));
}

std::optional<std::int32_t> CommonUtil::intFromData(ByteView data) {
    return int32FromData(data);
}

std::optional<std::int32_t> CommonUtil::int32FromData(ByteView data) {
    if (data.size() < 4) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | data[i];
    return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> CommonUtil::int32FromDataReverse(ByteView data) {
    if (data.size() < 4) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;) value = value << 8 | data[i];
    return static_cast<std::int32_t>(value);
}

std::optional<std::uint64_t> CommonUtil::int64FromDataReverse(ByteView data) {
    if (data.empty()) return 0;
    if (data.size() < 8) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 8; i-- > 0;) value = value << 8 | data[i];
    return value;
}

std::string CommonUtil::utfFromLatin1Data(ByteView data) {
    return textFromLatin1(data);
}

std::optional<std::string> CommonUtil::encodeUrl(std::string_view text, StringEncoding encoding) {
    return urlEncodeUsingEncoding(text, encoding);
}

Bytes CommonUtil::xorData(ByteView a, ByteView b) {
    if (a.size() != b.size()) {
        VAZLogger::warn(
            "xorData warning! Should have similar length data to avoid undesired effect. ");
    }
    const std::size_t length = std::min(a.size(), b.size());
    Bytes out(length);
    for (std::size_t i = 0; i < length; ++i) out[i] = a[i] ^ b[i];
    return out;
}

std::optional<std::string> CommonUtil::md5String(std::string_view text) {
    return QXCryptoUtil::md5String(text);
}

std::optional<std::string> CommonUtil::getVersionInfoFromPlist() {
    if (auto shortVersion = BundleInfo::shortVersionString()) return shortVersion;
    return BundleInfo::bundleVersion();
}

std::optional<std::string> CommonUtil::stringForErrorCode(std::int32_t code) {
    switch (static_cast<ServerErrorCode>(code)) {
        case ServerErrorCode::UserNotFound:
            return "MID2ERR_USER_NOT_FOUND";
        case ServerErrorCode::ClientSignatureVerificationFailed:
            return "MID2ERR_CLIENT_SIGNATURE_VERIFICATION_FAILED";
        case ServerErrorCode::TooManyPinRetries:
            return "MID2ERR_TOO_MANY_PIN_RETRIES";
        case ServerErrorCode::IdRevoked:
            return "MID2ERR_ID_REVOKED";
        case ServerErrorCode::InsufficientFunds:
            return "MID2ERR_INSUFFICIENT_FUNDS";
        case ServerErrorCode::AmountMatch:
            return "MID2ERR_AMOUNT_MATCH";
        case ServerErrorCode::SignatureTypeNotAccepted:
            return "MID2ERR_SIGNATURE_TYPE_NOT_ACCEPTED";
        case ServerErrorCode::PinSequenceError:
            return "MID2ERR_PIN_SEQUENCE_ERROR";
        case ServerErrorCode::UpperBalanceLimitWillBeExceeded:
            return "MID2ERR_UPPER_BALANCE_LIMIT_WILL_BE_EXCEEDED";
        case ServerErrorCode::SmsSendFailed:
            return "MID2ERR_SMS_SEND_FAILED";
        case ServerErrorCode::SequenceError:
            return "MID2ERR_SEQUENCE_ERROR";
        case ServerErrorCode::QxcodeOtpTooManyPinRetries:
            return "MID2ERR_QXCODE_OTP_TOO_MANY_PIN_RETRIES";
        case ServerErrorCode::IdInactive:
            return "MID2ERR_ID_INACTIVE";
        default:
            return std::nullopt;
    }
}
