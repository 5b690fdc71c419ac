/*
 * Tests the transaction lists and recurring payments, from single requests up to replies that hold
 * arrays of nested messages. Replies are either assembled field by field, to place absent and odd
 * values exactly, or filled as objects and sent through generated() and back. The amount of a
 * transaction is kept as the server's text and turned into kroner and øre only for display, which
 * has its own table of cases. The tests also separate three kinds of absence: a missing list, a
 * missing Long that reads as -1, and a missing date that reads as the epoch.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "CatalogueTestSupport.h"
#include "catalogue/TransactionMessages.h"

using namespace catalogue_test;

TEST(TransactionMessages, TypeCodesAndReplyTable) {
    // Codes 125 and 133 belong to list elements, and they differ in the last column: the
    // transaction is marked true, the recurring payment false.
    checkCatalogue({
        row<VazaMid2GetTransactionsListReqMsg>("GetTransactionsListReq", 59, false),
        row<VazaMid2GetTransactionsListRespMsg>("GetTransactionsListResp", 60, true),
        row<VazaMid2TransactionMsg>("Transaction", 125, true),
        row<VazaMid2RecurringPaymentMsg>("RecurringPayment", 133, false),
        row<VazaMid2GetRecurringPaymentsListReqMsg>("GetRecurringPaymentsListReq", 134, false),
        row<VazaMid2GetRecurringPaymentsListRespMsg>("GetRecurringPaymentsListResp", 135, true),
        row<VazaMid2StopRecurringPaymentReqMsg>("StopRecurringPaymentReq", 136, false),
        row<VazaMid2StopRecurringPaymentRespMsg>("StopRecurringPaymentResp", 137, true),
    });
}

TEST(TransactionMessages, ListRequestsGenerateTheirFieldsInOrder) {
    VazaMid2GetTransactionsListReqMsg transactions;
    transactions.clientSignedMsg = Bytes{0x01, 0x02};
    transactions.merchantId = 7;
    transactions.includeDivoAccount = true;
    // The merchant id takes four bytes here, so it is an integer field, unlike in the next
    // request.
    EXPECT_EQ(generated(transactions), hex("AB 00000017 01 3B 01 00"
                                           "00000002 0102"
                                           "00000004 00000007"
                                           "00000001 01"));

    // The recurring-payments request carries its merchant id as a Long.
    VazaMid2GetRecurringPaymentsListReqMsg recurring;
    recurring.merchantId = -1;
    // Eight different bytes make the byte order visible: the highest byte is written first.
    recurring.contractId = 0x0102030405060708;
    recurring.status = 2;
    EXPECT_EQ(generated(recurring), hex("AB 00000028 01 86 01 00"
                                        "00000000"
                                        "00000008 FFFFFFFFFFFFFFFF"
                                        "00000008 0102030405060708"
                                        "00000004 00000002"));

    VazaMid2StopRecurringPaymentReqMsg stop;
    stop.clientSignedMsg = Bytes{0xAA};
    stop.contractId = 42;
    // 42 is 0x2A and fills the full eight bytes of a Long.
    EXPECT_EQ(generated(stop), hex("AB 00000015 01 88 01 00"
                                   "00000001 AA"
                                   "00000008 000000000000002A"));
}

TEST(TransactionMessages, TransactionsReplyReadsBothListsInWireOrder) {
    VazaMid2TransactionMsg first;
    first.transactionDate = "2015-03-01";
    first.transactionText = "Innskudd";
    first.transactionType = 3;
    first.currency = "NOK";
    first.amount = "12550";
    first.transactionId = 99;

    // The reply has two blocks of balance in, balance out, fees and list, followed by the two
    // account flags. The gaps are placed on purpose: a list with count 0, a missing balance and an
    // empty element slot.
    const Bytes reply = frame(
        60, {
                VizMessage::longToBytes(1000), VizMessage::longToBytes(250),
                VizMessage::longToBytes(5), arrayFrame({}),  // a count of 0
                VizMessage::longToBytes(2000), std::nullopt, VizMessage::longToBytes(0),
                arrayFrame({generated(first), std::nullopt}), Bytes{1}, Bytes{2},  // only 1 is true
            });
    auto message = parseReply(reply);
    ASSERT_NE(message, nullptr);
    auto* list = dynamic_cast<VazaMid2GetTransactionsListRespMsg*>(message.get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->balanceIn, 1000);
    EXPECT_EQ(list->balanceOut, 250);
    EXPECT_EQ(list->fees, 5);
    // A count of 0 gives no list, not an empty one.
    EXPECT_FALSE(list->transactions.has_value());
    EXPECT_EQ(list->balanceInDivo, 2000);
    EXPECT_EQ(list->balanceOutDivo, -1);  // absent Long
    EXPECT_EQ(list->feesDivo, 0);
    EXPECT_TRUE(list->hasQxAccount);
    // The flag byte was 2. A flag is true for exactly 1, not for every nonzero byte.
    EXPECT_FALSE(list->hasDivoAccount);

    ASSERT_TRUE(list->transactionsDivo.has_value());
    // The empty element slot reads as an empty transaction after the first.
    ASSERT_EQ(list->transactionsDivo->size(), 2u);
    EXPECT_EQ((*list->transactionsDivo)[1].transactionDate, std::nullopt);
    const auto& read = (*list->transactionsDivo)[0];
    EXPECT_EQ(read.transactionDate, "2015-03-01");
    EXPECT_EQ(read.transactionText, "Innskudd");
    EXPECT_EQ(read.transactionType, 3);
    EXPECT_EQ(read.currency, "NOK");
    // The text 12550 is an amount in øre, so the last two digits go behind the comma.
    EXPECT_EQ(read.getAmountNokDotOre(), "125,50");
    EXPECT_EQ(read.transactionId, 99);
}

TEST(TransactionMessages, TransactionsReplyRoundTrips) {
    VazaMid2GetTransactionsListRespMsg reply;
    reply.balanceIn = 123456;
    // Three elements are created, and the first two stay empty. They must still be written, or the
    // amount set on the third would come back at another index.
    reply.transactions = std::vector<VazaMid2TransactionMsg>(3);
    (*reply.transactions)[2].amount = "-50";
    reply.hasDivoAccount = true;
    const Bytes bytes = generated(reply);
    // Generating twice must give the same bytes, so the buffer is rebuilt and not appended to.
    EXPECT_EQ(generated(reply), bytes);

    auto back = parsed<VazaMid2GetTransactionsListRespMsg>(bytes);
    EXPECT_EQ(back.balanceIn, 123456);
    ASSERT_TRUE(back.transactions.has_value());
    ASSERT_EQ(back.transactions->size(), 3u);
    // The whole kroner part of -50 øre is 0, so the minus sign has to be carried separately.
    EXPECT_EQ((*back.transactions)[2].getAmountNokDotOre(), "-0,50");
    EXPECT_FALSE(back.transactionsDivo.has_value());
    EXPECT_TRUE(back.hasDivoAccount);
    // Writing the parsed object again yields the same frame, so reading changed nothing that is
    // written.
    EXPECT_EQ(generated(back), bytes);
}

TEST(TransactionMessages, AmountInKronerAndOre) {
    // A missing amount is a case of its own beside the empty string, hence the optional.
    struct Case {
        std::optional<std::string> amount;
        std::string shown;
    };
    // Short numbers are padded so that there is at least one kroner digit: 5 becomes 0,05. A plus
    // sign is dropped, and -0 loses its minus. The two longest converted values are the limits of
    // a signed 64-bit integer, and the lowest has no positive counterpart in that type, so it
    // cannot simply be negated. One step above the upper limit the text is returned unchanged, as
    // is any text with spaces, separators or letters.
    const Case cases[] = {
        {"67890", "678,90"},
        {"5", "0,05"},
        {"-250", "-2,50"},
        {"-50", "-0,50"},
        {"-5", "-0,05"},
        {"100", "1,00"},
        {"0", "0,00"},
        {"+12", "0,12"},
        {"-0", "0,00"},
        {"9223372036854775807", "92233720368547758,07"},
        {"-9223372036854775808", "-92233720368547758,08"},
        // Not an optional sign and digits: shown as the server wrote it.
        {"9223372036854775808", "9223372036854775808"},
        {"abc", "abc"},
        {"12,50", "12,50"},
        {"1.5", "1.5"},
        {" 12", " 12"},
        {"12 ", "12 "},
        {"1e3", "1e3"},
        {"-", "-"},
        {"", ""},
        {std::nullopt, ""},
    };
    for (const auto& c : cases) {
        // Each case gets a new transaction, and a failing one is named by its amount without
        // stopping the rest.
        VazaMid2TransactionMsg transaction;
        transaction.amount = c.amount;
        EXPECT_EQ(transaction.getAmountNokDotOre(), c.shown) << c.amount.value_or("(none)");
    }
}

TEST(TransactionMessages, RecurringPaymentsReplyWithAbsentDatesReadsTheEpoch) {
    VazaMid2RecurringPaymentMsg payment;
    payment.contractId = 11;
    payment.dazodozId = 12345678;
    payment.merchantName = "Rezeraz";
    payment.maxAmount = 50000;
    // The date is counted in milliseconds since the epoch; this value is 1 January 2015, midnight
    // UTC.
    payment.minDate = VizDate{std::chrono::milliseconds(1420070400000)};
    payment.debitRequired = true;
    payment.amountUsed = 1999;

    VazaMid2GetRecurringPaymentsListRespMsg reply;
    // The elements are of type 133, which the table above marks false, and yet they must read back
    // inside the list.
    reply.recurringPaymentsList = std::vector<VazaMid2RecurringPaymentMsg>{payment};
    auto message = parseReply(generated(reply));
    auto* list = dynamic_cast<VazaMid2GetRecurringPaymentsListRespMsg*>(message.get());
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->recurringPaymentsList.has_value());
    ASSERT_EQ(list->recurringPaymentsList->size(), 1u);
    const auto& read = list->recurringPaymentsList->front();
    EXPECT_EQ(read.contractId, 11);
    EXPECT_EQ(read.dazodozId, 12345678);
    EXPECT_EQ(read.merchantName, "Rezeraz");
    EXPECT_EQ(read.maxAmount, 50000);
    EXPECT_EQ(read.minDate, VizDate{std::chrono::milliseconds(1420070400000)});
    EXPECT_TRUE(read.debitRequired);
    EXPECT_EQ(read.amountUsed, 1999);
    // Dates that were never set travel as -1 and read back as the epoch, not as missing.
    for (const auto& date : {read.maxDate, read.accountExpiry, read.lastUsed, read.created}) {
        // The presence check comes first because the date is dereferenced on the next line.
        ASSERT_TRUE(date.has_value());
        EXPECT_EQ(*date, VizDate{});
    }
}

TEST(TransactionMessages, RecurringPaymentsReplyWithoutListHasNoField) {
    VazaMid2GetRecurringPaymentsListRespMsg reply;
    // An unset list adds no field at all, not even a zero length. The frame is therefore just its
    // 4 header bytes, and it reads back as a reply without a list.
    EXPECT_EQ(generated(reply), hex("AB 00000004 01 87 01 00"));
    EXPECT_FALSE(parsed<VazaMid2GetRecurringPaymentsListRespMsg>(generated(reply))
                     .recurringPaymentsList.has_value());
}

TEST(TransactionMessages, StopReplyIsTheBareFrame) {
    auto message = parseReply(hex("AB 00000004 01 89 01 00"));
    ASSERT_NE(message, nullptr);
    // With no members to compare, the class chosen for code 0x89 (137) is all there is to check.
    EXPECT_NE(dynamic_cast<VazaMid2StopRecurringPaymentRespMsg*>(message.get()), nullptr);
}
