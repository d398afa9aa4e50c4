#include "i18n/app_locale.h"
#include "i18n/app_locale_resolution.h"
#include "i18n/app_localizations_lookup.h"

#include "test_support/async.h"

#include <gtest/gtest.h>

#include <optional>

namespace tarvel {
namespace {

const AppLocale en(QStringLiteral("en"));
const AppLocale ru(QStringLiteral("ru"));

std::optional<QString> none() { return std::nullopt; }

struct ResolveCase {
    const char* what;
    std::optional<QString> saved;
    QString platform;
    AppLocale expected;
};

TEST(LocaleResolution, SavedChoiceThenPlatformLanguageThenEnglish) {
    const ResolveCase cases[] = {
        {"regional Russian platform", none(), "ru_UA", ru},
        {"unsupported platform language", none(), "de_DE", en},
        {"saved choice over the platform's", QStringLiteral("ru"), "en_US", ru},
        {"saved English over a Russian platform", QStringLiteral("en"), "ru_RU", en},
        {"unsupported saved code leaves it to the platform", QStringLiteral("de"), "ru_RU", ru},
        {"empty saved code counts as none", QStringLiteral(""), "ru_RU", ru},
        {"blank saved code counts as none", QStringLiteral("  "), "ru_RU", ru},
        {"saved country is ignored", QStringLiteral("ru_BY"), "en_GB", ru},
        {"the C locale", none(), "C", en},
        {"POSIX with a saved choice", QStringLiteral("ru"), "POSIX", ru},
        {"deprecated iw is Hebrew, not supported", QStringLiteral("iw"), "ru_RU", ru},
        {"deprecated in is Indonesian, not supported", none(), "in_ID", en},
        {"platform name with encoding", none(), "ru_RU.UTF-8", ru},
        {"platform name with a dash", none(), "ru-KZ", ru},
    };
    for (const auto& c : cases) {
        const auto platform = AppLocale::fromName(c.platform);
        const auto got = resolveAppLocale(c.saved, platform);
        EXPECT_EQ(got, c.expected) << c.what << ": got " << got.name().toStdString();
        // The result is always one of the supported locales, without a country.
        EXPECT_FALSE(got.countryCode().has_value()) << c.what;
        if (!c.saved) {
            EXPECT_EQ(defaultAppLocale(platform), c.expected) << c.what;
        }
    }
}

TEST(LocaleResolution, DeprecatedCodesAreReplacedBeforeComparing) {
    EXPECT_EQ(AppLocale::fromName("iw_IL").languageCode(), "he");
    EXPECT_EQ(AppLocale::fromName("in").languageCode(), "id");
    EXPECT_EQ(AppLocale(QStringLiteral("iw")), AppLocale(QStringLiteral("he")));
    EXPECT_EQ(AppLocale(QStringLiteral("de"), QStringLiteral("DD")), AppLocale(QStringLiteral("de"), QStringLiteral("DE")));
    EXPECT_EQ(AppLocale(QStringLiteral("RU"), QStringLiteral("ua")).name(), "ru_UA");
    EXPECT_EQ(AppLocale::fromName("sr_Latn_RS").countryCode(), QStringLiteral("RS"));
    EXPECT_EQ(AppLocale::fromName("es_419").countryCode(), QStringLiteral("419"));
    EXPECT_EQ(AppLocale::fromName("C").languageCode(), "und");
    EXPECT_EQ(AppLocale::fromName("").languageCode(), "und");
}

TEST(LocaleResolution, CanonicalizeMapsEveryLocaleOntoASupportedOne) {
    EXPECT_EQ(canonicalizeAppLocale(AppLocale::fromName("ru_UA")), ru);
    EXPECT_EQ(canonicalizeAppLocale(AppLocale::fromName("ru")), ru);
    EXPECT_EQ(canonicalizeAppLocale(AppLocale::fromName("en_AU")), en);
    EXPECT_EQ(canonicalizeAppLocale(AppLocale::fromName("fr_FR")), en);
    EXPECT_EQ(canonicalizeAppLocale(AppLocale::fromName("C")), en);
}

TEST(LocaleResolution, TwoPassMatchPrefersAgreeingCountryThenAnySameLanguage) {
    const QList<AppLocale> supported = {
        AppLocale(QStringLiteral("en"), QStringLiteral("US")),
        AppLocale(QStringLiteral("pt"), QStringLiteral("PT")),
        AppLocale(QStringLiteral("pt"), QStringLiteral("BR")),
        AppLocale(QStringLiteral("ru"), QStringLiteral("RU")),
    };
    // First pass: the country agrees, even when an earlier locale has the same language.
    EXPECT_EQ(canonicalizeLocale(AppLocale::fromName("pt_BR"), supported), supported[2]);
    // A locale without a country agrees with the first of its language.
    EXPECT_EQ(canonicalizeLocale(AppLocale::fromName("pt"), supported), supported[1]);
    // Second pass: no country agrees, the language alone decides.
    EXPECT_EQ(canonicalizeLocale(AppLocale::fromName("ru_UA"), supported), supported[3]);
    EXPECT_EQ(canonicalizeLocale(AppLocale::fromName("pt_AO"), supported), supported[1]);
    // Neither: the first supported locale.
    EXPECT_EQ(canonicalizeLocale(AppLocale::fromName("de_DE"), supported), supported[0]);
}

TEST(LocaleResolution, OptionsAreEnglishThenRussianWithTheirOwnNames) {
    const auto& options = appLocaleOptions();
    ASSERT_EQ(options.size(), 2);
    EXPECT_EQ(options[0].locale, en);
    EXPECT_EQ(options[0].label, QStringLiteral("English"));
    EXPECT_EQ(options[1].locale, ru);
    EXPECT_EQ(options[1].label.toUtf8(), QByteArray("\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9"));
    EXPECT_EQ(appSupportedLocales(), (QList<AppLocale>{en, ru}));
    // Not translated: both catalogues give each language's own name.
    for (const auto* catalogue : {&lookupAppLocalizations(en), &lookupAppLocalizations(ru)}) {
        EXPECT_EQ(catalogue->languageLabelEnglish(), options[0].label) << catalogue->localeName().toStdString();
        EXPECT_EQ(catalogue->languageLabelRussian(), options[1].label) << catalogue->localeName().toStdString();
    }
}

} // namespace
} // namespace tarvel
