/*
 * Pins down how commit and notification messages map to bytes. Some requests are compared with a
 * full expected frame, others are generated and parsed back, and replies go through parseReply,
 * which picks the class from the type code. Optional fields left unset are tested on both paths,
 * because a field is known by its position and a missing one must still take up its slot.
 */
#include <gtest/gtest.h>

#include "CatalogueTestSupport.h"
#include "catalogue/CommitMessages.h"
#include "catalogue/NotificationMessages.h"

using namespace catalogue_test;

TEST(CommitMessages, TypeCodesAndReplyTable) {
    checkCatalogue({
        row<VazaSSIDCommitReqMsg>("SSIDCommitReq", 154, false),
        row<VazaSSIDCommitRespMsg>("SSIDCommitResp", 155, true),
        row<VazaSSPKICC2CommitReqMsg>("SSPKICC2CommitReq", 144, false),
        // Deliberately outside the reply-type table.
        row<VazaSSPKICC2CommitRespMsg>("SSPKICC2CommitResp", 145, false),
    });
}

TEST(CommitMessages, CancellationCarriesTheSignedMessageAndTheFlag) {
    VazaSSIDCommitReqMsg commit;
    commit.clientSignedMsg = Bytes{0xC0, 0xFF, 0xEE};
    commit.requestId2cc = "R1";
    commit.midId = hex("3041");  // "0A"
    commit.cancelTransaction = true;
    // The length counts what follows it: four header bytes, then fields of 7, 6, 6 and 5 bytes
    // with their own length prefixes, which gives 28 or 1C. The flag is a single byte, here 01.
    EXPECT_EQ(generated(commit), hex("AB 0000001C 01 9A 01 00"
                                     "00000003 C0FFEE"
                                     "00000002 5231"
                                     "00000002 3041"
                                     "00000001 01"));

    // The signed message appears by size only, so its content stays out of the text.
    const std::string description = commit.description();
    EXPECT_EQ(description, "reqId: R1, midId: 0A, cancel: 1, signedMsg: 3 bytes");
}

TEST(CommitMessages, WithoutRequestIdFieldOneIsEmpty) {
    VazaSSIDCommitReqMsg commit;
    commit.clientSignedMsg = Bytes{0x01};
    commit.midId = hex("3041");
    // The unset request id is written as a zero length, which keeps midId third. The flag differs:
    // false is a real value and is sent as one byte 00.
    EXPECT_EQ(generated(commit), hex("AB 00000018 01 9A 01 00"
                                     "00000001 01"
                                     "00000000"
                                     "00000002 3041"
                                     "00000001 00"));
    // The zero length has to come back as an absent id, not as an empty string.
    const auto back = parsed<VazaSSIDCommitReqMsg>(generated(commit));
    EXPECT_FALSE(back.requestId2cc.has_value());
    EXPECT_EQ(back.midId, hex("3041"));
    EXPECT_FALSE(back.cancelTransaction);
}

TEST(CommitMessages, RepliesByTypeCode) {
    auto ssid = parseReply(hex("AB 00000004 01 9B 01 00"));
    ASSERT_NE(ssid, nullptr);
    EXPECT_NE(dynamic_cast<VazaSSIDCommitRespMsg*>(ssid.get()), nullptr);
    // Type 91 is 145. The frame is well formed, but the reply-type table gives no class for that
    // code, so the result is null.
    EXPECT_EQ(parseReply(hex("AB 00000004 01 91 01 00")), nullptr);
}

TEST(NotificationMessages, TypeCodesAndReplyTable) {
    checkCatalogue({
        row<VazaMid2UpdateCouponNotifyPrefsReqMsg>("UpdateCouponNotifyPrefsReq", 73, false),
        row<VazaMid2UpdateCouponNotifyPrefsRespMsg>("UpdateCouponNotifyPrefsResp", 74, true),
        row<VazaMid2UpdatePrizeNotifyPrefsReqMsg>("UpdatePrizeNotifyPrefsReq", 75, false),
        row<VazaMid2UpdatePrizeNotifyPrefsRespMsg>("UpdatePrizeNotifyPrefsResp", 76, true),
        row<VazaMid2InsertNotifyGameDataReqMsg>("InsertNotifyGameDataReq", 77, false),
        row<VazaMid2InsertNotifyGameDataRespMsg>("InsertNotifyGameDataResp", 78, true),
    });
}

TEST(NotificationMessages, RequestsGenerateTheirFields) {
    VazaMid2UpdateCouponNotifyPrefsReqMsg coupon;
    coupon.couponNotifyPrefs = 2;
    // The absent signed message still opens the frame as four zero bytes, and the preference
    // follows as a four-byte integer with its high byte first.
    EXPECT_EQ(generated(coupon), hex("AB 00000010 01 49 01 00"
                                     "00000000"
                                     "00000004 00000002"));

    VazaMid2UpdatePrizeNotifyPrefsReqMsg prize;
    prize.clientSignedMsg = Bytes{1};
    prize.merchantSignedMsg = Bytes{2};
    prize.merchantId = 10;
    prize.policy = "P";
    // A negative value shows that the four bytes are read back as signed; read as unsigned, -1
    // would return as 4294967295.
    prize.prizeNotifyPrefs = -1;
    // A round trip compares values, not bytes: it shows that writing and reading agree on the
    // place of each field.
    const auto prizeBack = parsed<VazaMid2UpdatePrizeNotifyPrefsReqMsg>(generated(prize));
    EXPECT_EQ(prizeBack.merchantSignedMsg, Bytes{2});
    EXPECT_EQ(prizeBack.merchantId, 10);
    EXPECT_EQ(prizeBack.policy, "P");
    EXPECT_EQ(prizeBack.prizeNotifyPrefs, -1);

    VazaMid2InsertNotifyGameDataReqMsg game;
    game.gameId = 5;
    game.gameVsRef = "VS-77";
    game.gameDuration = 90;
    const auto gameBack = parsed<VazaMid2InsertNotifyGameDataReqMsg>(generated(game));
    // The first field was never set. The values checked below would land in the wrong members if
    // its slot were dropped.
    EXPECT_FALSE(gameBack.clientSignedMsg.has_value());
    EXPECT_EQ(gameBack.gameId, 5);
    EXPECT_EQ(gameBack.gameVsRef, "VS-77");
    EXPECT_EQ(gameBack.gameDuration, 90);
}
