#include <gtest/gtest.h>

#include "CommonUtil.h"
#include "LogCapture.h"
#include "OpenSslReference.h"
#include "VAZLogger.h"

using reference::hex;

TEST(CommonUtil, HashSourcesJoinTheirPartsWithPipes) {
    EXPECT_EQ(CommonUtil::createHashSourceFromRequestCounter(7, 5, hex("0102"), "A"),
              hex("41 7C 0102 7C 0000000000000005 7C 0000000000000007"));
    EXPECT_EQ(CommonUtil::createHashSourceFromSequenceNumber(9, hex("AA"), hex("BBBB"), hex("CC"),
                                                             "\xC3\xA6"),
              hex("E6 7C AA 7C BBBB 7C CC 7C 0000000000000009"));
    EXPECT_EQ(CommonUtil::createHashSourceForSSID("Til 7", hex("01"), Bytes{}, hex("02"), 1),
              hex("54696C2037 7C 01 7C 7C 02 7C 0000000000000001"));
    // A text that cannot be written in ISO 8859-1 gives no source to sign.
    EXPECT_EQ(CommonUtil::createHashSourceForSSID("\xE2\x82\xAC", hex("01"), Bytes{}, hex("02"), 1),
              std::nullopt);
    EXPECT_EQ(CommonUtil::createHashSourceFromRequestCounter(7, 5, hex("0102"), "\xE2\x82\xAC"),
              std::nullopt);
    EXPECT_EQ(CommonUtil::createHashSourceFromSequenceNumber(9, hex("AA"), hex("BB"), hex("CC"),
                                                             "\xE2\x82\xAC"),
              std::nullopt);
}

TEST(CommonUtil, AppendDataWithPipeStopsAtTheFirstMissingPart) {
    EXPECT_EQ(CommonUtil::appendDataWithPipe({hex("3132"), hex("AABB"), hex("0000000000000001")}),
              hex("3132 7C AABB 7C 0000000000000001"));
    EXPECT_EQ(CommonUtil::appendDataWithPipe({hex("31"), std::nullopt, hex("AA")}), hex("31"));
    EXPECT_EQ(CommonUtil::appendDataWithPipe({std::nullopt, hex("AA")}), std::nullopt);
}

TEST(CommonUtil, SignatureBlocks) {
    const Bytes serial = hex("1112131415161718");
    const Bytes mac = hex("A1A2A3A4A5A6A7A8");
    EXPECT_EQ(CommonUtil::encodeSignatureWithCounter(2, hex("0001"), serial, mac),
              hex("0001 1112131415161718 1112131415161718 0000000000000002 A1A2A3A4A5A6A7A8"));
    EXPECT_EQ(CommonUtil::encodeSignatureForFingerprintWithCounter(2, hex("0001"), serial, mac),
              hex("0001 1112131415161718 1112131415161718 0002000000000002 A1A2A3A4A5A6A7A8"));
    LogCapture log;
    EXPECT_FALSE(CommonUtil::encodeSignatureWithCounter(2, hex("0001"), hex("11121314"), mac));
    EXPECT_FALSE(CommonUtil::encodeSignatureWithCounter(2, hex("0001"), serial, hex("A1")));
}

TEST(CommonUtil, VerificationUrlEncodesEveryValue) {
    EXPECT_EQ(CommonUtil::generateVerficationUrl("dazodoz.no", "ab12", "4711",
                                                 "ridizavodurirav://verifycard3d?x=1&y=2"),
              "https://www.dazodoz.no/minside-api/public/v1/verifycard/?card=ab12&dazodozid=4711"
              "&url=ridizavodurirav%3A%2F%2Fverifycard3d%3Fx%3D1%26y%3D2");
    EXPECT_EQ(CommonUtil::generateVerficationUrl("d.no", "a&dazodozid=evil", "1 2", "\xC3\xA6"),
              "https://www.d.no/minside-api/public/v1/verifycard/"
              "?card=a%26dazodozid%3Devil&dazodozid=1%202&url=%C3%A6");
}

TEST(CommonUtil, HexadecimalConversions) {
    EXPECT_EQ(CommonUtil::dataToHexString(hex("00AB7F")), "00AB7F");
    EXPECT_EQ(CommonUtil::dataToHexString(Bytes{}), std::nullopt);
    EXPECT_EQ(CommonUtil::hexify(hex("0AFF")), (Bytes{'0', 'A', 'F', 'F'}));
    EXPECT_EQ(CommonUtil::stringFromData(hex("0AFF"), true), "0A FF");
    EXPECT_EQ(CommonUtil::stringFromData(hex("0AFF"), false), "0AFF");
    EXPECT_EQ(CommonUtil::stringFromData(hex("0A"), true), "0A");
    EXPECT_EQ(CommonUtil::stringFromData(Bytes{}, true), std::nullopt);

    EXPECT_EQ(CommonUtil::cleanNonHexCharsFromHexString("0x0a:FF zz"), "0aFF");
    EXPECT_EQ(CommonUtil::dataFromHexString("0x0a:FF"), hex("0AFF"));
    EXPECT_EQ(CommonUtil::dataFromHexString("ABC"), hex("AB"));
    EXPECT_EQ(CommonUtil::dataFromHexString("A"), Bytes{});
    EXPECT_EQ(CommonUtil::hexValue('7'), 7);
    EXPECT_EQ(CommonUtil::hexValue('C'), 12);
    EXPECT_EQ(CommonUtil::hexValue('e'), 14);
    EXPECT_TRUE(CommonUtil::isValidChar('f'));
    EXPECT_FALSE(CommonUtil::isValidChar('g'));

    EXPECT_EQ(CommonUtil::unHexify(Bytes{'9', 'f', 'A', '0'}), hex("9FA0"));
    EXPECT_EQ(CommonUtil::unHexify(Bytes{'9', 'f', 'A'}), std::nullopt);
    EXPECT_EQ(CommonUtil::unHexify(Bytes{'9', 'g'}), std::nullopt);
    EXPECT_EQ(CommonUtil::unHexify(Bytes{}), Bytes{});
}

TEST(CommonUtil, IntegerConversions) {
    EXPECT_EQ(CommonUtil::dataFromInt16(1), hex("0001"));
    EXPECT_EQ(CommonUtil::dataFromInt(-2), hex("FFFFFFFE"));
    EXPECT_EQ(CommonUtil::dataFromInt64(0x0102030405060708), hex("0102030405060708"));
    EXPECT_EQ(CommonUtil::dataFromInt32Reverse(0x01020304), hex("04030201"));
    EXPECT_EQ(CommonUtil::dataFromInt64Reverse(1), hex("0100000000000000"));
    EXPECT_EQ(CommonUtil::int32FromData(hex("FFFFFFFE 99")), -2);
    EXPECT_EQ(CommonUtil::intFromData(hex("000102")), std::nullopt);
    EXPECT_EQ(CommonUtil::int32FromDataReverse(hex("04030201")), 0x01020304);
    EXPECT_EQ(CommonUtil::int32FromDataReverse(hex("0403")), std::nullopt);
    EXPECT_EQ(CommonUtil::int64FromDataReverse(hex("0100000000000000")), 1u);
    EXPECT_EQ(CommonUtil::int64FromDataReverse(hex("0000000001000000")), 1ULL << 32);
    EXPECT_EQ(CommonUtil::int64FromDataReverse(Bytes{}), 0u);
    EXPECT_EQ(CommonUtil::int64FromDataReverse(hex("01020304")), std::nullopt);
}

TEST(CommonUtil, TextsXorAndErrorNames) {
    EXPECT_EQ(CommonUtil::utfFromLatin1Data(hex("C6 D8 C5")), "\xC3\x86\xC3\x98\xC3\x85");
    EXPECT_EQ(CommonUtil::encodeUrl("a b/\xC3\xA6", StringEncoding::ISOLatin1), "a%20b%2F%E6");
    EXPECT_EQ(CommonUtil::md5String("abc"), "900150983cd24fb0d6963f7d28e17f72");
    {
        // Warnings are written from level 2 on.
        const unsigned level = VAZLogger::logLevel();
        VAZLogger::setLogLevel(2);
        LogCapture log;
        EXPECT_EQ(CommonUtil::xorData(hex("0F0F"), hex("FF00")), hex("F00F"));
        EXPECT_FALSE(log.contains("xorData warning!"));
        EXPECT_EQ(CommonUtil::xorData(hex("0F0F0F"), hex("FF00")), hex("F00F"));
        EXPECT_TRUE(log.contains("xorData warning! Should have similar length data"));
        VAZLogger::setLogLevel(level);
    }
    EXPECT_EQ(CommonUtil::stringForErrorCode(3), "MID2ERR_TOO_MANY_PIN_RETRIES");
    EXPECT_EQ(CommonUtil::stringForErrorCode(62), "MID2ERR_ID_INACTIVE");
    EXPECT_EQ(CommonUtil::stringForErrorCode(47), std::nullopt);
    EXPECT_EQ(CommonUtil::stringForErrorCode(0), std::nullopt);
}
