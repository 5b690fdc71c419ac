#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "Bytes.h"
#include "TextEncoding.h"

// The byte strings the signing protocol hashes, the signature block, the card-check
// address, byte/hexadecimal/integer conversions and the server's error names.
// Stateless class operations.
class CommonUtil {
  public:
    // Hash sources: parts joined by "|". Texts count as their ISO 8859-1 bytes, numbers
    // as 8 bytes big-endian, bytes as they are. No result when a text cannot be written
    // in ISO 8859-1: a signature must never cover less than its text.

    // hardware id | request key | sequence number | request counter
    static std::optional<Bytes> createHashSourceFromRequestCounter(std::int64_t requestCounter,
                                                                   std::int64_t sequenceNumber,
                                                                   ByteView midChallengeRequestKey,
                                                                   std::string_view uniqueHwId);
    // hardware id | challenge key | challenge id | challenge | sequence number
    static std::optional<Bytes> createHashSourceFromSequenceNumber(std::int64_t sequenceNumber,
                                                                   ByteView challengeKey,
                                                                   ByteView challengeID,
                                                                   ByteView challenge,
                                                                   std::string_view uniqueHwId);
    // text | SMS session data | challenge key | challenge | sequence number
    static std::optional<Bytes> createHashSourceForSSID(std::string_view text,
                                                        ByteView smsSessionData,
                                                        ByteView challengeKey, ByteView challenge,
                                                        std::int64_t sequenceNumber);

    // The parts joined by "|", up to the first part that has no value; no result when
    // the first part has none.
    static std::optional<Bytes> appendDataWithPipe(
        std::initializer_list<std::optional<Bytes>> parts);

    // key set id | serial number | serial number | counter (8, big-endian) | MAC. The
    // serial number and the MAC must be 8 bytes each: otherwise no result (and a log line).
    static std::optional<Bytes> encodeSignatureWithCounter(std::uint64_t counter, ByteView keySetId,
                                                           ByteView midSerialNumber,
                                                           ByteView signature);
    // The same, with the counter's second byte set to 0x02 to mark a Touch ID signature.
    static std::optional<Bytes> encodeSignatureForFingerprintWithCounter(std::uint64_t counter,
                                                                         ByteView keySetId,
                                                                         ByteView midSerialNumber,
                                                                         ByteView signature);

    // "https://www.<domain>/minside-api/public/v1/verifycard/?card=..&dazodozid=..&url=.."
    // with each query value percent-encoded as UTF-8; no result when a value is not
    // valid UTF-8.
    static std::optional<std::string> generateVerficationUrl(std::string_view domain,
                                                             std::string_view cardHash,
                                                             std::string_view dazodozId,
                                                             std::string_view redirectUrl);

    // Upper-case hexadecimal, two digits per byte; no text for empty bytes.
    static std::optional<std::string> dataToHexString(ByteView data);
    // The same digits as ASCII bytes, and as text.
    static Bytes hexify(ByteView data);
    static std::string hexifiedString(ByteView data);
    // Upper-case "%02X" per byte, with a blank between bytes when `withSpace`; no text
    // for empty bytes.
    static std::optional<std::string> stringFromData(ByteView data, bool withSpace);
    // Removes every "0x", then every character that is no hexadecimal digit.
    static std::string cleanNonHexCharsFromHexString(std::string_view text);
    // Cleans the text, then reads each pair of digits as a byte; a trailing single
    // digit is ignored.
    static Bytes dataFromHexString(std::string_view text);
    static bool isValidChar(char c);
    // The digit value of a hexadecimal digit character.
    static int hexValue(char c);
    // Plain hexadecimal decoding of ASCII digit pairs; no data for an odd length or a
    // byte that is no hexadecimal digit.
    static std::optional<Bytes> unHexify(ByteView hexBytes);

    // Big-endian unless "Reverse" (little-endian).
    static Bytes dataFromInt16(std::int16_t value);
    static Bytes dataFromInt(std::int32_t value);
    static Bytes dataFromInt32(std::int32_t value);
    static Bytes dataFromInt64(std::int64_t value);
    static Bytes dataFromInt32Reverse(std::int32_t value);
    static Bytes dataFromInt64Reverse(std::int64_t value);
    // From the first 4 (8) bytes; no result when there are fewer.
    static std::optional<std::int32_t> intFromData(ByteView data);
    static std::optional<std::int32_t> int32FromData(ByteView data);
    static std::optional<std::int32_t> int32FromDataReverse(ByteView data);
    // Empty bytes give 0.
    static std::optional<std::uint64_t> int64FromDataReverse(ByteView data);

    static std::string utfFromLatin1Data(ByteView data);
    static std::string utfFromLatin1(std::string_view text) { return std::string(text); }

    // Percent-escapes every character but letters, digits and "-._~"; no result when
    // the text cannot be written in the encoding.
    static std::optional<std::string> encodeUrl(std::string_view text, StringEncoding encoding);

    // a XOR b over the shorter length; logs a warning when the lengths differ.
    static Bytes xorData(ByteView a, ByteView b);

    static std::optional<std::string> md5String(std::string_view text);

    // The application's short version text, or its bundle version when that is missing.
    static std::optional<std::string> getVersionInfoFromPlist();

    // The name of a server error code, or no name.
    static std::optional<std::string> stringForErrorCode(std::int32_t code);
};
