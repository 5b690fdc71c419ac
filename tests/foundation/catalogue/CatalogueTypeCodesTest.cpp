/*
 * Checks message classes against one hand-written list of type codes. The listed template turns a
 * class and its code into a CodedClass row, wholeCatalogue gathers the rows, and two tests walk
 * them: one compares the code with what a new object reports and what its generated frame carries,
 * the other looks for a code or a class that occurs twice. Each test builds the list anew and
 * shares no state with the other, so their order does not matter. The reply-type table plays no
 * part here.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

#include "VazaMid2ErrorRespMsg.h"
#include "catalogue/AccountMessages.h"
#include "catalogue/CommitMessages.h"
#include "catalogue/CredentialMessages.h"
#include "catalogue/EnrolmentMessages.h"
#include "catalogue/IdentificationMessages.h"
#include "catalogue/NotificationMessages.h"
#include "catalogue/PaymentMessages.h"
#include "catalogue/QxCodeMessages.h"
#include "catalogue/SessionMessages.h"
#include "catalogue/TransactionMessages.h"

namespace {

// A message class of the catalogue and the type code it must carry.
struct CodedClass {
    // Taken from className() and used in failure texts alone. Identity rests on typeIndex, so two
    // classes that share a name still count as two.
    std::string name;
    // A type_index can be ordered, which lets the class serve as a key in a std::set. It has no
    // default constructor, so a row has to be built with its values in place.
    std::type_index typeIndex;
    // The expected code, one unsigned byte. Codes over 127 are in use: 254 would read as -2 in a
    // signed byte.
    std::uint8_t code;
    // Gives a new object on each call, owned by the caller, so generating a frame from it leaves
    // the row as it was.
    std::function<std::unique_ptr<VazaMsg>()> make;
};

// The code is passed in by hand and not read from the class, since a value taken from getType()
// would later be compared with itself and could not fail. An argument above 255 is reduced to a
// byte at the call, so 256 would arrive as 0. Message must be default-constructible and derive
// from VazaMsg.
template <class Message>
CodedClass listed(std::uint8_t code) {
    // A temporary object supplies the name and is gone once the row is built. The lambda captures
    // nothing, so it stays valid after this function returns.
    return {Message().className(), std::type_index(typeid(Message)), code,
            [] { return std::make_unique<Message>(); }};
}

// Every request, reply and nested element of both services, by type code. A class added
// to the catalogue belongs here, so that a code taken twice shows up at once.
std::vector<CodedClass> wholeCatalogue() {
    // Rows ascend by code to make a gap or a repeat easy to spot, for instance 102 to 105, 119 to
    // 121 and 157 to 201. The tests do not rely on that order; it only decides which of two
    // clashing classes is reported as the first owner.
    return {
        listed<VazaMid2UnblockPinByUbcReqMsg>(38),
        listed<VazaMid2UnblockPinByUbcRespMsg>(39),
        listed<VazaMid2SetSecurityAnswersReqMsg>(40),
        listed<VazaMid2SetSecurityAnswersRespMsg>(41),
        listed<VazaMid2GenerateUbcReqMsg>(42),
        listed<VazaMid2GenerateUbcRespMsg>(43),
        listed<VazaMid2ChangePinReqMsg>(44),
        listed<VazaMid2ChangePinRespMsg>(45),
        listed<VazaMid2AutomaticNumDetectReqMsg>(46),
        listed<VazaMid2AutomaticNumDetectRespMsg>(47),
        listed<VazaMid2RequestAutomaticPhoneNumberDetectReqMsg>(48),
        listed<VazaMid2RequestAutomaticPhoneNumberDetectRespMsg>(49),
        listed<VazaMid2SessionDataMsg>(50),
        listed<VazaMid2GetSkinDataReqMsg>(51),
        listed<VazaMid2GetSkinDataRespMsg>(52),
        listed<VazaMid2RequestActivationShortCodeReqMsg>(53),
        listed<VazaMid2RequestActivationShortCodeRespMsg>(54),
        listed<VazaMid2ActivateShortCodeReqMsg>(55),
        listed<VazaMid2ActivateShortCodeRespMsg>(56),
        listed<VazaMid2EstablishSmsSessionAndCreateChallengeReqMsg>(57),
        listed<VazaMid2EstablishSmsSessionAndCreateChallengeRespMsg>(58),
        listed<VazaMid2GetTransactionsListReqMsg>(59),
        listed<VazaMid2GetTransactionsListRespMsg>(60),
        listed<VazaMid2SetCreditCardInfoReqMsg>(61),
        listed<VazaMid2SetCreditCardInfoRespMsg>(62),
        listed<VazaMid2WithdrawReqMsg>(63),
        listed<VazaMid2WithdrawRespMsg>(64),
        listed<VazaMid2DepositReqMsg>(65),
        listed<VazaMid2DepositRespMsg>(66),
        listed<VazaMid2IdentifyUserPresentReqMsg>(67),
        listed<VazaMid2IdentifyUserPresentRespMsg>(68),
        listed<VazaMid2IdentifyDevicePresentReqMsg>(69),
        listed<VazaMid2IdentifyDevicePresentRespMsg>(70),
        listed<VazaMid2GetAccountInfoReqMsg>(71),
        listed<VazaMid2GetAccountInfoRespMsg>(72),
        listed<VazaMid2UpdateCouponNotifyPrefsReqMsg>(73),
        listed<VazaMid2UpdateCouponNotifyPrefsRespMsg>(74),
        listed<VazaMid2UpdatePrizeNotifyPrefsReqMsg>(75),
        listed<VazaMid2UpdatePrizeNotifyPrefsRespMsg>(76),
        listed<VazaMid2InsertNotifyGameDataReqMsg>(77),
        listed<VazaMid2InsertNotifyGameDataRespMsg>(78),
        listed<VazaMid2PayReqMsg>(79),
        listed<VazaMid2PayRespMsg>(80),
        listed<VazaMid2CollectReqMsg>(81),
        listed<VazaMid2CollectRespMsg>(82),
        listed<VazaMid2ReverseReqMsg>(83),
        listed<VazaMid2ReverseRespMsg>(84),
        listed<VazaMid2IdentifyIdentifierPresentReqMsg>(85),
        listed<VazaMid2IdentifyIdentifierPresentRespMsg>(86),
        listed<VazaMid2GetCreditCardInfoReqMsg>(87),
        listed<VazaMid2GetCreditCardInfoRespMsg>(88),
        listed<VazaMid2MonitorReqMsg>(89),
        listed<VazaMid2MonitorRespMsg>(90),
        listed<VazaMid2MerchantGetAccountInfoReqMsg>(91),
        listed<VazaMid2MerchantGetAccountInfoRespMsg>(92),
        listed<VazaQxCodeRequestActivationShortCodeReqMsg>(93),
        listed<VazaQxCodeRequestActivationShortCodeRespMsg>(94),
        listed<VazaQxCodeActivateShortCodeReqMsg>(95),
        listed<VazaQxCodeActivateShortCodeRespMsg>(96),
        listed<VazaQxCodeEstablishSmsSessionAndCreateChallengeReqMsg>(97),
        listed<VazaQxCodeEstablishSmsSessionAndCreateChallengeRespMsg>(98),
        listed<VazaQxCodeGenerateOtpReqMsg>(99),
        listed<VazaQxCodeGenerateOtpRespMsg>(100),
        listed<VazaQxCodeUnblockOtpReqMsg>(101),
        listed<VazaQxCodeUnblockOtpRespMsg>(102),
        listed<VazaQxCodeChangePinReqMsg>(105),
        listed<VazaQxCodeChangePinRespMsg>(106),
        listed<VazaQxCodePinStatusReqMsg>(107),
        listed<VazaQxCodePinStatusRespMsg>(108),
        listed<VazaQxCodeSmsActivateReqMsg>(109),
        listed<VazaQxCodeSmsActivateRespMsg>(110),
        listed<VazaMid2Initiate2ccAuthenticationReqMsg>(111),
        listed<VazaMid2Initiate2ccAuthenticationRespMsg>(112),
        listed<VazaMid2Commit2ccReqMsg>(113),
        listed<VazaMid2Commit2ccRespMsg>(114),
        listed<VazaMid2SetDeviceTokenReqMsg>(115),
        listed<VazaMid2SetDeviceTokenRespMsg>(116),
        listed<VazaMid2SmsActivateReqMsg>(117),
        listed<VazaMid2SmsActivateRespMsg>(118),
        listed<VazaMid2PaymentCardMsg>(119),
        listed<VazaQxCodeGenerateOtpPinBlockedRespMsg>(121),
        listed<VazaQxCodeMerchantInfo>(122),
        listed<VazaQxCodeUnblockInfo>(123),
        listed<VazaMid2MerchantChallengeMsg>(124),
        listed<VazaMid2TransactionMsg>(125),
        listed<VazaMid2ActivateSmsAutodetectDataMsg>(126),
        listed<VazaMid2ErrorRespMsg>(127),
        listed<VazaMid2GetSecurityQuestionsReqMsg>(128),
        listed<VazaMid2GetSecurityQuestionsRespMsg>(129),
        listed<VazaMid2SecurityQuestionMsg>(130),
        listed<VazaMid2UnblockPinBySecurityQuestionsReqMsg>(131),
        listed<VazaMid2UnblockPinBySecurityQuestionsRespMsg>(132),
        listed<VazaMid2RecurringPaymentMsg>(133),
        listed<VazaMid2GetRecurringPaymentsListReqMsg>(134),
        listed<VazaMid2GetRecurringPaymentsListRespMsg>(135),
        listed<VazaMid2StopRecurringPaymentReqMsg>(136),
        listed<VazaMid2StopRecurringPaymentRespMsg>(137),
        listed<VazaMid2VerifyMidReqMsg>(138),
        listed<VazaMid2VerifyMidRespMsg>(139),
        listed<VazaMid2AppLogoutReqMsg>(140),
        listed<VazaMid2AppLogoutRespMsg>(141),
        listed<VazaMid2AppLoginReqMsg>(142),
        listed<VazaMid2AppLoginRespMsg>(143),
        listed<VazaSSPKICC2CommitReqMsg>(144),
        listed<VazaSSPKICC2CommitRespMsg>(145),
        listed<VazaMid2GetDazodozIdReqMsg>(146),
        listed<VazaMid2GetDazodozIdRespMsg>(147),
        listed<VazaMid2ActivateFingerprintReqMsg>(148),
        listed<VazaMid2ActivateFingerprintRespMsg>(149),
        listed<VazaMid2InitActivationByIpsReqMsg>(150),
        listed<VazaMid2InitActivationByIpsRespMsg>(151),
        listed<VazaMid2RequestActivationShortCodeByIpsReqMsg>(152),
        listed<VazaMid2RequestActivationShortCodeByIpsRespMsg>(153),
        listed<VazaSSIDCommitReqMsg>(154),
        listed<VazaSSIDCommitRespMsg>(155),
        listed<VazaQxCodeActivateFingerPrintReqMsg>(156),
        listed<VazaQxCodeActivateFingerPrintRespMsg>(157),
        listed<VazaMid2GetIdInfoReqMsg>(201),
        listed<VazaMid2GetIdInfoRespMsg>(202),
        listed<VazaMid2DaruResponse>(254),
    };
}

TEST(CatalogueTypeCodes, EveryClassCarriesItsListedCode) {
    // The loop keeps the returned vector alive until it ends, so the references to its rows stay
    // valid.
    for (const auto& entry : wholeCatalogue()) {
        SCOPED_TRACE(entry.name);
        const auto message = entry.make();
        // Widened to int so that a failure prints plain numbers instead of characters.
        EXPECT_EQ(int{message->getType()}, int{entry.code});
        // The frame read below exists only after generation succeeds. A failure here ends the
        // whole test, so the rows after this one go unchecked in that run.
        ASSERT_TRUE(message->generateMessage());
        // Reads the code back from the bytes, where it follows the marker, the four length bytes
        // and the version. This catches a class whose getType() is right but whose frame carries
        // another code.
        EXPECT_EQ(VizMessage::getType(message->messageBuffer()), entry.code);
    }
}

TEST(CatalogueTypeCodes, EveryCodeBelongsToOneClassOnly) {
    std::map<std::uint8_t, std::string> owners;
    // Needed beside the map of owners: one class listed under both 44 and 45 would take two free
    // codes there without a clash, and only the second insert into this set fails.
    std::set<std::type_index> classes;
    for (const auto& entry : wholeCatalogue()) {
        EXPECT_TRUE(classes.insert(entry.typeIndex).second) << entry.name << " is listed twice";
        // emplace leaves an existing entry alone and returns an iterator to it, so on a clash
        // owner->second is still the class that came first and the message can name both.
        const auto [owner, added] = owners.emplace(entry.code, entry.name);
        // Streamed without the int, code 44 would print as a comma. As an expectation it lets the
        // loop go on and report further clashes in the same run.
        EXPECT_TRUE(added) << "type " << int{entry.code} << " is used by both " << owner->second
                           << " and " << entry.name;
    }
}

}  // namespace
