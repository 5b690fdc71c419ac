/*
 * Runs the 256 byte values through VazaMsgCreator::createMsg and compares each result with a table
 * from type code to class name. A code in the table must give an object reporting that name and
 * that code; a code outside it must give null. The table thus describes everything the factory
 * builds, so a class added to or dropped from the factory needs the same change here. A second
 * test looks at the subtype of one reply.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>

#include "VazaMsgCreator.h"

namespace {

// A missing key means as much as a row: 40 and 104 have none, so the factory must return null for
// them. The names are compared as text with className() and have to match it letter for letter.
const std::map<int, std::string> kReplyTable = {
    {39, "VazaMid2UnblockPinByUbcRespMsg"},
    {41, "VazaMid2SetSecurityAnswersRespMsg"},
    {43, "VazaMid2GenerateUbcRespMsg"},
    {45, "VazaMid2ChangePinRespMsg"},
    {47, "VazaMid2AutomaticNumDetectRespMsg"},
    {49, "VazaMid2RequestAutomaticPhoneNumberDetectRespMsg"},
    {50, "VazaMid2SessionDataMsg"},
    {52, "VazaMid2GetSkinDataRespMsg"},
    {54, "VazaMid2RequestActivationShortCodeRespMsg"},
    {56, "VazaMid2ActivateShortCodeRespMsg"},
    {58, "VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg"},
    {60, "VazaMid2GetTransactionsListRespMsg"},
    {62, "VazaMid2SetCreditCardInfoRespMsg"},
    {64, "VazaMid2WithdrawRespMsg"},
    {66, "VazaMid2DepositRespMsg"},
    {68, "VazaMid2IdentifyUserPresentRespMsg"},
    {70, "VazaMid2IdentifyDevicePresentRespMsg"},
    {72, "VazaMid2GetAccountInfoRespMsg"},
    {74, "VazaMid2UpdateCouponNotifyPrefsRespMsg"},
    {76, "VazaMid2UpdatePrizeNotifyPrefsRespMsg"},
    {78, "VazaMid2InsertNotifyGameDataRespMsg"},
    {80, "VazaMid2PayRespMsg"},
    {82, "VazaMid2CollectRespMsg"},
    {84, "VazaMid2ReverseRespMsg"},
    {86, "VazaMid2IdentifyIdentifierPresentRespMsg"},
    {88, "VazaMid2GetCreditCardInfoRespMsg"},
    {90, "VazaMid2MonitorRespMsg"},
    {92, "VazaMid2MerchantGetAccountInfoRespMsg"},
    {94, "VazaQxCodeRequestActivationShortCodeRespMsg"},
    {96, "VazaQxCodeActivateShortCodeRespMsg"},
    {98, "VazaQxCodeEstablishSmsSessionAndCreateChallengeRespMsg"},
    {100, "VazaQxCodeGenerateOtpRespMsg"},
    {102, "VazaQxCodeUnblockOtpRespMsg"},
    {106, "VazaQxCodeChangePinRespMsg"},
    {108, "VazaQxCodePinStatusRespMsg"},
    {110, "VazaQxCodeSmsActivateRespMsg"},
    {112, "VazaMid2Initiate2ccAuthenticationRespMsg"},
    {114, "VazaMid2Commit2ccRespMsg"},
    {116, "VazaMid2SetDeviceTokenRespMsg"},
    {118, "VazaMid2SmsActivateRespMsg"},
    {119, "VazaMid2PaymentCardMsg"},
    {121, "VazaQxCodeGenerateOtpPinBlockedRespMsg"},
    {122, "VazaQxCodeMerchantInfo"},
    {123, "VazaQxCodeUnblockInfo"},
    {124, "VazaMid2MerchantChallengeMsg"},
    {125, "VazaMid2TransactionMsg"},
    {126, "VazaMid2ActivateSmsAutodetectDataMsg"},
    {127, "VazaMid2ErrorRespMsg"},
    {129, "VazaMid2GetSecurityQuestionsRespMsg"},
    {130, "VazaMid2SecurityQuestionMsg"},
    {132, "VazaMid2UnblockPinBySecurityQuestionsRespMsg"},
    {135, "VazaMid2GetRecurringPaymentsListRespMsg"},
    {137, "VazaMid2StopRecurringPaymentRespMsg"},
    {139, "VazaMid2VerifyMidRespMsg"},
    {141, "VazaMid2AppLogoutRespMsg"},
    {143, "VazaMid2AppLoginRespMsg"},
    {147, "VazaMid2GetDazodozIdRespMsg"},
    {149, "VazaMid2ActivateFingerprintRespMsg"},
    {151, "VazaMid2InitActivationByIpsRespMsg"},
    {153, "VazaMid2RequestActivationShortCodeByIpsRespMsg"},
    {155, "VazaSSIDCommitRespMsg"},
    {157, "VazaQxCodeActivateFingerPrintRespMsg"},
    {202, "VazaMid2GetIdInfoRespMsg"},
};

}  // namespace

TEST(VazaReplyTypes, EveryCodeGivesItsClassOrNothing) {
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would
    // never end.
    for (int code = 0; code <= 255; ++code) {
        SCOPED_TRACE(code);
        const auto message = VazaMsgCreator::createMsg(static_cast<std::uint8_t>(code));
        const auto row = kReplyTable.find(code);
        if (row == kReplyTable.end()) {
            EXPECT_EQ(message, nullptr);
            continue;
        }
        // ASSERT leaves the test here because the next lines dereference the pointer, so one
        // missing class hides the results for higher codes.
        ASSERT_NE(message, nullptr) << row->second << " is not built";
        EXPECT_EQ(message->className(), row->second);
        // The name alone would not notice a class that passes a different code to its base.
        EXPECT_EQ(message->getType(), code);
    }
}

// The loop above does not look at the subtype, which a newly built reply must already have as 1
// before anything is parsed into it.
TEST(VazaReplyTypes, ErrorReplyIsBuilt) {
    const auto message = VazaMsgCreator::createMsg(127);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->getSubType(), 1);
}
