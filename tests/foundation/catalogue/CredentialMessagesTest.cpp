/*
 * Tests the messages for PIN changes, unblocking and security questions, mainly against
 * hand-written frames. Requests are generated and compared byte for byte, while replies are parsed
 * from hexadecimal text through the parsed helper. The question list gets the closest look, since
 * it nests whole message frames inside an array frame inside one field of the reply, and its slots
 * must keep their positions.
 */
#include <gtest/gtest.h>

#include "CatalogueTable.h"
#include "catalogue/CredentialMessages.h"

namespace {

// Requests are expected to be absent from the reply-type table. The nested question, 130, is
// listed like the replies although it travels inside one of them.
TEST(CredentialMessagesTest, TypeCodesAndReplyTable) {
    checkCatalogue({
        entry<VazaMid2ChangePinReqMsg>(44, Table::NotListed),
        entry<VazaMid2ChangePinRespMsg>(45, Table::Listed),
        entry<VazaMid2GenerateUbcReqMsg>(42, Table::NotListed),
        entry<VazaMid2GenerateUbcRespMsg>(43, Table::Listed),
        entry<VazaMid2UnblockPinByUbcReqMsg>(38, Table::NotListed),
        entry<VazaMid2UnblockPinByUbcRespMsg>(39, Table::Listed),
        entry<VazaMid2UnblockPinBySecurityQuestionsReqMsg>(131, Table::NotListed),
        entry<VazaMid2UnblockPinBySecurityQuestionsRespMsg>(132, Table::Listed),
        entry<VazaMid2GetSecurityQuestionsReqMsg>(128, Table::NotListed),
        entry<VazaMid2GetSecurityQuestionsRespMsg>(129, Table::Listed),
        entry<VazaMid2SetSecurityAnswersReqMsg>(40, Table::NotListed),
        entry<VazaMid2SetSecurityAnswersRespMsg>(41, Table::Listed),
        entry<VazaMid2SecurityQuestionMsg>(130, Table::Listed),
    });
}

// The two requests order their fields differently: ids first in one, token first in
// the other.
TEST(CredentialMessagesTest, UnblockAndSetAnswersGoldenBytes) {
    VazaMid2UnblockPinBySecurityQuestionsReqMsg unblock;
    unblock.clientSignedMsg = Bytes{0xCC};
    unblock.questionId1 = 7;
    unblock.questionId2 = 3;
    unblock.answer1 = "Fido";
    unblock.answer2 = "Oslo";
    // emplace builds the PIN inside its member, and the message is generated in place, so this
    // test makes no copy of an object that holds a secret.
    unblock.pinCodeNew.emplace("1234");
    unblock.isSspPrepared = true;
    ASSERT_TRUE(unblock.generateMessage());
    // Question ids take eight bytes each, unlike the four-byte integers of other messages. With
    // the prefixes the fields come to 5, 12, 12, 8, 8, 8 and 5 bytes; adding four header bytes
    // gives 62, or 3E.
    EXPECT_EQ(unblock.messageBuffer(), golden(R"(
        AB 0000003E 01 83 01 00
        00000001 CC
        00000008 0000000000000007
        00000008 0000000000000003
        00000004 4669646F
        00000004 4F736C6F
        00000004 31323334
        00000001 01)"));

    VazaMid2SetSecurityAnswersReqMsg answers;
    answers.clientSignedMsg = Bytes{0xCC};
    answers.qaToken = "T";
    answers.questionId1 = 7;
    answers.questionId2 = 3;
    answers.answer1 = "Fido";
    answers.answer2 = "Oslo";
    ASSERT_TRUE(answers.generateMessage());
    // The last field is a flag that was left unset here, and it still goes out as one byte 00 and
    // not as a zero length.
    EXPECT_EQ(answers.messageBuffer(), golden(R"(
        AB 0000003B 01 28 01 00
        00000001 CC
        00000001 54
        00000008 0000000000000007
        00000008 0000000000000003
        00000004 4669646F
        00000004 4F736C6F
        00000001 00)"));
}

TEST(CredentialMessagesTest, QuestionListGoldenBytesInWireOrder) {
    VazaMid2SecurityQuestionMsg dog;
    dog.questionId = 7;
    dog.question = "Hund?";
    VazaMid2SecurityQuestionMsg town;
    town.questionId = 3;
    town.question = "By?";
    VazaMid2GetSecurityQuestionsRespMsg reply;
    reply.securityQuestions = std::vector<VazaMid2SecurityQuestionMsg>{dog, town};
    ASSERT_TRUE(reply.generateMessage());
    // Lengths build up from the inside. The first question is 4 + 12 + 9 = 25 (19) and its whole
    // frame 30 (1E). The array holds 4 header bytes, 8 for the count and 34 + 32 for the two
    // prefixed elements, so 78 (4E), or 83 (53) as a whole frame. The reply adds 4 for that
    // field's prefix and 4 for its own header: 91 (5B).
    const Bytes expected = golden(R"(
        AB 0000005B 01 81 01 00
        00000053 AB 0000004E 01 00 00 00
                 00000004 00000002
                 0000001E AB 00000019 01 82 01 00
                          00000008 0000000000000007
                          00000005 48756E643F
                          0000001C AB 00000017 01 82 01 00
                          00000008 0000000000000003
                          00000003 42793F)");
    EXPECT_EQ(reply.messageBuffer(), expected);

    // The parsed helper takes hexadecimal text, so the bytes are turned back into text first.
    const auto back = parsed<VazaMid2GetSecurityQuestionsRespMsg>(stringByHexifyingData(expected));
    ASSERT_TRUE(back.securityQuestions.has_value());
    // Stops the test before the indexing below could reach past the end of a shorter list.
    ASSERT_EQ(back.securityQuestions->size(), 2u);
    EXPECT_EQ((*back.securityQuestions)[0].questionId, 7);
    EXPECT_EQ((*back.securityQuestions)[0].question, "Hund?");
    EXPECT_EQ((*back.securityQuestions)[1].questionId, 3);
    EXPECT_EQ((*back.securityQuestions)[1].description(), "3: By?");
}

// The answers name their questions by place in the list: an empty middle slot reads as
// an empty question and the third question stays third.
TEST(CredentialMessagesTest, AnEmptyQuestionSlotKeepsTheLaterQuestionsInPlace) {
    // The count is 3 and includes the empty slot, which is four zero bytes with no frame behind
    // them.
    const auto reply = parsed<VazaMid2GetSecurityQuestionsRespMsg>(R"(
        AB 0000005F 01 81 01 00
        00000057 AB 00000052 01 00 00 00
                 00000004 00000003
                 0000001E AB 00000019 01 82 01 00
                          00000008 0000000000000007
                          00000005 48756E643F
                 00000000
                 0000001C AB 00000017 01 82 01 00
                          00000008 0000000000000003
                          00000003 42793F)");
    ASSERT_TRUE(reply.securityQuestions.has_value());
    ASSERT_EQ(reply.securityQuestions->size(), 3u);
    EXPECT_EQ((*reply.securityQuestions)[0].questionId, 7);
    // An id that was not sent reads as 0, while the missing text reads as no value, so the two
    // members show absence in different ways.
    EXPECT_EQ((*reply.securityQuestions)[1].questionId, 0);
    EXPECT_EQ((*reply.securityQuestions)[1].question, std::nullopt);
    EXPECT_EQ((*reply.securityQuestions)[2].questionId, 3);
    EXPECT_EQ((*reply.securityQuestions)[2].question, "By?");
}

TEST(CredentialMessagesTest, QuestionListWithCountZeroGivesNoList) {
    // An array with count 0 and a reply without the field both end as nullopt. Code that uses the
    // reply therefore cannot tell them apart and must check for a value before it touches the
    // list.
    const auto reply = parsed<VazaMid2GetSecurityQuestionsRespMsg>(
        "AB 00000019 01 81 01 00 00000011 AB 0000000C 01 00 00 00 00000004 00000000");
    EXPECT_EQ(reply.securityQuestions, std::nullopt);
    const auto bare = parsed<VazaMid2GetSecurityQuestionsRespMsg>("AB 00000004 01 81 01 00");
    EXPECT_EQ(bare.securityQuestions, std::nullopt);
}

TEST(CredentialMessagesTest, UnblockByLetterReplyCarriesTheToken) {
    const auto reply =
        parsed<VazaMid2UnblockPinByUbcRespMsg>("AB 0000000B 01 27 01 00 00000003 544F4B");
    EXPECT_EQ(reply.qaToken, "TOK");
}

}  // namespace
