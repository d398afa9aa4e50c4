/*
 * Runs the navigation selection, the interface language and the notification texts against
 * provider containers built for the case. A language case writes a settings file to a store folder
 * where it needs one, overrides the platform's locale, and awaits the locale provider's future
 * before relying on the stored choice, which loads asynchronously. Until that load ends, and also
 * when it fails, the notification texts follow the platform's language, with English as the last
 * resort. Later reads of the container then show what a set has published, while the file shows
 * what was saved.
 */
#include "data/stores/json/json_file_error.h"
#include "data/settings/locale_notifier.h"
#include "data/navigation/nav_selection_notifier.h"
#include "data/notify/notification_localizations.h"
#include "state/provider_container.h"

#include "app_test_support/store_test_files.h"
#include "catalogues.h"
#include "test_support/async.h"

#include <QDir>
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace tarvel {
namespace {

using test::StoreFolder;

const QString kMain = QStringLiteral("app_settings.json");

state::ProviderContainer containerOn(const StoreFolder& dir, const QString& platform) {
    // The platform's locale is overridden so that results do not depend on the language of the
    // machine running the tests.
    return test::containerOn(dir, {platformLocaleProvider.overrideWithValue(AppLocale::fromName(platform))});
}

TEST(NavSelection, StartsAtHomeTakesWhatCallersSetAndNamesItself) {
    state::ProviderContainer container;
    EXPECT_EQ(container.read(navSelectionProvider), NavId::home);
    std::vector<NavId> seen;
    // The listener hears changes only: the starting home is not delivered, and setting
    // subscriptions a second time adds nothing, so three sets leave two entries in seen.
    auto sub = container.listen(navSelectionProvider, [&](auto, NavId next) { seen.push_back(next); });
    container.notifier(navSelectionProvider)->setState(NavId::subscriptions);
    container.notifier(navSelectionProvider)->setState(NavId::subscriptions);
    container.notifier(navSelectionProvider)->setState(NavId::settings);
    EXPECT_EQ(seen, (std::vector<NavId>{NavId::subscriptions, NavId::settings}));

    EXPECT_EQ(toString(NavId::home), "NavId.home");
    EXPECT_EQ(toString(NavId::subscriptions), "NavId.subscriptions");
    EXPECT_EQ(toString(NavId::settings), "NavId.settings");
    EXPECT_EQ(navIdFromName("settings"), NavId::settings);
    // The lookup is case-sensitive, and an unknown name gives no value rather than falling back to
    // home.
    EXPECT_EQ(navIdFromName("Settings"), std::nullopt);
}

TEST(Locale, TheStoredLanguageWinsWhenSupportedElseThePlatformsElseEnglish) {
    struct Case {
        Json stored;
        const char* platform;
        const char* expected;
    };
    // A null stored value means that no file is written, while "" and 7 are written and must be
    // passed over as unusable. With "fr" stored on "ru_UA" the stored language is unsupported, so
    // the platform's gives "ru"; on "de_DE" neither is supported and "en" remains.
    const std::vector<Case> cases = {
        {Json(), "ru_RU", "ru"},  {Json(), "de_DE", "en"}, {"", "ru_RU", "ru"},
        {"en", "ru_RU", "en"},    {"ru", "en_US", "ru"},   {"fr", "ru_UA", "ru"},
        {Json(7), "ru_RU", "ru"}, {"fr", "de_DE", "en"},
    };
    for (const auto& c : cases) {
        StoreFolder dir;
        if (!c.stored.is_null()) {
            dir.writeJson(kMain, {{"locale", c.stored}});
        }
        auto container = containerOn(dir, c.platform);
        EXPECT_EQ(test::await(container.future(localeProvider)).languageCode(), c.expected)
            << c.stored.dump() << " on " << c.platform;
    }
}

TEST(Locale, ASetPublishesTheCanonicalLocaleAndSavesOnlyItsLanguage) {
    StoreFolder dir;
    // The unrelated key must survive the save, which shows that saving merges into the file
    // instead of replacing it.
    dir.writeJson(kMain, {{"other", 1}});
    auto container = containerOn(dir, "en_US");
    ASSERT_EQ(test::await(container.future(localeProvider)), AppLocale("en"));

    // The save is deliberately not awaited yet: the read below must already see the new locale,
    // with the UA region dropped.
    auto setting = container.notifier(localeProvider)->set(AppLocale("ru", QStringLiteral("UA")));
    EXPECT_EQ(container.read(localeProvider).value(), AppLocale("ru"));
    test::await(std::move(setting));
    EXPECT_EQ(*dir.readJson(kMain), (Json{{"other", 1}, {"locale", "ru"}}));

    // A language the application does not speak becomes English.
    test::await(container.notifier(localeProvider)->set(AppLocale("de", QStringLiteral("DE"))));
    EXPECT_EQ(container.read(localeProvider).value(), AppLocale("en"));
    EXPECT_EQ(dir.readJson(kMain)->value("locale", ""), "en");
}

TEST(Locale, AFailedSaveReachesTheCallerAndTheValueStays) {
    StoreFolder dir;
    dir.writeJson(kMain, {{"locale", "en"}});
    auto container = containerOn(dir, "en_US");
    ASSERT_EQ(test::await(container.future(localeProvider)), AppLocale("en"));
    // A folder now occupies the path with the .tmp suffix, which makes the save fail. The child
    // inside it means that it cannot be removed or renamed over as an empty folder could.
    ASSERT_TRUE(QDir(dir.path()).mkpath(kMain + ".tmp/blocker"));
    EXPECT_THROW(test::await(container.notifier(localeProvider)->set(AppLocale("ru"))), JsonFileError);
    // A failed save does not roll the value back, so the container says "ru" while the file still
    // says "en".
    EXPECT_EQ(container.read(localeProvider).value(), AppLocale("ru"));
    EXPECT_EQ(*dir.readJson(kMain), (Json{{"locale", "en"}}));
}

TEST(NotificationLocalizations, TheChosenLanguageElseThePlatformsDefault) {
    StoreFolder dir;
    dir.writeJson(kMain, {{"locale", "en"}});
    auto container = containerOn(dir, "ru_RU");
    // Before the stored choice has loaded, the platform's language speaks.
    EXPECT_EQ(&notificationLocalizations(container), &test::russian());
    (void)test::await(container.future(localeProvider));
    // Addresses are compared because the function returns a reference to a shared catalogue. The
    // stored and the platform's language differ, so the address tells which of them was used.
    EXPECT_EQ(&notificationLocalizations(container), &test::english());
    test::await(container.notifier(localeProvider)->set(AppLocale("ru")));
    EXPECT_EQ(&notificationLocalizations(container), &test::russian());
}

TEST(NotificationLocalizations, FailuresGiveThePlatformDefaultOrEnglish) {
    {
        // No settings store at all: the locale fails, the platform's language still speaks.
        state::ProviderContainer container({platformLocaleProvider.overrideWithValue(AppLocale("ru"))});
        EXPECT_THROW((void)test::await(container.future(localeProvider)), std::exception);
        EXPECT_EQ(&notificationLocalizations(container), &test::russian());
    }
    {
        // An unsupported platform language.
        StoreFolder dir;
        auto container = containerOn(dir, "ja_JP");
        (void)test::await(container.future(localeProvider));
        EXPECT_EQ(&notificationLocalizations(container), &test::english());
    }
    {
        // Nothing readable at all.
        state::ProviderContainer container({platformLocaleProvider.overrideWith(
            [](state::Ref) -> AppLocale { throw std::runtime_error("no locale"); })});
        EXPECT_EQ(&notificationLocalizations(container), &test::english());
        // Even a disposed container must yield a catalogue rather than an exception.
        container.dispose();
        EXPECT_EQ(&notificationLocalizations(container), &test::english());
    }
}

} // namespace
} // namespace tarvel
