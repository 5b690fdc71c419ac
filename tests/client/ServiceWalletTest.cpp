#include <gtest/gtest.h>

#include <string>

#include "ServiceStore.h"
#include "Wallet.h"

namespace {

using devserver::walletFromJson;
using devserver::walletJson;

// The wallet the service keeps reads back as it was written; a number it cannot hold as
// the whole number it stands for makes no wallet, instead of a value no conversion gives.
TEST(ServiceWalletTest, OnlyWholeNumbersWithinRangeAreRead) {
    devserver::EnrolledUser user;
    user.nationalId = "01017012345";
    user.dazodozId = "D1";
    devserver::Wallet kept = devserver::openWallet(user);
    kept.balance = 123456789012;
    kept.idLevel = 4;
    const auto read = walletFromJson(walletJson(kept));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->balance, kept.balance);
    EXPECT_EQ(read->idLevel, 4);
    EXPECT_EQ(read->agreements.size(), kept.agreements.size());

    struct Case {
        std::string text;
        bool read;
    };
    const Case cases[] = {
        {R"({"balance":-9223372036854775808})", true},
        {R"({"balance":9223372036854775808})", false},
        {R"({"balance":1e300})", false},
        {R"({"balance":1e400})", false},
        {R"({"balance":-1e400})", false},
        {R"({"balance":12.5})", false},
        {R"({"idLevel":2147483647})", true},
        {R"({"idLevel":2147483648})", false},
        {R"({"transactions":[{"id":1,"amount":1e19}]})", false},
        {R"({"balance":1,"balance":2})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(walletFromJson(c.text).has_value(), c.read);
    }
}

}  // namespace
