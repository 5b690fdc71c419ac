/*
 * Tests the enrolment messages: which codes the reply-type table knows, the exact bytes of a short
 * code request, and three replies read from hand-written frames. Two replies are parsed into a
 * class named by the test, and the third into an object that the table creates from its code.
 * Empty fields recur in these frames because a field is found by its position, so a reply with
 * missing values must still fill the later members correctly.
 */
#include <gtest/gtest.h>

#include "CatalogueTable.h"
#include "catalogue/EnrolmentMessages.h"

namespace {

TEST(EnrolmentMessagesTest, TypeCodesAndReplyTable) {
    checkCatalogue({
        entry<VazaMid2RequestActivationShortCodeReqMsg>(53, Table::NotListed),
        entry<VazaMid2RequestActivationShortCodeRespMsg>(54, Table::Listed),
        entry<VazaMid2RequestActivationShortCodeByIpsReqMsg>(152, Table::NotListed),
        entry<VazaMid2RequestActivationShortCodeByIpsRespMsg>(153, Table::Listed),
        entry<VazaMid2ActivateShortCodeReqMsg>(55, Table::NotListed),
        entry<VazaMid2ActivateShortCodeRespMsg>(56, Table::Listed),
        entry<VazaMid2InitActivationByIpsReqMsg>(150, Table::NotListed),
        entry<VazaMid2InitActivationByIpsRespMsg>(151, Table::Listed),
        entry<VazaMid2RequestAutomaticPhoneNumberDetectReqMsg>(48, Table::NotListed),
        entry<VazaMid2RequestAutomaticPhoneNumberDetectRespMsg>(49, Table::Listed),
        entry<VazaMid2AutomaticNumDetectReqMsg>(46, Table::NotListed),
        entry<VazaMid2AutomaticNumDetectRespMsg>(47, Table::Listed),
        entry<VazaMid2SmsActivateReqMsg>(117, Table::NotListed),
        entry<VazaMid2SmsActivateRespMsg>(118, Table::Listed),
        entry<VazaMid2ActivateSmsAutodetectDataMsg>(126, Table::Listed),
    });
}

TEST(EnrolmentMessagesTest, ShortCodeRequestGoldenBytes) {
    VazaMid2RequestActivationShortCodeReqMsg request;
    request.phonenumber = "91234567";
    request.useragent = "UA";
    request.identifier = "01019012480";
    request.clientSmsSupport = 1;
    request.appType = 2;
    ASSERT_TRUE(request.generateMessage());
    // Text goes out as its character bytes with no terminator, so the eight-digit phone number has
    // length 8. The two integers take four bytes each. Fields of 12, 6, 15, 8 and 8 bytes plus
    // four header bytes make 53, or 35.
    EXPECT_EQ(request.messageBuffer(), golden(R"(
        AB 00000035 01 35 01 00
        00000008 3931323334353637
        00000002 5541
        0000000B 3031303139303132343830
        00000004 00000001
        00000004 00000002)"));
}

TEST(EnrolmentMessagesTest, EnrolmentReplyWithEmptyKeysParses) {
    // Four zero lengths in a row stand for the key set id and the three keys, and a fifth for the
    // customer id. They hold the places between the filled fields.
    const auto reply = parsed<VazaMid2ActivateShortCodeRespMsg>(R"(
        AB 0000003E 01 38 01 00
        00000002 5E5E
        00000000 00000000 00000000 00000000
        00000003 4E5053
        00000000
        00000004 32303330
        00000003 4F6C61
        00000001 01
        00000001 02)");
    // The extra parentheses keep the macro from splitting the braces at the comma; a list with one
    // byte needs none.
    EXPECT_EQ(reply.midSerialNumber, (Bytes{0x5E, 0x5E}));
    EXPECT_EQ(reply.midKeySetId, std::nullopt);
    EXPECT_EQ(reply.midBasisKey, std::nullopt);
    EXPECT_EQ(reply.midChallengeBindingKey, std::nullopt);
    EXPECT_EQ(reply.midChallengeRequestKey, std::nullopt);
    // The first value after the run of empty fields: a parser that skipped them would put this
    // text into midKeySetId.
    EXPECT_EQ(reply.qxNpsAccount, "NPS");
    EXPECT_EQ(reply.customerId, std::nullopt);
    EXPECT_EQ(reply.midExpiryDate, "2030");
    EXPECT_EQ(reply.commonName, "Ola");
    EXPECT_EQ(reply.smsSessionId, Bytes{0x01});
    EXPECT_EQ(reply.smsSessionData, Bytes{0x02});
}

TEST(EnrolmentMessagesTest, ActivationByIdentificationReplyParses) {
    // The six fields are text, and a one-character value such as 70 has length 1. The sizes 5, 5,
    // 5, 6, 13 and 6 plus the header's four give 44, or 2C.
    const auto reply = parsed<VazaMid2InitActivationByIpsRespMsg>(R"(
        AB 0000002C 01 97 01 00
        00000001 70
        00000001 65
        00000001 6D
        00000002 6F70
        00000009 68747470733A2F2F78
        00000002 7231)");
    EXPECT_EQ(reply.pse, "p");
    EXPECT_EQ(reply.e, "e");
    EXPECT_EQ(reply.m, "m");
    EXPECT_EQ(reply.op, "op");
    EXPECT_EQ(reply.ipsEndpoint, "https://x");
    EXPECT_EQ(reply.requestId, "r1");
}

TEST(EnrolmentMessagesTest, ShortCodeReplyFromTheTable) {
    auto reply = VazaMsgCreator::createMsg(54);
    ASSERT_NE(reply, nullptr);
    // Called through the base pointer, so the checks below also show that the class made by the
    // table runs its own field parsing.
    ASSERT_TRUE(reply->initializeVizMsg(
        golden("AB 00000016 01 36 01 00 00000001 02 00000000 00000000 00000001 01")));
    auto* shortCode = dynamic_cast<VazaMid2RequestActivationShortCodeRespMsg*>(reply.get());
    ASSERT_NE(shortCode, nullptr);
    EXPECT_EQ(shortCode->getType(), 54);
    // The status arrives as a single byte, unlike the four-byte integers in the request.
    EXPECT_EQ(shortCode->status, 2);
    EXPECT_TRUE(shortCode->canSetPin);
    // The two empty fields lie between the status and the flag, so canSetPin comes out true only
    // if both were counted.
    EXPECT_EQ(shortCode->phonenumberWhereToSendSms, std::nullopt);
}

}  // namespace
