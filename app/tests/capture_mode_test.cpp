/*
 * Checks how the capture mode is read from the app settings file and saved back to it. The tests
 * on stored modes write the file first and then build a container on that folder, because the
 * provider takes its first value from there. Changes go through the notifier, which publishes the
 * new mode at once and saves afterwards, so the published state and the file are compared
 * separately.
 */
#include "data/application/base_providers.h"
#include "data/settings/capture_mode_notifier.h"
#include "data/stores/json/json_file_error.h"
#include "state/provider_container.h"

#include "app_test_support/store_test_files.h"
#include "test_support/async.h"

#include <QDir>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tarvel {
namespace {

using test::containerOn;
using test::StoreFolder;

const QString kMain = QStringLiteral("app_settings.json");

TEST(CaptureMode, NamesAndTextForm) {
    EXPECT_EQ(toString(CaptureMode::tun), "CaptureMode.tun");
    EXPECT_EQ(toString(CaptureMode::systemProxy), "CaptureMode.systemProxy");
    for (auto mode : {CaptureMode::tun, CaptureMode::systemProxy}) {
        EXPECT_EQ(captureModeFromName(captureModeName(mode)), mode);
    }
}

TEST(CaptureMode, StoredModeByExactNameTheLegacyFlagOrNone) {
    struct Case {
        Json settings;
        std::optional<CaptureMode> expected;
    };
    const std::vector<Case> cases = {
        {Json::object(), std::nullopt},
        {{{"captureMode", "tun"}}, CaptureMode::tun},
        {{{"captureMode", "systemProxy"}}, CaptureMode::systemProxy},
        {{{"captureMode", "SystemProxy"}}, std::nullopt},
        {{{"captureMode", "proxy"}}, std::nullopt},
        {{{"captureMode", ""}}, std::nullopt},
        {{{"captureMode", 1}}, std::nullopt},
        // The flag of older builds that only offered the proxy.
        {{{"proxyOnlyOptIn", true}}, CaptureMode::systemProxy},
        {{{"proxyOnlyOptIn", false}}, std::nullopt},
        {{{"proxyOnlyOptIn", "true"}}, std::nullopt},
        {{{"captureMode", "tun"}, {"proxyOnlyOptIn", true}}, CaptureMode::tun},
    };
    // A valid name wins over the flag: "tun" with the flag set gives tun. Names match exactly, so
    // "SystemProxy" gives none, and a value of the wrong type, such as the number 1 or the text
    // "true" for the flag, counts as absent instead of failing.
    for (const auto& c : cases) {
        StoreFolder dir;
        dir.writeJson(kMain, c.settings);
        auto container = containerOn(dir);
        EXPECT_EQ(test::await(container.future(captureModeProvider)), c.expected) << c.settings.dump();
    }
}

TEST(CaptureMode, ASetIsPublishedFirstThenSavedDroppingTheLegacyFlag) {
    StoreFolder dir;
    dir.writeJson(kMain, {{"proxyOnlyOptIn", true}, {"other", 1}});
    auto container = containerOn(dir);
    ASSERT_EQ(test::await(container.future(captureModeProvider)), CaptureMode::systemProxy);

    auto setting = container.notifier(captureModeProvider)->set(CaptureMode::tun);
    EXPECT_EQ(container.read(captureModeProvider).value(), std::optional<CaptureMode>(CaptureMode::tun));
    // Nothing has been awaited since set() was called, so the file still has its old content
    // although the new mode is already published.
    EXPECT_EQ(*dir.readJson(kMain), (Json{{"proxyOnlyOptIn", true}, {"other", 1}}));
    test::await(std::move(setting));
    EXPECT_EQ(*dir.readJson(kMain), (Json{{"other", 1}, {"captureMode", "tun"}}));

    // A fresh graph reads the saved name, not the dropped flag.
    auto again = containerOn(dir);
    EXPECT_EQ(test::await(again.future(captureModeProvider)), CaptureMode::tun);
}

TEST(CaptureMode, AFailedSaveReachesTheCallerAndThePublishedModeStays) {
    StoreFolder dir;
    dir.writeJson(kMain, {{"captureMode", "tun"}});
    auto container = containerOn(dir);
    ASSERT_EQ(test::await(container.future(captureModeProvider)), CaptureMode::tun);
    // A folder now stands at the settings file's name with .tmp added, and that is what makes the
    // save fail.
    ASSERT_TRUE(QDir(dir.path()).mkpath(kMain + ".tmp/blocker"));
    EXPECT_THROW(test::await(container.notifier(captureModeProvider)->set(CaptureMode::systemProxy)), JsonFileError);
    EXPECT_EQ(container.read(captureModeProvider).value(), std::optional<CaptureMode>(CaptureMode::systemProxy));
    EXPECT_EQ(*dir.readJson(kMain), (Json{{"captureMode", "tun"}}));
}

} // namespace
} // namespace tarvel
