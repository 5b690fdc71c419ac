#include <gtest/gtest.h>

#include "CatalogueTestSupport.h"
#include "catalogue/PaymentMessages.h"
#include "catalogue/QxCodeMessages.h"
#include "catalogue/TransactionMessages.h"

using namespace catalogue_test;

// A frame shorter than the header is the one parse that fails; the properties stay
// as they were.
TEST(CatalogueParse, FrameShorterThanHeaderFailsAndLeavesProperties) {
    for (const Bytes& shortFrame : {Bytes{}, Bytes{0xAB}, hex("AB 00000004 01 40 01")}) {
        VazaMid2WithdrawRespMsg reply;
        reply.newBalance = 777;
        reply.currency = "NOK";
        reply.setMessageBuffer(shortFrame);
        EXPECT_FALSE(reply.parseMessage());
        EXPECT_EQ(reply.newBalance, 777);
        EXPECT_EQ(reply.currency, "NOK");
        EXPECT_EQ(parseReply(shortFrame), nullptr);
    }
    // The bare header parses, to no fields.
    VazaMid2WithdrawRespMsg bare;
    bare.setMessageBuffer(hex("AB 00000004 01 40 01 00"));
    EXPECT_TRUE(bare.parseMessage());
    EXPECT_EQ(bare.newBalance, -1);
}

// An array slot whose frame is too short, or empty, reads as an empty element in its
// place: the element after them stays third.
TEST(CatalogueParse, ShortOrEmptyElementFrameIsAnEmptyElementInItsPlace) {
    auto message =
        parseReply(frame(60, {std::nullopt, std::nullopt, std::nullopt,
                              arrayFrame({hex("AB00"), std::nullopt, frame(125, {hex("31")})})}));
    auto* list = dynamic_cast<VazaMid2GetTransactionsListRespMsg*>(message.get());
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->transactions.has_value());
    ASSERT_EQ(list->transactions->size(), 3u);
    EXPECT_EQ((*list->transactions)[0].transactionDate, std::nullopt);
    EXPECT_EQ((*list->transactions)[1].transactionDate, std::nullopt);
    EXPECT_EQ((*list->transactions)[2].transactionDate, "1");
}
