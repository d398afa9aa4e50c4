#include "i18n/app_formats.h"
#include "i18n/app_localizations_delegate.h"
#include "i18n/app_localizations_lookup.h"

#include "test_support/async.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace tarvel {
namespace {

TEST(CatalogueLookup, LooksUpByLanguageAndRefusesOthers) {
    EXPECT_EQ(lookupAppLocalizations(AppLocale(QStringLiteral("en"))).localeName(), "en");
    EXPECT_EQ(lookupAppLocalizations(AppLocale(QStringLiteral("ru"), QStringLiteral("UA"))).localeName(), "ru");
    EXPECT_NE(dynamic_cast<const AppLocalizationsRu*>(&lookupAppLocalizations(AppLocale(QStringLiteral("ru")))), nullptr);
    try {
        (void)lookupAppLocalizations(AppLocale::fromName("fr_FR"));
        FAIL() << "French was looked up";
    } catch (const UnsupportedLocaleException& e) {
        EXPECT_NE(std::string(e.what()).find("Unsupported locale \"fr_FR\""), std::string::npos) << e.what();
    }
}

TEST(CatalogueLookup, SafeLookupFallsBackToEnglishWithoutAnError) {
    EXPECT_EQ(lookupAppLocalizationsSafe(AppLocale::fromName("fr_FR")).localeName(), "en");
    EXPECT_EQ(lookupAppLocalizationsSafe(AppLocale::fromName("C")).localeName(), "en");
    EXPECT_EQ(lookupAppLocalizationsSafe(AppLocale::fromName("ru_KZ")).localeName(), "ru");
    EXPECT_EQ(&lookupAppLocalizationsSafe(AppLocale::fromName("de")), &lookupAppLocalizations(AppLocale(QStringLiteral("en"))));
}

TEST(CatalogueLookup, DelegateSupportsEnglishAndRussianOfAnyRegion) {
    const AppLocalizationsDelegate delegate;
    EXPECT_TRUE(delegate.isSupported(AppLocale::fromName("ru_BY")));
    EXPECT_TRUE(delegate.isSupported(AppLocale::fromName("en_GB")));
    EXPECT_FALSE(delegate.isSupported(AppLocale::fromName("es")));
    EXPECT_EQ(delegate.load(AppLocale::fromName("ru_BY")).localeName(), "ru");
    EXPECT_THROW((void)delegate.load(AppLocale::fromName("es")), UnsupportedLocaleException);
    EXPECT_FALSE(delegate.shouldReload());
}

TEST(CatalogueFormats, DatesPerLanguageAndNumbersWithPointAndNoGrouping) {
    const auto& en = lookupAppLocalizations(AppLocale(QStringLiteral("en")));
    const auto& ru = lookupAppLocalizations(AppLocale(QStringLiteral("ru")));
    EXPECT_EQ(formatDateYmd(en, QDate(2024, 9, 5)), "9/5/2024");
    EXPECT_EQ(formatDateYmd(ru, QDate(2024, 9, 5)), "05.09.2024");
    EXPECT_EQ(formatDateYmd(ru, QDate(2026, 12, 31)), "31.12.2026");
    EXPECT_EQ(formatDateYmd(en, QDate()), "");
    EXPECT_EQ(formatTimeHm(en, QTime(7, 5, 9)), "07:05");
    EXPECT_EQ(formatTimeHms(ru, QTime(17, 5, 9)), "17:05:09");

    // The process's default locale (here one with "," and grouping) changes nothing.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(formatDecimal(1234567.26, 1), "1234567.3");
    EXPECT_EQ(formatDecimal(0.5, 2), "0.50");
    EXPECT_EQ(formatDecimal(12.0, 0), "12");
    EXPECT_EQ(formatInteger(1234567), "1234567");
    EXPECT_EQ(formatInteger(-42), "-42");
    QLocale::setDefault(saved);
}

} // namespace
} // namespace tarvel
