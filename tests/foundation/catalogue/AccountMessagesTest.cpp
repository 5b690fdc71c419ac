/*
 * Tests the account and card messages against hand-written frames in hex, in both directions.
 * Requests are filled and compared byte for byte; replies are parsed from hex and their members
 * compared, including the account objects that parsing puts together from several fields. The
 * tests also cover what happens when a reply ends early, which members are left out when
 * generating, and that descriptions mask the card number.
 */
#include <gtest/gtest.h>

#include "CatalogueTable.h"
#include "catalogue/AccountMessages.h"

namespace {

// Requests are marked as not listed, while the replies and the payment card are listed. The card
// is a message of its own with code 119 although it is also used as an element inside another
// reply.
TEST(AccountMessagesTest, TypeCodesAndReplyTable) {
    checkCatalogue({
        entry<VazaMid2GetAccountInfoReqMsg>(71, Table::NotListed),
        entry<VazaMid2GetAccountInfoRespMsg>(72, Table::Listed),
        entry<VazaMid2MerchantGetAccountInfoReqMsg>(91, Table::NotListed),
        entry<VazaMid2MerchantGetAccountInfoRespMsg>(92, Table::Listed),
        entry<VazaMid2GetCreditCardInfoReqMsg>(87, Table::NotListed),
        entry<VazaMid2GetCreditCardInfoRespMsg>(88, Table::Listed),
        entry<VazaMid2SetCreditCardInfoReqMsg>(61, Table::NotListed),
        entry<VazaMid2SetCreditCardInfoRespMsg>(62, Table::Listed),
        entry<VazaMid2PaymentCardMsg>(119, Table::Listed),
    });
}

// The length 0x36 is 54: four header bytes, seven field lengths of four, and 22 bytes of content.
// The two numbers left unset after the version text still go out as four zero bytes, so the later
// fields keep their positions.
TEST(AccountMessagesTest, AccountInfoRequestGoldenBytes) {
    VazaMid2GetAccountInfoReqMsg request;
    request.clientSignedMsg = Bytes{0xC1, 0xC2};
    request.versionInfo = 1;
    request.clientVersion = "1.0";
    request.merchantId = -1;
    request.includeDivoAccount = false;
    ASSERT_TRUE(request.generateMessage());
    EXPECT_EQ(request.messageBuffer(), golden(R"(
        AB 00000036 01 47 01 00
        00000002 C1C2
        00000004 00000001
        00000003 312E30
        00000004 00000000
        00000004 00000000
        00000004 FFFFFFFF
        00000001 00)"));  // false still goes out, as the byte 0
}

// The frame stops after field 13, the second flag. What the second account would read from later
// fields is absent, and parsing must still succeed.
TEST(AccountMessagesTest, AccountInfoReplyEndingAfterFlagsStillMakesBothAccounts) {
    const auto reply = parsed<VazaMid2GetAccountInfoRespMsg>(R"(
        AB 00000054 01 48 01 00
        00000002 4431
        00000004 31323334
        00000005 4B6F6E746F
        00000008 0000000000003039
        00000003 4E4F4B
        00000000 00000000 00000000 00000000 00000000 00000000 00000000
        00000001 01
        00000001 00)");
    EXPECT_EQ(reply.dazodozId, "D1");
    EXPECT_EQ(reply.accountDescription, "Konto");
    EXPECT_EQ(reply.balanceOre, 12345);
    EXPECT_TRUE(reply.hasQxAccount);
    EXPECT_FALSE(reply.hasDivoAccount);

    // This account is filled from the reply's own leading fields, so the two must agree.
    ASSERT_TRUE(reply.qxAccount.has_value());
    EXPECT_FALSE(reply.qxAccount->isDivoAccount);
    EXPECT_EQ(reply.qxAccount->dazodozId, "D1");
    EXPECT_EQ(reply.qxAccount->accountNumber, "1234");
    EXPECT_EQ(reply.qxAccount->accountName, "Konto");
    EXPECT_EQ(reply.qxAccount->balance, 12345);
    EXPECT_EQ(reply.qxAccount->currency, "NOK");

    // The second account is made although hasDivoAccount is false, so its presence does not tell
    // what the flag said. Its texts have no value.
    ASSERT_TRUE(reply.divoAccount.has_value());
    EXPECT_TRUE(reply.divoAccount->isDivoAccount);
    EXPECT_EQ(reply.divoAccount->dazodozId, std::nullopt);
    EXPECT_EQ(reply.divoAccount->accountNumber, std::nullopt);
    EXPECT_EQ(reply.divoAccount->balance, -1);  // an absent Long
}

// Fields 0 to 2 describe the first card and 3 to 5 the second. Limit and CVC flag follow in pairs,
// fields 8 and 9 for the first and 10 and 11 for the second. The paired values differ, so a swap
// between the accounts would fail.
TEST(AccountMessagesTest, CardInfoReplyFillsBothAccountsFromTheCardFields) {
    const auto reply = parsed<VazaMid2GetCreditCardInfoRespMsg>(R"(
        AB 0000005E 01 58 01 00
        00000004 31323334
        00000005 30392F3237
        00000002 4131
        00000004 35363738
        00000005 31322F3238
        00000002 4132
        00000001 01
        00000001 01
        00000008 00000000000003E8
        00000001 01
        00000008 00000000000007D0
        00000001 00)");
    // Both accounts are dereferenced below, so the test stops here if either is missing.
    ASSERT_TRUE(reply.qxAccount && reply.divoAccount);
    EXPECT_EQ(reply.qxAccount->cardNumber, "1234");
    EXPECT_EQ(reply.qxAccount->cardExpiry, "09/27");
    EXPECT_EQ(reply.qxAccount->dazodozId, "A1");
    EXPECT_EQ(reply.qxAccount->remainingLimit, 1000);
    EXPECT_TRUE(reply.qxAccount->isCVCStored);
    EXPECT_FALSE(reply.qxAccount->isDivoAccount);
    EXPECT_EQ(reply.divoAccount->cardNumber, "5678");
    EXPECT_EQ(reply.divoAccount->cardExpiry, "12/28");
    EXPECT_EQ(reply.divoAccount->dazodozId, "A2");
    EXPECT_EQ(reply.divoAccount->remainingLimit, 2000);
    EXPECT_FALSE(reply.divoAccount->isCVCStored);
    EXPECT_TRUE(reply.divoAccount->isDivoAccount);
    // The frame ends before this field, so it reads as the default of an absent long.
    EXPECT_EQ(reply.paymentCardOpensDate, -1);
}

// The members of this reply are filled by parsing but not written when generating. The card number
// set here must not appear in the bytes, and reading the bare frame back gives no values.
TEST(AccountMessagesTest, CardRegistrationReplyGeneratesABareFrame) {
    VazaMid2SetCreditCardInfoRespMsg reply;
    reply.cardNumber = "4925000000001234";
    reply.expiryDate = "01/30";
    ASSERT_TRUE(reply.generateMessage());
    EXPECT_EQ(reply.messageBuffer(), golden("AB 00000004 01 3E 01 00"));

    VazaMid2SetCreditCardInfoRespMsg back;
    ASSERT_TRUE(back.initializeVizMsg(reply.messageBuffer()));
    EXPECT_EQ(back.cardNumber, std::nullopt);
    EXPECT_EQ(back.expiryDate, std::nullopt);

    // The frame carries just the card number: the length 0x18 is 24, made of four header bytes, a
    // field length of four and 16 digits.
    const auto filled = parsed<VazaMid2SetCreditCardInfoRespMsg>(
        "AB 00000018 01 3E 01 00 00000010 34393235303030303030303031323334");
    EXPECT_EQ(filled.cardNumber, "4925000000001234");
    // Both checks are needed: the first shows that the full number is absent, the second that the
    // masked one is there and was not simply left out.
    EXPECT_EQ(filled.description().find("4925000000001234"), std::string::npos);
    EXPECT_NE(filled.description().find("************1234"), std::string::npos);
}

TEST(AccountMessagesTest, PaymentCardRoundTripsAndDescribesOnlyTheLastDigits) {
    VazaMid2PaymentCardMsg card;
    card.cardNumber = "4925000000001234";
    card.cardExpiry = "01/30";
    card.cardReference = "ref";
    card.isDivo = true;
    card.remainingLimit = 150000;
    card.isCvcStored = true;
    ASSERT_TRUE(card.generateMessage());

    VazaMid2PaymentCardMsg back;
    ASSERT_TRUE(back.initializeVizMsg(card.messageBuffer()));
    EXPECT_EQ(back.cardNumber, card.cardNumber);
    EXPECT_EQ(back.cardReference, "ref");
    EXPECT_TRUE(back.isDivo);
    EXPECT_EQ(back.remainingLimit, 150000);
    EXPECT_TRUE(back.isCvcStored);
    // The expiry of the reread card is checked only through this text. The card reference does not
    // appear in it, and the flags print as 1 where QXSAccount prints YES.
    EXPECT_EQ(back.description(),
              "#************1234, Exp: 01/30, remainingLimit:150000, isBay:1, isCvcStored:1");
}

}  // namespace
