/*
 * Runs the providers behind the stored settings, the support folders and the application's basic
 * services against real files in a throwaway folder. A test typically writes app_settings.json,
 * builds a container over that folder, awaits or reads a provider, and then compares the published
 * value with what the file holds. The order matters: the file has to be written before the
 * container first reads it, since a loaded value is read again only after its store is
 * invalidated. The protection settings share one table of cases, so the same checks run for each
 * of them.
 */
#include "data/application/base_providers.h"
#include "data/settings/stored_settings.h"
#include "data/application/directory_providers.h"
#include "data/stores/json/json_file_error.h"
#include "state/provider_container.h"

#include "app_test_support/map_asset_bundle.h"
#include "app_test_support/store_test_files.h"
#include "test_support/async.h"

#include <QDir>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace tarvel {
namespace {

using test::containerOn;
using test::StoreFolder;

// Relative to the store folder. The failing-save test also derives the temporary file's name from
// it by adding ".tmp".
const QString kMain = QStringLiteral("app_settings.json");

/// One protection setting seen through the graph.
struct ProtectionCase {
    // The JSON key in the settings file, also used as the trace label that tells the looped cases
    // apart.
    const char* key;
    bool fallback;
    // Awaits the loaded value, whereas `published` looks at the current state without waiting and
    // gives nullopt while no value is there.
    std::function<QCoro::Task<bool>(state::ProviderContainer&)> value;
    std::function<QCoro::Task<void>(state::ProviderContainer&, bool)> set;
    std::function<std::optional<bool>(state::ProviderContainer&)> published;
};

// The three lambdas hide the notifier type N, so settings with different notifiers fit in one
// vector. They keep a reference to the provider and not a copy, so the provider passed in has to
// outlive the case.
template <typename N>
ProtectionCase protection(const char* key, bool fallback, const state::AsyncNotifierProvider<N>& provider) {
    return {key, fallback, [&provider](state::ProviderContainer& c) { return c.future(provider); },
            [&provider](state::ProviderContainer& c, bool v) { return c.notifier(provider)->set(v); },
            [&provider](state::ProviderContainer& c) { return c.read(provider).value(); }};
}

std::vector<ProtectionCase> protectionCases() {
    return {protection("killSwitch", false, killSwitchProvider),
            protection("keepProtectionOnQuit", true, keepProtectionOnQuitProvider),
            protection("connectOnLaunch", false, connectOnLaunchProvider)};
}

TEST(ProtectionSettings, MissingOrWronglyTypedValuesReadAsTheDefault) {
    for (const auto& c : protectionCases()) {
        SCOPED_TRACE(c.key);
        // The null entry means that no settings file is written at all. The others store a string,
        // a number and an array under the key, so "true" as text must not count as the boolean
        // true.
        for (const Json& stored : {Json(), Json("true"), Json(1), Json::array()}) {
            StoreFolder dir;
            if (!stored.is_null()) {
                dir.writeJson(kMain, {{c.key, stored}});
            }
            auto container = containerOn(dir);
            EXPECT_EQ(test::await(c.value(container)), c.fallback) << stored.dump();
        }
        StoreFolder dir;
        // The opposite of the default is stored here. Storing the default itself would pass even
        // if the file were never read.
        dir.writeJson(kMain, {{c.key, !c.fallback}});
        auto container = containerOn(dir);
        EXPECT_EQ(test::await(c.value(container)), !c.fallback);
    }
}

TEST(ProtectionSettings, ASetIsPublishedAtOnceAndThenSaved) {
    for (const auto& c : protectionCases()) {
        SCOPED_TRACE(c.key);
        StoreFolder dir;
        // An unrelated key, there to show that a save merges into the document: the final
        // comparison covers the whole file and fails if "other" is lost.
        dir.writeJson(kMain, {{"other", 1}});
        auto container = containerOn(dir);
        ASSERT_EQ(test::await(c.value(container)), c.fallback);
        // The task is kept and not awaited yet. A QCoro task runs at once up to its first
        // suspension, so the new value can be checked before the save is waited for.
        auto setting = c.set(container, !c.fallback);
        // Published before the save has reached the file.
        EXPECT_EQ(c.published(container), !c.fallback);
        test::await(std::move(setting));
        EXPECT_EQ(*dir.readJson(kMain), (Json{{"other", 1}, {c.key, !c.fallback}}));
    }
}

TEST(ProtectionSettings, ASetWhileTheStoredValueLoadsIsNotUndoneByTheLoad) {
    for (const auto& c : protectionCases()) {
        SCOPED_TRACE(c.key);
        StoreFolder dir;
        dir.writeJson(kMain, {{c.key, c.fallback}});
        auto container = containerOn(dir);
        // The first read starts the load; the set comes before it has finished.
        EXPECT_FALSE(c.published(container).has_value());
        test::await(c.set(container, !c.fallback));
        EXPECT_EQ(test::await(c.value(container)), !c.fallback);
        // Gives a load that is still under way time to finish. If its result could overwrite the
        // set, the next line would see the old value.
        test::spinFor(std::chrono::milliseconds(50));
        EXPECT_EQ(c.published(container), !c.fallback);
        EXPECT_EQ(*dir.readJson(kMain), (Json{{c.key, !c.fallback}}));
    }
}

TEST(ProtectionSettings, AFailedSaveReachesTheCallerAndTheValueStays) {
    for (const auto& c : protectionCases()) {
        SCOPED_TRACE(c.key);
        StoreFolder dir;
        dir.writeJson(kMain, {{c.key, c.fallback}});
        auto container = containerOn(dir);
        ASSERT_EQ(test::await(c.value(container)), c.fallback);
        // Something that cannot be replaced where the temporary file goes.
        ASSERT_TRUE(QDir(dir.path()).mkpath(kMain + ".tmp/blocker"));
        // The error surfaces when the task is awaited. The two checks after it pin the outcome:
        // the graph keeps the new value while the file keeps the old one.
        EXPECT_THROW(test::await(c.set(container, !c.fallback)), JsonFileError);
        EXPECT_EQ(c.published(container), !c.fallback);
        EXPECT_EQ(*dir.readJson(kMain), (Json{{c.key, c.fallback}}));
    }
}

TEST(ProtectionSettings, ANewStoreLoadsAgain) {
    StoreFolder dir;
    auto container = containerOn(dir);
    ASSERT_FALSE(test::await(container.future(killSwitchProvider)));
    // Written behind the container's back after the first load, so only the invalidation below can
    // bring the new value in.
    dir.writeJson(kMain, {{"killSwitch", true}});
    container.invalidate(appSettingsStoreProvider);
    ASSERT_TRUE(test::spinUntil([&] { return container.read(killSwitchProvider).value() == std::optional<bool>(true); }));
}

TEST(LogFilterLevel, StoredLevelByExactNameElseInfo) {
    struct Case {
        Json stored;
        LogLevel expected;
    };
    // Matching is exact: "Debug" differs from "debug" only in case and still reads as info, as do
    // an unknown word and a number.
    const std::vector<Case> cases = {
        {Json(), LogLevel::info}, {"debug", LogLevel::debug}, {"off", LogLevel::off},
        {"Debug", LogLevel::info}, {"loud", LogLevel::info}, {3, LogLevel::info},
    };
    for (const auto& c : cases) {
        StoreFolder dir;
        if (!c.stored.is_null()) {
            dir.writeJson(kMain, {{"logFilterLevel", c.stored}});
        }
        auto container = containerOn(dir);
        EXPECT_EQ(test::await(container.future(logFilterLevelProvider)), c.expected) << c.stored.dump();
    }
    StoreFolder dir;
    auto container = containerOn(dir);
    ASSERT_EQ(test::await(container.future(logFilterLevelProvider)), LogLevel::info);
    test::await(container.notifier(logFilterLevelProvider)->set(LogLevel::error));
    EXPECT_EQ(container.read(logFilterLevelProvider).value(), LogLevel::error);
    EXPECT_EQ(dir.readJson(kMain)->value("logFilterLevel", ""), "error");
}

TEST(DirectoryProviders, TheSupportFolderComesOnlyFromTheEntry) {
    // A container without overrides. The folder provider has no default and throws a message
    // naming itself, and whatever is built on it fails too, both when read directly and when
    // awaited.
    state::ProviderContainer bare;
    try {
        (void)bare.read(appSupportDirProvider);
        FAIL() << "no failure";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "appSupportDirProvider overridden in main()");
    }
    EXPECT_THROW((void)bare.read(appSettingsStoreProvider), std::exception);
    EXPECT_THROW(test::await(bare.future(killSwitchProvider)), std::exception);

    StoreFolder dir;
    auto container = containerOn(dir);
    EXPECT_EQ(container.read(coresDirProvider), dir.path() + "/cores");
    EXPECT_EQ(container.read(coreBinaryStoreProvider)->coresDir(), dir.path() + "/cores");
    EXPECT_EQ(container.read(appSettingsStoreProvider)->supportDir(), dir.path());
}

TEST(BaseProviders, DefaultsAndOverrides) {
    state::ProviderContainer defaults;
    EXPECT_EQ(defaults.read(rememberedSessionProvider), std::nullopt);
    EXPECT_EQ(defaults.read(helperServiceProvider), nullptr);
    EXPECT_EQ(defaults.read(brandConfigProvider).name, "App");
    EXPECT_EQ(defaults.read(hostAppPlatformProvider), AppPlatform::macos);
    EXPECT_EQ(defaults.read(platformCapabilitiesProvider), hostPlatformCapabilities());
    EXPECT_EQ(defaults.read(wallClockProvider), Clock::system());
    EXPECT_EQ(test::await(defaults.future(appVersionProvider)).version, TARVEL_PROJECT_VERSION);

    auto clock = std::make_shared<FakeClock>();
    const SessionNote note{Timestamp::fromSeconds(5), 1, 2};
    state::ProviderContainer overridden({wallClockProvider.overrideWithValue(clock),
                                         rememberedSessionProvider.overrideWithValue(note)});
    EXPECT_EQ(overridden.read(wallClockProvider)->now(), clock->now());
    EXPECT_EQ(overridden.read(rememberedSessionProvider), note);
}

TEST(BaseProviders, AppVersionFailsWithTheAssetsError) {
    const std::vector<std::pair<QByteArray, const char*>> cases = {
        {R"({"version":"2.0.1"})", nullptr},
        {"[]", "Invalid assets/app_version.json: expected JSON object"},
        {R"({"version":""})", "Invalid assets/app_version.json: missing version"},
    };
    // A null `error` marks the case that must succeed. In the other two the exact message is
    // compared.
    for (const auto& [text, error] : cases) {
        auto bundle = std::make_shared<MapAssetBundle>(std::map<QString, QByteArray>{{"assets/app_version.json", text}});
        state::ProviderContainer container({assetBundleProvider.overrideWithValue(bundle)});
        if (!error) {
            EXPECT_EQ(test::await(container.future(appVersionProvider)).display(), "v2.0.1");
            continue;
        }
        try {
            (void)test::await(container.future(appVersionProvider));
            // ADD_FAILURE records the failure and lets the loop go on, where FAIL would leave the
            // test before the remaining cases.
            ADD_FAILURE() << "no failure for " << text.toStdString();
        } catch (const AppVersionError& e) {
            EXPECT_STREQ(e.what(), error);
        }
        // The error is also kept as the provider's state, so a later read without awaiting sees
        // it.
        EXPECT_TRUE(container.read(appVersionProvider).hasError());
    }
}

} // namespace
} // namespace tarvel
