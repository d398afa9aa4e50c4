#include "display/ui_scale.h"
#include "mode/platform_capabilities.h"
#include "notify/notification_policy.h"
#include "test_support/async.h"
#include "view_mode/screen_capabilities.h"
#include "view_mode/view_mode.h"

#include <gtest/gtest.h>

using namespace tarvel;

TEST(PlatformCapabilitiesTest, EveryBuildReportsTheMacosSet) {
    const auto caps = resolvePlatformCapabilities();
    EXPECT_TRUE(caps.supportsVpn);
    EXPECT_TRUE(caps.supportsTray);
    EXPECT_TRUE(caps.supportsAutostart);
    EXPECT_TRUE(caps.desktopWindow);
    EXPECT_FALSE(caps.managesCoreBinaries);
    EXPECT_FALSE(caps.tunnelOnly);
    EXPECT_FALSE(caps.supportsQrScan);
    EXPECT_TRUE(caps.supportsConnectOnLaunch);
    EXPECT_TRUE(caps.supportsUninstall);
    EXPECT_EQ(caps.perAppExclusion, PerAppExclusion::rules);
    EXPECT_EQ(hostPlatformCapabilities(), caps);
    EXPECT_EQ(hostAppPlatform(), AppPlatform::macos);
}

TEST(ViewModeTest, EffectiveModeAndScreenSwitches) {
    EXPECT_EQ(effectiveViewMode(std::nullopt, std::nullopt), ViewMode::simple);
    EXPECT_EQ(effectiveViewMode(SubscriptionKind::managed, std::nullopt), ViewMode::simple);
    EXPECT_EQ(effectiveViewMode(SubscriptionKind::generic, std::nullopt), ViewMode::advanced);
    EXPECT_EQ(effectiveViewMode(SubscriptionKind::generic, ViewMode::simple), ViewMode::simple);
    EXPECT_EQ(effectiveViewMode(std::nullopt, ViewMode::advanced), ViewMode::advanced);

    EXPECT_EQ(resolveCapabilities(ViewMode::simple), (ScreenCapabilities{true, false, false}));
    EXPECT_EQ(resolveCapabilities(ViewMode::advanced), (ScreenCapabilities{true, true, true}));

    EXPECT_EQ(viewModeFromName(viewModeName(ViewMode::advanced)), ViewMode::advanced);
    EXPECT_EQ(viewModeFromName(QStringLiteral("Advanced")), std::nullopt);
}

TEST(NotificationPolicyTest, LevelsAdmitSeveritiesFromTheirThreshold) {
    using L = NotificationLevel;
    using S = NotificationSeverity;
    struct Case {
        L level;
        bool info, important, critical;
    };
    for (const auto& c : {Case{L::silent, false, false, true}, Case{L::normal, false, true, true},
                          Case{L::verbose, true, true, true}}) {
        const auto name = notificationLevelName(c.level).toStdString();
        EXPECT_EQ(shouldNotify(c.level, S::info), c.info) << name;
        EXPECT_EQ(shouldNotify(c.level, S::important), c.important) << name;
        EXPECT_EQ(shouldNotify(c.level, S::critical), c.critical) << name;
        EXPECT_EQ(notificationLevelFromName(notificationLevelName(c.level)), c.level);
    }
    EXPECT_EQ(notificationLevelFromName(QStringLiteral("loud")), std::nullopt);
}

TEST(UiScaleTest, SuggestedScaleFollowsThePixelRatio) {
    EXPECT_DOUBLE_EQ(suggestUiScale(1.0), 1.3);
    EXPECT_DOUBLE_EQ(suggestUiScale(1.3), 1.0);
    EXPECT_DOUBLE_EQ(suggestUiScale(1.5), 1.3 / 1.5);
    EXPECT_DOUBLE_EQ(suggestUiScale(2.0), 0.8);
    EXPECT_DOUBLE_EQ(suggestUiScale(3.0), 0.8);
    EXPECT_DOUBLE_EQ(suggestUiScale(0.5), 1.3);
    EXPECT_DOUBLE_EQ(suggestUiScale(0.0), 1.0);
    EXPECT_DOUBLE_EQ(suggestUiScale(-1.0), 1.0);
    EXPECT_DOUBLE_EQ(suggestUiScale(std::numeric_limits<double>::quiet_NaN()), 1.0);
}

TEST(UiScaleTest, DampingAtItsThresholds) {
    struct Case {
        double ui, system, text, icon;
    };
    for (const auto& c : {
             Case{2.0, 1.5, 1.8, 1.2},    // strongest damping from 1.5
             Case{2.0, 1.0, 2.0, 2.0},    // none below 1.25
             Case{2.0, 1.25, 1.8125, 1.45},
             Case{2.0, 1.2499, 1.2499 * 2.0, 2.0},
             Case{1.0, 1.5, 1.5, 1.0},    // interface scale 1 leaves the system's
             Case{0.8, 1.0, 0.8, 0.8},
             Case{1.3, 0.0, 0.0 * (1.0 + 0.3), 1.3},  // no system scale: the interface scale alone
         }) {
        EXPECT_DOUBLE_EQ(composeTextScale(c.ui, c.system), c.text) << c.ui << " " << c.system;
        EXPECT_DOUBLE_EQ(composeIconScale(c.ui, c.system), c.icon) << c.ui << " " << c.system;
    }
}
