/*
 * Checks the text that the wallet models produce for display and logging. Card numbers must come
 * out masked, amounts in øre as kroner with a decimal comma, and merchant states as label keys.
 * Input that does not fit is expected to pass through unchanged or give no value.
 */
#include <gtest/gtest.h>

#include "QXSAccount.h"
#include "QXSMerchantInfo.h"
#include "QXSPaymentCard.h"
#include "QXSTransaction.h"

namespace {

TEST(QXSAccountTest, DescriptionShowsOnlyTheCardsLastDigits) {
    QXSAccount account;
    account.dazodozId = "Q1";
    account.accountName = "Brukskonto";
    account.accountNumber = "12345678901";
    // The balance is an integer and is printed as stored, without the conversion that a
    // transaction amount gets.
    account.balance = 150075;
    account.currency = "NOK";
    account.cardNumber = "4925000000001234";
    account.cardExpiry = "01/30";
    account.isDivoAccount = true;
    EXPECT_EQ(
        account.description(),
        "QXSAccount:{dazodozId: Q1, Name:Brukskonto, A/C Number: 12345678901, Balance: 150075 "
        "(NOK), CardNumber: ************1234, Exp: 01/30, isDivoAccount:YES}");
}

TEST(QXSPaymentCardTest, MaskCardNumber) {
    EXPECT_EQ(maskCardNumber(std::string("4925000000001234")), "************1234");
    // Showing the last four digits of a four-digit number would reveal it whole, so it is masked
    // completely.
    EXPECT_EQ(maskCardNumber(std::string("1234")), "****");
    EXPECT_EQ(maskCardNumber(std::string("")), "");
    EXPECT_EQ(maskCardNumber(std::nullopt), "(null)");
}

TEST(QXSTransactionTest, AmountInOreBecomesKroner) {
    // Short amounts are padded so that two decimals remain: 5 becomes 0,05. The sign of -5 must
    // survive although its whole part is 0. Text that is not a whole number, already has a comma
    // or exceeds 64 bits is kept as given.
    const struct {
        std::optional<std::string_view> given;
        std::optional<std::string> shown;
    } cases[] = {
        {"12345", "123,45"},
        {"5", "0,05"},
        {"100", "1,00"},
        {"-5", "-0,05"},
        {"0", "0,00"},
        {"12,50", "12,50"},
        {"abc", "abc"},
        {"", ""},
        {"-", "-"},
        {"99999999999999999999", "99999999999999999999"},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        QXSTransaction transaction;
        transaction.setAmount(c.given);
        EXPECT_EQ(transaction.getAmount(), c.shown) << c.given.value_or("<none>");
    }
}

TEST(QXSMerchantInfoTest, StateKeys) {
    EXPECT_EQ(QXSMerchantInfo::merchantInfoWithName("A", "B", 0).stateAsString(), "lbl_active");
    EXPECT_EQ(QXSMerchantInfo::merchantInfoWithName("A", "B", 1).stateAsString(), "lbl_blocked");
    EXPECT_EQ(QXSMerchantInfo::merchantInfoWithName("A", "B", 2).stateAsString(), "lbl_inactive");
    // A state outside 0 to 2 has no key, so the caller must handle a missing value.
    EXPECT_EQ(QXSMerchantInfo::merchantInfoWithName("A", "B", 3).stateAsString(), std::nullopt);
    EXPECT_EQ(QXSMerchantInfo::merchantInfoWithName("A", "B", -1).stateAsString(), std::nullopt);
}

}  // namespace
