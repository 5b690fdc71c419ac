/*
 * Checks that RequestInstance is one record shared by its callers, that a reset empties it, that
 * absent values replace earlier ones, and that its description leaves out the full card number.
 * The record outlives each test, so the fixture empties it before and after, and the tests can
 * count on a blank start in whatever order they run.
 */
#include <gtest/gtest.h>

#include <type_traits>

#include "RequestInstance.h"

namespace {

class RequestInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override { RequestInstance::sharedInstance().resetForTesting(); }
    // Clears the record again so that later suites in the same process do not inherit a login or
    // an account.
    void TearDown() override { RequestInstance::sharedInstance().resetForTesting(); }
};

static_assert(!std::is_copy_constructible_v<RequestInstance>,
              "a copy would be a second record that nobody else sees");
static_assert(!std::is_copy_assignable_v<RequestInstance>);

// The card number is the same for each account built here; the description test searches for it in
// full.
QXSAccount account(const char* number, bool divo) {
    QXSAccount account;
    account.accountNumber = number;
    account.cardNumber = "4925000012345678";
    account.isDivoAccount = divo;
    return account;
}

TEST_F(RequestInstanceTest, EveryCallerSharesOneRecord) {
    RequestInstance& first = RequestInstance::sharedInstance();
    first.setIsLoggedIn(true);
    first.setRequestId("req-1");
    RequestInstance& second = RequestInstance::sharedInstance();
    EXPECT_EQ(&first, &second);
    EXPECT_TRUE(second.isLoggedIn());
    EXPECT_EQ(second.requestId(), "req-1");
}

// Fills the fields first, because a reset of an already blank record would prove nothing.
TEST_F(RequestInstanceTest, FreshRecordHoldsNothing) {
    auto& record = RequestInstance::sharedInstance();
    record.setIsLoggedIn(true);
    record.setIsPinBlocked(true);
    record.setHasQxAccount(true);
    record.setHasDivoAccount(true);
    record.setQxAccount(account("1", false));
    record.setDivoAccount(account("2", true));
    record.setShouldUpdateAccountInfo(true);
    record.setAssignmentJson("{}");
    record.setRequestId("req-1");

    record.resetForTesting();

    EXPECT_FALSE(record.isLoggedIn());
    EXPECT_FALSE(record.isPinBlocked());
    EXPECT_FALSE(record.hasQxAccount());
    EXPECT_FALSE(record.hasDivoAccount());
    EXPECT_FALSE(record.qxAccount());
    EXPECT_FALSE(record.divoAccount());
    EXPECT_FALSE(record.shouldUpdateAccountInfo());
    EXPECT_FALSE(record.assignmentJson());
    EXPECT_FALSE(record.requestId());
}

TEST_F(RequestInstanceTest, AbsentValuesOverwriteEarlierOnes) {
    auto& record = RequestInstance::sharedInstance();
    record.setDivoAccount(account("2", true));
    record.setAssignmentJson("{\"a\":1}");
    // Passing nullopt has to clear the stored account rather than leave the earlier one in place.
    record.setDivoAccount(std::nullopt);
    record.setAssignmentJson(std::nullopt);
    EXPECT_FALSE(record.divoAccount());
    EXPECT_FALSE(record.assignmentJson());
}

TEST_F(RequestInstanceTest, DescriptionShowsFlagsAndAccountsWithoutFullCardNumbers) {
    auto& record = RequestInstance::sharedInstance();
    // Compares the whole text while the record is blank, so a changed label, space or order fails
    // here.
    EXPECT_EQ(record.description(),
              "RequestInstance: {isLoggedIn= NO, isPinBlocked= NO, qxAccount= (none), "
              "divoAccount= (none)}");

    record.setIsLoggedIn(true);
    record.setQxAccount(account("12345678903", false));
    // Taken after the setters, since the text must reflect the record's present state.
    const std::string text = record.description();
    EXPECT_NE(text.find("isLoggedIn= YES"), std::string::npos);
    EXPECT_NE(text.find("isPinBlocked= NO"), std::string::npos);
    EXPECT_NE(text.find("12345678903"), std::string::npos);
    EXPECT_NE(text.find("5678"), std::string::npos);
    // The full card number set by the helper must not appear anywhere in the text.
    EXPECT_EQ(text.find("4925000012345678"), std::string::npos);
}

}  // namespace
