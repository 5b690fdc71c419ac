/*
 * Checks the payment requests as generated bytes or as round trips, and the payment replies from
 * frames assembled field by field. Requests pass through generated() and parsed(), which work on a
 * class named by the test. Replies go through parseReply(), which gets bytes alone, so the
 * dynamic_cast after it also proves that the type code in the frame led to the right class. Each
 * cast is asserted before its members are read, because a wrong class gives a null pointer.
 */
#include <gtest/gtest.h>

#include "CatalogueTestSupport.h"
#include "catalogue/PaymentMessages.h"

using namespace catalogue_test;

TEST(PaymentMessages, TypeCodesAndReplyTable) {
    // In this table every request carries an odd code and false, and its reply has the next even
    // code and true.
    checkCatalogue({
        row<VazaMid2WithdrawReqMsg>("WithdrawReq", 63, false),
        row<VazaMid2WithdrawRespMsg>("WithdrawResp", 64, true),
        row<VazaMid2DepositReqMsg>("DepositReq", 65, false),
        row<VazaMid2DepositRespMsg>("DepositResp", 66, true),
        row<VazaMid2PayReqMsg>("PayReq", 79, false),
        row<VazaMid2PayRespMsg>("PayResp", 80, true),
        row<VazaMid2CollectReqMsg>("CollectReq", 81, false),
        row<VazaMid2CollectRespMsg>("CollectResp", 82, true),
        row<VazaMid2ReverseReqMsg>("ReverseReq", 83, false),
        row<VazaMid2ReverseRespMsg>("ReverseResp", 84, true),
    });
}

TEST(PaymentMessages, WithdrawalWithoutRememberedCardCodeKeepsEmptyFields) {
    VazaMid2WithdrawReqMsg withdraw;
    withdraw.clientSignedMsg = Bytes{0x05};
    withdraw.cvc2.emplace("123");
    withdraw.merchantId = 1;
    // The two card code fields at the end were not set, yet each keeps its zero length, so the
    // reader still finds five fields. The length 0x20 is 4 + 5 + 7 + 8 + 4 + 4 = 32.
    EXPECT_EQ(generated(withdraw), hex("AB 00000020 01 3F 01 00"
                                       "00000001 05"
                                       "00000003 313233"
                                       "00000004 00000001"
                                       "00000000"
                                       "00000000"));

    // The same object is used again with the plain code removed and the encrypted one set. The
    // frame must be rebuilt from the current members, otherwise the old 123 would come back in
    // cvc2.
    withdraw.cvc2.reset();
    withdraw.encryptedCvc = Bytes{0xE1, 0xE2};
    withdraw.cvcEncryptionKey.emplace(Bytes{0x4B});
    const auto back = parsed<VazaMid2WithdrawReqMsg>(generated(withdraw));
    EXPECT_FALSE(back.cvc2.has_value());
    EXPECT_EQ(back.encryptedCvc, (Bytes{0xE1, 0xE2}));
    ASSERT_TRUE(back.cvcEncryptionKey);
    EXPECT_EQ(back.cvcEncryptionKey->bytes(), Bytes{0x4B});
}

TEST(PaymentMessages, DepositWithoutAccountNumberCarriesAnEmptyField) {
    VazaMid2DepositReqMsg deposit;
    deposit.merchantId = 3;
    // Unset bytes and an unset string look the same on the wire, a zero length, while the merchant
    // id always takes its four bytes.
    EXPECT_EQ(generated(deposit), hex("AB 00000014 01 41 01 00"
                                      "00000000"
                                      "00000004 00000003"
                                      "00000000"));
    deposit.depositAccountNumber = "12345678903";
    EXPECT_EQ(parsed<VazaMid2DepositReqMsg>(generated(deposit)).depositAccountNumber,
              "12345678903");
}

TEST(PaymentMessages, RepliesReadBalancesInOre) {
    // 1 234,56 kroner is 123456 øre.
    auto withdraw = parseReply(frame(64, {VizMessage::longToBytes(123456), hex("4E4F4B")}));
    // The test hands over no class, so a null result here would mean that code 64 was mapped to
    // some other reply.
    auto* withdrawn = dynamic_cast<VazaMid2WithdrawRespMsg*>(withdraw.get());
    ASSERT_NE(withdrawn, nullptr);
    EXPECT_EQ(withdrawn->newBalance, 123456);
    EXPECT_EQ(withdrawn->currency, "NOK");

    // Without its balance field the reply reads the absent Long.
    auto deposit = parseReply(frame(66, {std::nullopt, hex("4E4F4B")}));
    auto* deposited = dynamic_cast<VazaMid2DepositRespMsg*>(deposit.get());
    ASSERT_NE(deposited, nullptr);
    // The value is -1 and not 0, so an absent balance can be told from an empty account.
    EXPECT_EQ(deposited->newBalance, -1);
}

TEST(PaymentMessages, TransferredAmountIsFieldThreeInEveryTransferReply) {
    // One field list serves all three replies, which pins their common layout: balance, currency,
    // reference, transferred amount, id. The numbers 99, 555 and 2500 differ, so two swapped Longs
    // cannot go unnoticed.
    const std::vector<std::optional<Bytes>> fields = {VizMessage::longToBytes(99), hex("4E4F4B"),
                                                      VizMessage::longToBytes(555),
                                                      VizMessage::longToBytes(2500), hex("3132")};

    auto pay = parseReply(frame(80, fields));
    auto* paid = dynamic_cast<VazaMid2PayRespMsg*>(pay.get());
    ASSERT_NE(paid, nullptr);
    EXPECT_EQ(paid->newBalance, 99);
    EXPECT_EQ(paid->qxRef, 555);
    EXPECT_EQ(paid->transferredAmount, 2500);
    EXPECT_EQ(paid->dazodozId, "12");

    auto collect = parseReply(frame(82, fields));
    auto* collected = dynamic_cast<VazaMid2CollectRespMsg*>(collect.get());
    ASSERT_NE(collected, nullptr);
    // The member is spelled with a single r in this class, unlike in the other two replies.
    EXPECT_EQ(collected->transferedAmount, 2500);
    EXPECT_EQ(collected->dazodozId, "12");

    auto reverse = parseReply(frame(84, fields));
    auto* reversed = dynamic_cast<VazaMid2ReverseRespMsg*>(reverse.get());
    ASSERT_NE(reversed, nullptr);
    EXPECT_EQ(reversed->transferredAmount, 2500);
}

TEST(PaymentMessages, MerchantRequestsRoundTrip) {
    VazaMid2PayReqMsg pay;
    pay.clientSignedMsg = Bytes{1};
    pay.merchantSignedMsg = Bytes{2};
    pay.merchantId = 77;
    pay.dazodozId = "id";
    pay.extTimeStamp = "ts";
    pay.policy = "p";
    pay.deviceType = "dt";
    pay.partnerId = "pa";
    pay.deviceId = "di";
    pay.clientType = "ct";
    pay.clientVersion = "3.1";
    const auto payBack = parsed<VazaMid2PayReqMsg>(generated(pay));
    // Eleven members were set above, one for each field of the request. The checks below sample
    // fields from different places in the frame, so a shifted field would end up in the wrong
    // member.
    EXPECT_EQ(payBack.getNumberOfFields(), 11u);
    EXPECT_EQ(payBack.merchantSignedMsg, Bytes{2});
    EXPECT_EQ(payBack.merchantId, 77);
    EXPECT_EQ(payBack.partnerId, "pa");
    EXPECT_EQ(payBack.clientVersion, "3.1");

    VazaMid2CollectReqMsg collect;
    collect.merchantSignedMsg = Bytes{9};
    collect.merchantId = 4;
    collect.extTimeStamp = "t";
    const auto collectBack = parsed<VazaMid2CollectReqMsg>(generated(collect));
    EXPECT_EQ(collectBack.merchantSignedMsg, Bytes{9});
    EXPECT_EQ(collectBack.merchantId, 4);
    // A string that was never set comes back as missing, not as an empty string, and the field
    // after it is still read correctly.
    EXPECT_FALSE(collectBack.dazodozId.has_value());
    EXPECT_EQ(collectBack.extTimeStamp, "t");

    VazaMid2ReverseReqMsg reverse;
    reverse.extrefToReverse = "ref-1";
    reverse.merchantId = 8;
    // Only two members are set, and both must find their way back past the fields left empty.
    const auto reverseBack = parsed<VazaMid2ReverseReqMsg>(generated(reverse));
    EXPECT_EQ(reverseBack.extrefToReverse, "ref-1");
    EXPECT_EQ(reverseBack.merchantId, 8);
}
