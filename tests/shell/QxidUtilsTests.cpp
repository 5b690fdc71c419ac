/*
 * Checks small helpers by comparing their results with exact literal strings and counts: amount
 * formatting, version text, the wrong PIN counter, the smart banner URL and the descriptions of
 * two models. The version test sets values through static BundleInfo calls and clears them at its
 * end. The counter and banner test works inside a temporary sandbox, where the order of its calls
 * matters because each expected count builds on the one before.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "AppToAppParams.h"
#include "BundleInfo.h"
#include "CardUtil.h"
#include "QxidUtils.h"
#include "SystemMessage.h"
#include "TemporarySandbox.h"
#include "UserDefaults.h"

namespace {

TEST(QxidUtils, AmountsAsKronerAndOre) {
    // Amounts are in øre, so 123456 gives 1234 kroner and 56 øre. The smallest int64 is included
    // because its negation does not fit in the type.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0,00"},
        {5, "0,05"},
        {-250, "-2,50"},
        {99999, "999,99"},
        {100000, "1 000,00"},
        {123456, "1 234,56"},
        {99999999, "999 999,99"},
        {100000000, "1 000 000,00"},
        {-123456789012, "-1234 567 890,12"},  // no third blank
        {std::numeric_limits<std::int64_t>::min(), "-92233720368 547 758,08"},
    };
    for (const auto& [amount, text] : cases)
        EXPECT_EQ(QxidUtils::getAmountNokDotOre(amount), text) << amount;
}

TEST(QxidUtils, VersionTextNamesEveryEnvironmentButProduction) {
    BundleInfo::setVersionsForTesting("3.1", "77");
    BundleInfo::setRevisionForTesting("5678");
    EXPECT_EQ(QxidUtils::versionInfoWithEnv("PROD"), "3.1");
    EXPECT_EQ(QxidUtils::versionInfoWithEnv("prod"), "3.1");
    // Revision 5678 follows version 3.1 with no separator, giving 3.15678; the build number 77
    // does not appear.
    EXPECT_EQ(QxidUtils::versionInfoWithEnv("TEST"), "3.15678 TEST");
    EXPECT_EQ(QxidUtils::versionInfoWithEnv(std::nullopt), "3.15678");
    // Revision "0" counts as no revision, so nothing is added after 3.1.
    BundleInfo::setRevisionForTesting("0");
    EXPECT_EQ(QxidUtils::versionInfoWithEnv("TEST1"), "3.1 TEST1");
    BundleInfo::setRevisionForTesting(std::nullopt);
    BundleInfo::setVersionsForTesting(std::nullopt, std::nullopt);
    EXPECT_EQ(QxidUtils::createEnvironment().env(), "PROD");
}

TEST(QxidUtils, CounterAndSmartBannerLiveInTheUserDefaults) {
    TemporarySandbox sandbox;
    // The call returns the count after raising it, so an empty store gives 1.
    EXPECT_EQ(QxidUtils::getAndIncreaseWrongPinCounter(), 1);
    EXPECT_EQ(QxidUtils::getAndIncreaseWrongPinCounter(), 2);
    UserDefaults::standard().resetForTesting();
    EXPECT_EQ(QxidUtils::getAndIncreaseWrongPinCounter(), 3);  // read back from the file
    QxidUtils::resetWrongPinCounter();
    EXPECT_EQ(QxidUtils::getAndIncreaseWrongPinCounter(), 1);

    EXPECT_FALSE(QxidUtils::openedFromSmartAppBanner());
    EXPECT_EQ(QxidUtils::urlFromSmartAppBanner(), std::nullopt);
    QxidUtils::setSmartAppBannerURL("https://www.dazodoz.no/a?b=c");
    EXPECT_TRUE(QxidUtils::openedFromSmartAppBanner());
    EXPECT_EQ(QxidUtils::urlFromSmartAppBanner(), "https://www.dazodoz.no/a?b=c");
    QxidUtils::resetSmartAppBannerInfo();
    EXPECT_FALSE(QxidUtils::openedFromSmartAppBanner());
    EXPECT_EQ(QxidUtils::urlFromSmartAppBanner(), std::nullopt);
}

TEST(SmallModels, DescriptionsAndDefaults) {
    const SystemMessage message("Hei");
    EXPECT_EQ(message.description(),
              "[SystemMessage: msg = Hei; messageType= 2; actionType: 1, iconPosition= 0]");
    // The description tells only whether each PSE value is set, so "p", "e" and "o" must not show
    // up in it.
    const AppToAppParams params(PseValues("p", "e", std::nullopt, "o"), "app://r", std::nullopt,
                                "activate");
    EXPECT_EQ(
        params.description(),
        "AppToAppParams {PseValues [PSE set, E set, M missing, op set], responseUrl= app://r, "
        "cancelUrl= (null), scheme= activate}");
    EXPECT_EQ(CardUtil::cardValidationErrorString("CARD_NOT_FOUND"), "Kort finnes ikke");
    // A code the application does not know shows a generic text, never the link's own.
    EXPECT_EQ(CardUtil::cardValidationErrorString("SOMETHING_ELSE"), "Feil med kort verifisering");
}

}  // namespace
