/*
 * Checks small helper functions by fixed input and expected output: which card statuses count, the
 * card hash, the error texts, and how amounts, dates and currencies are written. The cases call
 * the helpers directly, with no wallet fixture or window. The decimal amount case also changes the
 * Qt default locale and the C locale, which the whole process shares, and sets both again at its
 * end.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <chrono>
#include <clocale>

#include "CardUtil.h"
#include "QXCryptoUtil.h"
#include "WalletTexts.h"

TEST(CardUtil, OnlyTheTwoCheckedStatusesCount) {
    EXPECT_TRUE(CardUtil::isValidStatus("VERIFIED_MANUALLY_OK"));
    EXPECT_TRUE(CardUtil::isValidStatus("VERIFIED_VISA_3DSECURE"));
    // The match is on the whole word and its case: a shortened status or a lower-case one does not
    // count.
    for (const char* status : {"VERIFIED_MANUALLY", "verified_manually_ok", "", "true"}) {
        EXPECT_FALSE(CardUtil::isValidStatus(status)) << status;
    }
}

TEST(CardUtil, CardHashIsUpperCaseSha256OfNumberAndExpiry) {
    // Both empty give the SHA-256 of no bytes, so no separator goes into the hash.
    EXPECT_EQ(CardUtil::generateHashWithCard("", ""),
              "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
    // "abc" split anywhere hashes as "abc".
    EXPECT_EQ(CardUtil::generateHashWithCard("ab", "c"),
              "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
}

TEST(CardUtil, KnownErrorCodesHaveTheirTextsAndOthersAGenericOne) {
    EXPECT_EQ(CardUtil::cardValidationErrorString("CARD_NOT_FOUND"), "Kort finnes ikke");
    EXPECT_EQ(CardUtil::cardValidationErrorString("CARD_VERIFICATION_CANCELED"),
              "Kort verifisering avbrytes");
    // A link's own text never reaches the alert.
    for (const char* code : {"SOMETHING_ELSE", "Ring 815 00 000 for hjelp", ""}) {
        EXPECT_EQ(CardUtil::cardValidationErrorString(code), "Feil med kort verifisering") << code;
    }
}

TEST(WalletTexts, AmountsKeepSignAndOre) {
    struct Case {
        std::int64_t ore;
        const char* grouped;
    };
    // With -5 the kroner part is 0 and cannot carry the sign, so the minus has to be written apart
    // from it.
    for (const Case& c :
         {Case{0, "0,00"}, Case{5, "0,05"}, Case{-5, "-0,05"}, Case{-150, "-1,50"},
          Case{123456, "1 234,56"}, Case{100000000, "1 000 000,00"}, Case{99999, "999,99"}}) {
        EXPECT_EQ(WalletTexts::amountNokDotOre(c.ore), c.grouped) << c.ore;
    }
}

// The texts are Norwegian, and so are their amounts, whatever locale the machine runs in.
TEST(WalletTexts, DecimalKronerHaveACommaUnderAnyLocale) {
    // A later setlocale may overwrite the storage this pointer names, so the name is copied into a
    // string before the change.
    const std::string cLocale = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::NorwegianBokmal, QLocale::Norway)}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        EXPECT_EQ(WalletTexts::decimalKroner(123456), "1234,56");
        EXPECT_EQ(WalletTexts::decimalKroner(-50), "-0,50");
        EXPECT_EQ(WalletTexts::decimalKroner(950), "9,50");
        EXPECT_EQ(WalletTexts::decimalKroner(0), "0,00");
    }
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_ALL, cLocale.c_str());
}

TEST(WalletTexts, MissingDatesShowADash) {
    EXPECT_EQ(WalletTexts::shortDate(std::nullopt), "–");
    // The wire's none reads as the moment 0 of 1970.
    EXPECT_EQ(WalletTexts::shortDateTime(VizDate{}), "–");
    // 365 days after the epoch is a real moment, so no dash is due. Checking lengths alone keeps
    // the machine's time zone out of the result.
    const auto date = VizDate(std::chrono::hours(24 * 365));
    EXPECT_EQ(WalletTexts::shortDate(date).size(), 8u);
    EXPECT_EQ(WalletTexts::shortDateTime(date).size(), 14u);
}

TEST(WalletTexts, CurrencyOfTheBalanceHeaders) {
    EXPECT_EQ(WalletTexts::currencyText(std::nullopt), "kr");
    EXPECT_EQ(WalletTexts::currencyText("NOK"), "kr");
    EXPECT_EQ(WalletTexts::currencyText("SEK"), "SEK");
}
