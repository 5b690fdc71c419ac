/*
 * Covers the session messages, above all the large reply that opens a session. That reply is flat
 * on the wire, but after parsing it also offers an account object for each kind of account, put
 * together from the account fields, the two has-account flags and the card list. Some tests
 * compare generated bytes with golden hex, others parse golden frames that stop early, and one
 * sends a reply through both directions to follow the cards into their accounts. Together they fix
 * which values stand for absent: no list, no account, or a balance of -1.
 */
#include <gtest/gtest.h>

#include "CatalogueTable.h"
#include "catalogue/SessionMessages.h"

namespace {

using SessionReply = VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg;

TEST(SessionMessagesTest, TypeCodesAndReplyTable) {
    // The rows are grouped by purpose and not by number. Code 50 is marked Listed although its
    // class is neither a request nor a reply by name.
    checkCatalogue({
        entry<VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg>(57, Table::NotListed),
        entry<SessionReply>(58, Table::Listed),
        entry<VazaMid2SessionDataMsg>(50, Table::Listed),
        entry<VazaMid2AppLoginReqMsg>(142, Table::NotListed),
        entry<VazaMid2AppLoginRespMsg>(143, Table::Listed),
        entry<VazaMid2AppLogoutReqMsg>(140, Table::NotListed),
        entry<VazaMid2AppLogoutRespMsg>(141, Table::Listed),
        entry<VazaMid2SetDeviceTokenReqMsg>(115, Table::NotListed),
        entry<VazaMid2SetDeviceTokenRespMsg>(116, Table::Listed),
        entry<VazaMid2GetSkinDataReqMsg>(51, Table::NotListed),
        entry<VazaMid2GetSkinDataRespMsg>(52, Table::Listed),
        entry<VazaMid2ActivateFingerprintReqMsg>(148, Table::NotListed),
        entry<VazaMid2ActivateFingerprintRespMsg>(149, Table::Listed),
        entry<VazaMid2MonitorReqMsg>(89, Table::NotListed),
        entry<VazaMid2MonitorRespMsg>(90, Table::Listed),
    });
}

TEST(SessionMessagesTest, EstablishSessionRequestGoldenBytes) {
    VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg request;
    request.midSerialNumber = Bytes{0x11, 0x11, 0x11, 0x11};
    request.hashedClientElements = Bytes{0x22, 0x22};
    request.policyId = "10";
    // Both counters are prepared as eight-byte strings, and the values 7 and 8 tell the two
    // neighbouring fields apart.
    request.midRequestCounter = VizMessage::longToBytes(7);
    request.midSequenceNumber = VizMessage::longToBytes(8);
    request.clientContext = 1;
    request.compatibility2cc = true;
    request.returnAccountInfo = true;
    ASSERT_TRUE(request.generateMessage());
    // Ten fields are written. Two of them were not set by the test: the third is empty, and the
    // ninth is a flag that goes out as 00. The length 0x4B is 75, the 4 header bytes plus 71 bytes
    // of fields.
    EXPECT_EQ(request.messageBuffer(), golden(R"(
        AB 0000004B 01 39 01 00
        00000004 11111111
        00000002 2222
        00000000
        00000002 3130
        00000008 0000000000000007
        00000008 0000000000000008
        00000004 00000001
        00000001 01
        00000001 00
        00000001 01)"));
    // Serial number and counters stay out of the log line.
    EXPECT_EQ(request.description(), "mobId: 4 bytes, req# 8 bytes, seq# 8 bytes");
}

TEST(SessionMessagesTest, EstablishSessionReplyGoldenBytesWithCardArray) {
    SessionReply reply;
    reply.sessionStatus = 1;
    reply.challengeId = Bytes{0xC1};
    reply.challenge = Bytes{0xC2, 0xC3};
    VazaMid2PaymentCardMsg card;
    card.cardNumber = "1111";
    // With the flag set the card is written with 01 in its fourth field, after the empty expiry
    // and reference.
    card.isDivo = true;
    card.remainingLimit = 5;
    reply.paymentCards = std::vector<VazaMid2PaymentCardMsg>{card};
    reply.hasDivoAccount = true;
    reply.loggedIn = true;
    ASSERT_TRUE(reply.generateMessage());
    // The card list is an array frame with 00 in place of a type code. Its first field is the
    // element count, and then each card follows as a length and a complete frame. From the inside
    // out, the card takes 5 + 42 = 47 bytes (0x2F) and the array 5 + 63 = 68 (0x44), which add up
    // to 196 (0xC4) for the message. The two balances that were not set are written as the Long 0,
    // not as empty fields.
    EXPECT_EQ(reply.messageBuffer(), golden(R"(
        AB 000000C4 01 3A 01 00
        00000001 01
        00000001 C1
        00000002 C2C3
        00000000 00000000 00000000
        00000004 00000000
        00000000
        00000044 AB 0000003F 01 00 00 00
                 00000004 00000001
                 0000002F AB 0000002A 01 77 01 00
                          00000004 31313131
                          00000000 00000000
                          00000001 01
                          00000008 0000000000000005
                          00000001 00
        00000001 00
        00000001 01
        00000000 00000000
        00000008 0000000000000000
        00000000 00000000 00000000 00000000
        00000008 0000000000000000
        00000000 00000000 00000000
        00000001 00
        00000001 01)"));
}

TEST(SessionMessagesTest, GoldenReplyWithoutDivoAccountKeepsTheDivoCardInTheList) {
    // The frame breaks off after the two has-account flags, so the account numbers, names and
    // balances behind them are all absent.
    const auto reply = parsed<SessionReply>(R"(
        AB 00000080 01 3A 01 00
        00000001 01
        00000000 00000000 00000000 00000000 00000000
        00000004 00000000
        00000000
        00000049 AB 00000044 01 00 00 00
                 00000004 00000001
                 00000034 AB 0000002F 01 77 01 00
                          00000004 39303031
                          00000005 30312F3330
                          00000000
                          00000001 01
                          00000008 0000000000000064
                          00000001 01
        00000001 01
        00000001 00)");
    EXPECT_EQ(reply.sessionStatus, 1);
    EXPECT_TRUE(reply.hasQxAccount);
    EXPECT_FALSE(reply.hasDivoAccount);
    EXPECT_FALSE(reply.divoAccount.has_value());
    // The flag alone creates the account. No card of its kind is in the list, so its card number
    // stays missing, and the absent balance reads as -1.
    ASSERT_TRUE(reply.qxAccount.has_value());
    EXPECT_EQ(reply.qxAccount->cardNumber, std::nullopt);  // the only card is a Divo card
    EXPECT_EQ(reply.qxAccount->balance, -1);
    ASSERT_TRUE(reply.paymentCards.has_value());
    // The card is still in the list even though there is no Divo account to take it.
    ASSERT_EQ(reply.paymentCards->size(), 1u);
    EXPECT_EQ((*reply.paymentCards)[0].cardNumber, "9001");
    EXPECT_EQ((*reply.paymentCards)[0].cardExpiry, "01/30");
    EXPECT_TRUE((*reply.paymentCards)[0].isDivo);
    EXPECT_EQ((*reply.paymentCards)[0].remainingLimit, 100);
}

TEST(SessionMessagesTest, FirstCardOfEachKindGoesToItsAccount) {
    // Builds cards that differ in number and limit, so that each check below can tell which card
    // was picked.
    auto card = [](const char* number, bool divo, std::int64_t limit, bool cvc) {
        VazaMid2PaymentCardMsg c;
        c.cardNumber = number;
        c.cardExpiry = "01/30";
        c.isDivo = divo;
        c.remainingLimit = limit;
        c.isCvcStored = cvc;
        return c;
    };
    SessionReply sent;
    // Each kind has two cards, and the first of each has a stored code while the second has not.
    // Divo cards come first, so simply taking the first card of the list for both accounts would
    // fail.
    sent.paymentCards = std::vector<VazaMid2PaymentCardMsg>{
        card("9001", true, 100, true), card("9002", true, 200, false),
        card("1001", false, 300, true), card("1002", false, 400, false)};
    // Both flags are needed, since the accounts are created on reading only where the flag is set.
    sent.hasQxAccount = true;
    sent.hasDivoAccount = true;
    sent.accountNumber = "N1";
    sent.accountDescription = "Own";
    sent.balanceOre = 500;
    sent.dazodozId = "Q";
    sent.accountNumberDivo = "N2";
    sent.accountDescriptionDivo = "Divo";
    sent.balanceOreDivo = 600;
    sent.currencyDivo = "NOK";
    sent.dazodozIdDivo = "D";
    ASSERT_TRUE(sent.generateMessage());

    // The account objects were never filled on the sending side. What is checked from here on was
    // derived by the reader from the flat fields and the cards.
    SessionReply reply;
    ASSERT_TRUE(reply.initializeVizMsg(sent.messageBuffer()));
    // Both accounts are dereferenced in the checks that follow, so the test ends here if either is
    // missing.
    ASSERT_TRUE(reply.qxAccount && reply.divoAccount);
    EXPECT_EQ(reply.qxAccount->dazodozId, "Q");
    EXPECT_EQ(reply.qxAccount->accountNumber, "N1");
    EXPECT_EQ(reply.qxAccount->accountName, "Own");
    EXPECT_EQ(reply.qxAccount->balance, 500);
    // 1001 is the third card in the list but the first that is not a Divo card; 1002 is passed
    // over.
    EXPECT_EQ(reply.qxAccount->cardNumber, "1001");
    EXPECT_EQ(reply.qxAccount->remainingLimit, 300);
    EXPECT_TRUE(reply.qxAccount->isCVCStored);
    EXPECT_EQ(reply.divoAccount->dazodozId, "D");
    EXPECT_EQ(reply.divoAccount->accountName, "Divo");
    EXPECT_EQ(reply.divoAccount->balance, 600);
    EXPECT_EQ(reply.divoAccount->currency, "NOK");
    EXPECT_EQ(reply.divoAccount->cardNumber, "9001");
    EXPECT_EQ(reply.divoAccount->cardExpiry, "01/30");
    EXPECT_EQ(reply.divoAccount->remainingLimit, 100);
    EXPECT_TRUE(reply.divoAccount->isCVCStored);
    EXPECT_TRUE(reply.divoAccount->isDivoAccount);
    ASSERT_TRUE(reply.paymentCards.has_value());
    // Picking cards for the accounts does not remove them: all four stay in the list.
    EXPECT_EQ(reply.paymentCards->size(), 4u);
}

TEST(SessionMessagesTest, MissingOrEmptyCardArrayGivesNoList) {
    // This frame holds the status byte and nothing more. The flags then count as false, which is
    // why neither account exists.
    const auto noArray = parsed<SessionReply>("AB 00000009 01 3A 01 00 00000001 03");
    EXPECT_EQ(noArray.sessionStatus, 3);
    EXPECT_EQ(noArray.paymentCards, std::nullopt);
    EXPECT_FALSE(noArray.qxAccount || noArray.divoAccount);

    // Here the array is present with a count of 0, a frame of 5 + 12 = 17 bytes (0x11), and the
    // result is the same as with no array.
    const auto countZero = parsed<SessionReply>(R"(
        AB 0000003E 01 3A 01 00
        00000001 01
        00000000 00000000 00000000 00000000 00000000
        00000004 00000000
        00000000
        00000011 AB 0000000C 01 00 00 00 00000004 00000000)");
    EXPECT_EQ(countZero.paymentCards, std::nullopt);
}

TEST(SessionMessagesTest, SmallRepliesParseFromGoldenFrames) {
    // These replies have no fields, so a length of 4, the header bytes alone, must be accepted.
    EXPECT_TRUE(VazaMid2AppLoginRespMsg().initializeVizMsg(golden("AB 00000004 01 8F 01 00")));
    EXPECT_TRUE(VazaMid2AppLogoutRespMsg().initializeVizMsg(golden("AB 00000004 01 8D 01 00")));

    const auto token =
        parsed<VazaMid2ActivateFingerprintRespMsg>("AB 0000000B 01 95 01 00 00000003 0A0B0C");
    EXPECT_EQ(token.fingerprintToken, (Bytes{0x0A, 0x0B, 0x0C}));

    const auto data =
        parsed<VazaMid2SessionDataMsg>("AB 0000000F 01 32 01 00 00000001 AA 00000002 BBCC");
    EXPECT_EQ(data.smsSessionId, Bytes{0xAA});
    EXPECT_EQ(data.smsSessionData, (Bytes{0xBB, 0xCC}));

    // The balance is negative: FFFFFFFFFFFFFF9C is -100 in two's complement, so the Long has to be
    // read as signed.
    const auto monitor = parsed<VazaMid2MonitorRespMsg>(R"(
        AB 00000024 01 5A 01 00
        00000003 4F6C61
        00000002 5131
        00000008 FFFFFFFFFFFFFF9C
        00000003 4E4F4B)");
    EXPECT_EQ(monitor.commonName, "Ola");
    EXPECT_EQ(monitor.dazodozId, "Q1");
    EXPECT_EQ(monitor.balanceOre, -100);
    EXPECT_EQ(monitor.currency, "NOK");
}

}  // namespace
