/*
 * Pins the wire format of the identification messages, both by comparing generated frames with
 * hand-written hex and by parsing such hex back into objects. In these frames AB is followed by a
 * four-byte length, a version byte, the type code, two more bytes and then the fields, each behind
 * its own four-byte length. Writing goes from members through generateMessage() to
 * messageBuffer(), and reading goes from bytes through initializeVizMsg() or parsed() to members.
 * A change in field order, width or default value shows up as a byte difference or a wrong member.
 */
#include <gtest/gtest.h>

#include "CatalogueTable.h"
#include "catalogue/IdentificationMessages.h"

namespace {

TEST(IdentificationMessagesTest, TypeCodesAndReplyTable) {
    // The class name does not decide the last column: the class for 254 is a response that is
    // NotListed, while 124 is Listed without a request code of its own beside it.
    checkCatalogue({
        entry<VazaMid2IdentifyUserPresentReqMsg>(67, Table::NotListed),
        entry<VazaMid2IdentifyUserPresentRespMsg>(68, Table::Listed),
        entry<VazaMid2IdentifyDevicePresentReqMsg>(69, Table::NotListed),
        entry<VazaMid2IdentifyDevicePresentRespMsg>(70, Table::Listed),
        entry<VazaMid2IdentifyIdentifierPresentReqMsg>(85, Table::NotListed),
        entry<VazaMid2IdentifyIdentifierPresentRespMsg>(86, Table::Listed),
        entry<VazaMid2Initiate2ccAuthenticationReqMsg>(111, Table::NotListed),
        entry<VazaMid2Initiate2ccAuthenticationRespMsg>(112, Table::Listed),
        entry<VazaMid2Commit2ccReqMsg>(113, Table::NotListed),
        entry<VazaMid2Commit2ccRespMsg>(114, Table::Listed),
        entry<VazaMid2MerchantChallengeMsg>(124, Table::Listed),
        entry<VazaMid2VerifyMidReqMsg>(138, Table::NotListed),
        entry<VazaMid2VerifyMidRespMsg>(139, Table::Listed),
        entry<VazaMid2GetDazodozIdReqMsg>(146, Table::NotListed),
        entry<VazaMid2GetDazodozIdRespMsg>(147, Table::Listed),
        entry<VazaMid2GetIdInfoReqMsg>(201, Table::NotListed),
        entry<VazaMid2GetIdInfoRespMsg>(202, Table::Listed),
        entry<VazaMid2DaruResponse>(254, Table::NotListed),
    });
}

TEST(IdentificationMessagesTest, CommitGoldenBytesWithNestedCard) {
    VazaMid2Commit2ccReqMsg commit;
    commit.clientSignedMsg = Bytes{0xCC};
    commit.requestId2cc = "R2";
    commit.midId = "M";
    VazaMid2PaymentCardMsg card;
    card.cardNumber = "1234";
    card.cardExpiry = "01/30";
    card.cardReference = "R";
    card.remainingLimit = 5000;
    card.isCvcStored = true;
    commit.paymentCard = card;
    commit.encryptedCvc = Bytes{0xEE};
    commit.cvcEncryptionKey.emplace(Bytes{0xFF});
    // The buffer has to be built before messageBuffer() is compared, so a failure here ends the
    // test.
    ASSERT_TRUE(commit.generateMessage());
    // The outer length 0x60 is 96: the 4 header bytes after the length plus 92 bytes of fields.
    // Counting fields from zero, the card is field three and travels as a complete frame of 5 + 48
    // = 53 bytes, hence 0x35 in front of it and 0x30 inside it. A change to the card layout
    // therefore moves all three lengths. Field four was not set and is a bare zero length, whereas
    // the unset flag in field five still takes one byte, 00.
    const Bytes expected = golden(R"(
        AB 00000060 01 71 01 00
        00000001 CC
        00000002 5232
        00000001 4D
        00000035 AB 00000030 01 77 01 00
                 00000004 31323334
                 00000005 30312F3330
                 00000001 52
                 00000001 00
                 00000008 0000000000001388
                 00000001 01
        00000000
        00000001 00
        00000001 EE
        00000001 FF)");
    EXPECT_EQ(commit.messageBuffer(), expected);

    // The nested card reads back into a card of its own class.
    VazaMid2Commit2ccReqMsg back;
    ASSERT_TRUE(back.initializeVizMsg(expected));
    ASSERT_TRUE(back.paymentCard.has_value());
    EXPECT_EQ(back.paymentCard->getType(), VazaMid2PaymentCardMsg::kType);
    EXPECT_EQ(back.paymentCard->cardNumber, "1234");
    EXPECT_EQ(back.paymentCard->cardReference, "R");
    EXPECT_EQ(back.paymentCard->remainingLimit, 5000);
    EXPECT_TRUE(back.paymentCard->isCvcStored);
    // The assertion stops the test before the next line dereferences a key that was not read.
    ASSERT_TRUE(back.cvcEncryptionKey);
    EXPECT_EQ(back.cvcEncryptionKey->bytes(), Bytes{0xFF});
}

TEST(IdentificationMessagesTest, CommitWithoutCardWritesFieldThreeEmpty) {
    VazaMid2Commit2ccReqMsg commit;
    commit.requestId2cc = "R2";
    commit.cancelTransaction = true;
    ASSERT_TRUE(commit.generateMessage());
    // Without a card, field three shrinks to a zero length but keeps its place, so the cancel flag
    // still lands in field five as 01. The total is 4 + 35 = 39 bytes, which is 0x27.
    EXPECT_EQ(commit.messageBuffer(), golden(R"(
        AB 00000027 01 71 01 00
        00000000
        00000002 5232
        00000000
        00000000
        00000000
        00000001 01
        00000000
        00000000)"));
}

TEST(IdentificationMessagesTest, IdInfoRequestAndMerchantChallengeGoldenBytes) {
    VazaMid2GetIdInfoReqMsg idInfo;
    idInfo.clientSignedMsg = Bytes{0xCC};
    // A negative id shows that the field is a signed 32-bit value: -1 becomes FFFFFFFF. The second
    // field, left alone here, is written as the integer 0 and the third as an empty field.
    idInfo.merchantId = -1;
    ASSERT_TRUE(idInfo.generateMessage());
    EXPECT_EQ(idInfo.messageBuffer(), golden(R"(
        AB 0000001D 01 C9 01 00
        00000001 CC
        00000004 00000000
        00000000
        00000004 FFFFFFFF)"));

    // The first field is not set by the test and goes out as the Long -1, eight FF bytes, not as
    // an empty field.
    VazaMid2MerchantChallengeMsg challenge;
    challenge.customerDazodozId = "C";
    ASSERT_TRUE(challenge.generateMessage());
    EXPECT_EQ(challenge.messageBuffer(), golden(R"(
        AB 00000019 01 7C 01 00
        00000008 FFFFFFFFFFFFFFFF
        00000001 43
        00000000)"));
}

TEST(IdentificationMessagesTest, IdentifyRepliesParseTheSharedFields) {
    const std::string frame = R"(
        AB 00000047 01 44 01 00
        00000003 4F6C61
        00000002 5131
        00000008 0000000000003039
        00000003 4E4F4B
        00000001 01
        00000001 01
        00000002 4431
        00000008 00000000000002BC
        00000003 4E4F4B)";
    const auto reply = parsed<VazaMid2IdentifyUserPresentRespMsg>(frame);
    EXPECT_EQ(reply.commonName, "Ola");
    EXPECT_EQ(reply.dazodozId, "Q1");
    EXPECT_EQ(reply.balanceOre, 12345);
    EXPECT_EQ(reply.currency, "NOK");
    EXPECT_TRUE(reply.hasQxAccount);
    EXPECT_TRUE(reply.hasDivoAccount);
    EXPECT_EQ(reply.dazodozIdDivo, "D1");
    EXPECT_EQ(reply.balanceOreDivo, 700);
    EXPECT_EQ(reply.currencyDivo, "NOK");

    // The device variant reads the same layout under its own class.
    std::string deviceFrame = frame;
    // Only the type code changes, 0x44 (68) to 0x46 (70). The replacement is 11 characters for 11,
    // so the frame length 0x47 still holds.
    deviceFrame.replace(deviceFrame.find("01 44 01 00"), 11, "01 46 01 00");
    const auto device = parsed<VazaMid2IdentifyDevicePresentRespMsg>(deviceFrame);
    EXPECT_EQ(device.getType(), 70);
    EXPECT_EQ(device.balanceOreDivo, 700);

    // The length 0x0C covers the 4 header bytes and one integer field of 4 + 4 bytes.
    const auto level =
        parsed<VazaMid2GetIdInfoRespMsg>("AB 0000000C 01 CA 01 00 00000004 00000003");
    EXPECT_EQ(level.idLevel, 3);
}

}  // namespace
